// Packing and unpacking of register values. Floats go through their bit patterns
// (std::bit_cast), not libmodbus' float helpers, whose setters in 3.1.6 do not invert its getters.
#include "Registers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "support/Fehler.h"
#include "support/Text.h"

namespace tessaro::modbus {

namespace {

// Turns a value into the 16-bit words of a mapped variable and back. Pack and Unpack settle
// whether the variable is a single value or an array, then hand each element to PackElement or
// UnpackElement, which choose the layout by the variable's type. The two directions must stay
// mirror images, down to the shifts in PutWords and GetWords. The element index passed along
// serves failure texts alone. Refusals leave as a Fehler, so a caller of Pack never sees a partly
// filled vector. Nothing is kept between calls.
const char* TypeName(ValueType t) {
    switch (t) {
        case ValueType::Integer:
            return "Integer";
        case ValueType::Long:
            return "Long";
        case ValueType::Single:
            return "Single";
        case ValueType::Double:
            return "Double";
        case ValueType::String:
            return "String";
        case ValueType::Boolean:
            return "Boolean";
    }
    return "?";
}

// "'NAME' (Single in unit 1 holding registers 100..101)" or, for an element,
// "element 12 of 'NAME' (array of 50 Single in unit 1 holding registers 100..199)".
std::string Subject(const MappedVariable& v, int element) {
    // A negative index means the variable as a whole, whether it is a single value or an array.
    std::string s = element >= 0 ? "element " + std::to_string(element) + " of " : "";
    return s + "'" + v.name + "' (" + v.TypeText() + " in " + v.Where() + ")";
}

// How a refused value is named: its type, and a text's beginning.
std::string Shown(const Variant& value) {
    std::string s = std::string("the ") + value.TypName();
    if (value.typ() == Variant::Typ::String) {
        const std::string& text = value.als<std::string>();
        s += " \"" + (text.size() > 40 ? text.substr(0, 40) + "…" : text) + "\"";
    }
    return s;
}

// Being noreturn, it lets callers go on after a refused case without an else or a return value.
[[noreturn]] void Refuse(int32_t number, const std::string& detail) {
    throw Fehler(number, KlassischeBeschreibung(number) + ": " + detail, kSource);
}

// A number type takes numbers and Booleans; a text, Empty, Null or an array never becomes a
// register value behind the operator's back.
void RequireNumber(const MappedVariable& v, const Variant& value, int element) {
    // Runs before a conversion, so that a value of the wrong kind is told apart from a number that
    // is too large.
    switch (value.typ()) {
        case Variant::Typ::Boolean:
        case Variant::Typ::Integer:
        case Variant::Typ::Long:
        case Variant::Typ::Single:
        case Variant::Typ::Double:
            return;
        case Variant::Typ::Null:
            Refuse(FehlerNr::UngueltigeVerwendungVonNull,
                   "Null cannot be written to " + Subject(v, element));
        // Empty, texts and arrays end here, as does a kind that has no case above.
        default:
            Refuse(FehlerNr::Typenkonflikt, Subject(v, element) + " takes a number; " +
                                                Shown(value) + " cannot be written to it");
    }
}

// Runs a conversion and rewords its overflow so that the text names the value and the variable;
// the result type is whatever convert returns.
template <class F>
auto Converted(const MappedVariable& v, const Variant& value, int element, F convert) {
    try {
        return convert(value);
    } catch (const Fehler& f) {
        // Other failures pass on unchanged, with their own number and text.
        if (f.Nummer() != FehlerNr::Ueberlauf) throw;
        Refuse(FehlerNr::Ueberlauf,
               "the value " + CStr(value) + " does not fit " + Subject(v, element));
    }
}

void PutWords(const MappedVariable& v, uint64_t bits, int words, std::vector<uint16_t>& out) {
    // bits holds the value's most significant word at words-1.
    for (int i = 0; i < words; ++i) {
        // For 0x12345678 in two words, HighFirst shifts by 16 and then 0, giving 0x1234, 0x5678;
        // LowFirst gives 0x5678, 0x1234. The order of the bytes within a word is the same in both.
        int shift = v.wordOrder == WordOrder::HighFirst ? 16 * (words - 1 - i) : 16 * i;
        out.push_back(static_cast<uint16_t>(bits >> shift));
    }
}

// The shifts must match those of PutWords, and in must point to at least the given number of
// words.
uint64_t GetWords(const MappedVariable& v, const uint16_t* in, int words) {
    uint64_t bits = 0;
    for (int i = 0; i < words; ++i) {
        int shift = v.wordOrder == WordOrder::HighFirst ? 16 * (words - 1 - i) : 16 * i;
        // Widened before the shift: a uint16_t would be promoted to int, which is too narrow for
        // the shift of 48 that a Double needs.
        bits |= static_cast<uint64_t>(in[i]) << shift;
    }
    return bits;
}

// Appends exactly Width() words for the element, which Unpack relies on to find where the next one
// starts.
void PackElement(const MappedVariable& v, const Variant& value, int element,
                 std::vector<uint16_t>& out) {
    switch (v.type) {
        case ValueType::Integer: {
            RequireNumber(v, value, element);
            int16_t i = Converted(v, value, element, CInt);
            // Keeps the two's complement bits: -1 goes out as 0xFFFF and UnpackElement's cast to
            // int16_t brings back -1.
            out.push_back(static_cast<uint16_t>(i));
            return;
        }
        case ValueType::Long: {
            RequireNumber(v, value, element);
            int32_t l = Converted(v, value, element, CLng);
            PutWords(v, static_cast<uint32_t>(l), 2, out);
            return;
        }
        case ValueType::Single: {
            RequireNumber(v, value, element);
            // A Single goes back with its very bits (a PLC's raw words in an element the panel
            // does not own, a signalling NaN among them), which a way through a double would
            // change.
            float f = value.typ() == Variant::Typ::Single ? value.als<float>()
                                                          : Converted(v, value, element, CSng);
            // 1.0 has the bits 0x3F800000, so high word first it is 0x3F80, 0x0000.
            PutWords(v, std::bit_cast<uint32_t>(f), 2, out);
            return;
        }
        case ValueType::Double: {
            RequireNumber(v, value, element);
            // Needs no Converted: a double can take each kind that RequireNumber lets through, so
            // there is no overflow to reword.
            double d = CDbl(value);
            PutWords(v, std::bit_cast<uint64_t>(d), 4, out);
            return;
        }
        case ValueType::Boolean:
            RequireNumber(v, value, element);
            // Any non-zero register reads as True; 1 is what PLC programs test for.
            out.push_back(CBool(value) ? 1 : 0);
            return;
        case ValueType::String: {
            if (value.typ() != Variant::Typ::String)
                Refuse(FehlerNr::Typenkonflikt, Subject(v, element) + " takes a text; " +
                                                    Shown(value) + " cannot be written to it");
            const std::string& text = value.als<std::string>();
            // Counted in bytes, not characters: 16 registers hold 32 bytes, and an "ä" in UTF-8
            // uses two of them.
            const size_t room = 2 * static_cast<size_t>(v.stringRegisters);
            // UnpackElement cuts at the first NUL, so such a text would come back shorter than it
            // was written.
            if (text.find('\0') != std::string::npos)
                Refuse(FehlerNr::Typenkonflikt,
                       "a text with a NUL character cannot be written to " + Subject(v, element) +
                           ": the PLC's text ends at the first NUL");
            // A text that fills the room exactly is accepted and then has no NUL after it.
            if (text.size() > room)
                Refuse(FehlerNr::Ueberlauf,
                       "the text \"" + text + "\" has " + std::to_string(text.size()) + " bytes; " +
                           Subject(v, element) + " holds at most " + std::to_string(room));
            // The first byte in the high half of the first register; NUL fills the rest so that
            // no earlier, longer text shows through.
            for (size_t i = 0; i < room; i += 2) {
                // Gives 0 past the end, which also covers an odd length: "ABC" in two registers
                // becomes 0x4142, 0x4300. The cast to uint8_t keeps a negative char from spreading
                // sign bits into the other half.
                auto byte = [&](size_t k) {
                    return k < text.size() ? static_cast<uint8_t>(text[k]) : uint8_t{0};
                };
                out.push_back(static_cast<uint16_t>(byte(i) << 8 | byte(i + 1)));
            }
            return;
        }
    }
}

// Reads Width() words from in, so the caller must have that many there.
Variant UnpackElement(const MappedVariable& v, const uint16_t* in, int element) {
    switch (v.type) {
        case ValueType::Integer:
            return Variant(static_cast<int16_t>(in[0]));
        case ValueType::Long:
            return Variant(static_cast<int32_t>(static_cast<uint32_t>(GetWords(v, in, 2))));
        case ValueType::Single:
            // Narrowed to 32 bits first, since bit_cast needs source and target of the same size.
            return Variant(std::bit_cast<float>(static_cast<uint32_t>(GetWords(v, in, 2))));
        case ValueType::Double:
            return Variant(std::bit_cast<double>(GetWords(v, in, 4)));
        case ValueType::Boolean:
            return Variant(in[0] != 0);
        case ValueType::String: {
            std::string text;
            for (int i = 0; i < v.stringRegisters; ++i) {
                text += static_cast<char>(in[i] >> 8);
                text += static_cast<char>(in[i] & 0xFF);
            }
            // Without a NUL, find gives npos, the largest size_t, and min then keeps the whole
            // text.
            text.resize(std::min(text.find('\0'), text.size()));
            // Checked after the cut, so leftover bytes behind the NUL cannot make a text fail.
            if (!IstUtf8(text))
                Refuse(FehlerNr::Typenkonflikt,
                       "the PLC holds a text that is no UTF-8 in " + Subject(v, element));
            return Variant(std::move(text));
        }
    }
    // Reached only when type holds none of the listed values.
    return {};
}

}  // namespace

// Must agree with the number of words PackElement appends for each type.
int MappedVariable::Width() const {
    switch (type) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return 1;
        case ValueType::Long:
        case ValueType::Single:
            return 2;
        case ValueType::Double:
            return 4;
        case ValueType::String:
            return stringRegisters;
    }
    return 1;
}

