// machine.vars on arbitrary bytes, loaded as the embedded machine control loads it: it is
// loaded or refused with a ConfigError, never anything else; a loaded image takes a write
// through to its file and that file loads again with the value written; and every value of
// the value syntax that parses is formatted back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Folder.h"
#include "tessaro/sim/Sim.h"

namespace {

tessaro::fuzz::Folder* folder = nullptr;

// Variant's == takes NaN for unequal to itself; a value read back is the same when each number
// is the same or both are NaN.
bool Same(const tessaro::Variant& a, const tessaro::Variant& b) {
    using T = tessaro::Variant::Typ;
    if (a.typ() != b.typ()) return false;
    if (a.typ() == T::Double) {
        const double x = a.als<double>(), y = b.als<double>();
        return x == y ? std::signbit(x) == std::signbit(y) : (std::isnan(x) && std::isnan(y));
    }
    if (a.typ() == T::Single) {
        const float x = a.als<float>(), y = b.als<float>();
        return x == y ? std::signbit(x) == std::signbit(y) : (std::isnan(x) && std::isnan(y));
    }
    if (a.typ() == T::Array) {
        if (a.feld().size() != b.feld().size()) return false;
        for (size_t i = 0; i < a.feld().size(); ++i)
            if (!Same(a.feld()[i], b.feld()[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new tessaro::fuzz::Folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    try {
        const tessaro::Variant v = tessaro::sim::ParseValue(bytes);
        const std::string text = tessaro::sim::FormatValue(v);
        if (!Same(tessaro::sim::ParseValue(text), v)) std::abort();
    } catch (const std::invalid_argument&) {
    }

    const std::filesystem::path file = folder->Path() / "machine.vars";
    folder->Write("machine.vars", bytes);
    tessaro::sim::Faults faults;
    std::optional<tessaro::sim::MachineImage> image;
    try {
        image.emplace(file, faults);
    } catch (const tessaro::sim::ConfigError&) {
        return 0;
    }
    const tessaro::Variant written = tessaro::Variant(std::string("K1"));
    image->Set("parameter<.maschinenbez_1>", written);
    image.reset();
    try {
        tessaro::sim::MachineImage again(file, faults);
        const auto back = again.Get("parameter<.maschinenbez_1>");
        if (!back || !Same(*back, written)) std::abort();
    } catch (const tessaro::sim::ConfigError&) {
        // A write of the panel's own must never leave a file that no longer loads.
        std::abort();
    }
    return 0;
}
