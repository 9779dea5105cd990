// Control models: by-name property access with the platform's failures; see Steuerelement.h.
#include "platform/Steuerelement.h"

#include <array>
#include <type_traits>

#include "platform/Container.h"
#include "platform/Stoerstelle.h"
#include "support/Fehler.h"

namespace tessaro {

namespace {

// Gives a control access to its state by property, and tells observers when that state changes.
// Lies and Setze pass the same gate: first the property's bit in maske_, then Pruefen, which lets
// an injected failure throw, and only then the field in z_. Setze finishes by calling the
// observers directly, so they run before it returns. Verbinden supplies the failure source and the
// surface that holds the focus; while either pointer is null, the steps that need it are skipped.
// The names stand in the order of Eig, whose values index them.
constexpr std::array<std::string_view, static_cast<size_t>(Eig::Anzahl_)> kNamen = {
    "Left",      "Top",       "Width",     "Height",   "Visible",    "Enabled",   "TabIndex",
    "ForeColor", "BackColor", "BackStyle", "FontName", "FontSize",   "FontBold",  "FontClass",
    "Alignment", "Caption",   "TextKey",   "Value",    "LowerLimit", "UpperLimit"};

}  // namespace

// There is no range check: e must be a named property, not the count Anzahl_.
std::string_view EigName(Eig e) {
    return kNamen[static_cast<size_t>(e)];
}

// Compares exactly, case included: "FontSize" is found at position 11 and becomes Eig::FontSize,
// while "fontsize" gives nullopt.
std::optional<Eig> EigAusName(std::string_view name) {
    for (size_t i = 0; i < kNamen.size(); ++i)
        if (kNamen[i] == name) return static_cast<Eig>(i);
    return std::nullopt;
}

// Sets one bit per supported property. The seven common ones fill bits 0 to 6 (0x7F); adding
// Caption, value 15, gives 0x807F. Naming a property twice does no harm, since the bits are ORed.
Steuerelement::Steuerelement(std::string name, std::optional<int16_t> index, std::string klasse,
                             std::initializer_list<Eig> eigenschaften)
    : name_(std::move(name)), index_(index), klasse_(std::move(klasse)) {
    for (Eig e :
         {Eig::Left, Eig::Top, Eig::Width, Eig::Height, Eig::Visible, Eig::Enabled, Eig::TabIndex})
        maske_ |= 1u << static_cast<unsigned>(e);
    for (Eig e : eigenschaften) maske_ |= 1u << static_cast<unsigned>(e);
}

// Tests whether an index exists, not its value, so index 0 still shows as "(0)".
std::string Steuerelement::Bezeichnung() const {
    if (!index_) return name_;
    return name_ + "(" + std::to_string(*index_) + ")";
}

// Both pointers are borrowed, so their targets must outlive the control or be replaced by another
// call.
void Steuerelement::Verbinden(Stoerstelle* stoerungen, Oberflaeche* oberflaeche) {
    stoerungen_ = stoerungen;
    oberflaeche_ = oberflaeche;
}

// Callers run this before they change anything, so a throw leaves the state and the focus as they
// were.
void Steuerelement::Pruefen(std::string_view eigenschaft, std::optional<int> index) const {
    if (stoerungen_) stoerungen_->EigenschaftPruefen(name_, index, eigenschaft);
}

// Observers run in the order they were added. One that throws stops the rest, with the state
// already changed. None may call Beobachten on this control from here, because growing the vector
// would invalidate the loop.
void Steuerelement::Geaendert() {
    for (auto& b : beobachter_) b(*this);
}

// Observers cannot be removed, so whatever a callback captures must live as long as the control
// may still change.
void Steuerelement::Beobachten(std::function<void(const Steuerelement&)> beobachter) {
    beobachter_.push_back(std::move(beobachter));
}

Variant Steuerelement::Lies(Eig e) const {
    if (!Hat(e))
        throw Fehler(FehlerNr::EigenschaftNichtUnterstuetzt,
                     "Object doesn't support this property or method: " + Bezeichnung() + "." +
                         std::string(EigName(e)));
    Pruefen(EigName(e));
    switch (e) {
        case Eig::Left:
            return z_.Left;
        case Eig::Top:
            return z_.Top;
        case Eig::Width:
            return z_.Width;
        case Eig::Height:
            return z_.Height;
        case Eig::Visible:
            return z_.Visible;
        case Eig::Enabled:
            return z_.Enabled;
        case Eig::TabIndex:
            return z_.TabIndex;
        case Eig::ForeColor:
            return z_.ForeColor;
        case Eig::BackColor:
            return z_.BackColor;
        case Eig::BackStyle:
            return z_.BackStyle;
        case Eig::FontName:
            return z_.FontName;
        case Eig::FontSize:
            return z_.FontSize;
        case Eig::FontBold:
            return z_.FontBold;
        case Eig::FontClass:
            return z_.FontClass;
        case Eig::Alignment:
            return z_.Alignment;
        case Eig::Caption:
            return z_.Caption;
        case Eig::TextKey:
            return z_.TextKey;
        case Eig::Value:
            return z_.Value;
        case Eig::LowerLimit:
            return z_.LowerLimit;
        case Eig::UpperLimit:
            return z_.UpperLimit;
        case Eig::Anzahl_:
            break;
    }
    // Reached only when e matches no field, as with Anzahl_.
    throw Fehler(FehlerNr::EigenschaftNichtUnterstuetzt);
}

namespace {

// The converted value is made before it is stored, and storing it cannot fail.
template <class T>
void Setzen(T& feld, std::type_identity_t<T> wert) noexcept {
    // T is deduced from feld alone, so the argument is converted to the field's type in the
    // caller, outside this noexcept body, where a throw would end the program.
    feld = std::move(wert);
}

}  // namespace

// Observers are told after every successful set, even when the new value equals the old one.
void Steuerelement::Setze(Eig e, const Variant& wert) {
    if (!Hat(e))
        throw Fehler(FehlerNr::EigenschaftNichtUnterstuetzt,
                     "Object doesn't support this property or method: " + Bezeichnung() + "." +
                         std::string(EigName(e)));
    Pruefen(EigName(e));
    // The value is converted before anything changes, so a refused value leaves the control
    // as it was; then only the one field is set.
    switch (e) {
        case Eig::Left:
            Setzen(z_.Left, CSng(wert));
            break;
        case Eig::Top:
            Setzen(z_.Top, CSng(wert));
            break;
        case Eig::Width:
            Setzen(z_.Width, CSng(wert));
            break;
        case Eig::Height:
            Setzen(z_.Height, CSng(wert));
            break;
        case Eig::Visible:
            Setzen(z_.Visible, CBool(wert));
            // A hidden control cannot keep the focus: the container takes it away, as it does
            // when the focus moves on.
            if (!z_.Visible && oberflaeche_ && oberflaeche_->Fokus == this) {
                // Observers hear of the hiding while Fokus still points here; LostFocus runs after
                // them. The return below keeps them from being told twice.
                Geaendert();
                oberflaeche_->FokusSetzen(nullptr);
                return;
            }
            break;
        case Eig::Enabled:
            Setzen(z_.Enabled, CBool(wert));
            break;
        case Eig::TabIndex:
            Setzen(z_.TabIndex, CInt(wert));
            break;
        case Eig::ForeColor:
            Setzen(z_.ForeColor, CLng(wert));
            break;
        case Eig::BackColor:
            Setzen(z_.BackColor, CLng(wert));
            break;
        case Eig::BackStyle:
            Setzen(z_.BackStyle, CInt(wert));
            break;
        case Eig::FontName:
            Setzen(z_.FontName, CStr(wert));
            break;
        case Eig::FontSize:
            Setzen(z_.FontSize, CSng(wert));
            break;
        case Eig::FontBold:
            Setzen(z_.FontBold, CBool(wert));
            break;
        case Eig::FontClass:
            Setzen(z_.FontClass, CStr(wert));
            break;
        case Eig::Alignment:
            Setzen(z_.Alignment, CInt(wert));
            break;
        case Eig::Caption:
            Setzen(z_.Caption, CStr(wert));
            break;
        case Eig::TextKey:
            Setzen(z_.TextKey, CStr(wert));
            break;
        case Eig::Value:
            Setzen(z_.Value, Variant(wert));
            // Cleared before Geaendert, so observers see the new value and the flag together.
            z_.Eingegeben = false;
            break;
        case Eig::LowerLimit:
            Setzen(z_.LowerLimit, CStr(wert));
            break;
        case Eig::UpperLimit:
            Setzen(z_.UpperLimit, CStr(wert));
            break;
        case Eig::Anzahl_:
            break;
    }
    Geaendert();
}

void Steuerelement::SetFocus() {
    // "Focus" is no Eig value, so no mask bit is tested; the name serves only to match an injected
    // failure.
    Pruefen("Focus");
    if (oberflaeche_) oberflaeche_->FokusSetzen(this);
}

// Returns true for an enabled, visible control even when no MouseDown handler is set. A control
// without an index reports 0, and the position is always 0, 0.
bool Steuerelement::Klicken(int16_t knopf) {
    if (!z_.Enabled || !z_.Visible) return false;
    if (MouseDown) MouseDown(index_.value_or(0), knopf, 0, 0.0f, 0.0f);
    return true;
}

// Fokus changes before LostFocus runs, so the handler already sees the new owner. Focusing the
// same control again tells nobody, and null leaves no control focused.
void Oberflaeche::FokusSetzen(Steuerelement* neu) {
    Steuerelement* alt = Fokus;
    Fokus = neu;
    if (alt && alt != neu && alt->LostFocus) alt->LostFocus();
}

}  // namespace tessaro
