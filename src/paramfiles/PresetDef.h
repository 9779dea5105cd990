// The preset definition of one value, as read from a row of the preset database.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// The fields of a record whose column could not be read (Null, a text in a number column, a
// value out of range, no such column). Such a field holds no value of its row: it is never
// written back, so a value the panel made up cannot replace what the row holds, and an
// unreadable access level lets nobody edit the value. Only the operator's confirmation in the
// limits dialog gives Min, Max and Pass values of their own again.
struct Ungelesen {
    bool abs_min = false;
    bool abs_max = false;
    bool Min = false;
    bool Max = false;
    bool Pass = false;
};

struct PresetDef {
    std::string Bookmark;  // opaque: finds the row again in a later result set
    std::string var_name;
    int16_t offset_or_bitno = 0;
    double abs_min = 0;
    double abs_max = 0;
    double Min = 0;
    double Max = 0;
    int16_t Pass = 0;
    Ungelesen ungelesen;
};

}  // namespace tessaro
