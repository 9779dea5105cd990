// Conversions of the platform's value, with its failure numbers and its rounding.
#include "support/Variant.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "support/Fehler.h"
#include "support/Text.h"

namespace tessaro {

namespace {

// Converts Variants to numbers, truth values and text, and numbers to and from text. The numeric
// conversions go through AlsZahl, which turns each type into a double or throws; the integer ones
// then round half to even and check the range. CInt, CLng and CBool return a value of their own
// target type directly. Failures leave as Fehler with a classic number, while ZahlAusText answers
// false and leaves the choice of failure to its caller.
[[noreturn]] void Typenkonflikt() {
    throw Fehler(FehlerNr::Typenkonflikt);
}
[[noreturn]] void NullVerwendet() {
    throw Fehler(FehlerNr::UngueltigeVerwendungVonNull);
}

double AlsZahl(const Variant& v) {
    using T = Variant::Typ;
    switch (v.typ()) {
        case T::Empty:
            return 0.0;
        case T::Null:
            NullVerwendet();
        case T::Boolean:
            // True counts as -1, so CInt(true) is -1 and GroesserAls(true, 0) is false.
            return v.als<bool>() ? -1.0 : 0.0;
        case T::Integer:
            return v.als<int16_t>();
        case T::Long:
            return v.als<int32_t>();
        case T::Single:
            return v.als<float>();
        case T::Double:
            return v.als<double>();
        case T::String: {
            double d = 0;
            // Text that is no number, the empty string included, is a type mismatch, whereas Empty
            // counts as 0.
            if (!ZahlAusText(v.als<std::string>(), d)) Typenkonflikt();
            return d;
        }
        case T::Array:
            Typenkonflikt();
    }
    Typenkonflikt();
}

// Half to even, independent of the caller's rounding mode.
double RundeGerade(double d) {
    // floor keeps rest in 0 to 1 for negative numbers too. -2.5 gives unten -3 and rest 0.5; -3 is
    // odd, so the result is -2, while 2.5 gives 2 and 3.5 gives 4.
    double unten = std::floor(d);
    double rest = d - unten;
    if (rest > 0.5) return unten + 1;
    if (rest < 0.5) return unten;
    return std::fmod(unten, 2.0) == 0.0 ? unten : unten + 1;
}

}  // namespace

const char* Variant::TypName() const {
    // Indexed by the active alternative, so the names, the enum Typ and the alternatives of wert_
    // must keep the same order.
    static const char* const namen[] = {"Empty",  "Null",   "Boolean", "Integer", "Long",
                                        "Single", "Double", "String",  "Array"};
    return namen[wert_.index()];
}

bool Variant::IstZahl() const {
    switch (typ()) {
        case Typ::Integer:
        case Typ::Long:
        case Typ::Single:
        case Typ::Double:
            return true;
        default:
            return false;
    }
}

const Variant& Variant::Element(int32_t i) const {
    if (!IstFeld()) Typenkonflikt();
    const auto& f = feld();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (i < 0 || static_cast<size_t>(i) >= f.size()) throw Fehler(FehlerNr::IndexAusserhalb);
    return f[static_cast<size_t>(i)];
}

Variant& Variant::Element(int32_t i) {
    // Shares the checks of the const overload; casting const away is allowed because this object
    // isn't const here.
    return const_cast<Variant&>(static_cast<const Variant&>(*this).Element(i));
}

int16_t RundeInt16(double d) {
    // NaN must be caught here, since both range comparisons below are false for it and the cast
    // would be undefined.
    if (!std::isfinite(d)) throw Fehler(FehlerNr::Ueberlauf);
    double r = RundeGerade(d);
    // The range applies to the rounded value: 32767.4 becomes 32767 and passes, 32767.5 becomes
    // 32768 and overflows.
    if (r < -32768.0 || r > 32767.0) throw Fehler(FehlerNr::Ueberlauf);
    return static_cast<int16_t>(r);
}

int16_t CInt(const Variant& v) {
    if (v.typ() == Variant::Typ::Integer) return v.als<int16_t>();
    return RundeInt16(AlsZahl(v));
}

int32_t CLng(const Variant& v) {
    if (v.typ() == Variant::Typ::Long) return v.als<int32_t>();
    double d = AlsZahl(v);
    if (!std::isfinite(d)) throw Fehler(FehlerNr::Ueberlauf);
    double r = RundeGerade(d);
    // A double holds both 32-bit limits exactly, so the comparison is sharp.
    if (r < -2147483648.0 || r > 2147483647.0) throw Fehler(FehlerNr::Ueberlauf);
    return static_cast<int32_t>(r);
}

float CSng(const Variant& v) {
    double d = AlsZahl(v);
    // Only finite values can overflow; infinity and NaN pass into the float unchanged.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        throw Fehler(FehlerNr::Ueberlauf);
    return static_cast<float>(d);
}

double CDbl(const Variant& v) {
    return AlsZahl(v);
}

bool CBool(const Variant& v) {
    if (v.typ() == Variant::Typ::Boolean) return v.als<bool>();
    if (v.typ() == Variant::Typ::String) {
        // The two words match in any letter case and with blanks around them. Other text has to be
        // a number: "0" is false, "2" is true, "abc" fails with 13.
        std::string gross = Grossbuchstaben(Beschnitten(v.als<std::string>()));
        if (gross == "TRUE") return true;
        if (gross == "FALSE") return false;
    }
    return AlsZahl(v) != 0.0;
}

std::string CStr(const Variant& v) {
    using T = Variant::Typ;
    switch (v.typ()) {
        case T::Empty:
            return {};
        case T::Null:
            NullVerwendet();
        case T::Boolean:
            return v.als<bool>() ? "True" : "False";
        case T::Integer:
            return std::to_string(v.als<int16_t>());
        case T::Long:
            return std::to_string(v.als<int32_t>());
        case T::Single:
            // Seven digits hide the noise of widening to double: 0.1f prints as "0.1".
            return ZahlAlsText(v.als<float>(), 7);
        case T::Double:
            return ZahlAlsText(v.als<double>(), 15);
        case T::String:
            return v.als<std::string>();
        case T::Array:
            Typenkonflikt();
    }
    Typenkonflikt();
}

bool UngleichNull(const Variant& v) {
    // Null is answered before AlsZahl, which would throw 94 for it; a text that is no number still
    // fails with 13.
    if (v.IstNull()) return false;
    return AlsZahl(v) != 0.0;
}

bool GroesserAls(const Variant& v, double grenze) {
    if (v.IstNull()) return false;
    return AlsZahl(v) > grenze;
}

bool ZahlAusText(const std::string& text, double& zahl) {
    std::string t = Beschnitten(text);
    if (t.empty()) return false;
    // Only plain decimal notation; strtod would also take hex, "inf" and "nan".
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    // Counts digits on both sides of the point, so ".5" and "5." pass while "." and "-" don't.
    size_t ziffern = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++ziffern;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++ziffern;
    }
    if (ziffern == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
        // An exponent needs at least one digit: "1E" and "1E+" are refused.
        if (exp == 0) return false;
    }
    // Leftover characters refuse the whole text, as in "12a" or "1 2".
    if (i != t.size()) return false;
    // zahl is written only on success. "1E999" passes the form check and becomes infinity, which
    // CInt and CLng then reject as overflow.
    zahl = std::strtod(t.c_str(), nullptr);
    return true;
}

std::string ZahlAlsText(double d, int stellen) {
    // Negative zero equals 0.0 as well, so "-0" never appears.
    if (d == 0.0) return "0";
    // As printf's "%.*G" writes it, without its cost: the general form pads the exponent to two
    // digits, as the platform does ("1E-05"), and keeps a zero mantissa fraction out already;
    // only the letters are written upper-case.
    char puffer[40];
    const auto [ende, fehler] =
        std::to_chars(puffer, puffer + sizeof puffer, d, std::chars_format::general, stellen);
    // After an error ende doesn't mark a finished text, so snprintf writes the number anew and
    // terminates it itself.
    if (fehler != std::errc()) {
        std::snprintf(puffer, sizeof puffer, "%.*G", stellen, d);
        return puffer;
    }
    for (char* c = puffer; c != ende; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    return std::string(puffer, ende);
}

}  // namespace tessaro
