// Small readers shared by the mapping file and the station settings of the link.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro::modbus::words {

// ASCII lower case: the key words of both files are ASCII.
inline std::string Lower(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// A whole decimal number from min to max, and nothing else on the text.
inline std::optional<int> WholeNumber(std::string_view s, int min, int max) {
    int value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

}  // namespace tessaro::modbus::words
