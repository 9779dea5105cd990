// Reading the set values from the machine control into the inputs, writing them back, and
// presenting the inputs by the operator's access level.
#include "panel/Tessaro.h"
#include "process/Variablen.h"
#include "support/Schritte.h"

namespace tessaro {

namespace {

bool IstAbstand(int i) {
    return i == 10 || i == 11;
}
bool IstBahn1(int i) {
    return i >= 60 && i <= 89;
}
bool IstBahn2(int i) {
    return i >= 100 && i <= 108;
}

}  // namespace

Steuerelement& Tessaro::Eingabe(int16_t index) const {
    if (IstAbstand(index)) return SollAbstand(index);
    if (IstBahn1(index)) return SollwertBahn1(index);
    return SollwertBahn2(index);
}

void Tessaro::WerteLesen() {
    Schritte s{prozess_.Meldung, "WerteLesen"};
    VariablenServer& server = prozess_.Variablen;
    s([&] { WerteGeaendert = false; });
    TastenNormal(s);
    Variant feld;
    s([&] { feld = server.Lesen(DuesenFeld(MaschinenBez)); });
    for (int16_t i = 1; i <= 140; ++i) {
        if (IstAbstand(i)) {
            s([&] { SollAbstand(i).Setze(Eig::Value, server.Lesen(Abstand(MaschinenBez, i))); });
        } else if (IstBahn1(i) || IstBahn2(i)) {
            // Zero, Empty and Null all show as the integer 0; anything else as it came.
            s([&] {
                const Variant& element = feld.Element(i - 60);
                Eingabe(i).Setze(Eig::Value, UngleichNull(element) ? element : Variant(int16_t{0}));
            });
        }
    }
    s([&] { EingabeDarstellen(false); });
    s([&] { FußzeileFreigabe(true); });
}

void Tessaro::WerteSchreiben() {
    Schritte s{prozess_.Meldung, "WerteSchreiben"};
    VariablenServer& server = prozess_.Variablen;
    s([&] { WerteGeaendert = false; });
    TastenNormal(s);
    // The whole array is read first so the elements the panel does not own go back as they
    // are.
    Variant feld;
    const bool gelesen = s([&] { feld = server.Lesen(DuesenFeld(MaschinenBez)); });
    for (int16_t i = 1; i <= 140; ++i) {
        if (IstAbstand(i)) {
            s([&] { server.Schreiben(Abstand(MaschinenBez, i), SollAbstand(i).Lies(Eig::Value)); });
        } else if (IstBahn1(i) || IstBahn2(i)) {
            s([&] {
                Variant wert = Eingabe(i).Lies(Eig::Value);
                Variant& element = feld.Element(i - 60);
                element = UngleichNull(wert) ? wert : Variant(int16_t{0});
            });
        }
    }
    // An array that could not be read is not written: an empty value in its place would wipe
    // the elements of other owners on the machine.
    if (gelesen && feld.IstFeld()) s([&] { server.Schreiben(DuesenFeld(MaschinenBez), feld); });
    s([&] { server.Schreiben(DuesenOffset20(MaschinenBez), int16_t{60}); });
    s([&] { server.Schreiben(DuesenAnzahl30(MaschinenBez), int16_t{30}); });
    s([&] { server.Schreiben(DuesenOffset21(MaschinenBez), int16_t{100}); });
    s([&] { server.Schreiben(DuesenAnzahl31(MaschinenBez), int16_t{9}); });
    s([&] { EingabeDarstellen(false); });
    s([&] { FußzeileFreigabe(true); });
}

void Tessaro::EingabeDarstellen(bool MitGruen) {
    Schritte s{prozess_.Meldung, "EingabeDarstellen"};
    for (int16_t i = 1; i <= 140; ++i) {
        if (!IstAbstand(i) && !IstBahn1(i) && !IstBahn2(i)) continue;
        Steuerelement& eingabe = Eingabe(i);
        const Steuerfeld& beschriftung = IstAbstand(i) ? BeschriftungAbstand
                                         : IstBahn1(i) ? BeschriftungBahn1
                                                       : BeschriftungBahn2;
        const Steuerfeld& einheit = IstAbstand(i) ? EinheitAbstand
                                    : IstBahn1(i) ? EinheitBahn1
                                                  : EinheitBahn2;
        const int32_t schrift = IstAbstand(i) ? Schwarz : Weiss;
        if (PresetDefs[static_cast<size_t>(i)].Pass <= PasswortStufe) {
            s([&] { eingabe.Setze(Eig::Enabled, true); });
            if (s.Bedingung(
                    [&] { return CLng(eingabe.Lies(Eig::ForeColor)) != Dunkelgruen || !MitGruen; }))
                s([&] { eingabe.Setze(Eig::ForeColor, Schwarz); });
            s([&] { beschriftung(i).Setze(Eig::ForeColor, schrift); });
            s([&] { einheit(i).Setze(Eig::ForeColor, schrift); });
        } else {
            s([&] { eingabe.Setze(Eig::Enabled, false); });
            s([&] { beschriftung(i).Setze(Eig::ForeColor, Grau); });
            s([&] { eingabe.Setze(Eig::ForeColor, Grau); });
            s([&] { einheit(i).Setze(Eig::ForeColor, Grau); });
        }
    }
}

}  // namespace tessaro
