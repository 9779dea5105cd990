// Text helpers: the number text of limits, Windows-1252 decoding, upper-casing, the check of
// UTF-8 and the decimal comma. Strings are UTF-8 throughout the panel.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro {

// Leading and trailing blanks removed (blanks only, as the platform's Trim does).
std::string Beschnitten(std::string_view text);
// Leading and trailing blanks and tabs removed, as the lines of settings files are read.
std::string_view OhneRaender(std::string_view text);

// ASCII letters in lower case, the rest unchanged: for key words, which are ASCII.
std::string KleinAscii(std::string_view text);
// A whole decimal number from min to max with nothing else in the text (no sign but '-', no
// blank), or nothing.
template <class Ganz>
std::optional<Ganz> GanzeZahl(std::string_view text, Ganz min, Ganz max) {
    Ganz zahl = 0;
    auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), zahl);
    if (text.empty() || fehler != std::errc() || ende != text.data() + text.size() || zahl < min ||
        zahl > max)
        return std::nullopt;
    return zahl;
}

// Upper case over the letters of Windows-1252 (ä→Ä, é→É, š→Š, ÿ→Ÿ); ß and everything else stay.
// Every character keeps its encoded length, so upper-cased texts can be compared by position; a
// byte of no well-formed UTF-8 sequence is a character of its own and stays as it is.
std::string Grossbuchstaben(std::string_view text);

// Compares the first zeichen characters of a and b without regard to letter case, as
// Grossbuchstaben sees it; false when either is shorter.
bool GleichOhneFall(std::string_view a, std::string_view b);
// a begins with b, compared without regard to letter case.
bool BeginntOhneFall(std::string_view a, std::string_view b);

// Windows-1252 bytes to UTF-8. The five bytes that code page leaves undefined map to the
// control characters of the same number, so no byte is lost.
std::string Cp1252NachUtf8(std::string_view bytes);
// Appends the decoded bytes to ziel.
void Cp1252AnhaengenUtf8(std::string_view bytes, std::string& ziel);

// The length of the well-formed UTF-8 sequence at pos, or 0 when none starts there: overlong
// forms, surrogates, code points above U+10FFFF and a sequence cut off by the end are none.
size_t Utf8ZeichenLaenge(std::string_view text, size_t pos);
// Every byte of text belongs to a well-formed UTF-8 sequence.
bool IstUtf8(std::string_view text);
// The text with every byte that belongs to no well-formed UTF-8 sequence written as U+FFFD, for
// showing text from outside; the data itself keeps its bytes.
std::string Utf8Ersetzt(std::string_view text);

// A decimal comma counts as a point: operators write numbers either way, the panel reads them
// with a point.
constexpr char Dezimalpunkt(char zeichen) {
    return zeichen == ',' ? '.' : zeichen;
}
// The text with every decimal comma written as a point.
std::string MitDezimalpunkt(std::string_view text);

// The number text of a limit: a leading blank for zero and positive numbers, a point as
// decimal separator, no digit before the point below 1, at most 15 significant digits and the
// exponent form like 1E+15 or 1E-05 (" .5", "-2", " 12").
std::string GrenzText(double zahl);

}  // namespace tessaro
