// What a click on a value, its label or its unit opens: the input mask for the value, or in
// limits-edit mode the limits dialog, placed and filled for that input.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

namespace {

// The dialog's place in design twips: the distances' placement for group codes up to 2, the
// tracks' for the others.
struct Platz {
    float left, top;
};
constexpr Platz kMaskeAbstand{3210, 2235}, kMaskeBahn{6900, 2235};
constexpr Platz kGrenzenAbstand{11595, 6855}, kGrenzenBahn{6900, 2235};

}  // namespace

void Tessaro::Sollwert_MouseDown(uint8_t Gruppe, int16_t Index) {
    Prozess& p = prozess_;
    Schritte s{p.Meldung, "Sollwert_MouseDown"};
    if (s.Bedingung([&] { return Bedienfreigabe == 0; })) {
        s([&] { container_.MessageBox(Sprachwahl.Text("Standard.15000"), std::nullopt); });
        return;
    }
    // One dialog at a time: a click while either is open does nothing.
    if (s.Bedingung([&] { return Eingabemaske.Offen() || IniEingabe.Offen(); })) return;

    for (int16_t i = 10; i <= 11; ++i) s([&] { SollAbstand(i).Setze(Eig::Enabled, false); });
    for (int16_t i = 60; i <= 89; ++i) s([&] { SollwertBahn1(i).Setze(Eig::Enabled, false); });
    for (int16_t i = 100; i <= 108; ++i) s([&] { SollwertBahn2(i).Setze(Eig::Enabled, false); });

    auto feld = [&]() -> Steuerelement* {
        switch (Gruppe) {
            case 1:
                return &SollAbstand(Index);
            case 3:
                return &SollwertBahn1(Index);
            case 4:
                return &SollwertBahn2(Index);
            default:
                return nullptr;
        }
    };
    auto platzieren = [&](Steuerelement& dialog, const Platz& abstand, const Platz& bahn) {
        const Platz& platz = Gruppe <= 2 ? abstand : bahn;
        s([&] { dialog.Setze(Eig::Top, platz.top * p.FaktorY); });
        s([&] { dialog.Setze(Eig::Left, platz.left * p.FaktorX); });
    };

    if (s.Bedingung([&] { return GrenzenBearbeiten; })) {
        if (Gruppe == 1 || Gruppe == 3 || Gruppe == 4) {
            s([&] { IniEingabe.Eingabefeld(feld()); });
            s([&] { AktIndex = Index; });
        }
        platzieren(IniEingabe, kGrenzenAbstand, kGrenzenBahn);
        s([&] { IniEingabe.AbsMinWert(Preset(AktIndex).abs_min); });
        s([&] { IniEingabe.AbsMaxWert(Preset(AktIndex).abs_max); });
        s([&] { IniEingabe.MinWert(Preset(AktIndex).Min); });
        s([&] { IniEingabe.MaxWert(Preset(AktIndex).Max); });
        s([&] { IniEingabe.Stufe(Preset(AktIndex).Pass); });
        s([&] { IniEingabe.Text1("param_i1"); });
        s([&] { IniEingabe.Text2("param_i2"); });
        s([&] { IniEingabe.Offen(true); });
        s([&] { IniEingabe.Setze(Eig::Visible, true); });
        s([&] { IniEingabe.SetFocus(); });
        s([&] { FußzeileFreigabe(false); });
    } else {
        if (Gruppe == 1 || Gruppe == 3 || Gruppe == 4) s([&] { Eingabemaske.Eingabefeld(feld()); });
        platzieren(Eingabemaske, kMaskeAbstand, kMaskeBahn);
        s([&] { Eingabemaske.Offen(true); });
        s([&] { Eingabemaske.Setze(Eig::Visible, true); });
        s([&] { FußzeileFreigabe(false); });
    }
}

// The inputs themselves check nothing: a disabled input delivers no click.
void Tessaro::SollAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollAbstand_MouseDown"};
    s([&] { Sollwert_MouseDown(1, Index); });
}
void Tessaro::SollwertBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollwertBahn1_MouseDown"};
    s([&] { Sollwert_MouseDown(3, Index); });
}
void Tessaro::SollwertBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollwertBahn2_MouseDown"};
    s([&] { Sollwert_MouseDown(4, Index); });
}

// Labels are never disabled, so they open their input's dialog only while the mask is closed
// and the input itself is enabled.
void Tessaro::LabelKlick(const char* prozedur, const Steuerfeld& eingaben, uint8_t gruppe,
                         int16_t index) {
    Schritte s{prozess_.Meldung, prozedur};
    if (s.Bedingung([&] {
            return !Eingabemaske.Offen() && eingaben(index).Lies(Eig::Enabled) == Variant(true);
        }))
        s([&] { Sollwert_MouseDown(gruppe, index); });
}

void Tessaro::BeschriftungAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungAbstand_MouseDown", SollAbstand, 1, Index);
}
void Tessaro::BeschriftungBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungBahn1_MouseDown", SollwertBahn1, 3, Index);
}
void Tessaro::BeschriftungBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungBahn2_MouseDown", SollwertBahn2, 4, Index);
}
void Tessaro::EinheitAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitAbstand_MouseDown", SollAbstand, 1, Index);
}
void Tessaro::EinheitBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitBahn1_MouseDown", SollwertBahn1, 3, Index);
}
void Tessaro::EinheitBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitBahn2_MouseDown", SollwertBahn2, 4, Index);
}

}  // namespace tessaro
