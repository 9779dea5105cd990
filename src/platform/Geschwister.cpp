// Members of the sibling component models; see Geschwister.h.
#include "platform/Geschwister.h"

#include "support/Fehler.h"

namespace tessaro {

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
    return const_cast<FußzeileModell*>(this)->Holen(taste, "AktuelleFarbe").Farbe;
}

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

void EingabemaskeModell::Offen(bool offen) {
    Pruefen("Offen");
    offen_ = offen;
    Geaendert();
}

void EingabemaskeModell::Eingabefeld(Steuerelement* feld) {
    Pruefen("Eingabefeld");
    feld_ = feld;
    Geaendert();
}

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
int16_t IniEingabeModell::Stufe() const {
    Pruefen("Stufe");
    return w_.Stufe;
}
void IniEingabeModell::Stufe(int16_t s) {
    Setzen("Stufe", [&](Werte& w) { w.Stufe = s; });
}
double IniEingabeModell::MaxWert() const {
    Pruefen("MaxWert");
    return w_.MaxWert;
}
void IniEingabeModell::MaxWert(double v) {
    Setzen("MaxWert", [&](Werte& w) { w.MaxWert = v; });
}
double IniEingabeModell::MinWert() const {
    Pruefen("MinWert");
    return w_.MinWert;
}
void IniEingabeModell::MinWert(double v) {
    Setzen("MinWert", [&](Werte& w) { w.MinWert = v; });
}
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
void IniEingabeModell::Offen(bool offen) {
    Setzen("Offen", [&](Werte& w) { w.Offen = offen; });
}
void IniEingabeModell::Eingabefeld(Steuerelement* feld) {
    Setzen("Eingabefeld", [&](Werte& w) { w.Feld = feld; });
}

std::string SprachAuswahlModell::Text(const std::string& schluessel) const {
    Pruefen("Text");
    if (!texte_) throw Fehler(FehlerNr::ObjektNichtGesetzt);
    return texte_->Text(schluessel);
}

}  // namespace tessaro
