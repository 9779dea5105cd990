// Text helpers of the panel; see Text.h.
#include "support/Text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "support/Variant.h"

namespace tessaro {

namespace {

// Windows-1252 0x80..0x9F; the undefined ones map to the C1 control of the same number.
constexpr std::array<char32_t, 32> kCp1252Hoch = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Appends c in the shortest UTF-8 form: the lead byte carries the length and the top bits, each
// following byte six more. U+20AC takes the third branch and becomes E2 82 AC.
void Utf8Anhaengen(char32_t c, std::string& ziel) {
    if (c < 0x80) {
        ziel.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        ziel.push_back(static_cast<char>(0xC0 | (c >> 6)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        ziel.push_back(static_cast<char>(0xE0 | (c >> 12)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        ziel.push_back(static_cast<char>(0xF0 | (c >> 18)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Joins the payload bits without checking them, so laenge must come from a sequence already found
// well-formed. C3 A4 gives 3 << 6 | 0x24 = 0xE4, the letter ä.
char32_t Dekodiere(std::string_view s, size_t pos, size_t laenge) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    switch (laenge) {
        case 2:
            return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default:
            // Length 1: an ASCII byte is its own code point.
            return b(0);
    }
}

char32_t GrossZeichen(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // In this block the capital lies 32 below, so é (0xE9) becomes É (0xC9). The division sign
    // 0xF7 is left out because 32 below it stands the multiplication sign, and ß (0xDF) lies
    // before the range.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
        // These four have capitals outside the 32 step. Each pair still encodes to two bytes on
        // both sides, which the comparisons below rely on.
        case 0xFF:
            return 0x178;
        case 0x161:
            return 0x160;
        case 0x153:
            return 0x152;
        case 0x17E:
            return 0x17D;
        default:
            return c;
    }
}

// Above every code point: a byte of no well-formed sequence compares equal to itself only.
constexpr char32_t kFremdesByte = 0x110000;

// The next character of s at pos, upper-cased; pos moves past it.
char32_t NaechstesGross(std::string_view s, size_t& pos) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return (b >= 'a' && b <= 'z') ? char32_t(b - 32) : char32_t(b);
    }
    // Non-ASCII bytes are validated before decoding, so Dekodiere never reads past the end of s.
    const size_t laenge = Utf8ZeichenLaenge(s, pos);
    if (laenge == 0) {
        ++pos;
        // Adding the byte keeps different stray bytes apart, and one byte of progress lets the
        // callers' loops end.
        return kFremdesByte + b;
    }
    char32_t c = GrossZeichen(Dekodiere(s, pos, laenge));
    pos += laenge;
    return c;
}

}  // namespace

std::string Beschnitten(std::string_view text) {
    // A text of blanks only has no first non-blank and gives an empty string; without this exit
    // the length below would be computed from npos.
    size_t a = text.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(a, e - a + 1));
}

std::string_view OhneRaender(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The result is a view into the caller's characters and is valid only as long as they are.
    return text;
}

std::string KleinAscii(std::string_view text) {
    std::string klein(text);
    for (char& c : klein)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return klein;
}

std::string Grossbuchstaben(std::string_view text) {
    std::string ergebnis;
    ergebnis.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = NaechstesGross(text, pos);
        // Unchanged characters and stray bytes are copied as they stand. The test for stray bytes
        // comes first, since their marker value is no code point and must not reach Utf8Anhaengen.
        if (c >= kFremdesByte || c == Dekodiere(text, start, pos - start))
            ergebnis.append(text.substr(start, pos - start));
        else
            Utf8Anhaengen(c, ergebnis);
    }
    return ergebnis;
}

bool GleichOhneFall(std::string_view a, std::string_view b) {
    // Upper-casing keeps the encoded length, so texts of different byte length can't be equal and
    // the walk is spared.
    if (a.size() != b.size()) return false;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (NaechstesGross(a, i) != NaechstesGross(b, j)) return false;
    }
    return i == a.size() && j == b.size();
}

bool BeginntOhneFall(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) return false;
    size_t i = 0, j = 0;
    while (j < b.size()) {
        // Whole characters are compared, not bytes: a b that ends in a lone C3 doesn't match an a
        // that goes on with C3 A4, because the lone byte counts as a stray one.
        if (i >= a.size() || NaechstesGross(a, i) != NaechstesGross(b, j)) return false;
    }
    return true;
}

void Cp1252AnhaengenUtf8(std::string_view bytes, std::string& ziel) {
    // Most configuration text is plain ASCII, which passes through unchanged; it is found
    // eight bytes at a time.
    size_t ascii = 0;
    for (uint64_t acht = 0; ascii + sizeof acht <= bytes.size(); ascii += sizeof acht) {
        // memcpy because the bytes may lie at any alignment.
        std::memcpy(&acht, bytes.data() + ascii, sizeof acht);
        // The mask tests the top bit of all eight bytes at once. A hit leaves ascii at the start
        // of the block, and the bytewise loop below finds the exact place and also handles a tail
        // shorter than eight.
        if (acht & 0x8080808080808080ull) break;
    }
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    ziel.append(bytes.data(), ascii);
    bytes.remove_prefix(ascii);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            ziel.push_back(ch);
        else if (b < 0xA0)
            Utf8Anhaengen(kCp1252Hoch[b - 0x80], ziel);
        else
            Utf8Anhaengen(b, ziel);
    }
}