std::string MappedVariable::Where() const {
    const char* what = kind == Kind::Coil
                           ? (Size() == 1 ? "coil" : "coils")
                           : (Size() == 1 ? "holding register" : "holding registers");
    std::string s = "unit " + std::to_string(unit) + " " + what + " " + std::to_string(address);
    // Last() is inclusive: 50 Singles from address 100 take 100 registers, shown as 100..199.
    if (Size() > 1) s += ".." + std::to_string(Last());
    return s;
}

std::string MappedVariable::TypeText() const {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string once
    // inlined in optimised builds.
    std::string t;
    if (count) t.append("array of ").append(std::to_string(*count)).append(" ");
    t.append(TypeName(type));
    // The number in brackets is registers, so String(16) has room for 32 bytes.
    if (type == ValueType::String)
        t.append("(").append(std::to_string(stringRegisters)).append(")");
    return t;
}

std::vector<uint16_t> Pack(const MappedVariable& v, const Variant& value) {
    std::vector<uint16_t> out;
    out.reserve(static_cast<size_t>(v.Size()));
    if (!v.count) {
        if (value.IstFeld())
            Refuse(FehlerNr::Typenkonflikt,
                   Subject(v, -1) + " is a single value; an array cannot be written to it");
        PackElement(v, value, -1, out);
        return out;
    }
    if (!value.IstFeld())
        Refuse(value.IstNull() ? FehlerNr::UngueltigeVerwendungVonNull : FehlerNr::Typenkonflikt,
               Subject(v, -1) + " takes an array; " + Shown(value) + " cannot be written to it");
    const Variant::Feld& f = value.feld();
    // The length must match exactly; a shorter array is not padded and a longer one is not cut.
    if (f.size() != static_cast<size_t>(*v.count))
        Refuse(FehlerNr::IndexAusserhalb, Subject(v, -1) + " has " + std::to_string(*v.count) +
                                              " elements; the array written has " +
                                              std::to_string(f.size()));
    for (size_t i = 0; i < f.size(); ++i) {
        // Caught here so that a nested array gets a text of its own, naming the element.
        if (f[i].IstFeld())
            Refuse(FehlerNr::Typenkonflikt,
                   Subject(v, static_cast<int>(i)) + " cannot take an array");
        PackElement(v, f[i], static_cast<int>(i), out);
    }
    return out;
}

// words must hold Size() entries. One element that fails to unpack fails the whole array.
Variant Unpack(const MappedVariable& v, const std::vector<uint16_t>& words) {
    if (!v.count) return UnpackElement(v, words.data(), -1);
    Variant::Feld f;
    f.reserve(static_cast<size_t>(*v.count));
    // Element i starts at word i * Width(): element 12 of an array of Single is read from word 24.
    for (int i = 0; i < *v.count; ++i)
        f.push_back(UnpackElement(v, words.data() + static_cast<size_t>(i) * v.Width(), i));
    return Variant(std::move(f));
}

}  // namespace tessaro::modbus
