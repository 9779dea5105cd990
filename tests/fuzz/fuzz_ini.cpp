// The INI reader on arbitrary bytes, loaded through the embedded runtime's project services as
// the panel loads its component file: loading and every lookup must end, and an entry found is
// always a part of one line of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Folder.h"
#include "paramfiles/Ini.h"
#include "support/Fehler.h"
#include "tessaro/wiring/Station.h"

namespace {

struct Setup {
    tessaro::fuzz::Folder folder;
    tessaro::wiring::Station station{tessaro::wiring::StationOptions(folder.Path())};
    Setup() { station.Runtime().errorsToStderr = false; }
};
Setup* setupPointer = nullptr;

}  // namespace

// Made before the first run, so that the station is no allocation of a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setupPointer = new Setup;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& setup = *setupPointer;
    static unsigned runs = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    setup.folder.Write("Q42_Tessaro/Q42_Tessaro.ini", bytes);
    // Reports of failed steps go to errors.log; keep it from growing over millions of runs.
    if (++runs % 1000 == 0) setup.folder.Write("errors.log", "");

    tessaro::Prozess& p = setup.station.Process();
    tessaro::Container& c = setup.station.Runtime().container;
    try {
        tessaro::OpenIni(p, c, "Q42_Tessaro\\Q42_Tessaro.ini", true, false);
    } catch (const tessaro::Fehler&) {
        // A file the reader refuses (too many lines) is not loaded; that is its answer.
    }
    // The first bracketed name and the first entry name of the input, beside fixed ones, so
    // the lookups reach the input's own sections.
    std::string section = "Machine1", entry = "F1";
    if (const size_t open = bytes.find('['); open != std::string_view::npos) {
        const size_t close = bytes.find(']', open);
        if (close != std::string_view::npos) section = bytes.substr(open + 1, close - open - 1);
    }
    if (const size_t eq = bytes.find('='); eq != std::string_view::npos) {
        const size_t start = bytes.find_last_of("\r\n", eq);
        entry = bytes.substr(start == std::string_view::npos ? 0 : start + 1,
                             eq - (start == std::string_view::npos ? 0 : start + 1));
    }
    for (const auto& [s, e] : {std::pair<std::string, std::string>{section, entry},
                               {"Machine1", "F1"},
                               {"Footer", "F3"},
                               {"", ""}}) {
        const std::string value = tessaro::FindeIniEintrag(p, c, s, e, false);
        // Only a carriage return ends a line of this format.
        if (value.find('\r') != std::string::npos) std::abort();
        // Windows-1252 decoding takes a byte to at most three of UTF-8.
        if (value.size() > 3 * size) std::abort();
        tessaro::InputIniBoolean(p, c, s, e, false);
    }
    tessaro::CloseIni(p);
    return 0;
}
