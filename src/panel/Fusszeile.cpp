// Locking and releasing the footer keys, their normal state, and the three keys that act inside
// the panel: 4 (limits-edit mode), 10 (confirm and write) and 11 (discard).
#include "panel/Tessaro.h"
#include "process/Variablen.h"
#include "support/Schritte.h"

namespace tessaro {

namespace {

constexpr uint8_t kTaste10 = 10;
constexpr uint8_t kTaste11 = 11;

}  // namespace

// Keys 10 and 11 back to their normal state, each sub-step under the caller's guard.
void Tessaro::TastenNormal(Schritte& s) {
    s([&] { Fußzeile.Farbe(kTaste10, Hellgrau); });
    s([&] { Fußzeile.TasteFrei(kTaste10, false); });
    // The stored colour is reset too; otherwise the next FußzeileFreigabe(true) would repaint key
    // 10 in whatever colour the last lock saved.
    s([&] { TastenFarbe[10] = Hellgrau; });
    // From here on the pictures and texts that Eingabemaske_EingabeAenderung put on both keys are
    // replaced. For machine 1 the text numbers go from 10000 back to 1110 and 1111.
    s([&] { Fußzeile.Bilddatei(kTaste10, TastenKonfig[10].Bild); });
    s([&] { Fußzeile.Bilddatei(kTaste11, AusgangTaste(prozess_.AufloesungText)); });
    s([&] { Fußzeile.TextNr(kTaste10, TastenText(MaschinenNr, kTaste10)); });
    s([&] { Fußzeile.TextNr(kTaste11, TastenText(MaschinenNr, kTaste11)); });
}

void Tessaro::FußzeileFreigabe(bool Freigabe) {
    Schritte s{prozess_.Meldung, "FußzeileFreigabe"};
    if (!Freigabe) {
        for (int16_t k = 1; k <= 11; ++k) {
            const auto taste = static_cast<uint8_t>(k);
            // Saved before the key is greyed two steps further on, because the release repaints
            // from TastenFarbe.
            s([&] { TastenFarbe[static_cast<size_t>(k)] = Fußzeile.AktuelleFarbe(k); });
            s([&] { Fußzeile.TasteFrei(taste, false); });
            s([&] { Fußzeile.Farbe(taste, Hellgrau); });
        }
        return;
    }
    // The release only ever enables; a key whose rule does not hold keeps its state.
    for (int16_t k = 1; k <= 10; ++k) {
        const auto taste = static_cast<uint8_t>(k);
        bool frei = false;
        // Keys 4 and 9 go by the access level and by MehrereMaschinen; their Aktiv flag is not
        // consulted here.
        switch (k) {
            case 4:
                frei = s.Bedingung([&] { return PasswortStufe == 5; });
                break;
            case 9:
                frei = s.Bedingung([&] { return MehrereMaschinen(prozess_.Variablen); });
                break;
            default:
                frei = s.Bedingung([&] { return TastenKonfig[static_cast<size_t>(k)].Aktiv; });
        }
        if (frei) s([&] { Fußzeile.TasteFrei(taste, true); });
        // The saved colour returns even to a key that stays locked.
        s([&] { Fußzeile.Farbe(taste, TastenFarbe[static_cast<size_t>(k)]); });
    }
    // Key 11 has no condition, so it is usable after each release whatever the configuration says.
    s([&] { Fußzeile.TasteFrei(11, true); });
}

void Tessaro::Fußzeile_TasteClick(int16_t Taste) {
    Schritte s{prozess_.Meldung, "Fußzeile_TasteClick"};
    switch (Taste) {
        case 4:
            // Sollwert_MouseDown picks its dialog by GrenzenBearbeiten, so the mode must not
            // switch while a dialog is open or a changed value still waits for key 10 or 11.
            if (s.Bedingung([&] {
                    return !Eingabemaske.Offen() && !IniEingabe.Offen() && !BestaetigungOffen;
                })) {
                // Below level 5 neither branch runs and the mode stays as it is.
                if (PasswortStufe == 5 && !GrenzenBearbeiten) {
                    s([&] { GrenzenBearbeiten = true; });
                    s([&] { Fußzeile.Farbe(4, Gruen); });
                } else if (PasswortStufe == 5 && GrenzenBearbeiten) {
                    s([&] { GrenzenBearbeiten = false; });
                    s([&] { Fußzeile.Farbe(4, Hellgrau); });
                }
            }
            break;
        case 10:
            s([&] { BestaetigungOffen = false; });
            if (s.Bedingung([&] { return WerteGeaendert; })) {
                s([&] { WerteSchreiben(); });
                // Comes after WerteSchreiben, so the values go out before the 1 in this variable.
                s([&] { prozess_.Variablen.Schreiben(DuesenAender(MaschinenBez), int16_t{1}); });
            }
            break;
        case 11:
            if (s.Bedingung([&] { return BestaetigungOffen; })) {
                s([&] { BestaetigungOffen = false; });
                // Discarding means reading the values anew. Without an open confirmation, key 11
                // does nothing in this handler.
                if (s.Bedingung([&] { return WerteGeaendert; })) s([&] { WerteLesen(); });
            }
            break;
        default:
            break;
    }
}

}  // namespace tessaro
