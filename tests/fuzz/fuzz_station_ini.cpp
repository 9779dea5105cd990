// station.ini on arbitrary bytes: the embedded runtime loads its settings or refuses the file
// with a ConfigError naming it, never anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Folder.h"
#include "tessaro/sim/Sim.h"

namespace {
tessaro::fuzz::Folder* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new tessaro::fuzz::Folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    folder->Write("station.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        tessaro::sim::StationSettings::Load(folder->Path() / "station.ini");
    } catch (const tessaro::sim::ConfigError&) {
    }
    return 0;
}