std::string Cp1252NachUtf8(std::string_view bytes) {
    std::string ziel;
    // Exact for ASCII and only a first guess otherwise: byte 0x80 grows to three bytes.
    ziel.reserve(bytes.size());
    Cp1252AnhaengenUtf8(bytes, ziel);
    return ziel;
}

// Needs pos < text.size(), since the first byte is read unchecked.
size_t Utf8ZeichenLaenge(std::string_view text, size_t pos) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const unsigned char erstes = b(0);
    if (erstes < 0x80) return 1;
    size_t laenge = 0;
    char32_t c = 0;
    // C0 and C1 are left out because they could only start overlong forms; F5 and above would
    // exceed U+10FFFF.
    if (erstes >= 0xC2 && erstes <= 0xDF) {
        laenge = 2;
        c = erstes & 0x1F;
    } else if (erstes >= 0xE0 && erstes <= 0xEF) {
        laenge = 3;
        c = erstes & 0x0F;
    } else if (erstes >= 0xF0 && erstes <= 0xF4) {
        laenge = 4;
        c = erstes & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which reads laenge bytes without a further bounds check.
    if (pos + laenge > text.size()) return 0;
    for (size_t k = 1; k < laenge; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // The lead byte alone doesn't rule out these cases: E0 80 80 decodes to 0, below the
    // three-byte minimum, and F4 90 80 80 to 0x110000, above the last code point.
    if ((laenge == 3 && c < 0x800) || (laenge == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return laenge;
}

bool IstUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t laenge = Utf8ZeichenLaenge(text, pos);
        if (laenge == 0) return false;
        pos += laenge;
    }
    return true;
}

std::string Utf8Ersetzt(std::string_view text) {
    std::string ergebnis;
    ergebnis.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t laenge = Utf8ZeichenLaenge(text, pos);
        if (laenge == 0) {
            ergebnis += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character after a broken one survives: E2 82 41
            // becomes two replacement characters and "A".
            ++pos;
        } else {
            ergebnis.append(text, pos, laenge);
            pos += laenge;
        }
    }
    return ergebnis;
}

std::string MitDezimalpunkt(std::string_view text) {
    std::string ergebnis(text);
    // Commas are replaced wherever they stand, so "1,234,5" becomes "1.234.5", which ZahlAusText
    // then refuses.
    for (char& c : ergebnis) c = Dezimalpunkt(c);
    return ergebnis;
}

std::string GrenzText(double zahl) {
    std::string s = ZahlAlsText(zahl, 15);
    // Drops the zero before the point: -0.25 goes from "-0.25" to "-.25". A text in exponent form
    // such as "1E-05" has no such prefix and stays.
    if (s.rfind("0.", 0) == 0)
        s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
        s.erase(1, 1);
    // The blank takes the place of the sign; ZahlAlsText never returns an empty text, so s[0]
    // exists.
    if (s[0] != '-') s.insert(s.begin(), ' ');
    return s;
}

}  // namespace tessaro
