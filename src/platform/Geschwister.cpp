// Members of the sibling component models; see Geschwister.h.
#include "platform/Geschwister.h"

#include <cmath>
#include <optional>

#include "platform/Dialogtexte.h"
#include "support/Fehler.h"
#include "support/Text.h"

namespace tessaro {

// Holds the state of the panel's sibling components and turns the operator's keys and entries into
// checked values and events. Calls from the panel run Pruefen before they touch the state, so an
// injected failure leaves it unchanged, and a change ends with Geaendert. In the mask and the
// limits dialog typed text is only collected; Eingeben tests it and either refuses through
// Ablehnen or stores the result and raises the finishing event. Neither closes itself: they stay
// open until Offen(false) is called.
HeaderModell::Zeitanzeige HeaderModell::Zeit() const {
    const std::chrono::local_seconds jetzt = (*zeitgeber_)->Jetzt();
    return {DatumText(jetzt), UhrzeitText(jetzt)};
}

// Gives write access to one key's entry. The range is tested first because key n lies at index n -
// 1: key 11 is index 10, and key 0 would fall before the array.
FußzeileModell::Taste& FußzeileModell::Holen(int taste, std::string_view eigenschaft) {
    if (taste < 1 || taste > kTasten)
        throw Fehler(FehlerNr::IndexAusserhalb,
                     "Subscript out of range: footer key " + std::to_string(taste));
    Pruefen(eigenschaft, taste);
    return tasten_[static_cast<size_t>(taste - 1)];
}

void FußzeileModell::TasteFrei(uint8_t taste, bool frei) {
    Holen(taste, "TasteFrei").Frei = frei;
    Geaendert();
}

void FußzeileModell::TextNr(uint8_t taste, int16_t nummer) {
    Holen(taste, "TextNr").TextNr = nummer;
    Geaendert();
}

void FußzeileModell::Farbe(uint8_t taste, int32_t farbe) {
    Holen(taste, "Farbe").Farbe = farbe;
    Geaendert();
}

void FußzeileModell::Bilddatei(uint8_t taste, const std::string& datei) {
    Holen(taste, "Bilddatei").Bilddatei = datei;
    Geaendert();
}

int32_t FußzeileModell::AktuelleFarbe(int16_t taste) const {
    // The cast lets this read share the range test and the injected failure of Holen; the entry
    // itself is only read.
    return const_cast<FußzeileModell*>(this)->Holen(taste, "AktuelleFarbe").Farbe;
}

// Unlike the setters, a key number out of range gives false here and does not throw. True means
// the press was accepted, even when no TasteClick handler is attached.
bool FußzeileModell::Druecken(int taste) {
    if (taste < 1 || taste > kTasten) return false;
    const SteuerZustand& z = Steuerelement::Zustand();
    if (!z.Enabled || !z.Visible || !tasten_[static_cast<size_t>(taste - 1)].Frei) return false;
    if (TasteClick) TasteClick(static_cast<int16_t>(taste));
    return true;
}

bool EingabemaskeModell::Offen() const {
    Pruefen("Offen");
    return offen_;
}

// Closing clears the entry and the hint just as opening does, but feld_ stays, so the mask still
// points at its last input until Eingabefeld is called again.
void EingabemaskeModell::Offen(bool offen) {
    Pruefen("Offen");
    offen_ = offen;
    // Each opening starts with an empty entry.
    eingabe_.clear();
    hinweis_.clear();
    Geaendert();
}

// The pointer is not owned and must stay valid as long as Eingeben may use it. With null, Eingeben
// finishes without testing or storing anything.
void EingabemaskeModell::Eingabefeld(Steuerelement* feld) {
    Pruefen("Eingabefeld");
    feld_ = feld;
    Geaendert();
}

// Builds the entry key by key: '1', ',', '5' and '-' give "-1.5", and another '-' gives "1.5"
// again.
void EingabemaskeModell::Taste(char taste) {
    taste = Dezimalpunkt(taste);
    if (taste >= '0' && taste <= '9') {
        eingabe_ += taste;
    } else if (taste == '.') {
        // A second point is dropped, so "1.5" stays "1.5".
        if (eingabe_.find('.') == std::string::npos) eingabe_ += '.';
    } else if (taste == '-') {
        if (!eingabe_.empty() && eingabe_[0] == '-')
            eingabe_.erase(0, 1);
        else
            eingabe_.insert(eingabe_.begin(), '-');
    } else if (taste == '\b') {
        if (!eingabe_.empty()) eingabe_.pop_back();
    } else if (taste == 'C') {
        eingabe_.clear();
    } else {
        // An unknown key leaves before the hint is cleared, so the reason of a refusal stays
        // visible.
        return;
    }
    hinweis_.clear();
    Geaendert();
}

void EingabemaskeModell::Tippen(const std::string& text) {
    // Replaces the whole entry without filtering it as Taste does; text that is no number is found
    // only by Eingeben.
    eingabe_ = MitDezimalpunkt(text);
    hinweis_.clear();
    Geaendert();
}

void EingabemaskeModell::Ablehnen(const std::string& text) {
    // Stored before the handler runs, so a handler that reads Hinweis() already finds the new
    // text.
    hinweis_ = text;
    Geaendert();
    if (Abgelehnt) Abgelehnt(text);
}

namespace {

// A number the operator typed: decimal and finite. A text too large for a double (1e400) reads
// as infinity, which is no value an input or a limit can hold.
bool EndlicheZahl(const std::string& text, double& zahl) {
    return ZahlAusText(text, zahl) && std::isfinite(zahl);
}

// A limit text of an input: an empty text is no bound. A text that is no finite number (" INF"
// of an infinite limit in the preset file) is no bound either, and no absence of one: the
// input cannot be checked, so it takes no entry.
struct Schranke {
    bool Brauchbar = true;
    std::optional<double> Wert;
};
Schranke SchrankeAus(const std::string& text) {
    // No bound and an unusable bound must stay apart: "" gives {true, no value}, "10" gives {true,
    // 10} and " INF" gives {false, no value}.
    if (Beschnitten(text).empty()) return {};
    double d = 0;
    if (!EndlicheZahl(text, d)) return {false, std::nullopt};
    return {true, d};
}

// The number the operator entered, as the value the input gets: a whole number that fits 16
// bits stays an Integer, anything else is a Double.
Variant AlsWert(const std::string& text, double zahl) {
    // "5" becomes an Integer, while "5.0", "1e3" and "40000" become Doubles. The range test has to
    // come before the cast, since converting a double that does not fit 16 bits is undefined.
    if (text.find_first_of(".eE") == std::string::npos && zahl >= -32768 && zahl <= 32767)
        return Variant(static_cast<int16_t>(zahl));
    return Variant(zahl);
}

// Compares as numbers, so an Integer 5 and an entry "5.0" count as equal and the input keeps its
// value and type. An empty, Null or unconvertible old value counts as different, so the entry
// replaces it.
bool Unterscheidet(const Variant& alt, double neu) {
    try {
        return alt.IstLeer() || alt.IstNull() || CDbl(alt) != neu;
    } catch (const Fehler&) {
        return true;
    }
}

}  // namespace

bool EingabemaskeModell::Eingeben() {
    if (!offen_) return false;
    const std::string text = Beschnitten(eingabe_);
    if (!text.empty() && feld_) {
        double zahl = 0;
        if (!EndlicheZahl(text, zahl)) {
            Ablehnen(Sprachtext(texte_, dialogtext::MaskeKeineZahl, {text}));
            return false;
        }
        const SteuerZustand& z = feld_->Zustand();
        const Schranke unten = SchrankeAus(z.LowerLimit);
        const Schranke oben = SchrankeAus(z.UpperLimit);
        // Both limits must be usable before either is compared: an entry 5 with lower limit "10"
        // and upper limit " INF" is refused for the unusable upper limit, not for being too small.
        if (!unten.Brauchbar) {
            Ablehnen(Sprachtext(texte_, dialogtext::MaskeUntereGrenzeUnbrauchbar,
                                {Beschnitten(z.LowerLimit)}));
            return false;
        }
        if (!oben.Brauchbar) {
            Ablehnen(Sprachtext(texte_, dialogtext::MaskeObereGrenzeUnbrauchbar,
                                {Beschnitten(z.UpperLimit)}));
            return false;
        }
        // Limits are inclusive: with a lower limit of 10, 10 is taken and 9.9 is refused.
        if (unten.Wert && zahl < *unten.Wert) {
            Ablehnen(Sprachtext(texte_, dialogtext::MaskeUnterGrenze,
                                {text, Beschnitten(z.LowerLimit)}));
            return false;
        }
        if (oben.Wert && zahl > *oben.Wert) {
            Ablehnen(Sprachtext(texte_, dialogtext::MaskeUeberGrenze,
                                {text, Beschnitten(z.UpperLimit)}));
            return false;
        }
        // An equal number leaves value, colour and Eingegeben alone and raises no
        // EingabeAenderung; Eingabefertig still follows.
        if (Unterscheidet(z.Value, zahl)) {
            Variant neu = AlsWert(text, zahl);
            feld_->Aendern([&](SteuerZustand& f) {
                f.Value = neu;
                f.ForeColor = Dunkelgruen;
                f.Eingegeben = true;
            });
            if (EingabeAenderung) EingabeAenderung();
        }
    }
    if (Eingabefertig) Eingabefertig();
    return true;
}

// Raises the same event as a successful enter, but the input is not written and EingabeAenderung
// does not occur.
void EingabemaskeModell::Abbrechen() {
    if (!offen_) return;
    if (Eingabefertig) Eingabefertig();
}

// Runs f before it returns, so the setters' lambdas may capture their arguments by reference.
void IniEingabeModell::Setzen(std::string_view eigenschaft, const std::function<void(Werte&)>& f) {
    Pruefen(eigenschaft);
    f(w_);
    Geaendert();
}

void IniEingabeModell::Text1(const std::string& t) {
    Setzen("Text1", [&](Werte& w) { w.Text1 = t; });
}
void IniEingabeModell::Text2(const std::string& t) {
    Setzen("Text2", [&](Werte& w) { w.Text2 = t; });
}
Variant IniEingabeModell::Stufe() const {
    Pruefen("Stufe");
    return w_.Stufe;
}
void IniEingabeModell::Stufe(const Variant& s) {
    Setzen("Stufe", [&](Werte& w) { w.Stufe = s; });
}
Variant IniEingabeModell::MaxWert() const {
    Pruefen("MaxWert");
    return w_.MaxWert;
}
void IniEingabeModell::MaxWert(const Variant& v) {
    Setzen("MaxWert", [&](Werte& w) { w.MaxWert = v; });
}
Variant IniEingabeModell::MinWert() const {
    Pruefen("MinWert");
    return w_.MinWert;
}
void IniEingabeModell::MinWert(const Variant& v) {
    Setzen("MinWert", [&](Werte& w) { w.MinWert = v; });
}
// Takes infinite values too; Eingeben is what refuses to work with them.
void IniEingabeModell::AbsMaxWert(double v) {
    Setzen("AbsMaxWert", [&](Werte& w) { w.AbsMaxWert = v; });
}
void IniEingabeModell::AbsMinWert(double v) {
    Setzen("AbsMinWert", [&](Werte& w) { w.AbsMinWert = v; });
}
bool IniEingabeModell::Offen() const {
    Pruefen("Offen");
    return w_.Offen;
}
// Copies the values into the entries at this moment, so MinWert, MaxWert and Stufe must be set
// before opening; a value set later does not reach the entries.
void IniEingabeModell::Offen(bool offen) {
    Setzen("Offen", [&](Werte& w) {
        w.Offen = offen;
        // The entries start from the values the dialog was handed.
        auto text = [](const Variant& v) {
            try {
                return CStr(v);
            } catch (const Fehler&) {
                // A value that cannot be shown as text starts as an empty entry instead of making
                // the opening fail.
                return std::string();
            }
        };
        w.EingabeMin = text(w.MinWert);
        w.EingabeMax = text(w.MaxWert);
        w.EingabeStufe = text(w.Stufe);
        w.Hinweis.clear();
    });
}
// Eingeben does not write to this input; its results are read back through MinWert, MaxWert and
// Stufe.
void IniEingabeModell::Eingabefeld(Steuerelement* feld) {
    Setzen("Eingabefeld", [&](Werte& w) { w.Feld = feld; });
}

void IniEingabeModell::Ausfuellen(const std::string& min, const std::string& max,
                                  const std::string& stufe) {
    // Only the two limits have their decimal sign converted: "1,5" becomes "1.5". The level is
    // kept as typed, as it must be a whole number.
    w_.EingabeMin = MitDezimalpunkt(min);
    w_.EingabeMax = MitDezimalpunkt(max);
    w_.EingabeStufe = stufe;
    w_.Hinweis.clear();
    Geaendert();
}

void IniEingabeModell::Ablehnen(const std::string& text) {
    w_.Hinweis = text;
    Geaendert();
    if (Abgelehnt) Abgelehnt(text);
}

// Nothing is stored until every test has passed, so a refusal leaves the limits and the level as
// they were handed over.
bool IniEingabeModell::Eingeben() {
    if (!w_.Offen) return false;
    double min = 0, max = 0, stufe = 0;
    if (!EndlicheZahl(w_.EingabeMin, min)) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenUntenKeineZahl, {w_.EingabeMin}));
        return false;
    }
    if (!EndlicheZahl(w_.EingabeMax, max)) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenObenKeineZahl, {w_.EingabeMax}));
        return false;
    }
    // 3.5 differs from its floor 3 and is refused; "3.0" passes as 3.
    if (!EndlicheZahl(w_.EingabeStufe, stufe) || stufe != std::floor(stufe)) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenStufeKeineGanzeZahl, {w_.EingabeStufe}));
        return false;
    }
    // An operator's level is 0 to 5: a required level above 5 would lock the input for
    // everyone, the limits mode included, and one below 0 would open it to everyone.
    if (stufe < kNiedrigsteStufe || stufe > kHoechsteStufe) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenStufeAusserhalb, {ZahlAlsText(stufe)}));
        return false;
    }
    // Absolute limits that are no finite number leave nothing to check the entries against.
    if (!std::isfinite(w_.AbsMinWert)) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenAbsUntenUnbrauchbar,
                            {ZahlAlsText(w_.AbsMinWert)}));
        return false;
    }
    if (!std::isfinite(w_.AbsMaxWert)) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenAbsObenUnbrauchbar,
                            {ZahlAlsText(w_.AbsMaxWert)}));
        return false;
    }
    if (min > max) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenUntenUeberOben,
                            {ZahlAlsText(min), ZahlAlsText(max)}));
        return false;
    }
    // As min is not above max here, one test at each end places both limits inside the absolute
    // ones: with 0 to 100, the pair 10 and 120 fails at the upper test.
    if (min < w_.AbsMinWert) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenUntenUnterAbsolut,
                            {ZahlAlsText(min), ZahlAlsText(w_.AbsMinWert)}));
        return false;
    }
    if (max > w_.AbsMaxWert) {
        Ablehnen(Sprachtext(texte_, dialogtext::GrenzenObenUeberAbsolut,
                            {ZahlAlsText(max), ZahlAlsText(w_.AbsMaxWert)}));
        return false;
    }
    // Stored before EingabeFertig is raised, so its handler reads the new values. The level is a
    // whole number from 0 to 5 by now, so the cast loses nothing.
    w_.MinWert = min;
    w_.MaxWert = max;
    w_.Stufe = static_cast<int16_t>(stufe);
    Geaendert();
    if (EingabeFertig) EingabeFertig();
    return true;
}

// The typed entries are dropped only in effect: MinWert, MaxWert and Stufe still hold their
// earlier values, and a handler reading them back gets those.
void IniEingabeModell::Abbrechen() {
    if (!w_.Offen) return;
    if (EingabeFertig) EingabeFertig();
}

// Fails when there are no language texts, whereas TextOderErsatz falls back to a built-in text.
std::string SprachAuswahlModell::Text(const std::string& schluessel) const {
    Pruefen("Text");
    if (!texte_) throw Fehler(FehlerNr::ObjektNichtGesetzt);
    return texte_->Text(schluessel);
}

}  // namespace tessaro
