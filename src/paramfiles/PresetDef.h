// The preset definition of one value, as read from a row of the preset database.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

struct PresetDef {
    std::string Bookmark;  // opaque: finds the row again in a later result set
    std::string var_name;
    int16_t offset_or_bitno = 0;
    double abs_min = 0;
    double abs_max = 0;
    double Min = 0;
    double Max = 0;
    int16_t Pass = 0;
};

}  // namespace tessaro
