// The platform's value: Empty, Null, Boolean, Integer, Long, Single, Double, String, or an array
// indexed from 0. Process variables, control values and database columns all travel as Variants.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessaro {

struct Leer {
    bool operator==(const Leer&) const = default;
};
struct NullWert {
    bool operator==(const NullWert&) const = default;
};

class Variant {
  public:
    enum class Typ { Empty, Null, Boolean, Integer, Long, Single, Double, String, Array };
    using Feld = std::vector<Variant>;

    Variant() = default;
    Variant(Leer) {}
    Variant(NullWert w) : wert_(w) {}
    Variant(bool b) : wert_(b) {}
    Variant(int16_t i) : wert_(i) {}
    Variant(int32_t l) : wert_(l) {}
    Variant(float f) : wert_(f) {}
    Variant(double d) : wert_(d) {}
    Variant(std::string s) : wert_(std::move(s)) {}
    Variant(const char* s) : wert_(std::string(s)) {}
    Variant(Feld f) : wert_(std::move(f)) {}

    static Variant Null() { return Variant(NullWert{}); }

    Typ typ() const { return static_cast<Typ>(wert_.index()); }
    const char* TypName() const;
    bool IstLeer() const { return typ() == Typ::Empty; }
    bool IstNull() const { return typ() == Typ::Null; }
    bool IstFeld() const { return typ() == Typ::Array; }
    bool IstZahl() const;

    // Direct access for code that has checked the type.
    template <class T>
    const T& als() const {
        return std::get<T>(wert_);
    }
    template <class T>
    T& als() {
        return std::get<T>(wert_);
    }
    const Feld& feld() const { return std::get<Feld>(wert_); }
    Feld& feld() { return std::get<Feld>(wert_); }

    // Element of an array: failure 13 for a non-array, 9 outside its bounds.
    const Variant& Element(int32_t i) const;
    Variant& Element(int32_t i);

    bool operator==(const Variant&) const = default;

  private:
    std::variant<Leer, NullWert, bool, int16_t, int32_t, float, double, std::string, Feld> wert_;
};

// Conversions with the platform's failures: 6 overflow, 13 type mismatch, 94 invalid use of Null.
int16_t CInt(const Variant& v);  // rounds a half to the even neighbour
int32_t CLng(const Variant& v);
float CSng(const Variant& v);
double CDbl(const Variant& v);
bool CBool(const Variant& v);
std::string CStr(const Variant& v);

// "v <> 0" as a condition: Empty equals 0, Null is not unequal, a numeric text is compared.
bool UngleichNull(const Variant& v);
// "v > grenze" as a condition; Null is not greater.
bool GroesserAls(const Variant& v, double grenze);

// Round half to even into 16 bits, failing with overflow outside the range.
int16_t RundeInt16(double d);

// Parses the platform's numeric text (blanks around it, sign, decimals, exponent); false if it
// is no number.
bool ZahlAusText(const std::string& text, double& zahl);

// Platform text of a number: up to 15 significant digits (7 for Single), exponent form beyond.
std::string ZahlAlsText(double d, int stellen = 15);

}  // namespace tessaro
