// The Modbus mapping file on arbitrary bytes: parsed or refused with a ConfigError; a mapping
// that parses names each variable once and keeps every one within the register space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessaro/modbus/Modbus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tessaro::modbus::Mapping;
    try {
        const Mapping m =
            Mapping::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.map");
        for (const auto& v : m.Variables())
            if (m.Find(v.name) != &v || v.address < 0 || v.Last() > 65535 || v.unit < 1 ||
                v.unit > 255 || v.Size() < 1)
                std::abort();
    } catch (const tessaro::modbus::ConfigError&) {
    }
    return 0;
}
