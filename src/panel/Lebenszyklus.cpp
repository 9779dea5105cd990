// Creation, showing, resizing and end of the panel, as its container drives them.
#include "panel/Skalierung.h"
#include "panel/Tessaro.h"
#include "paramfiles/Ini.h"
#include "process/Variablen.h"
#include "support/Schritte.h"
#include "support/Text.h"

namespace tessaro {

// Takes the panel from creation to its end along the container events. Initialize fills the state
// the later events rest on: component name, machine number and name, password level and, through
// HoleAufloesung, the scaling factors and resolution text held in the Prozess. Show turns these
// into captions and footer pictures, reading the panel's own ini file on the way, and Resize
// reapplies the scaled size. Initialize therefore has to run before both. Steps run as lambdas
// handed to a Schritte object that carries the procedure's name.
std::string Tessaro::HoleOCXNamen() {
    Schritte s{prozess_.Meldung, "HoleOCXNamen"};
    std::string name;
    s([&] { name = container_.EigenerDateiName(); });
    return name;
}

// The order matters: OcxName goes into a process variable and into the background picture's name,
// MaschinenNr selects the variable that MaschinenBez is read from, and HoleAufloesung must have
// set the factors and AufloesungText before size, picture and Layout use them.
void Tessaro::UserControl_Initialize() {
    Prozess& p = prozess_;
    Schritte s{p.Meldung, "UserControl_Initialize"};
    s([&] { OcxName = HoleOCXNamen(); });
    s([&] { p.Variablen.Schreiben(VarOcxName, OcxName); });
    auto ganzzahl = [](const Variant& v) { return CInt(v); };
    s([&] { MaschinenNr = Umgerechnet(p.Variablen, VarAktuelleMaschine, ganzzahl); });
    s([&] {
        MaschinenBez = Umgerechnet(p.Variablen, MaschinenBezVariable(MaschinenNr),
                                   [](const Variant& v) { return CStr(v); });
    });
    s([&] { WerteGeaendert = false; });
    s([&] { GrenzenBearbeiten = false; });
    s([&] { BestaetigungOffen = false; });
    s([&] { HoleAufloesung(p, container_, kDesignBreite); });
    s([&] { UserControl.Height = kFlaeche.Height * p.FaktorY; });
    s([&] { UserControl.Width = kFlaeche.Width * p.FaktorX; });
    s([&] {
        UserControl.Picture = HoleBild(p, container_, HintergrundBild(OcxName, p.AufloesungText));
    });
    s([&] { Eingabemaske.Offen(false); });
    s([&] { Eingabemaske.Setze(Eig::Visible, false); });
    s([&] { IniEingabe.Offen(false); });
    s([&] { IniEingabe.Setze(Eig::Visible, false); });
    s([&] { Bedienfreigabe = p.Projekt.Bedienfreigabe(); });
    s([&] { PasswortStufe = Umgerechnet(p.Variablen, VarPasswort, ganzzahl); });
    for (int k = 1; k <= 11; ++k) s([&] { TastenFarbe[static_cast<size_t>(k)] = Hellgrau; });
    Layout();
}

// Any other size the surface has been given is replaced by the design size times the current
// factors, the same factors Layout scaled the controls with.
void Tessaro::UserControl_Resize() {
    Schritte s{prozess_.Meldung, "UserControl_Resize"};
    s([&] { UserControl.Height = kFlaeche.Height * prozess_.FaktorY; });
    s([&] { UserControl.Width = kFlaeche.Width * prozess_.FaktorX; });
}

void Tessaro::UserControl_Show() {
    Prozess& p = prozess_;
    Container& c = container_;
    Schritte s{p.Meldung, "UserControl_Show"};
    // A preset server works on the machine's rows while the panel reads its own files below.
    IniVorauslesen();
    s([&] { Überschrift.Setze(Eig::TextKey, "@" + OcxName + ".0"); });
    s([&] { BeschriftungAbstand(10).Setze(Eig::TextKey, "@" + OcxName + ".1"); });
    s([&] { BeschriftungAbstand(11).Setze(Eig::TextKey, "@" + OcxName + ".2"); });

    // Whether the file could be opened is not examined: a missing file makes every lookup
    // below come back empty.
    s([&] { OpenIni(p, c, EigeneDatei(OcxName, ".ini"), true, false); });
    const std::string leer = LeereTaste(p.AufloesungText);
    for (int16_t k = 1; k <= 10; ++k) {
        TasteKonfig& t = TastenKonfig[static_cast<size_t>(k)];
        // Appended rather than "F" + ...: GCC 12 warns falsely (-Wrestrict) on that inlined
        // concatenation in optimised builds.
        std::string taste = "F";
        taste += std::to_string(k);
        // With MaschinenNr 3 and k = 2 this looks up F2 under Machine3. Activation is thus per
        // machine, while the pictures under Footer are common to all machines.
        s([&] {
            t.Aktiv = InputIniBoolean(p, c, "Machine" + std::to_string(MaschinenNr), taste, false);
        });
        if (s.Bedingung([&] { return t.Aktiv; }))
            s([&] { t.Bild = InputIniString(p, c, "Footer", taste, true); });
        else
            s([&] { t.Bild = leer; });
        s([&] { Fußzeile.TextNr(static_cast<uint8_t>(k), TastenText(MaschinenNr, k)); });
    }
    // Key 3's picture also depends on the password level. This must follow the loop, which would
    // overwrite it, and precede CloseIni, because it reads the file once more.
    s([&] {
        TastenKonfig[3].Bild = StufenTaste(InputIniString(p, c, "Footer", "F3", true),
                                           PasswortStufe, p.AufloesungText);
    });
    s([&] { CloseIni(p); });

    s([&] { IniLesen(); });
    s([&] { WerteLesen(); });

    if (s.Bedingung([&] { return MehrereMaschinen(p.Variablen); }))
        s([&] { Fußzeile.Bilddatei(9, MaschinenSymbol(MaschinenBez, p.AufloesungText)); });
    const std::string motor = MotorTaste(p.AufloesungText);
    if (s.Bedingung([&] { return PasswortStufe == 5; })) s([&] { Fußzeile.Bilddatei(4, motor); });

    for (int16_t k = 1; k <= 10; ++k) {
        const TasteKonfig& t = TastenKonfig[static_cast<size_t>(k)];
        // Key 4 passes even when inactive, because its picture hangs on PasswortStufe being 5 and
        // not on the machine's configuration.
        if (!t.Aktiv && k != 4) continue;
        const std::string bild = Beschnitten(t.Bild);
        if (bild.empty()) continue;
        const auto taste = static_cast<uint8_t>(k);
        switch (k) {
            case 4:
                if (s.Bedingung([&] { return PasswortStufe == 5; }))
                    s([&] { Fußzeile.Bilddatei(4, motor); });
                break;
            case 1:
            case 2:
            case 3:
            case 7:
            case 8:
            case 10:
                s([&] { Fußzeile.Bilddatei(taste, bild); });
                s([&] { Fußzeile.TasteFrei(taste, true); });
                break;
            // Keys 5, 6 and 9 end here: their configured pictures stay in TastenKonfig, and key 9
            // gets a picture only from the machine symbol above.
            default:
                break;
        }
    }
    // Key 11 lies outside TastenKonfig, so it gets its picture and is released whatever the ini
    // file says.
    s([&] { Fußzeile.Bilddatei(11, AusgangTaste(p.AufloesungText)); });
    s([&] { Fußzeile.TasteFrei(11, true); });
}

// The error count lives in the Prozess handed to the panel, not in the panel itself; with a count
// of 0 the message side is left alone.
void Tessaro::UserControl_Terminate() {
    Schritte s{prozess_.Meldung, "UserControl_Terminate"};
    if (s.Bedingung([&] { return prozess_.Meldung.FehlerAnzahl > 0; }))
        s([&] { MeldungBeenden(prozess_.Meldung); });
}

}  // namespace tessaro
