// Limits and presets on the inputs: IniLesen gives every input its preset definition and its
// limits from the database, IniSchreiben takes the inputs' definitions back into the database.
#include "panel/Tessaro.h"
#include "paramfiles/Datenbank.h"
#include "process/Variablen.h"
#include "support/Schritte.h"
#include "support/Text.h"

namespace tessaro {

namespace {

// The inputs in ascending Index order: distances, track 1, track 2.
template <class F>
void JedeEingabe(const Tessaro& t, F&& f) {
    // Each group's range includes both Von and Bis, so an input type with Von equal to Bis is
    // visited once.
    for (const Tessaro::EingabeFelder& felder : t.Eingaben())
        for (int16_t index = felder.Art.Von; index <= felder.Art.Bis; ++index)
            f(felder.Eingabe, index);
}

std::string DatenbankDatei(const Tessaro& t) {
    return EigeneDatei(t.OcxName, ".mdb");
}

// Takes the 1-based number that INI_Daten_Lesen returns: 1 gives element 0, 350 gives element 349.
// Its -1 for no match throws here, so callers test r > 0 first.
PresetDef& Satz(Prozess& p, int16_t r) {
    if (r < 1 || r > Prozess::kPresetPlaetze) throw Fehler(FehlerNr::IndexAusserhalb);
    return p.PresetTabelle[static_cast<size_t>(r - 1)];
}

}  // namespace

// Uses the input's Index unshifted, unlike Satz; element 0 exists but is refused like an index
// past the end.
PresetDef& Tessaro::Preset(int32_t index) {
    if (index < 1 || index >= static_cast<int32_t>(PresetDefs.size()))
        throw Fehler(FehlerNr::IndexAusserhalb,
                     "Subscript out of range: PresetDefs(" + std::to_string(index) + ")");
    return PresetDefs[static_cast<size_t>(index)];
}

void Tessaro::IniVorauslesen() noexcept {
    try {
        INI_Datenbank_Vorauslesen(prozess_, DatenbankDatei(*this), MaschinenBez);
    } catch (const std::exception&) {
        // Only a hint: the read that follows says what is wrong.
    }
}

void Tessaro::IniLesen() {
    Prozess& p = prozess_;
    Schritte s{p.Meldung, "IniLesen"};
    int16_t n = 0;
    int16_t r = 0;
    s([&] {
        n = INI_Datenbank_Einlesen(p, container_, DatenbankDatei(*this), MaschinenBez, kAlle);
    });
    // With no rows taken, the inputs keep the definitions and limits they had.
    if (s.Bedingung([&] { return !(n > 0); })) return;

    JedeEingabe(*this, [&](const Steuerfeld& feld, int16_t index) {
        PresetDef& def = PresetDefs[static_cast<size_t>(index)];
        s([&] {
            const PresetSchluessel schluessel = PresetSchluesselVon(MaschinenBez, index);
            r = INI_Daten_Lesen(p, schluessel.VarName, schluessel.Offset);
        });
        // The copy includes Bookmark and ungelesen, which IniSchreiben needs later to find the row
        // and spare its unread fields. Without a matching record def stays as it was, and the
        // limits below are set from that.
        if (s.Bedingung([&] { return r > 0; })) s([&] { def = Satz(p, r); });
        s([&] { feld(index).Setze(Eig::LowerLimit, GrenzText(def.Min)); });
        s([&] { feld(index).Setze(Eig::UpperLimit, GrenzText(def.Max)); });
    });
}

void Tessaro::IniSchreiben() {
    Prozess& p = prozess_;
    Schritte s{p.Meldung, "IniSchreiben"};
    int16_t r = 0;
    JedeEingabe(*this, [&](const Steuerfeld& feld, int16_t index) {
        const PresetDef& def = PresetDefs[static_cast<size_t>(index)];
        s([&] {
            const PresetSchluessel schluessel = PresetSchluesselVon(MaschinenBez, index);
            r = INI_Daten_Lesen(p, schluessel.VarName, schluessel.Offset);
        });
        // Replaces the whole record, bookmark included, so def must still carry the one IniLesen
        // gave it.
        if (s.Bedingung([&] { return r > 0; })) s([&] { Satz(p, r) = def; });
        s([&] { feld(index).Setze(Eig::LowerLimit, GrenzText(def.Min)); });
        s([&] { feld(index).Setze(Eig::UpperLimit, GrenzText(def.Max)); });
    });
    // Runs once, after all inputs have updated the table. Records that no input matched are
    // written too, with the values they were read with.
    s([&] { INI_Datenbank_Schreiben(p, container_, DatenbankDatei(*this), kAlle); });
}

}  // namespace tessaro
