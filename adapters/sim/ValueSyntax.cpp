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
constexpr int kMaxDepth = 64;

// A line break is not a blank, so one that follows a value, as in a text with a trailing newline,
// is refused by Whole as an unexpected character.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// Plain ranges instead of the ctype functions keep the syntax independent of the locale, and a
// char with a negative value needs no cast before the test.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Being noreturn, it may end a function that returns a value, as in AnyValue, Word and Number,
// without a return after it.
[[noreturn]] void Malformed(const std::string& reason) {
    throw std::invalid_argument(reason);
}

// A recursive descent over one text with a single position, p_. Each value method is entered with
// p_ on the first character of its value and leaves it just past the last. The parser only views
// the text, which must outlive it, and a refusal leaves by exception, so no partial value gets
// out.
class Parser {
  public:
    explicit Parser(std::string_view text) : t_(text) {}

    Variant Whole() {
        SkipBlanks();
        if (AtEnd()) Malformed("no value");
        Variant v = AnyValue(0);
        // The value methods stop at the first character they cannot use, so the check for a
        // remainder has to be here: "1 2" reads as 1 and is then refused at the 2.
        SkipBlanks();
        if (!AtEnd()) Malformed("unexpected '" + CurrentCharacter() + "' after value");
        return v;
    }

  private:
    bool AtEnd() const { return p_ >= t_.size(); }
    // Does not check for the end; every caller must have ruled out AtEnd() first.
    char Current() const { return t_[p_]; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(Current())) ++p_;
    }
    // The character at the position, whole even when it is a multi-byte UTF-8 sequence.
    std::string CurrentCharacter() const {
        size_t n = 1;
        // Where char is signed, the bytes of a multi-byte sequence are negative and would fail all
        // three comparisons below without this cast.
        auto b = static_cast<unsigned char>(Current());
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        // substr stops at the end of the text, so a sequence cut off there gives a shorter string
        // and no read beyond it.
        return std::string(t_.substr(p_, n));
    }

    // The first character alone decides the kind of value, without backtracking. Blanks must have
    // been skipped by the caller, and depth is the number of arrays around this value. A leading
    // '+' starts no value.
    Variant AnyValue(int depth) {
        if (AtEnd()) Malformed("value missing at the end");
        char c = Current();
        if (c == '"') return Text();
        if (c == '[') return Array(depth);
        if (c == '-' || c == '.' || IsDigit(c)) return Number();
        if (IsLetter(c)) return Word();
        Malformed("unexpected '" + CurrentCharacter() + "' where a value should be");
    }

    Variant Text() {
        ++p_;
        std::string s;
        while (true) {
            if (AtEnd()) Malformed("missing '\"' at the end of the text");
            char c = Current();
            if (c == '"') break;
            // The closing quote is tested before this step, so a quote that comes out of an escape
            // is content and does not end the text. Escape stops on its last character because the
            // ++p_ below steps over it as over any plain one.
            if (c == '\\') c = Escape();
            s.push_back(c);
            ++p_;
        }
        ++p_;
        return Variant(std::move(s));
    }

    // The byte an escape stands for; the position is left on its last character.
    char Escape() {
        ++p_;
        if (AtEnd()) Malformed(kEscapes);
        switch (Current()) {
            case '"':
                return '"';
            case '\\':
                return '\\';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            case 'x': {
                // Exactly two digits are taken: \x41 gives 4 * 16 + 1 = 65, and in \x414 the last
                // 4 is an ordinary character of the text.
                int value = 0;
                for (int k = 0; k < 2; ++k) {
                    ++p_;
                    // The end of the text counts as a bad digit, so a cut-off escape gets the same
                    // message as a wrong one.
                    const int digit = AtEnd() ? -1 : HexDigit(Current());
                    if (digit < 0) Malformed("\\x in a text needs two hexadecimal digits");
                    value = value * 16 + digit;
                }
                return static_cast<char>(value);
            }
            default:
                Malformed(kEscapes);
        }
    }

    static int HexDigit(char c) {
        if (IsDigit(c)) return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    static constexpr const char* kEscapes =
        "a backslash in a text must be written \\\\ (escapes are \\\", \\\\, \\n, \\r, \\t "
        "and \\xHH)";

    Variant Array(int depth) {
        // The outermost array has depth 0, so 64 nested levels pass and the 65th is refused before
        // anything in it is read.
        if (depth >= kMaxDepth) Malformed("arrays nested deeper than 64 levels");
        ++p_;
        Variant::Feld f;
        SkipBlanks();
        // The empty array needs its own exit, since the loop below refuses a ']' where a value is
        // due. That is how [] is accepted while [1,] is not.
        if (!AtEnd() && Current() == ']') {
            ++p_;
            return Variant(std::move(f));
        }
        while (true) {
            SkipBlanks();
            if (AtEnd()) Malformed("missing ']' at the end of the array");
            if (Current() == ']' || Current() == ',') Malformed("value missing in the array");
            f.push_back(AnyValue(depth + 1));
            SkipBlanks();
            if (AtEnd()) Malformed("missing ']' at the end of the array");
            if (Current() == ']') break;
            if (Current() != ',')
                Malformed("unexpected '" + CurrentCharacter() +
                          "' in the array, expected ',' or ']'");
            ++p_;
        }
        ++p_;
        return Variant(std::move(f));
    }

    Variant Word() {
        size_t a = p_;
        while (!AtEnd() && IsLetter(Current())) ++p_;
        // Words are compared with their exact case, so "true" is refused. Only letters belong to
        // the word: "True1" gives True and leaves the 1 for the caller to refuse.
        std::string_view w = t_.substr(a, p_ - a);
        if (w == "True") return Variant(true);
        if (w == "False") return Variant(false);
        if (w == "Empty") return Variant();
        if (w == "Null") return Variant::Null();
        Malformed("unknown word '" + std::string(w) + "' (values are True, False, Empty, Null)");
    }

    // First finds how far the number reaches, then picks the type from its form: 12 is an Integer,
    // 12& a Long, 12! a Single, and 12.0 or 12E0 a Double.
    Variant Number() {
        size_t a = p_;
        if (Current() == '-') ++p_;
        // Counts digits on both sides of the point together, so "5." and ".5" are numbers while
        // "-" and "." are not.
        size_t digits = 0;
        bool fractional = false;
        while (!AtEnd() && IsDigit(Current())) ++p_, ++digits;
        if (!AtEnd() && Current() == '.') {
            fractional = true;
            ++p_;
            while (!AtEnd() && IsDigit(Current())) ++p_, ++digits;
        }
        if (digits == 0) Malformed("a number needs a digit");
        if (!AtEnd() && (Current() == 'E' || Current() == 'e')) {
            fractional = true;
            ++p_;
            if (!AtEnd() && (Current() == '+' || Current() == '-')) ++p_;
            size_t e = p_;
            while (!AtEnd() && IsDigit(Current())) ++p_;
            if (p_ == e) Malformed("the exponent of a number needs a digit");
        }
        std::string_view number = t_.substr(a, p_ - a);
        char suffix = AtEnd() ? '\0' : Current();
        // Tested before fractional is looked at, because a Single may be written with or without a
        // point.
        if (suffix == '!') {
            ++p_;
            return Floating<float>(number, "Single");
        }
        if (suffix == '&') {
            ++p_;
            if (fractional) Malformed("a Long is a whole number: '" + std::string(number) + "&'");
            // Reading into 64 bits first lets a value such as 2147483648 be seen and refused
            // instead of wrapping round in 32 bits.
            int64_t l = WholeNumber(number);
            if (l < INT32_MIN || l > INT32_MAX)
                Malformed("'" + std::string(number) + "&' is out of the range of a Long");
            return Variant(static_cast<int32_t>(l));
        }
        if (fractional) return Floating<double>(number, "Double");
        int64_t l = WholeNumber(number);
        // The narrowest type wins: 32767 is an Integer and 32768 a Long. Beyond 32 bits the number
        // is refused, not turned silently into a Double.
        if (l >= INT16_MIN && l <= INT16_MAX) return Variant(static_cast<int16_t>(l));
        if (l >= INT32_MIN && l <= INT32_MAX) return Variant(static_cast<int32_t>(l));
        Malformed("'" + std::string(number) + "' is out of the range of a Long (write '" +
                  std::string(number) + ".0' for a Double)");
    }

    static int64_t WholeNumber(std::string_view number) {
        int64_t l = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), l);
        // A number too long even for 64 bits is reported through error, and the message names the
        // Long because every caller wants at most 32 bits.
        if (error != std::errc() || end != number.data() + number.size())
            Malformed("'" + std::string(number) + "' is out of the range of a Long");
        return l;
    }

    template <class T>
    static Variant Floating(std::string_view number, const char* typeName) {
        T value{};
        // from_chars knows no leading '.'; the digit it lacks changes nothing.
        std::string text(number);
        // Number has made sure of at least one digit, so there is a character after a leading '-'.
        // The zero goes behind the sign: "-.5" becomes "-0.5".
        size_t point = text[0] == '-' ? 1 : 0;
        if (text[point] == '.') text.insert(point, "0");
        // Converts straight to T, so a Single is rounded once and not first to a double and then
        // again. An exponent too large for T, such as 1E400 for a Double, comes back as an error.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            Malformed("'" + std::string(number) + "' is out of the range of a " + typeName);
        return Variant(value);
    }

    std::string_view t_;
    size_t p_ = 0;
};

