// Model of one control on the panel: its state (geometry in twips, font, colours, alignment,
// enabled, visible, value, limits, text key, tab index, binding) and its click. The panel reads
// and writes properties by name, as the platform's late binding does: a property the control
// does not have fails with 438, and an injected failure fails the access. Views and the
// console read the typed state directly and observe changes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Variant.h"

namespace tessaro {

class Stoerstelle;
class Oberflaeche;
struct Bild;

enum class Eig : uint8_t {
    Left,
    Top,
    Width,
    Height,
    Visible,
    Enabled,
    TabIndex,
    ForeColor,
    BackColor,
    BackStyle,
    FontName,
    FontSize,
    FontBold,
    FontClass,
    Alignment,
    Caption,
    TextKey,
    Value,
    LowerLimit,
    UpperLimit,
    Anzahl_
};

// The property's name as the platform spells it ("FontSize" for the font's "Size").
std::string_view EigName(Eig e);
std::optional<Eig> EigAusName(std::string_view name);

struct SteuerZustand {
    float Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true, Enabled = true;
    int16_t TabIndex = 0;
    int32_t ForeColor = 0, BackColor = 0;
    int16_t BackStyle = 1;  // 0 transparent, 1 opaque
    std::string FontName;
    float FontSize = 0;
    bool FontBold = false;
    std::string FontClass;
    int16_t Alignment = 0;
    std::string Caption;
    std::string TextKey;
    Variant Value;
    std::string LowerLimit, UpperLimit;
    std::string Binding;  // design-time binding of an input; no procedure addresses it
    // The value is what the operator entered in the input mask and has not been handed to the
    // machine: set by the mask, gone when anything else sets the value. Not a property; its
    // colour only shows it, and the colour can be changed by itself.
    bool Eingegeben = false;
};

class Steuerelement {
  public:
    Steuerelement(std::string name, std::optional<int16_t> index, std::string klasse,
                  std::initializer_list<Eig> eigenschaften);
    virtual ~Steuerelement() = default;
    Steuerelement(const Steuerelement&) = delete;
    Steuerelement& operator=(const Steuerelement&) = delete;

    const std::string& Name() const { return name_; }
    std::optional<int16_t> Index() const { return index_; }
    const std::string& Klasse() const { return klasse_; }
    // "SollwertBahn1(60)" or "Header".
    std::string Bezeichnung() const;
    bool Hat(Eig e) const { return (maske_ >> static_cast<unsigned>(e)) & 1u; }

    // The panel's access by name.
    Variant Lies(Eig e) const;
    void Setze(Eig e, const Variant& wert);
    // Gives this control the input focus (through the container's focus).
    void SetFocus();

    // Typed state, for views, the console and the component's own working.
    const SteuerZustand& Zustand() const { return z_; }
    // Changes the state without the panel's checks (design values, a component's own working).
    template <class F>
    void Aendern(F&& aenderung) {
        aenderung(z_);
        Geaendert();
    }

    // Mouse-down: button 1 left, 2 right, 4 middle. The container delivers nothing to a disabled
    // or hidden control; the result says whether the click was delivered.
    bool Klicken(int16_t knopf);
    std::function<void(int16_t index, int16_t knopf, int16_t umschalt, float x, float y)> MouseDown;
    // The container took the focus away from this control.
    std::function<void()> LostFocus;

    void Beobachten(std::function<void(const Steuerelement&)> beobachter);

    // Wiring by the panel: where injected failures come from and whose focus this is.
    void Verbinden(Stoerstelle* stoerungen, Oberflaeche* oberflaeche);

  protected:
    // Throws the injected failure of that property, if any.
    void Pruefen(std::string_view eigenschaft, std::optional<int> index) const;
    void Pruefen(std::string_view eigenschaft) const { Pruefen(eigenschaft, index_); }
    void Geaendert();

  private:
    std::string name_;
    std::optional<int16_t> index_;
    std::string klasse_;
    uint32_t maske_ = 0;
    SteuerZustand z_;
    Stoerstelle* stoerungen_ = nullptr;
    Oberflaeche* oberflaeche_ = nullptr;
    std::vector<std::function<void(const Steuerelement&)>> beobachter_;
};

// The panel's own surface as the container holds it: size, background picture and the focus.
class Oberflaeche {
  public:
    float Width = 0, Height = 0;
    std::shared_ptr<const Bild> Picture;
    Steuerelement* Fokus = nullptr;

    // Moves the focus; the control that had it is told it lost it.
    void FokusSetzen(Steuerelement* neu);
};

}  // namespace tessaro
