// The control inventory as data: design geometry, look, tab order, bindings and design limits of
// every control. Nothing else in the panel repeats a coordinate.
#include <initializer_list>
#include <memory>

#include "panel/Tessaro.h"
#include "process/Variablen.h"

namespace tessaro {

namespace {

constexpr const char* kSchrift = "Lucida Sans Unicode";

// Elements von..bis at Left `left`, Top `top` + `schritt` × (Index − von).
struct Abschnitt {
    // Both ends are included. A section of one element has von equal to bis, so its schritt is
    // multiplied by zero and stands as 0 in the tables.
    int16_t von, bis;
    float left, top, schritt, width, height;
};

// TabIndex `start` + `schritt` × (Index − von).
struct TabFolge {
    // A negative schritt counts down: {79, 89, 122, -2} gives Index 79 the TabIndex 122 and Index
    // 89 the TabIndex 102.
    int16_t von, bis, start, schritt;
};

// The look shared by all elements of a control array. klasse also decides in Neu which properties
// the control is created with.
struct Aussehen {
    const char* klasse;
    float schriftgroesse;
    int32_t vorder, hinter;
    int16_t hinterStil;   // 0 transparent
    int16_t ausrichtung;  // 0 left, 1 right, 2 centre
};

constexpr Aussehen kEingabe{"VarIn", 15.75f, Schwarz, Weiss, 1, 1};
// The colours of captions and units come from the family's Textfarbe, so the design cannot drift
// from the colour defined for a usable input.
constexpr Aussehen kSprachText{"TextIndex", 18.0f, kAbstand.Textfarbe, Hellgrau, 0, 0};
constexpr Aussehen kUeberschrift{"TextIndex", 26.25f, Schwarz, Hellgrau, 0, 2};
constexpr Aussehen kEinheitAbstand{"Label", 18.0f, kAbstand.Textfarbe, Hellgrau, 0, 0};
constexpr Aussehen kNummerBahn1{"Label", 18.0f, kBahn1.Textfarbe, Blau, 1, 1};
constexpr Aussehen kEinheitBahn1{"Label", 18.0f, kBahn1.Textfarbe, Blau, 1, 0};
constexpr Aussehen kNummerBahn2{"Label", 18.0f, kBahn2.Textfarbe, Lila, 1, 1};
constexpr Aussehen kEinheitBahn2{"Label", 18.0f, kBahn2.Textfarbe, Lila, 1, 0};

// Creates a control with the property list of its class, then gives it the look. Any klasse other
// than VarIn and TextIndex gets the list with Caption.
std::unique_ptr<Steuerelement> Neu(const std::string& name, std::optional<int16_t> index,
                                   const Aussehen& a) {
    // Copied into a std::string so that the comparisons below compare the text and not two
    // pointers.
    std::string klasse = a.klasse;
    std::unique_ptr<Steuerelement> s;
    if (klasse == "VarIn")
        s = std::make_unique<Steuerelement>(
            name, index, klasse,
            std::initializer_list<Eig>{Eig::ForeColor, Eig::BackColor, Eig::FontName, Eig::FontSize,
                                       Eig::FontBold, Eig::Alignment, Eig::Value, Eig::LowerLimit,
                                       Eig::UpperLimit});
    else if (klasse == "TextIndex")
        s = std::make_unique<Steuerelement>(
            name, index, klasse,
            std::initializer_list<Eig>{Eig::ForeColor, Eig::BackColor, Eig::BackStyle,
                                       Eig::FontName, Eig::FontSize, Eig::FontBold, Eig::FontClass,
                                       Eig::Alignment, Eig::TextKey});
    else
        s = std::make_unique<Steuerelement>(
            name, index, klasse,
            std::initializer_list<Eig>{Eig::ForeColor, Eig::BackColor, Eig::BackStyle,
                                       Eig::FontName, Eig::FontSize, Eig::FontBold, Eig::Alignment,
                                       Eig::Caption});
    s->Aendern([&](SteuerZustand& z) {
        z.FontName = kSchrift;
        z.FontBold = true;
        z.FontSize = a.schriftgroesse;
        z.ForeColor = a.vorder;
        z.BackColor = a.hinter;
        z.BackStyle = a.hinterStil;
        z.Alignment = a.ausrichtung;
        // The cast cuts the fraction off: 18.0 gives "LSU18".
        if (klasse == "TextIndex") z.FontClass = "LSU" + std::to_string(int(a.schriftgroesse));
    });
    return s;
}

void Platzieren(Steuerelement& s, float left, float top, float width, float height) {
    s.Aendern([&](SteuerZustand& z) {
        z.Left = left;
        z.Top = top;
        z.Width = width;
        z.Height = height;
    });
}

// Fills a control array from its geometry and tab order; `gestalten` adds what differs per
// element (captions, bindings, limits).
template <class G>
void FeldAufbauen(Steuerfeld& feld, const Aussehen& a, std::initializer_list<Abschnitt> orte,
                  std::initializer_list<TabFolge> tabs, G gestalten) {
    // The sections together must cover the array's range without a gap, since InventarAufbauen and
    // EreignisseVerbinden later ask for each Index from Von() to Bis().
    for (const Abschnitt& o : orte) {
        for (int16_t i = o.von; i <= o.bis; ++i) {
            auto s = Neu(feld.Name(), i, a);
            // For input 63 of track 1: 4530 + 600 × 3 = 6330 twips.
            Platzieren(*s, o.left, o.top + o.schritt * float(i - o.von), o.width, o.height);
            // An Index in none of the ranges keeps the TabIndex it was created with; if ranges
            // overlapped, the last one would win.
            for (const TabFolge& t : tabs)
                if (i >= t.von && i <= t.bis)
                    s->Aendern([&](SteuerZustand& z) {
                        z.TabIndex = static_cast<int16_t>(t.start + t.schritt * (i - t.von));
                    });
            // Runs after place and tab order are set, so gestalten could override either. It must
            // come before Einsetzen, which takes the pointer away.
            s->Aendern([&](SteuerZustand& z) { gestalten(i, z); });
            feld.Einsetzen(std::move(s));
        }
    }
}

void Grenzen(SteuerZustand& z, const char* unten, const char* oben) {
    // Built, then moved in: GCC 12 warns falsely (-Wrestrict) on the inlined assignment of a
    // literal in optimised builds.
    z.LowerLimit = std::string(unten);
    z.UpperLimit = std::string(oben);
}

}  // namespace

// eingaben_ is set up while the control arrays are still empty and is walked once they are filled,
// so it has to refer to the members themselves. Several controls receive pointers into prozess,
// which therefore has to outlive the panel.
Tessaro::Tessaro(Prozess& prozess, Container& container)
    : Header(&prozess.Zeitgeber),
      Überschrift("Überschrift", std::nullopt, "TextIndex",
                  {Eig::ForeColor, Eig::BackColor, Eig::BackStyle, Eig::FontName, Eig::FontSize,
                   Eig::FontBold, Eig::FontClass, Eig::Alignment, Eig::TextKey}),
      Eingabemaske(&prozess.Texte),
      IniEingabe(&prozess.Texte),
      Sprachwahl(&prozess.Texte),
      prozess_(prozess),
      container_(container),
      eingaben_{{{kAbstand, SollAbstand, BeschriftungAbstand, EinheitAbstand},
                 {kBahn1, SollwertBahn1, BeschriftungBahn1, EinheitBahn1},
                 {kBahn2, SollwertBahn2, BeschriftungBahn2, EinheitBahn2}}} {
    TastenFarbe.fill(0);
    // This order is needed: the handlers are attached element by element, and the elements exist
    // only after InventarAufbauen.
    InventarAufbauen();
    EreignisseVerbinden();
}

// The tab order is spread over the tables below, yet it uses each number from 0 to 128 exactly
// once for the 129 controls. Whoever changes one range has to move others with it.
void Tessaro::InventarAufbauen() {
    auto keine = [](int16_t, SteuerZustand&) {};
    auto mm = [](int16_t, SteuerZustand& z) { z.Caption = "mm"; };

    Platzieren(Header, kKopf.Left, kKopf.Top, kKopf.Width, kKopf.Height);
    Header.Aendern([](SteuerZustand& z) { z.TabIndex = 0; });

    Überschrift.Aendern([](SteuerZustand& z) {
        z.FontName = kSchrift;
        z.FontBold = true;
        z.FontSize = kUeberschrift.schriftgroesse;
        // Set by hand because the heading does not pass through Neu; it follows the same rule,
        // 26.25 cut to 26.
        z.FontClass = "LSU26";
        z.ForeColor = kUeberschrift.vorder;
        z.BackColor = kUeberschrift.hinter;
        z.BackStyle = kUeberschrift.hinterStil;
        z.Alignment = kUeberschrift.ausrichtung;
        z.TabIndex = 125;
    });
    // The heading spans the surface right below the header.
    Platzieren(Überschrift, 0, kKopf.Top + kKopf.Height, kFlaeche.Width, 680);

    FeldAufbauen(BeschriftungAbstand, kSprachText, {{10, 11, 8100, 3150, 705, 7905, 495}},
                 {{10, 11, 126, 1}}, keine);
    FeldAufbauen(SollAbstand, kEingabe, {{10, 11, 16080, 3150, 705, 1125, 525}},
                 {{10, 10, 1, 0}, {11, 11, 123, 0}}, [](int16_t i, SteuerZustand& z) {
                     // Inputs 10 and 11 become EingabeBindung(4, 11) and EingabeBindung(4, 12).
                     z.Binding = EingabeBindung(4, i + 1);
                     Grenzen(z, "", "");
                 });
    FeldAufbauen(EinheitAbstand, kEinheitAbstand, {{10, 11, 17355, 3195, 705, 1500, 480}},
                 {{10, 10, 29, 0}, {11, 11, 124, 0}}, mm);

    // Numbers 79 and 80 have sections of their own because the spacing is uneven there: 7005,
    // 7575, 8175 are steps of 570 and 600. In the tab order captions and units alternate: 30 and
    // 31 for Index 60, 32 and 33 for Index 61.
    FeldAufbauen(BeschriftungBahn1, kNummerBahn1,
                 {{60, 74, 615, 4575, 600, 465, 495},
                  {75, 78, 3495, 4575, 600, 465, 495},
                  {79, 79, 3480, 7005, 0, 465, 495},
                  {80, 80, 3480, 7575, 0, 465, 495},
                  {81, 89, 3480, 8175, 600, 465, 495}},
                 {{60, 78, 30, 2}, {79, 89, 122, -2}}, [](int16_t i, SteuerZustand& z) {
                     z.Caption = std::to_string(DuesenNummer(kBahn1, i));
                 });
    // The tab order leaves the column once: 71 has 13, 73 has 14, and 72 comes only at 28, after
    // the first eight inputs of track 2 (20 to 27). From 79 to 86 it runs upwards, 100 down to 93.
    FeldAufbauen(SollwertBahn1, kEingabe,
                 {{60, 74, 1170, 4530, 600, 1005, 525},
                  {75, 78, 4050, 4530, 600, 1005, 525},
                  {79, 89, 4035, 6930, 600, 1005, 525}},
                 {{60, 71, 2, 1},
                  {72, 72, 28, 0},
                  {73, 78, 14, 1},
                  {79, 86, 100, -1},
                  {87, 87, 90, 0},
                  {88, 88, 92, 0},
                  {89, 89, 91, 0}},
                 [](int16_t i, SteuerZustand& z) {
                     // The binding changes group after Index 75, not where the column changes: 75
                     // is (1, 16), 76 is (3, 1) and 89 is (3, 14).
                     z.Binding = i <= 75 ? EingabeBindung(1, i - 59) : EingabeBindung(3, i - 75);
                     Grenzen(z, "0", "999");
                 });
    // The last unit stands apart only for its Left, 5040 instead of 5055; its Top of 12975 is what
    // the step would give, 8175 + 8 × 600.
    FeldAufbauen(EinheitBahn1, kEinheitBahn1,
                 {{60, 74, 2190, 4575, 600, 660, 480},
                  {75, 78, 5070, 4575, 600, 660, 480},
                  {79, 79, 5055, 7005, 0, 660, 480},
                  {80, 80, 5055, 7575, 0, 660, 480},
                  {81, 88, 5055, 8175, 600, 660, 480},
                  {89, 89, 5040, 12975, 0, 660, 480}},
                 {{60, 78, 31, 2}, {79, 89, 121, -2}}, mm);

    FeldAufbauen(BeschriftungBahn2, kNummerBahn2, {{100, 108, 6555, 8175, 600, 465, 495}},
                 {{100, 107, 68, 2}, {108, 108, 87, 0}}, [](int16_t i, SteuerZustand& z) {
                     z.Caption = std::to_string(DuesenNummer(kBahn2, i));
                 });
    FeldAufbauen(SollwertBahn2, kEingabe, {{100, 108, 7110, 8130, 600, 1005, 525}},
                 {{100, 107, 20, 1}, {108, 108, 89, 0}}, [](int16_t i, SteuerZustand& z) {
                     // Index 100 becomes (2, 1) and Index 108 becomes (2, 9).
                     z.Binding = EingabeBindung(2, i - 99);
                     // The range 0 to 999 goes to nozzles 1 to 8; nozzle 9, Index 108, is set up
                     // like the distance inputs.
                     if (i <= 107)
                         Grenzen(z, "0", "999");
                     else
                         Grenzen(z, "", "");
                 });
    FeldAufbauen(EinheitBahn2, kEinheitBahn2,
                 {{100, 107, 8130, 8175, 600, 660, 480}, {108, 108, 8130, 12975, 0, 660, 495}},
                 {{100, 107, 69, 2}, {108, 108, 88, 0}}, mm);

    Platzieren(Fußzeile, kFuss.Left, kFuss.Top, kFuss.Width, kFuss.Height);
    Fußzeile.Aendern([](SteuerZustand& z) { z.TabIndex = 84; });
    // Left 20000 lies beyond the surface, which is 19200 wide. Sollwert_MouseDown moves the dialog
    // to its real place before it makes it visible.
    Platzieren(Eingabemaske, 20000, 2235, 4125, 9975);
    Eingabemaske.Aendern([](SteuerZustand& z) {
        z.TabIndex = 85;
        z.Visible = false;
    });
    Platzieren(IniEingabe, 20000, 2235, 7530, 4920);
    IniEingabe.Aendern([](SteuerZustand& z) {
        z.TabIndex = 86;
        z.Visible = false;
    });
    // Gets no place here and stays hidden; Sollwert_MouseDown uses it to look up a message text.
    Sprachwahl.Aendern([](SteuerZustand& z) {
        z.TabIndex = 128;
        z.Visible = false;
    });

    // The list points at the controls themselves, so it can be built only after the arrays are
    // filled, and an element must not be replaced afterwards.
    inventar_ = {&Header, &Überschrift};
    for (const EingabeFelder& f : eingaben_)
        for (const Steuerfeld* feld : {&f.Beschriftung, &f.Eingabe, &f.Einheit})
            for (int16_t i = feld->Von(); i <= feld->Bis(); ++i) inventar_.push_back(&(*feld)(i));
    // The list type is spelled out because the four addresses have different types, from which a
    // plain braced list could not deduce a common one.
    for (Steuerelement* s :
         std::initializer_list<Steuerelement*>{&Fußzeile, &Eingabemaske, &IniEingabe, &Sprachwahl})
        inventar_.push_back(s);

    // A control missing from inventar_ would not be connected here, so a new one has to be added
    // to the list above.
    for (Steuerelement* s : inventar_) s->Verbinden(container_.Stoerungen(), &UserControl);
}

// Finds control arrays only; the name of a single control such as the heading yields nullptr.
const Steuerfeld* Tessaro::FeldNamens(const std::string& name) const {
    for (const EingabeFelder& f : eingaben_)
        for (const Steuerfeld* feld : {&f.Beschriftung, &f.Eingabe, &f.Einheit})
            if (feld->Name() == name) return feld;
    return nullptr;
}

// Sollwert_MouseDown checks for nullptr, as a code like 2 names no family. LabelKlick does not
// check, because its callers pass the enum's own values.
const Tessaro::EingabeFelder* Tessaro::Felder(EingabeGruppe gruppe) const {
    for (const EingabeFelder& f : eingaben_)
        if (f.Art.Gruppe == gruppe) return &f;
    return nullptr;
}

// The handlers capture this, so the panel must stay at its address once constructed.
void Tessaro::EreignisseVerbinden() {
    // One lambda serves a whole array: the Index arrives with the call and is not captured from
    // the loop.
    auto verbinde = [this](const Steuerfeld& feld, auto handler) {
        for (int16_t i = feld.Von(); i <= feld.Bis(); ++i)
            feld(i).MouseDown = [this, handler](int16_t index, int16_t knopf, int16_t umschalt,
                                                float x, float y) {
                (this->*handler)(index, knopf, umschalt, x, y);
            };
    };
    verbinde(SollAbstand, &Tessaro::SollAbstand_MouseDown);
    verbinde(SollwertBahn1, &Tessaro::SollwertBahn1_MouseDown);
    verbinde(SollwertBahn2, &Tessaro::SollwertBahn2_MouseDown);
    verbinde(BeschriftungAbstand, &Tessaro::BeschriftungAbstand_MouseDown);
    verbinde(BeschriftungBahn1, &Tessaro::BeschriftungBahn1_MouseDown);
    verbinde(BeschriftungBahn2, &Tessaro::BeschriftungBahn2_MouseDown);
    verbinde(EinheitAbstand, &Tessaro::EinheitAbstand_MouseDown);
    verbinde(EinheitBahn1, &Tessaro::EinheitBahn1_MouseDown);
    verbinde(EinheitBahn2, &Tessaro::EinheitBahn2_MouseDown);

    Fußzeile.TasteClick = [this](int16_t taste) { Fußzeile_TasteClick(taste); };
    Eingabemaske.EingabeAenderung = [this] { Eingabemaske_EingabeAenderung(); };
    // The dialogs spell this event differently: Eingabefertig here, EingabeFertig on IniEingabe.
    Eingabemaske.Eingabefertig = [this] { Eingabemaske_Eingabefertig(); };
    IniEingabe.EingabeFertig = [this] { IniEingabe_EingabeFertig(); };
    IniEingabe.LostFocus = [this] { IniEingabe_LostFocus(); };
}

}  // namespace tessaro