// The shortest of %.Ng for the given precisions that reads back as the same number, with E for
// the exponent as the platform writes it.
template <class T>
std::string ShortestNumber(T value, int minPrecision, int maxPrecision, bool nonFiniteWords) {
    if (!std::isfinite(value)) {
        if (!nonFiniteWords)
            throw std::invalid_argument("a number that is not finite has no value text");
        // Must come before the sign test: NaN < 0 is false, so a NaN would otherwise be written as
        // Infinity.
        if (std::isnan(value)) return "NaN";
        return value < 0 ? "-Infinity" : "Infinity";
    }
    char buffer[64];
    std::string text;
    // The callers pass 6 to 9 for a float and 15 to 17 for a double. 0.1 stops at 15 digits, while
    // 0.1 + 0.2 needs 17 and becomes 0.30000000000000004. At 9 and 17 digits every finite value
    // reads back exactly, so the last pass cannot miss.
    for (int precision = minPrecision; precision <= maxPrecision; ++precision) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::general, precision);
        (void)error;
        text.assign(buffer, end);
        T readBack{};
        std::from_chars(text.data(), text.data() + text.size(), readBack);
        if (readBack == value) break;
    }
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

// A text stays on its line whatever it holds: line breaks and every other control byte are
// written as escapes, so a value can never add, remove or change another line of the image.
void AppendTextByte(char c, std::string& out) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // As a signed char, a UTF-8 byte would be negative, count as less than 0x20 and be escaped;
    // the cast lets such bytes through unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        // Both digits are written even when the first is 0, as Escape insists on two: byte 7
        // becomes \x07 and byte 27 becomes \x1B.
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        return;
    }
    out += c;
}

