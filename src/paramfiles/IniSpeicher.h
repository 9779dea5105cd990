// The INI reader's line store, once per process: up to 5000 lines of the loaded file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

struct IniSpeicher {
    static constexpr int kMaxZeilen = 5000;

    int16_t IniZeilenAnzahl = 0;
    bool IniGeladen = false;
    std::string IniDatei;

    // Line k, 1 ≤ k ≤ IniZeilenAnzahl, without its line end.
    std::string_view Zeile(int k) const {
        return std::string_view(text_).substr(
            anfang_[static_cast<size_t>(k - 1)],
            anfang_[static_cast<size_t>(k)] - anfang_[static_cast<size_t>(k - 1)]);
    }

    // Lines are kept back to back in one buffer: a 5000-line file costs two allocations.
    std::string text_;
    std::vector<uint32_t> anfang_{0};
    // The lines that begin with '[', the only ones that can head a section, in file order.
    std::vector<int16_t> koepfe_;
};

}  // namespace tessaro
