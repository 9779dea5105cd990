// A console script of arbitrary bytes, run by the scripted operator on a fresh copy of the demo
// project: every line is run or refused, whatever it holds, and the process goes on.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "Console.h"
#include "Folder.h"
#include "tessaro/wiring/Station.h"

namespace {

tessaro::fuzz::Folder* folder = nullptr;

// Swallows what the console prints; formatting it is still done.
class Discard : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new tessaro::fuzz::Folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path project = folder->Path() / "project";
    fs::remove_all(project);
    fs::copy(TESSARO_DEMO_DIR, project, fs::copy_options::recursive);

    Discard sink;
    std::ostream out(&sink), err(&sink);
    std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
    try {
        tessaro::wiring::Station station{tessaro::wiring::StationOptions(project)};
        station.Runtime().errorsToStderr = false;
        tessaro::console::Console console(station, out, err);
        console.RunAll(script);
    } catch (const tessaro::wiring::ConfigError&) {
        // The demo is a good project; only a script can change it, and not before the start.
        std::abort();
    }
    return 0;
}
