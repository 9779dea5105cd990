// How the panel answers the dialogs: a changed value waits for keys 10 and 11, edited limits
// and access levels are taken and stored at once, and the limits dialog keeps the focus.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

void Tessaro::Eingabemaske_EingabeAenderung() {
    Schritte s{prozess_.Meldung, "Eingabemaske_EingabeAenderung"};
    s([&] { WerteGeaendert = true; });
    s([&] { Fußzeile.Bilddatei(10, kOkBild); });
    s([&] { Fußzeile.Bilddatei(11, kEscBild); });
    s([&] { Fußzeile.TextNr(10, kBestaetigungText); });
    s([&] { Fußzeile.TextNr(11, kBestaetigungText); });
    s([&] { BestaetigungOffen = true; });
    s([&] { Fußzeile.TasteFrei(10, true); });
    s([&] { Fußzeile.TasteFrei(11, true); });
}

void Tessaro::Eingabemaske_Eingabefertig() {
    Schritte s{prozess_.Meldung, "Eingabemaske_Eingabefertig"};
    s([&] { Eingabemaske.Offen(false); });
    s([&] { Eingabemaske.Setze(Eig::Visible, false); });
    s([&] { EingabeDarstellen(true); });
    // A change pending from this or an earlier opening keeps only keys 10 and 11 usable.
    if (s.Bedingung([&] { return WerteGeaendert; }))
        s([&] { Eingabemaske_EingabeAenderung(); });
    else
        s([&] { FußzeileFreigabe(true); });
}

void Tessaro::IniEingabe_EingabeFertig() {
    Schritte s{prozess_.Meldung, "IniEingabe_EingabeFertig"};
    // What the operator confirmed is the row's value from now on, even where the row's own
    // could not be read: it is written back.
    s([&] {
        PresetDef& def = Preset(AktIndex);
        def.Min = CDbl(IniEingabe.MinWert());
        def.ungelesen.Min = false;
    });
    s([&] {
        PresetDef& def = Preset(AktIndex);
        def.Max = CDbl(IniEingabe.MaxWert());
        def.ungelesen.Max = false;
    });
    s([&] {
        PresetDef& def = Preset(AktIndex);
        def.Pass = CInt(IniEingabe.Stufe());
        def.ungelesen.Pass = false;
    });
    s([&] { IniEingabe.Offen(false); });
    s([&] { IniEingabe.Setze(Eig::Visible, false); });
    s([&] { IniSchreiben(); });
    s([&] { EingabeDarstellen(false); });
    s([&] { FußzeileFreigabe(true); });
}

void Tessaro::IniEingabe_LostFocus() {
    Schritte s{prozess_.Meldung, "IniEingabe_LostFocus"};
    if (s.Bedingung([&] { return IniEingabe.Offen(); })) s([&] { IniEingabe.SetFocus(); });
}

}  // namespace tessaro
