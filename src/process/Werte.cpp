// Reading the set values from the machine control into the inputs, writing them back, and
// presenting the inputs by the operator's access level.
#include <utility>

#include "panel/Tessaro.h"
#include "process/Variablen.h"
#include "support/Schritte.h"

namespace tessaro {

void Tessaro::WerteLesen() {
    Schritte s{prozess_.Meldung, "WerteLesen"};
    VariablenServer& server = prozess_.Variablen;
    s([&] { WerteGeaendert = false; });
    TastenNormal(s);
    Variant feld;
    s([&] { feld = server.Lesen(DuesenFeld(MaschinenBez)); });
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            if (!f.Art.ImDuesenFeld) {
                s([&] { f.Eingabe(i).Setze(Eig::Value, server.Lesen(Abstand(MaschinenBez, i))); });
                continue;
            }
            // Zero, Empty and Null all show as the integer 0; anything else as it came. An
            // element the test cannot compare (a text, say) is reported and still shown as it
            // came, as a failed test runs its block: so it goes back unchanged at key 10.
            s([&] {
                const Variant& element = feld.Element(DuesenElement(i));
                const bool ungleichNull = s.Bedingung([&] { return UngleichNull(element); });
                f.Eingabe(i).Setze(Eig::Value, ungleichNull ? element : Variant(int16_t{0}));
            });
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
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            if (!f.Art.ImDuesenFeld) {
                s([&] {
                    server.Schreiben(Abstand(MaschinenBez, i), f.Eingabe(i).Lies(Eig::Value));
                });
                continue;
            }
            // A value the test cannot compare goes into the array as the input holds it: only
            // the operator's edit of an input changes its element.
            s([&] {
                Variant wert = f.Eingabe(i).Lies(Eig::Value);
                Variant& element = feld.Element(DuesenElement(i));
                const bool ungleichNull = s.Bedingung([&] { return UngleichNull(wert); });
                element = ungleichNull ? std::move(wert) : Variant(int16_t{0});
            });
        }
    // An array that could not be read is not written: an empty value in its place would wipe
    // the elements of other owners on the machine.
    if (gelesen && feld.IstFeld()) s([&] { server.Schreiben(DuesenFeld(MaschinenBez), feld); });
    s([&] { server.Schreiben(DuesenOffset20(MaschinenBez), kBahn1.Von); });
    s([&] { server.Schreiben(DuesenAnzahl30(MaschinenBez), kBahn1.Anzahl()); });
    s([&] { server.Schreiben(DuesenOffset21(MaschinenBez), kBahn2.Von); });
    s([&] { server.Schreiben(DuesenAnzahl31(MaschinenBez), kBahn2.Anzahl()); });
    s([&] { EingabeDarstellen(false); });
    s([&] { FußzeileFreigabe(true); });
}

void Tessaro::EingabeDarstellen(bool MitGruen) {
    Schritte s{prozess_.Meldung, "EingabeDarstellen"};
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            Steuerelement& eingabe = f.Eingabe(i);
            // An access level that could not be read lets nobody change the value.
            const PresetDef& def = PresetDefs[static_cast<size_t>(i)];
            if (!def.ungelesen.Pass && def.Pass <= PasswortStufe) {
                s([&] { eingabe.Setze(Eig::Enabled, true); });
                if (s.Bedingung([&] {
                        return CLng(eingabe.Lies(Eig::ForeColor)) != Dunkelgruen || !MitGruen;
                    }))
                    s([&] { eingabe.Setze(Eig::ForeColor, Schwarz); });
                s([&] { f.Beschriftung(i).Setze(Eig::ForeColor, f.Art.Textfarbe); });
                s([&] { f.Einheit(i).Setze(Eig::ForeColor, f.Art.Textfarbe); });
            } else {
                s([&] { eingabe.Setze(Eig::Enabled, false); });
                s([&] { f.Beschriftung(i).Setze(Eig::ForeColor, Grau); });
                s([&] { eingabe.Setze(Eig::ForeColor, Grau); });
                s([&] { f.Einheit(i).Setze(Eig::ForeColor, Grau); });
            }
        }
}

}  // namespace tessaro
