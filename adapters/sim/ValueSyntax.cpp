// The value syntax of machine.vars and the console, and its exact inverse: every value written
// by FormatValue reads back with the same type and the same value.
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// Deep enough for any process image; a runaway nesting must not exhaust the stack.
constexpr int kMaxTiefe = 64;

bool IstLeerzeichen(char c) {
    return c == ' ' || c == '\t';
}
bool IstZiffer(char c) {
    return c >= '0' && c <= '9';
}
bool IstBuchstabe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

[[noreturn]] void Fehlerhaft(const std::string& grund) {
    throw std::invalid_argument(grund);
}

class Leser {
  public:
    explicit Leser(std::string_view text) : t_(text) {}

    Variant Ganz() {
        Leer();
        if (Ende()) Fehlerhaft("no value");
        Variant v = Wert(0);
        Leer();
        if (!Ende()) Fehlerhaft("unexpected '" + Zeichen() + "' after value");
        return v;
    }

  private:
    bool Ende() const { return p_ >= t_.size(); }
    char Jetzt() const { return t_[p_]; }
    void Leer() {
        while (!Ende() && IstLeerzeichen(Jetzt())) ++p_;
    }
    // The character at the position, whole even when it is a multi-byte UTF-8 sequence.
    std::string Zeichen() const {
        size_t n = 1;
        auto b = static_cast<unsigned char>(Jetzt());
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        return std::string(t_.substr(p_, n));
    }

    Variant Wert(int tiefe) {
        if (Ende()) Fehlerhaft("value missing at the end");
        char c = Jetzt();
        if (c == '"') return Text();
        if (c == '[') return Feld(tiefe);
        if (c == '-' || c == '.' || IstZiffer(c)) return Zahl();
        if (IstBuchstabe(c)) return Wort();
        Fehlerhaft("unexpected '" + Zeichen() + "' where a value should be");
    }

    Variant Text() {
        ++p_;
        std::string s;
        while (true) {
            if (Ende()) Fehlerhaft("missing '\"' at the end of the text");
            char c = Jetzt();
            if (c == '"') break;
            if (c == '\\') {
                ++p_;
                if (Ende() || (Jetzt() != '"' && Jetzt() != '\\'))
                    Fehlerhaft(
                        "a backslash in a text must be written \\\\ (only \\\" and \\\\ escape)");
                c = Jetzt();
            }
            s.push_back(c);
            ++p_;
        }
        ++p_;
        return Variant(std::move(s));
    }

    Variant Feld(int tiefe) {
        if (tiefe >= kMaxTiefe) Fehlerhaft("arrays nested deeper than 64 levels");
        ++p_;
        Variant::Feld f;
        Leer();
        if (!Ende() && Jetzt() == ']') {
            ++p_;
            return Variant(std::move(f));
        }
        while (true) {
            Leer();
            if (Ende()) Fehlerhaft("missing ']' at the end of the array");
            if (Jetzt() == ']' || Jetzt() == ',') Fehlerhaft("value missing in the array");
            f.push_back(Wert(tiefe + 1));
            Leer();
            if (Ende()) Fehlerhaft("missing ']' at the end of the array");
            if (Jetzt() == ']') break;
            if (Jetzt() != ',')
                Fehlerhaft("unexpected '" + Zeichen() + "' in the array, expected ',' or ']'");
            ++p_;
        }
        ++p_;
        return Variant(std::move(f));
    }

    Variant Wort() {
        size_t a = p_;
        while (!Ende() && IstBuchstabe(Jetzt())) ++p_;
        std::string_view w = t_.substr(a, p_ - a);
        if (w == "True") return Variant(true);
        if (w == "False") return Variant(false);
        if (w == "Empty") return Variant();
        if (w == "Null") return Variant::Null();
        Fehlerhaft("unknown word '" + std::string(w) + "' (values are True, False, Empty, Null)");
    }

