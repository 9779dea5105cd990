// Reading the set values from the machine control into the inputs, writing them back, and
// presenting the inputs by the operator's access level.
#include <utility>
#include <vector>

#include "panel/Tessaro.h"
#include "process/Variablen.h"
#include "support/Schritte.h"

namespace tessaro {

namespace {

// An input that shows an edit the operator has not handed to the machine loses it when the
// machine's value cannot be read in its place: kept, the discarded edit would look like the
// machine's value and go to the machine with the next write. It then shows nothing, which a
// write leaves as the machine holds it. An input without such an edit keeps what it showed.
// Whether there is an edit is the input's own state, not its colour: the colour can be set on
// its own, and then it tells nothing, or the wrong thing.
template <class Schritt>
void OhneVerworfenesEdit(Steuerelement& eingabe, bool& maschinenwert, Schritt schritt) {
    try {
        schritt();
        maschinenwert = true;
    } catch (const Fehler&) {
        if (eingabe.Zustand().Eingegeben) {
            maschinenwert = false;
            try {
                eingabe.Setze(Eig::Value, Variant());
            } catch (const Fehler&) {
            }
        }
        throw;
    }
}

// The input's value is on the machine now: it is no edit any more, and a later write hands it
// over even when it shows nothing.
void Uebergeben(Steuerelement& eingabe, bool& maschinenwert) {
    maschinenwert = true;
    eingabe.Aendern([](SteuerZustand& z) { z.Eingegeben = false; });
}

// The element of the nozzle array that input eingabe shows. What makes it unreachable (the
// array was not read, is no array, or is too short) is said with the array's and the input's
// names; folge says what follows for the input.
Variant& DuesenWert(Variant& feld, bool gelesen, const std::string& feldName,
                    const Steuerelement& eingabe, int16_t index, const char* folge) {
    const int16_t element = DuesenElement(index);
    const std::string wer = "the nozzle array '" + feldName + "'";
    if (!gelesen)
        throw Fehler(FehlerNr::Typenkonflikt, "Type mismatch: " + wer + " could not be read, so " +
                                                  eingabe.Bezeichnung() + folge);
    if (!feld.IstFeld())
        throw Fehler(FehlerNr::Typenkonflikt,
                     "Type mismatch: " + wer + " is no array, so " + eingabe.Bezeichnung() + folge);
    if (static_cast<size_t>(element) >= feld.feld().size())
        throw Fehler(FehlerNr::IndexAusserhalb,
                     "Subscript out of range: " + wer + " has " +
                         std::to_string(feld.feld().size()) + " elements, not element " +
                         std::to_string(element) + ", so " + eingabe.Bezeichnung() + folge);
    return feld.Element(element);
}

}  // namespace

void Tessaro::WerteLesen() {
    Schritte s{prozess_.Meldung, "WerteLesen"};
    VariablenServer& server = prozess_.Variablen;
    s([&] { WerteGeaendert = false; });
    TastenNormal(s);
    Variant feld;
    const std::string feldName = DuesenFeld(MaschinenBez);
    const bool gelesen = s([&] { feld = server.Lesen(feldName); });
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            if (!f.Art.ImDuesenFeld) {
                s([&] {
                    Steuerelement& eingabe = f.Eingabe(i);
                    OhneVerworfenesEdit(eingabe, maschinenwert_[static_cast<size_t>(i)], [&] {
                        eingabe.Setze(Eig::Value, server.Lesen(Abstand(MaschinenBez, i)));
                    });
                });
                continue;
            }
            // Zero, Empty and Null all show as the integer 0; anything else as it came. An
            // element the test cannot compare (a text, say) is reported and still shown as it
            // came, as a failed test runs its block: so it goes back unchanged at key 10.
            s([&] {
                Steuerelement& eingabe = f.Eingabe(i);
                OhneVerworfenesEdit(eingabe, maschinenwert_[static_cast<size_t>(i)], [&] {
                    // Each input still fails on its own, but says why in words.
                    const Variant& element = DuesenWert(feld, gelesen, feldName, eingabe, i,
                                                        " does not show the machine's value");
                    const bool ungleichNull = s.Bedingung([&] { return UngleichNull(element); });
                    eingabe.Setze(Eig::Value, ungleichNull ? element : Variant(int16_t{0}));
                });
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
    const std::string feldName = DuesenFeld(MaschinenBez);
    const bool gelesen = s([&] { feld = server.Lesen(feldName); });
    // An input that shows nothing and never showed the machine's value (its read failed, or
    // the edit it showed was discarded while the machine could not be read) has nothing to
    // hand over: the machine keeps its own value. As the integer 0 (or, for a distance, as
    // Empty) it would overwrite a set value the operator never touched. An input that shows
    // the machine's own Empty goes back as described.
    auto nichtsZuSchreiben = [&](int16_t i, const Variant& wert) {
        return wert.IstLeer() && !maschinenwert_[static_cast<size_t>(i)];
    };
    std::vector<std::pair<Steuerelement*, int16_t>> imFeld;
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            if (!f.Art.ImDuesenFeld) {
                s([&] {
                    Steuerelement& eingabe = f.Eingabe(i);
                    Variant wert = eingabe.Lies(Eig::Value);
                    if (nichtsZuSchreiben(i, wert)) return;
                    server.Schreiben(Abstand(MaschinenBez, i), wert);
                    Uebergeben(eingabe, maschinenwert_[static_cast<size_t>(i)]);
                });
                continue;
            }
            // A value the test cannot compare goes into the array as the input holds it: only
            // the operator's edit of an input changes its element.
            s([&] {
                Variant wert = f.Eingabe(i).Lies(Eig::Value);
                if (nichtsZuSchreiben(i, wert)) return;
                Variant& element =
                    DuesenWert(feld, gelesen, feldName, f.Eingabe(i), i, " is not written");
                const bool ungleichNull = s.Bedingung([&] { return UngleichNull(wert); });
                element = ungleichNull ? std::move(wert) : Variant(int16_t{0});
                imFeld.emplace_back(&f.Eingabe(i), i);
            });
        }
    // An array that could not be read is not written: an empty value in its place would wipe
    // the elements of other owners on the machine.
    if (gelesen && feld.IstFeld() && s([&] { server.Schreiben(feldName, feld); }))
        for (const auto& uebergeben : imFeld)
            s([&] {
                Uebergeben(*uebergeben.first,
                           maschinenwert_[static_cast<size_t>(uebergeben.second)]);
            });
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
