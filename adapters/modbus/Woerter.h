// Small readers shared by the mapping file and the station settings of the link.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro::modbus::woerter {

// ASCII lower case: the key words of both files are ASCII.
inline std::string Klein(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// A whole decimal number from min to max, and nothing else on the text.
inline std::optional<int> Zahl(std::string_view s, int min, int max) {
    int wert = 0;
    auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
    if (s.empty() || fehler != std::errc() || ende != s.data() + s.size() || wert < min ||
        wert > max)
        return std::nullopt;
    return wert;
}

}  // namespace tessaro::modbus::woerter
