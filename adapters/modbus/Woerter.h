// The link's settings reader still names the readers of Words.h so.
#pragma once

#include "Words.h"

namespace tessaro::modbus::woerter {

inline std::string Klein(std::string_view s) {
    return words::Lower(s);
}

inline std::optional<int> Zahl(std::string_view s, int min, int max) {
    return words::WholeNumber(s, min, max);
}

}  // namespace tessaro::modbus::woerter
