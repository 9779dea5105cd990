// The preset database services of the service module; see Datenbank.h.
#include "paramfiles/Datenbank.h"

#include <optional>
#include <string_view>

#include "support/Arithmetik.h"
#include "support/Schritte.h"
#include "support/Text.h"

namespace tessaro {

namespace {

template <class T>
T& Gesetzt(const std::unique_ptr<T>& objekt) {
    if (!objekt) throw Fehler(FehlerNr::ObjektNichtGesetzt);
    return *objekt;
}

// The loop test over the records 1..PresetAnzahl; a count beyond the table's room fails
// rather than reading past it.
bool WeitererSatz(const Prozess& p, int16_t k) {
    if (k > p.PresetAnzahl) return false;
    if (k < 1 || k > Prozess::kPresetPlaetze) throw Fehler(FehlerNr::IndexAusserhalb);
    return true;
}

// Exact comparison of a text column: letter case counts, and Null (or a value that is not
// text) equals nothing.
bool GleicherText(const Variant& spalte, const std::string& text) {
    return spalte.typ() == Variant::Typ::String && spalte.als<std::string>() == text;
}

// A name the project services cannot examine is no file to open either; the message that
// follows names it.
bool GewoehnlicheDatei(ProjektDienste& projekt, const std::string& name) {
    if (name.empty()) return false;
    try {
        if (projekt.ArtVon(name) != DateiArt::Datei) return false;
    } catch (const Fehler&) {
        return false;
    }
    const size_t schnitt = name.find_last_of("/\\");
    const std::string_view blatt =
        std::string_view(name).substr(schnitt == std::string::npos ? 0 : schnitt + 1);
    return !blatt.empty() && blatt[0] != '.';
}

// The row's key as an integrator finds it in the table; the bookmark is nothing a person can
// look up. Built only when a field of the row fails.
std::string Schluessel(Ergebnismenge& rs) {
    auto spalte = [&](const char* name) -> std::string {
        try {
            const Variant wert = rs.Feld(name);
            if (wert.IstNull()) return "Null";
            if (wert.typ() == Variant::Typ::String) return "'" + wert.als<std::string>() + "'";
            return CStr(wert);
        } catch (const Fehler&) {
            return "(no such column)";
        }
    };
    return "the PRESET_DEFS row (machine_type " + spalte("machine_type") + ", var_name " +
           spalte("var_name") + ", offset_or_bitno " + spalte("offset_or_bitno") + ")";
}

// The columns read from every row, named once rather than for each field of each row. The
// machine's column is also the one the read is filtered by, and the read-ahead must name it
// as the read does, or its answer is never taken.
const std::string kMachineType = "machine_type";
const std::string kVarName = "var_name";
const std::string kOffsetOrBitno = "offset_or_bitno";
const std::string kAbsMin = "abs_min";
const std::string kAbsMax = "abs_max";
const std::string kMin = "Min";
const std::string kMax = "Max";
const std::string kPass = "Pass";

// A field's text as CStr gives it; a text is taken from the value read instead of copied.
std::string TextGenommen(Variant&& v) {
    if (v.typ() == Variant::Typ::String) return std::move(v.als<std::string>());
    return CStr(v);
}

// What follows from a field that cannot be read, said in its report.
constexpr const char* kOhneEingabe = "; the row belongs to no input and is never written";
constexpr const char* kGesperrt =
    "; nobody may change that value, at any access level, until the row's Pass is mended";
constexpr const char* kNichtZurueck = "; the field is not written back";

// Reads one column of the current row into ziel. A failure (no such column, Null, a text in a
// number column, a number out of range) names the row and what follows from it; ziel then
// keeps what it held.
template <class T, class Umrechnen>
void FeldLesen(Ergebnismenge& rs, const std::string& spalte, T& ziel, Umrechnen umrechnen,
               const char* folge) {
    try {
        ziel = umrechnen(rs.Feld(spalte));
    } catch (const Fehler& f) {
        throw Fehler(
            f.Nummer(),
            f.Beschreibung() + ": " + spalte + " of " + Schluessel(rs) + " cannot be read" + folge,
            f.Quelle());
    }
}

std::unique_ptr<Datenbank> Oeffnen(Prozess& p, Container& c, const std::string& Datei) {
    Arbeitsbereich& arbeitsbereich = DBEngine(p).Workspaces(0);
    return arbeitsbereich.OpenDatabase(p.VorgabenAufServer ? Datei : HoleDateiNamen(p, c, Datei));
}

}  // namespace

DatenbankEngine& DBEngine(Prozess& p) {
    if (!p.Engine) {
        if (!p.EngineErzeugen)
            throw Fehler(FehlerNr::ObjektNichtErstellbar,
                         "ActiveX component can't create object: no database engine is set up "
                         "for the preset database");
        p.Engine = p.EngineErzeugen();
        if (!p.Engine)
            throw Fehler(FehlerNr::ObjektNichtErstellbar,
                         "ActiveX component can't create object: the database engine for the "
                         "preset database could not be created");
    }
    return *p.Engine;
}

void INI_Datenbank_Vorauslesen(Prozess& p, const std::string& Datei,
                               const std::string& MaschinenTyp) {
    if (!p.VorgabenAufServer || !p.Engine) return;
    p.Engine->Workspaces(0).Vorauslesen(Datei, kPresetAbfrage, kMachineType, MaschinenTyp);
}

std::string HoleDateiNamen(Prozess& p, Container& c, const std::string& Datei) {
    Schritte s{p.Meldung, "HoleDateiNamen"};
    std::optional<std::string> aufgeloest;
    std::string ergebnis;
    s([&] { aufgeloest = p.Projekt.DateiAufloesen(Datei); });
    if (s.Bedingung([&] { return aufgeloest && GewoehnlicheDatei(p.Projekt, *aufgeloest); }))
        s([&] { ergebnis = aufgeloest.value(); });
    else
        // A name that could not even be resolved is quoted as asked for, so the operator still
        // learns which file is missing.
        s([&] {
            c.MessageBox("File '" + aufgeloest.value_or(Datei) + "' can not be loaded !",
                         std::nullopt);
        });
    return ergebnis;
}

int16_t INI_Datenbank_Einlesen(Prozess& p, Container& c, const std::string& Datei,
                               const std::string& MaschinenTyp, const std::string& VarName) {
    Schritte s{p.Meldung, "INI_Datenbank_Einlesen"};
    std::unique_ptr<Datenbank> db;
    std::unique_ptr<Ergebnismenge> rs;
    int16_t anzahl = 0;
    int16_t ergebnis = 0;
    const bool alle = VarName == kAlle;

    s([&] { db = Oeffnen(p, c, Datei); });
    // Only the designation's rows are asked for, so the cost follows them and not the table;
    // the loop still compares each row it is given.
    s([&] { rs = Gesetzt(db).OpenRecordsetNur(kPresetAbfrage, kMachineType, MaschinenTyp); });
    s([&] { anzahl = 0; });
    while (s.Schleife([&] { return !Gesetzt(rs).EOF_(); })) {
        if (s.Bedingung([&] {
                return GleicherText(rs->Feld(kMachineType), MaschinenTyp) &&
                       (alle || GleicherText(rs->Feld(kVarName), VarName));
            })) {
            // The key first: a row whose element or name cannot be read belongs to no input.
            // Taken, it would stand as element 0 (or without a name), capture that input's
            // edits, and be written back with a key it never had.
            int16_t element = 0;
            std::string name;
            const bool elementGelesen =
                s([&] { FeldLesen(*rs, kOffsetOrBitno, element, CInt, kOhneEingabe); });
            const bool nameGelesen =
                s([&] { FeldLesen(*rs, kVarName, name, TextGenommen, kOhneEingabe); });
            const bool platz =
                elementGelesen && nameGelesen && s([&] {
                    if (anzahl >= Prozess::kPresetPlaetze)
                        throw Fehler(FehlerNr::IndexAusserhalb,
                                     "Subscript out of range: the preset table holds " +
                                         std::to_string(Prozess::kPresetPlaetze) +
                                         " records; a further row of machine '" + MaschinenTyp +
                                         "' is passed over");
                    anzahl = Int16Plus(anzahl, 1);
                });
            if (platz) {
                PresetDef& satz = p.PresetTabelle[static_cast<size_t>(anzahl - 1)];
                // A field that cannot be read keeps what it held, but only while the record
                // still holds this same row: values that an earlier read left from another row
                // would otherwise be written into this one.
                const bool gemerkt = s([&] {
                    std::string bookmark = rs->Bookmark();
                    if (bookmark != satz.Bookmark) satz = PresetDef{};
                    satz.Bookmark = std::move(bookmark);
                });
                if (!gemerkt) satz = PresetDef{};
                Ungelesen& u = satz.ungelesen;
                u.abs_max = !s([&] { FeldLesen(*rs, kAbsMax, satz.abs_max, CDbl, kNichtZurueck); });
                u.abs_min = !s([&] { FeldLesen(*rs, kAbsMin, satz.abs_min, CDbl, kNichtZurueck); });
                satz.offset_or_bitno = element;
                u.Max = !s([&] { FeldLesen(*rs, kMax, satz.Max, CDbl, kNichtZurueck); });
                u.Min = !s([&] { FeldLesen(*rs, kMin, satz.Min, CDbl, kNichtZurueck); });
                u.Pass = !s([&] { FeldLesen(*rs, kPass, satz.Pass, CInt, kGesperrt); });
                satz.var_name = std::move(name);
            }
        }
        // A result set that cannot move on would hold the loop on its row for ever.
        if (!s([&] { rs->MoveNext(); })) break;
    }
    s([&] { ergebnis = anzahl; });
    s([&] { p.PresetAnzahl = anzahl; });
    s([&] { rs.reset(); });
    s([&] { Gesetzt(db).Close(); });
    return ergebnis;
}

int16_t INI_Daten_Lesen(Prozess& p, const std::string& VarName, int16_t Offset) {
    Schritte s{p.Meldung, "INI_Daten_Lesen"};
    int16_t ergebnis = -1;
    for (int16_t k = 1; s.Schleife([&] { return WeitererSatz(p, k); }); ++k) {
        const PresetDef& satz = p.PresetTabelle[static_cast<size_t>(k - 1)];
        // The element is compared first: it rules out most records without touching the text.
        if (s.Bedingung([&] {
                return satz.offset_or_bitno == Offset && GleichOhneFall(satz.var_name, VarName);
            }))
            s([&] { ergebnis = k; });
    }
    return ergebnis;
}

void INI_Datenbank_Schreiben(Prozess& p, Container& c, const std::string& Datei,
                             const std::string& VarName) {
    Schritte s{p.Meldung, "INI_Datenbank_Schreiben"};
    std::unique_ptr<Datenbank> db;
    std::unique_ptr<Ergebnismenge> rs;
    const bool alle = VarName == kAlle;

    s([&] { db = Oeffnen(p, c, Datei); });
    s([&] { rs = Gesetzt(db).OpenRecordset(kPresetAbfrage); });
    while (s.Schleife([&] { return !Gesetzt(rs).EOF_(); }))
        if (!s([&] { rs->MoveNext(); })) break;

    // Without a result set there is no row to write into: the loop test says so once, instead
    // of every step of every record failing on its own.
    for (int16_t k = 1; s.Schleife([&] {
             Gesetzt(rs);
             return WeitererSatz(p, k);
         });
         ++k) {
        const PresetDef& satz = p.PresetTabelle[static_cast<size_t>(k - 1)];
        if (s.Bedingung([&] { return alle || GleichOhneFall(satz.var_name, VarName); })) {
            // A row that cannot be found again, or that refuses editing, is reported once and
            // not written; going on would edit whatever row the result set stood on.
            if (!s([&] { rs->Move(0, satz.Bookmark); })) continue;
            if (!s([&] { rs->Edit(); })) continue;
            // A field that could not be read goes back as the row holds it: untouched.
            const Ungelesen& u = satz.ungelesen;
            if (!u.abs_max) s([&] { rs->FeldSetzen("abs_max", satz.abs_max); });
            if (!u.abs_min) s([&] { rs->FeldSetzen("abs_min", satz.abs_min); });
            s([&] { rs->FeldSetzen("offset_or_bitno", satz.offset_or_bitno); });
            if (!u.Max) s([&] { rs->FeldSetzen("Max", satz.Max); });
            if (!u.Min) s([&] { rs->FeldSetzen("Min", satz.Min); });
            if (!u.Pass) s([&] { rs->FeldSetzen("Pass", satz.Pass); });
            s([&] { rs->Update(); });
        }
    }
    s([&] { rs.reset(); });
    s([&] { Gesetzt(db).Close(); });
}

}  // namespace tessaro
