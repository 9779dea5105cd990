// What a click on a value, its label or its unit opens: the input mask for the value, or in
// limits-edit mode the limits dialog, placed and filled for that input.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

namespace {

// The dialog's place in design twips: one for the distances, one for the tracks.
struct Platz {
    float left, top;
};
constexpr Platz kMaskeAbstand{3210, 2235}, kMaskeBahn{6900, 2235};
constexpr Platz kGrenzenAbstand{11595, 6855}, kGrenzenBahn{6900, 2235};

}  // namespace

void Tessaro::Sollwert_MouseDown(EingabeGruppe Gruppe, int16_t Index) {
    Prozess& p = prozess_;
    Schritte s{p.Meldung, "Sollwert_MouseDown"};
    if (s.Bedingung([&] { return Bedienfreigabe == 0; })) {
        s([&] { container_.MessageBox(Sprachwahl.Text("Standard.15000"), std::nullopt); });
        return;
    }
    // One dialog at a time: a click while either is open does nothing.
    if (s.Bedingung([&] { return Eingabemaske.Offen() || IniEingabe.Offen(); })) return;

    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i)
            s([&] { f.Eingabe(i).Setze(Eig::Enabled, false); });

    // A code that names no family hands no input to the dialog.
    const EingabeFelder* felder = Felder(Gruppe);
    auto feld = [&]() -> Steuerelement* { return &felder->Eingabe(Index); };
    auto platzieren = [&](Steuerelement& dialog, const Platz& abstand, const Platz& bahn) {
        const Platz& platz = Gruppe == EingabeGruppe::Abstand ? abstand : bahn;
        s([&] { dialog.Setze(Eig::Top, platz.top * p.FaktorY); });
        s([&] { dialog.Setze(Eig::Left, platz.left * p.FaktorX); });
    };

    if (s.Bedingung([&] { return GrenzenBearbeiten; })) {
        if (felder) {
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
        if (felder) s([&] { Eingabemaske.Eingabefeld(feld()); });
        platzieren(Eingabemaske, kMaskeAbstand, kMaskeBahn);
        s([&] { Eingabemaske.Offen(true); });
        s([&] { Eingabemaske.Setze(Eig::Visible, true); });
        s([&] { FußzeileFreigabe(false); });
    }
}

// The inputs themselves check nothing: a disabled input delivers no click.
void Tessaro::SollAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollAbstand_MouseDown"};
    s([&] { Sollwert_MouseDown(EingabeGruppe::Abstand, Index); });
}
void Tessaro::SollwertBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollwertBahn1_MouseDown"};
    s([&] { Sollwert_MouseDown(EingabeGruppe::Bahn1, Index); });
}
void Tessaro::SollwertBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    Schritte s{prozess_.Meldung, "SollwertBahn2_MouseDown"};
    s([&] { Sollwert_MouseDown(EingabeGruppe::Bahn2, Index); });
}

// Labels are never disabled, so they open their input's dialog only while the mask is closed
// and the input itself is enabled.
void Tessaro::LabelKlick(const char* prozedur, EingabeGruppe gruppe, int16_t index) {
    Schritte s{prozess_.Meldung, prozedur};
    const Steuerfeld& eingaben = Felder(gruppe)->Eingabe;
    if (s.Bedingung([&] {
            return !Eingabemaske.Offen() && eingaben(index).Lies(Eig::Enabled) == Variant(true);
        }))
        s([&] { Sollwert_MouseDown(gruppe, index); });
}

void Tessaro::BeschriftungAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungAbstand_MouseDown", EingabeGruppe::Abstand, Index);
}
void Tessaro::BeschriftungBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungBahn1_MouseDown", EingabeGruppe::Bahn1, Index);
}
void Tessaro::BeschriftungBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("BeschriftungBahn2_MouseDown", EingabeGruppe::Bahn2, Index);
}
void Tessaro::EinheitAbstand_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitAbstand_MouseDown", EingabeGruppe::Abstand, Index);
}
void Tessaro::EinheitBahn1_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitBahn1_MouseDown", EingabeGruppe::Bahn1, Index);
}
void Tessaro::EinheitBahn2_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    LabelKlick("EinheitBahn2_MouseDown", EingabeGruppe::Bahn2, Index);
}

}  // namespace tessaro
