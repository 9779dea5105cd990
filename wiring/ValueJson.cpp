// The JSON form of the panel's values in trace lines and dumps; see ValueJson.h.
#include "tessaro/wiring/ValueJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/Fehler.h"
#include "support/Text.h"

namespace tessaro::wiring {

// Turns values into JSON and JSON into printable lines. The number overloads write whole numbers
// as integers and non-finite ones as null; a Variant's number goes through the double form and
// falls back to the typed form when it can't be converted. The typed form wraps a value in an
// object whose one key names its type, calling itself for array elements. Printing checks the
// finished tree for UTF-8 first, because dump() throws on ill-formed text.
Json NumberJson(float f) {
    if (!std::isfinite(f)) return nullptr;
    if (f == std::floor(f) && std::fabs(f) < 1e15f) return static_cast<int64_t>(f);
    char text[32];
    // Nine significant digits bring back every float, so the loop ends with a usable text; 0.8f
    // already stops at one digit with "0.8".
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(text, nullptr) == f) break;
    }
    // Parsed as a double, since widening f itself would print 0.800000011920929.
    return std::strtod(text, nullptr);
}

Json NumberJson(double d) {
    if (!std::isfinite(d)) return nullptr;
    // Below 1e15 the cast can't overflow and the integer is exact: 12.0 becomes 12, while 1e15
    // stays a double.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return static_cast<int64_t>(d);
    return d;
}

Json NumberJson(const Variant& v) {
    // A dialog's numbers are plain numbers; anything else is shown as the typed value.
    if (v.IstZahl()) {
        try {
            return NumberJson(CDbl(v));
        } catch (const Fehler&) {
        }
    }
    return ValueJson(v);
}

Json ValueJson(const Variant& v) {
    using T = Variant::Typ;
    Json j = Json::object();
    switch (v.typ()) {
        case T::Empty:
            j["Empty"] = nullptr;
            break;
        case T::Null:
            j["Null"] = nullptr;
            break;
        case T::Boolean:
            j["Boolean"] = v.als<bool>();
            break;
        case T::Integer:
            j["Integer"] = v.als<int16_t>();
            break;
        case T::Long:
            j["Long"] = v.als<int32_t>();
            break;
        case T::Single:
            j["Single"] = NumberJson(v.als<float>());
            break;
        case T::Double: {
            double d = v.als<double>();
            // Bypasses NumberJson, so a whole Double keeps its fraction: 12.0 prints as 12.0,
            // whereas a Single prints 12.
            j["Double"] = std::isfinite(d) ? Json(d) : Json(nullptr);
            break;
        }
        case T::String:
            j["String"] = v.als<std::string>();
            break;
        case T::Array: {
            // Starting from array() makes an empty field print as [] and not null.
            Json elements = Json::array();
            for (const Variant& e : v.feld()) elements.push_back(ValueJson(e));
            j["Array"] = std::move(elements);
            break;
        }
    }
    return j;
}

namespace {

bool AllUtf8(const Json& j) {
    if (j.is_string()) return IstUtf8(j.get_ref<const std::string&>());
    if (j.is_object()) {
        for (const auto& [key, value] : j.items())
            if (!IstUtf8(key) || !AllUtf8(value)) return false;
        return true;
    }
    if (j.is_array()) {
        for (const Json& e : j)
            if (!AllUtf8(e)) return false;
    }
    return true;
}

// Rebuilds the tree with replaced keys and texts, leaving the caller's j untouched.
Json Shown(const Json& j) {
    if (j.is_string()) return Utf8Ersetzt(j.get_ref<const std::string&>());
    if (j.is_object()) {
        Json o = Json::object();
        for (const auto& [key, value] : j.items()) o[Utf8Ersetzt(key)] = Shown(value);
        return o;
    }
    if (j.is_array()) {
        Json a = Json::array();
        for (const Json& e : j) a.push_back(Shown(e));
        return a;
    }
    return j;
}

}  // namespace

std::string JsonLine(const Json& j) {
    // Nearly every line is UTF-8 throughout; only the others are copied.
    return AllUtf8(j) ? j.dump() : Shown(j).dump();
}

}  // namespace tessaro::wiring