// words: a number that is not finite is written as a word (ValueText), else refused.
void Write(const Variant& v, std::string& out, bool words) {
    using T = Variant::Typ;
    switch (v.typ()) {
        case T::Empty:
            out += "Empty";
            return;
        case T::Null:
            out += "Null";
            return;
        case T::Boolean:
            out += v.als<bool>() ? "True" : "False";
            return;
        case T::Integer:
            out += std::to_string(v.als<int16_t>());
            return;
        case T::Long: {
            int32_t l = v.als<int32_t>();
            out += std::to_string(l);
            // A small Long needs the suffix or it would read back as an Integer: 12 is written as
            // 12&. 40000 is a Long without it.
            if (l >= INT16_MIN && l <= INT16_MAX) out += '&';
            return;
        }
        case T::Single:
            // The '!' settles the type by itself, so 2 is written as 2! with no point added.
            out += ShortestNumber(v.als<float>(), 6, 9, words) + "!";
            return;
        case T::Double: {
            const double value = v.als<double>();
            // 100 comes back as "100" and gets ".0" below, while 1E+20 already has its exponent.
            // The finite test there keeps the words from becoming "Infinity.0".
            std::string d = ShortestNumber(value, 15, 17, words);
            // Without a point or an exponent the text would read back as a whole number.
            if (std::isfinite(value) && d.find_first_of(".E") == std::string::npos) d += ".0";
            out += d;
            return;
        }
        case T::String:
            out += '"';
            for (char c : v.als<std::string>()) AppendTextByte(c, out);
            out += '"';
            return;
        case T::Array: {
            out += '[';
            bool first = true;
            for (const Variant& e : v.feld()) {
                if (!first) out += ", ";
                first = false;
                // Each element carries its own type mark, and words is handed down, so a number
                // that is not finite deep in an array is treated as it would be on its own.
                Write(e, out, words);
            }
            out += ']';
            return;
        }
    }
}

}  // namespace

Variant ParseValue(std::string_view text) {
    return Parser(text).Whole();
}

// The text is built in a local string, so when a number is refused halfway through an array the
// caller gets the exception and no partial text.
std::string FormatValue(const Variant& value) {
    std::string out;
    Write(value, out, false);
    return out;
}

std::string ValueText(const Variant& value) {
    std::string out;
    Write(value, out, true);
    return out;
}

}  // namespace tessaro::sim
