// The JSON form of a value as every trace line shows it, whichever application prints it: the
// console's Write and Read lines and the station's --trace.
#pragma once

#include <nlohmann/json.hpp>

#include "support/Variant.h"

namespace tessaro::wiring {

using Json = nlohmann::ordered_json;

// A single-precision number as the shortest decimal that gives it back (0.8, not
// 0.800000011920929); a whole number as an integer; not a finite number as null.
Json NumberJson(float f);
Json NumberJson(double d);
// A dialog's numbers are plain numbers; anything else is shown as the typed value.
Json NumberJson(const Variant& v);
// {"Integer":60}, {"Double":12.5}, {"Array":[…]} …
Json ValueJson(const Variant& v);

// One printed line of JSON (without its line end). Texts from outside (the machine, the preset
// database, the operator) need not be UTF-8: every byte of no well-formed sequence is printed as
// U+FFFD, so a line is always printed, and the data itself keeps its bytes.
std::string JsonLine(const Json& j);

}  // namespace tessaro::wiring