    Variant Zahl() {
        size_t a = p_;
        if (Jetzt() == '-') ++p_;
        size_t ziffern = 0;
        bool bruch = false;
        while (!Ende() && IstZiffer(Jetzt())) ++p_, ++ziffern;
        if (!Ende() && Jetzt() == '.') {
            bruch = true;
            ++p_;
            while (!Ende() && IstZiffer(Jetzt())) ++p_, ++ziffern;
        }
        if (ziffern == 0) Fehlerhaft("a number needs a digit");
        if (!Ende() && (Jetzt() == 'E' || Jetzt() == 'e')) {
            bruch = true;
            ++p_;
            if (!Ende() && (Jetzt() == '+' || Jetzt() == '-')) ++p_;
            size_t e = p_;
            while (!Ende() && IstZiffer(Jetzt())) ++p_;
            if (p_ == e) Fehlerhaft("the exponent of a number needs a digit");
        }
        std::string_view zahl = t_.substr(a, p_ - a);
        char endung = Ende() ? '\0' : Jetzt();
        if (endung == '!') {
            ++p_;
            return Gleitend<float>(zahl, "Single");
        }
        if (endung == '&') {
            ++p_;
            if (bruch) Fehlerhaft("a Long is a whole number: '" + std::string(zahl) + "&'");
            int64_t l = Ganzzahl(zahl);
            if (l < INT32_MIN || l > INT32_MAX)
                Fehlerhaft("'" + std::string(zahl) + "&' is out of the range of a Long");
            return Variant(static_cast<int32_t>(l));
        }
        if (bruch) return Gleitend<double>(zahl, "Double");
        int64_t l = Ganzzahl(zahl);
        if (l >= INT16_MIN && l <= INT16_MAX) return Variant(static_cast<int16_t>(l));
        if (l >= INT32_MIN && l <= INT32_MAX) return Variant(static_cast<int32_t>(l));
        Fehlerhaft("'" + std::string(zahl) + "' is out of the range of a Long (write '" +
                   std::string(zahl) + ".0' for a Double)");
    }

    static int64_t Ganzzahl(std::string_view zahl) {
        int64_t l = 0;
        auto [ende, fehler] = std::from_chars(zahl.data(), zahl.data() + zahl.size(), l);
        if (fehler != std::errc() || ende != zahl.data() + zahl.size())
            Fehlerhaft("'" + std::string(zahl) + "' is out of the range of a Long");
        return l;
    }

    template <class T>
    static Variant Gleitend(std::string_view zahl, const char* typ) {
        T wert{};
        // from_chars knows no leading '.'; the digit it lacks changes nothing.
        std::string text(zahl);
        size_t punkt = text[0] == '-' ? 1 : 0;
        if (text[punkt] == '.') text.insert(punkt, "0");
        auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
        if (fehler != std::errc() || ende != text.data() + text.size() || !std::isfinite(wert))
            Fehlerhaft("'" + std::string(zahl) + "' is out of the range of a " + typ);
        return Variant(wert);
    }

    std::string_view t_;
    size_t p_ = 0;
};

// The shortest of %.Ng for the given precisions that reads back as the same number, with E for
// the exponent as the platform writes it.
template <class T>
std::string KuerzesteZahl(T wert, int von, int bis) {
    if (!std::isfinite(wert))
        throw std::invalid_argument("a number that is not finite has no value text");
    char puffer[64];
    std::string text;
    for (int stellen = von; stellen <= bis; ++stellen) {
        auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert,
                                            std::chars_format::general, stellen);
        (void)fehler;
        text.assign(puffer, ende);
        T zurueck{};
        std::from_chars(text.data(), text.data() + text.size(), zurueck);
        if (zurueck == wert) break;
    }
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

void Schreiben(const Variant& v, std::string& aus) {
    using T = Variant::Typ;
    switch (v.typ()) {
        case T::Empty:
            aus += "Empty";
            return;
        case T::Null:
            aus += "Null";
            return;
        case T::Boolean:
            aus += v.als<bool>() ? "True" : "False";
            return;
        case T::Integer:
            aus += std::to_string(v.als<int16_t>());
            return;
        case T::Long: {
            int32_t l = v.als<int32_t>();
            aus += std::to_string(l);
            if (l >= INT16_MIN && l <= INT16_MAX) aus += '&';
            return;
        }
        case T::Single:
            aus += KuerzesteZahl(v.als<float>(), 6, 9) + "!";
            return;
        case T::Double: {
            std::string d = KuerzesteZahl(v.als<double>(), 15, 17);
            // Without a point or an exponent the text would read back as a whole number.
            if (d.find_first_of(".E") == std::string::npos) d += ".0";
            aus += d;
            return;
        }
        case T::String:
            aus += '"';
            for (char c : v.als<std::string>()) {
                if (c == '"' || c == '\\') aus += '\\';
                aus += c;
            }
            aus += '"';
            return;
        case T::Array: {
            aus += '[';
            bool erstes = true;
            for (const Variant& e : v.feld()) {
                if (!erstes) aus += ", ";
                erstes = false;
                Schreiben(e, aus);
            }
            aus += ']';
            return;
        }
    }
}

}  // namespace

Variant ParseValue(std::string_view text) {
    return Leser(text).Ganz();
}

std::string FormatValue(const Variant& value) {
    std::string aus;
    Schreiben(value, aus);
    return aus;
}

}  // namespace tessaro::sim
