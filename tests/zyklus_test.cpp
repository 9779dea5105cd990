// The editing cycle: reading and writing the values, presenting the inputs, the footer keys,
// the clicks that open a dialog, and the dialogs' inner working and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Umgebung.h"
#include "platform/Dialogtexte.h"
#include "process/Variablen.h"
#include "support/Fehler.h"

using namespace tessaro;
using tessaro::test::Umgebung;

namespace {

const std::string kFeld = "Ch1.K1_T_duese<.mK1_duese>";
const std::string kAbstand10 = "Ch1.K1_T_duese<.mK1_dueseabst_10>";
const std::string kAbstand11 = "Ch1.K1_T_duese<.mK1_dueseabst_11>";

// A nozzle array of 50 elements: element k holds k + 1000, except where a test says otherwise.
Variant Feld(std::initializer_list<std::pair<int, Variant>> ausnahmen = {}, size_t laenge = 50) {
    Variant::Feld f;
    for (size_t k = 0; k < laenge; ++k) f.emplace_back(int16_t(1000 + k));
    for (const auto& [k, v] : ausnahmen) f[static_cast<size_t>(k)] = v;
    return Variant(std::move(f));
}

struct Zyklus : ::testing::Test {
    Umgebung u;
    Tessaro* t = nullptr;

    void SetUp() override {
        u.Var(kFeld, Feld());
        t = &u.Erzeugen();
        // The footer as showing leaves it for the demo's machine 1 (keys 1, 2, 3, 7, 10).
        for (int k : {1, 2, 3, 7, 10}) t->TastenKonfig[static_cast<size_t>(k)].Aktiv = true;
        t->TastenKonfig[10].Bild = "Standard\\F_Save.gif";
        t->WerteLesen();
        u.geschrieben.clear();
    }
    Tessaro& T() { return *t; }
    const FußzeileModell::Taste& Taste(int k) { return T().Fußzeile.TasteZustand(k); }
    Variant Wert(const Steuerelement& s) { return s.Zustand().Value; }
    std::vector<std::string> Namen() {
        std::vector<std::string> n;
        for (const auto& [name, _] : u.geschrieben) n.push_back(name);
        return n;
    }
};

}  // namespace

TEST_F(Zyklus, ReadingFillsEveryInputFromTheArrayAndTheDistances) {
    u.Var(kFeld, Feld({{0, Variant(int16_t{0})},
                       {1, Variant()},
                       {2, Variant::Null()},
                       {3, Variant(12.5)},
                       {29, Variant(int32_t{70000})},
                       {40, Variant(0.5f)}}));
    u.Var(kAbstand10, Variant(150.5));
    u.Var(kAbstand11, Variant("42"));
    T().WerteLesen();
    EXPECT_EQ(Wert(T().SollwertBahn1(60)), Variant(int16_t{0}));
    EXPECT_EQ(Wert(T().SollwertBahn1(61)), Variant(int16_t{0}));
    EXPECT_EQ(Wert(T().SollwertBahn1(62)), Variant(int16_t{0}));
    EXPECT_EQ(Wert(T().SollwertBahn1(63)), Variant(12.5));
    EXPECT_EQ(Wert(T().SollwertBahn1(89)), Variant(int32_t{70000}));
    EXPECT_EQ(Wert(T().SollwertBahn2(100)), Variant(0.5f));
    EXPECT_EQ(Wert(T().SollwertBahn2(108)), Variant(int16_t{1048}));
    EXPECT_EQ(Wert(T().SollAbstand(10)), Variant(150.5));
    EXPECT_EQ(Wert(T().SollAbstand(11)), Variant("42"));  // exactly as read
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Zyklus, ReadingPutsKeys10And11BackToNormal) {
    u.Var("Ch-1.intern<.aktuelle_maschine>", int16_t{2});
    Umgebung v;
    v.Var("Ch-1.intern<.aktuelle_maschine>", int16_t{2});
    Tessaro& t2 = v.Erzeugen();
    t2.TastenKonfig[10].Bild = "Standard\\F_Save.gif";
    t2.Eingabemaske_EingabeAenderung();
    t2.WerteLesen();
    const auto& k10 = t2.Fußzeile.TasteZustand(10);
    EXPECT_EQ(k10.Bilddatei, "Standard\\F_Save.gif");
    EXPECT_EQ(k10.TextNr, 1210);
    EXPECT_EQ(k10.Farbe, Hellgrau);
    EXPECT_FALSE(k10.Frei);  // key 10 is not configured on this machine
    EXPECT_EQ(t2.Fußzeile.TasteZustand(11).Bilddatei, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(t2.Fußzeile.TasteZustand(11).TextNr, 1211);
    EXPECT_FALSE(t2.WerteGeaendert);
}

TEST_F(Zyklus, ValuesOfTheWrongShapeAreReportedAndTheInputsKeepTheirs) {
    struct Fall {
        const char* name;
        Variant feld;
        size_t berichte;
        bool bleibt65, bleibt108;
        std::string erster;  // the first report, naming the array and the input
    } faelle[] = {
        {"scalar", Variant(int16_t{5}), 39, true, true,
         "Type mismatch: the nozzle array '" + kFeld +
             "' is no array, so SollwertBahn1(60) does not show the machine's value"},
        {"too short", Feld({}, 45), 4, false, true,
         "Subscript out of range: the nozzle array '" + kFeld +
             "' has 45 elements, not element 45, so SollwertBahn2(105) does not show the "
             "machine's value"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        T().SollwertBahn1(65).Aendern([](SteuerZustand& z) { z.Value = int16_t{7}; });
        T().SollwertBahn2(108).Aendern([](SteuerZustand& z) { z.Value = int16_t{7}; });
        u.Var(kFeld, f.feld);
        u.berichte.clear();
        T().WerteLesen();
        EXPECT_EQ(u.berichte.size(), f.berichte);
        ASSERT_FALSE(u.berichte.empty());
        EXPECT_EQ(u.berichte[0].beschreibung, f.erster);
        for (const auto& b : u.berichte) EXPECT_EQ(b.prozedur, "WerteLesen");
        EXPECT_EQ(Wert(T().SollwertBahn1(65)) == Variant(int16_t{7}), f.bleibt65);
        EXPECT_EQ(Wert(T().SollwertBahn2(108)) == Variant(int16_t{7}), f.bleibt108);
    }

    // An array that cannot be read: every track input reports and keeps its value; the
    // distances are still read.
    u.Var(kAbstand10, Variant(99.5));
    u.Laufzeit().faults.FailRead(kFeld, 5);
    u.berichte.clear();
    T().WerteLesen();
    EXPECT_EQ(u.berichte.size(), 40u);
    EXPECT_EQ(Wert(T().SollAbstand(10)), Variant(99.5));
}

TEST_F(Zyklus, WritingSendsTheValuesInTheFixedOrder) {
    u.Var(kFeld, Feld({{35, Variant("fremd")}, {49, Variant(777.25)}}));
    T().SollwertBahn1(60).Aendern([](SteuerZustand& z) { z.Value = 12.5; });
    T().SollwertBahn1(61).Aendern([](SteuerZustand& z) { z.Value = Variant(); });
    T().SollwertBahn2(104).Aendern([](SteuerZustand& z) { z.Value = Variant::Null(); });
    T().SollAbstand(11).Aendern([](SteuerZustand& z) { z.Value = Variant(); });
    T().WerteSchreiben();
    // Inputs that showed the machine's values and now show nothing: a distance goes exactly
    // as its input delivers it, a track input as the integer 0.
    EXPECT_EQ(Namen(),
              (std::vector<std::string>{
                  kAbstand10, kAbstand11, kFeld, "Ch1.K1_T_duese<.mK1_dueseoffset_20>",
                  "Ch1.K1_T_duese<.mK1_dueseanzahl_30>", "Ch1.K1_T_duese<.mK1_dueseoffset_21>",
                  "Ch1.K1_T_duese<.mK1_dueseanzahl_31>"}));
    EXPECT_TRUE(u.geschrieben[1].second.IstLeer());
    const Variant& feld = u.geschrieben[2].second;
    EXPECT_EQ(feld.Element(0), Variant(12.5));
    EXPECT_EQ(feld.Element(1), Variant(int16_t{0}));
    EXPECT_EQ(feld.Element(44), Variant(int16_t{0}));  // Null goes as the integer 0
    EXPECT_EQ(feld.Element(35), Variant("fremd"));
    EXPECT_EQ(feld.Element(49), Variant(777.25));
    EXPECT_EQ(feld.Element(30), Variant(int16_t{1030}));
    EXPECT_EQ(u.geschrieben[3].second, Variant(int16_t{60}));
    EXPECT_EQ(u.geschrieben[6].second, Variant(int16_t{9}));
    EXPECT_EQ(*u.rt->machine.Get(kFeld), feld);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Zyklus, AnArrayThatCannotBeReadIsNotWrittenAndTheOtherWritesGoOn) {
    u.Laufzeit().faults.FailRead(kFeld, 5);
    u.Laufzeit().faults.FailWrite(kAbstand10, 70);
    const Variant vorher = *u.rt->machine.Get(kFeld);
    T().WerteSchreiben();
    EXPECT_EQ(Namen(), (std::vector<std::string>{kAbstand11, "Ch1.K1_T_duese<.mK1_dueseoffset_20>",
                                                 "Ch1.K1_T_duese<.mK1_dueseanzahl_30>",
                                                 "Ch1.K1_T_duese<.mK1_dueseoffset_21>",
                                                 "Ch1.K1_T_duese<.mK1_dueseanzahl_31>"}));
    EXPECT_EQ(*u.rt->machine.Get(kFeld), vorher);
    ASSERT_FALSE(u.berichte.empty());
    EXPECT_EQ(u.berichte[0].prozedur, "WerteSchreiben");
}

// The machine's values could not be read: at the first showing (a station started before its
// PLC), or when key 11 discards an edit, also one whose green marking the host took away. The
// next key 10 hands over only what the operator entered; every other set value stays as the
// machine holds it.
TEST_F(Zyklus, ValuesThatCouldNotBeReadAreNeverWrittenOverTheMachinesOwn) {
    struct Fall {
        const char* name;
        bool ersteAnzeige;  // else: an edit discarded by key 11 while the read fails
        bool ohneFarbe;     // the edits shown black before key 11
    } faelle[] = {{"read failed at the first showing", true, false},
                  {"edit discarded while the read fails", false, false},
                  {"edit shown black, then discarded while the read fails", false, true}};
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Umgebung v;
        v.Var(kFeld, Feld());
        v.Var(kAbstand10, Variant(150.5));
        v.Var(kAbstand11, Variant(42.0));
        Tessaro& t = v.Erzeugen();
        t.TastenKonfig[10].Aktiv = true;
        auto& faults = v.Laufzeit().faults;
        if (fall.ersteAnzeige) {
            faults.FailRead(kFeld, 68);
            faults.FailRead(kAbstand10, 68);
            t.WerteLesen();
            EXPECT_TRUE(t.SollwertBahn1(63).Zustand().Value.IstLeer());
        } else {
            t.WerteLesen();
            for (auto* e : {&t.SollwertBahn1(63), &t.SollAbstand(10)}) {
                e->Klicken(1);
                t.Eingabemaske.Tippen("44.5");
                t.Eingabemaske.Eingeben();
            }
            if (fall.ohneFarbe) t.EingabeDarstellen(false);
            faults.FailRead(kFeld, 68);
            faults.FailRead(kAbstand10, 68);
            v.berichte.clear();
            EXPECT_TRUE(t.Fußzeile.Druecken(11));
            // The discarded edits no longer show as if they were the machine's values; an
            // input without an edit keeps what it showed.
            EXPECT_TRUE(t.SollwertBahn1(63).Zustand().Value.IstLeer());
            EXPECT_TRUE(t.SollAbstand(10).Zustand().Value.IstLeer());
            EXPECT_EQ(t.SollwertBahn1(64).Zustand().Value, Variant(int16_t{1004}));
            // Each track input says why it was not read, in words.
            const std::string warum = "Type mismatch: the nozzle array '" + kFeld +
                                      "' could not be read, so SollwertBahn1(60) does not "
                                      "show the machine's value";
            EXPECT_TRUE(std::any_of(v.berichte.begin(), v.berichte.end(),
                                    [&](const auto& b) { return b.beschreibung == warum; }));
        }
        faults.Clear();
        t.SollwertBahn1(65).Klicken(1);
        t.Eingabemaske.Tippen("40");
        t.Eingabemaske.Eingeben();
        v.geschrieben.clear();
        EXPECT_TRUE(t.Fußzeile.Druecken(10));
        const Variant feld = *v.rt->machine.Get(kFeld);
        EXPECT_EQ(feld.Element(5), Variant(int16_t{40}));
        EXPECT_EQ(feld.Element(3), Variant(int16_t{1003}));
        EXPECT_EQ(feld.Element(4), Variant(int16_t{1004}));
        EXPECT_EQ(feld.Element(45), Variant(int16_t{1045}));
        EXPECT_EQ(*v.rt->machine.Get(kAbstand10), Variant(150.5));
        for (const auto& [name, _] : v.geschrieben) EXPECT_NE(name, kAbstand10);
    }
}

TEST_F(Zyklus, PresentationFollowsTheAccessLevel) {
    T().PasswortStufe = 3;
    T().PresetDefs[10].Pass = 3;
    T().PresetDefs[60].Pass = 4;
    T().PresetDefs[100].Pass = 0;
    T().SollwertBahn2(100).Aendern([](SteuerZustand& z) { z.ForeColor = Dunkelgruen; });
    T().SollwertBahn2(101).Aendern([](SteuerZustand& z) { z.ForeColor = Grau; });
    T().EingabeDarstellen(true);
    auto farbe = [](const Steuerelement& s) { return s.Zustand().ForeColor; };
    EXPECT_TRUE(T().SollAbstand(10).Zustand().Enabled);
    EXPECT_EQ(farbe(T().BeschriftungAbstand(10)), Schwarz);
    EXPECT_EQ(farbe(T().EinheitAbstand(10)), Schwarz);
    EXPECT_FALSE(T().SollwertBahn1(60).Zustand().Enabled);
    for (const Steuerelement* s :
         {&T().SollwertBahn1(60), &T().BeschriftungBahn1(60), &T().EinheitBahn1(60)})
        EXPECT_EQ(farbe(*s), Grau);
    EXPECT_EQ(farbe(T().SollwertBahn2(100)), Dunkelgruen);
    EXPECT_EQ(farbe(T().SollwertBahn2(101)), Schwarz);
    EXPECT_EQ(farbe(T().BeschriftungBahn2(100)), Weiss);

    T().EingabeDarstellen(false);
    EXPECT_EQ(farbe(T().SollwertBahn2(100)), Schwarz);

    // A colour that cannot be read for the green test is reported and taken as not green.
    T().SollwertBahn2(100).Aendern([](SteuerZustand& z) { z.ForeColor = Dunkelgruen; });
    u.Laufzeit().faults.FailProperty("SollwertBahn2", 100, "ForeColor");
    T().EingabeDarstellen(true);
    u.Laufzeit().faults.Clear();
    EXPECT_EQ(u.Prozeduren(), (std::vector<std::string>{"EingabeDarstellen", "EingabeDarstellen"}));
    EXPECT_EQ(farbe(T().SollwertBahn2(100)), Dunkelgruen);  // the set failed as well
}

TEST_F(Zyklus, LockAndReleaseOfTheFooter) {
    T().PasswortStufe = 5;
    T().Fußzeile_TasteClick(4);
    EXPECT_EQ(Taste(4).Farbe, Gruen);
    T().FußzeileFreigabe(false);
    for (int k = 1; k <= 11; ++k) {
        EXPECT_FALSE(Taste(k).Frei) << k;
        EXPECT_EQ(Taste(k).Farbe, Hellgrau) << k;
    }
    T().FußzeileFreigabe(true);
    EXPECT_EQ(Taste(4).Farbe, Gruen);  // the mode's colour survives
    EXPECT_EQ(Taste(10).Farbe, Hellgrau);
    EXPECT_EQ(Taste(11).Farbe, Hellgrau);
    for (int k : {1, 2, 3, 4, 7, 9, 10, 11}) EXPECT_TRUE(Taste(k).Frei) << k;
    for (int k : {5, 6, 8}) EXPECT_FALSE(Taste(k).Frei) << k;

    u.Var("parameter<.maschinenanzahl>", int16_t{1});
    T().FußzeileFreigabe(false);
    T().FußzeileFreigabe(true);
    EXPECT_FALSE(Taste(9).Frei);
}

TEST_F(Zyklus, Key4TogglesLimitsEditOnlyAtLevel5WhileNothingIsOpen) {
    T().Fußzeile_TasteClick(4);
    EXPECT_FALSE(T().GrenzenBearbeiten);  // level 4
    T().PasswortStufe = 5;
    T().Fußzeile_TasteClick(4);
    EXPECT_TRUE(T().GrenzenBearbeiten);
    T().Fußzeile_TasteClick(4);
    EXPECT_FALSE(T().GrenzenBearbeiten);
    EXPECT_EQ(Taste(4).Farbe, Hellgrau);

    T().SollwertBahn1(60).Klicken(1);
    T().Fußzeile_TasteClick(4);
    EXPECT_FALSE(T().GrenzenBearbeiten);  // the mask is open
    T().Eingabemaske.Abbrechen();
    T().BestaetigungOffen = true;
    T().Fußzeile_TasteClick(4);
    EXPECT_FALSE(T().GrenzenBearbeiten);  // a confirmation is pending

    // An Offen that cannot be read is reported and the toggle still runs.
    T().BestaetigungOffen = false;
    u.Laufzeit().faults.FailProperty("Eingabemaske", std::nullopt, "Offen");
    T().Fußzeile_TasteClick(4);
    EXPECT_TRUE(T().GrenzenBearbeiten);
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"Fußzeile_TasteClick"});
}

TEST_F(Zyklus, Keys10And11WithoutAPendingChange) {
    T().BestaetigungOffen = true;
    T().Fußzeile_TasteClick(10);
    EXPECT_FALSE(T().BestaetigungOffen);
    EXPECT_TRUE(u.geschrieben.empty());

    T().WerteGeaendert = true;
    T().SollwertBahn1(60).Aendern([](SteuerZustand& z) { z.Value = 55.5; });
    T().Fußzeile_TasteClick(11);  // no confirmation pending: nothing
    EXPECT_EQ(Wert(T().SollwertBahn1(60)), Variant(55.5));
}

TEST_F(Zyklus, AClickOpensTheMaskAtItsPlaceAndLocksEverything) {
    u.Var("parameter<.aufloesung>", int16_t{800});
    Umgebung v;
    v.Var("parameter<.aufloesung>", int16_t{800});
    Tessaro& t = v.Erzeugen();
    t.WerteLesen();
    EXPECT_TRUE(t.SollwertBahn2(104).Klicken(2));  // any button selects
    EXPECT_TRUE(t.Eingabemaske.IstOffen());
    EXPECT_TRUE(t.Eingabemaske.Zustand().Visible);
    EXPECT_EQ(t.Eingabemaske.AktuellesFeld(), &t.SollwertBahn2(104));
    EXPECT_EQ(t.Eingabemaske.Zustand().Left, 6900 * 0.625f);
    EXPECT_EQ(t.Eingabemaske.Zustand().Top, 2235 * 0.5859375f);
    EXPECT_EQ(t.AktIndex, 0);
    for (int k = 1; k <= 11; ++k) EXPECT_FALSE(t.Fußzeile.TasteZustand(k).Frei) << k;
    for (const Steuerfeld* f : {&t.SollAbstand, &t.SollwertBahn1, &t.SollwertBahn2})
        for (int i = f->Von(); i <= f->Bis(); ++i) EXPECT_FALSE((*f)(i).Zustand().Enabled);

    // While it is open a click reaches nothing: inputs are disabled, labels check the mask.
    EXPECT_FALSE(t.SollwertBahn1(60).Klicken(1));
    EXPECT_TRUE(t.BeschriftungBahn1(60).Klicken(1));
    EXPECT_EQ(t.Eingabemaske.AktuellesFeld(), &t.SollwertBahn2(104));

    t.Eingabemaske.Abbrechen();
    EXPECT_FALSE(t.Eingabemaske.IstOffen());
    EXPECT_TRUE(t.EinheitAbstand(11).Klicken(1));
    EXPECT_EQ(t.Eingabemaske.AktuellesFeld(), &t.SollAbstand(11));
    EXPECT_EQ(t.Eingabemaske.Zustand().Left, 3210 * 0.625f);
}

TEST_F(Zyklus, WithoutOperatingPermissionAClickOnlyShowsTheText) {
    T().Bedienfreigabe = 0;
    T().SollwertBahn1(60).Klicken(1);
    T().SollwertBahn1(60).Klicken(1);
    EXPECT_EQ(u.meldungen.size(), 2u);
    EXPECT_EQ(u.meldungen[0], u.rt->texts.Text("Standard.15000"));
    EXPECT_FALSE(T().Eingabemaske.IstOffen());
    EXPECT_TRUE(T().SollwertBahn1(61).Zustand().Enabled);
}

TEST_F(Zyklus, TheMaskChecksTheEntryAgainstTheInputsLimits) {
    // The reasons as the English language file words them (the built-in texts, word for word).
    u.rt->texts.SetLanguage("en");
    std::vector<std::string> abgelehnt;
    T().Eingabemaske.Abgelehnt = [&](const std::string& t) { abgelehnt.push_back(t); };
    T().SollwertBahn1(63).Klicken(1);
    EingabemaskeModell& m = T().Eingabemaske;
    for (const char* falsch : {"zwölf", "1000", "-0.5"}) {
        m.Tippen(falsch);
        EXPECT_FALSE(m.Eingeben()) << falsch;
        EXPECT_TRUE(m.IstOffen());
    }
    ASSERT_EQ(abgelehnt.size(), 3u);
    EXPECT_EQ(abgelehnt[0], "'zwölf' is no number");
    EXPECT_EQ(abgelehnt[1], "1000 is above the upper limit 999");
    EXPECT_EQ(abgelehnt[2], "-0.5 is below the lower limit 0");
    EXPECT_FALSE(T().WerteGeaendert);

    m.Tippen("12,5");
    EXPECT_TRUE(m.Eingeben());
    EXPECT_EQ(Wert(T().SollwertBahn1(63)), Variant(12.5));
    EXPECT_EQ(T().SollwertBahn1(63).Zustand().ForeColor, Dunkelgruen);

    // An empty limit text is no bound on that side.
    T().SollAbstand(10).Klicken(1);
    m.Taste('-');
    for (char c : std::string("25000")) m.Taste(c);
    m.Taste('\b');
    EXPECT_EQ(m.Eingabe(), "-2500");
    EXPECT_TRUE(m.Eingeben());
    EXPECT_EQ(Wert(T().SollAbstand(10)), Variant(int16_t{-2500}));
}

TEST_F(Zyklus, AChangedValueWaitsForKey10ThenTheMachineGetsIt) {
    T().SollwertBahn1(63).Klicken(1);
    T().Eingabemaske.Tippen("12.5");
    T().Eingabemaske.Eingeben();
    EXPECT_TRUE(T().WerteGeaendert);
    EXPECT_TRUE(T().BestaetigungOffen);
    EXPECT_FALSE(T().Eingabemaske.IstOffen());
    EXPECT_EQ(Taste(10).Bilddatei, "Standard\\OK.wmf");
    EXPECT_EQ(Taste(11).Bilddatei, "Standard\\ESC.wmf");
    EXPECT_EQ(Taste(10).TextNr, 10000);
    EXPECT_TRUE(Taste(10).Frei);
    EXPECT_TRUE(Taste(11).Frei);
    for (int k = 1; k <= 9; ++k) EXPECT_FALSE(Taste(k).Frei) << k;
    EXPECT_EQ(T().SollwertBahn1(63).Zustand().ForeColor, Dunkelgruen);
    EXPECT_TRUE(T().SollwertBahn1(64).Zustand().Enabled);

    // Opening again for another input and closing without a change keeps OK and ESC.
    T().SollwertBahn1(70).Klicken(1);
    T().Eingabemaske.Eingeben();
    EXPECT_EQ(Taste(10).Bilddatei, "Standard\\OK.wmf");
    for (int k = 1; k <= 9; ++k) EXPECT_FALSE(Taste(k).Frei) << k;

    EXPECT_TRUE(T().Fußzeile.Druecken(10));
    EXPECT_EQ(Namen().size(), 8u);
    EXPECT_EQ(Namen().back(), "Ch1.K1_T_duese<.mK1_dueseaender>");
    EXPECT_EQ(u.geschrieben.back().second, Variant(int16_t{1}));
    EXPECT_EQ(u.rt->machine.Get(kFeld)->Element(3), Variant(12.5));
    EXPECT_FALSE(T().BestaetigungOffen);
    EXPECT_EQ(Taste(10).Bilddatei, "Standard\\F_Save.gif");
    EXPECT_EQ(T().SollwertBahn1(63).Zustand().ForeColor, Schwarz);
    EXPECT_TRUE(Taste(1).Frei);
}

TEST_F(Zyklus, Key11DiscardsTheChange) {
    T().SollwertBahn1(63).Klicken(1);
    T().Eingabemaske.Tippen("99");
    T().Eingabemaske.Eingeben();
    EXPECT_TRUE(T().Fußzeile.Druecken(11));
    EXPECT_TRUE(u.geschrieben.empty());
    EXPECT_EQ(Wert(T().SollwertBahn1(63)), Variant(int16_t{1003}));
    EXPECT_FALSE(T().WerteGeaendert);
    EXPECT_EQ(Taste(11).Bilddatei, "Standard\\F_Exit_1280.gif");
}

TEST_F(Zyklus, TheMaskOpenedAndClosedWithoutAChangeRestoresTheFooter) {
    T().SollwertBahn1(63).Aendern([](SteuerZustand& z) { z.Value = 12.5; });
    T().SollwertBahn1(63).Klicken(1);
    T().Eingabemaske.Tippen("12.50");  // the value it already has
    T().Eingabemaske.Eingeben();
    EXPECT_FALSE(T().WerteGeaendert);
    for (int k : {1, 2, 3, 7, 9, 11}) EXPECT_TRUE(Taste(k).Frei) << k;
    EXPECT_TRUE(T().SollwertBahn1(60).Zustand().Enabled);
}

TEST_F(Zyklus, TheLimitsDialogEditsAPresetAndTakesBackWhatItReturns) {
    T().PasswortStufe = 5;
    T().Fußzeile_TasteClick(4);
    PresetDef& p = T().PresetDefs[11];
    p.abs_min = 0;
    p.abs_max = 500;
    p.Min = 10;
    p.Max = 200;
    p.Pass = 2;
    u.rt->texts.SetLanguage("en");
    std::vector<std::string> abgelehnt;
    T().IniEingabe.Abgelehnt = [&](const std::string& t) { abgelehnt.push_back(t); };
    T().SollAbstand(11).Klicken(1);
    const auto& d = T().IniEingabe.Daten();
    EXPECT_TRUE(d.Offen);
    EXPECT_EQ(T().AktIndex, 11);
    EXPECT_EQ(T().IniEingabe.Zustand().Left, 11595);
    EXPECT_EQ(T().IniEingabe.Zustand().Top, 6855);
    EXPECT_EQ(d.AbsMaxWert, 500);
    EXPECT_EQ(d.MinWert, Variant(10.0));
    EXPECT_EQ(d.Stufe, Variant(int16_t{2}));
    EXPECT_EQ(d.Text1, "param_i1");
    EXPECT_EQ(d.Text2, "param_i2");
    EXPECT_EQ(T().UserControl.Fokus, &T().IniEingabe);

    // It keeps the focus while it is open.
    T().UserControl.FokusSetzen(&T().SollAbstand(10));
    EXPECT_EQ(T().UserControl.Fokus, &T().IniEingabe);

    struct Fall {
        const char *min, *max, *stufe, *grund;
    } faelle[] = {
        {"x", "80", "3", "the lower limit 'x' is no number"},
        {"1", "80", "3.5", "the access level '3.5' is no whole number"},
        {"90", "80", "3", "the lower limit 90 is above the upper limit 80"},
        {"-1", "80", "3", "the lower limit -1 is below the absolute lower limit 0"},
        {"1", "501", "3", "the upper limit 501 is above the absolute upper limit 500"},
    };
    for (const auto& f : faelle) {
        T().IniEingabe.Ausfuellen(f.min, f.max, f.stufe);
        EXPECT_FALSE(T().IniEingabe.Eingeben());
        EXPECT_EQ(abgelehnt.back(), f.grund);
        EXPECT_TRUE(d.Offen);
    }
    T().IniEingabe.Ausfuellen("1", "80", "3");
    EXPECT_TRUE(T().IniEingabe.Eingeben());
    EXPECT_EQ(std::make_tuple(p.Min, p.Max, p.Pass), std::make_tuple(1.0, 80.0, int16_t{3}));
    EXPECT_FALSE(d.Offen);
    // Hidden, it no longer holds the focus.
    EXPECT_EQ(T().UserControl.Fokus, nullptr);
    EXPECT_EQ(T().SollAbstand(11).Zustand().LowerLimit, " 1");
    EXPECT_EQ(T().SollAbstand(11).Zustand().UpperLimit, " 80");
    EXPECT_TRUE(Taste(4).Frei);

    // What the dialog hands back is taken unchecked; a value that is no number is reported and
    // the rest still taken.
    T().SollAbstand(11).Klicken(1);
    T().IniEingabe.MinWert(Variant("viel"));
    T().IniEingabe.MaxWert(Variant(0.5));
    T().IniEingabe.Stufe(Variant(int16_t{7}));
    u.berichte.clear();
    T().IniEingabe_EingabeFertig();
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"IniEingabe_EingabeFertig"});
    EXPECT_EQ(std::make_tuple(p.Min, p.Max, p.Pass), std::make_tuple(1.0, 0.5, int16_t{7}));
    EXPECT_FALSE(d.Offen);

    // After it has closed, losing the focus changes nothing.
    T().UserControl.FokusSetzen(nullptr);
    EXPECT_EQ(T().UserControl.Fokus, nullptr);
}

TEST_F(Zyklus, AClickWhoseDialogStateCannotBeReadOpensNothing) {
    u.Laufzeit().faults.FailProperty("IniEingabe", std::nullopt, "Offen");
    EXPECT_TRUE(T().SollwertBahn1(60).Klicken(1));
    EXPECT_FALSE(T().Eingabemaske.IstOffen());
    EXPECT_TRUE(T().SollwertBahn1(61).Zustand().Enabled);
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"Sollwert_MouseDown"});
}

TEST_F(Zyklus, RefusalsAreInTheStationsLanguageAndFallBackToTheBuiltInText) {
    T().PasswortStufe = 5;
    struct Fall {
        const char* sprache;
        const char *maske, *grenzen;
    } faelle[] = {
        {"de", "1000 liegt über der oberen Grenze 999",
         "die untere Grenze 90 liegt über der oberen Grenze 80"},
        {"ar", "1000 أعلى من الحد الأقصى 999", "الحد الأدنى 90 أعلى من الحد الأقصى 80"},
        {"en", "1000 is above the upper limit 999",
         "the lower limit 90 is above the upper limit 80"},
        // A language without a file, and one whose file lacks the dialogs' keys.
        {"fr", "1000 is above the upper limit 999",
         "the lower limit 90 is above the upper limit 80"},
        {"alt", "1000 is above the upper limit 999",
         "the lower limit 90 is above the upper limit 80"},
    };
    u.Datei("texts/alt.txt", "Standard.10000=OK\n");
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.sprache);
        u.rt->texts.SetLanguage(f.sprache);
        T().SollwertBahn1(63).Klicken(1);
        T().Eingabemaske.Tippen("1000");
        EXPECT_FALSE(T().Eingabemaske.Eingeben());
        EXPECT_EQ(T().Eingabemaske.Hinweis(), f.maske);
        T().Eingabemaske.Abbrechen();
    }
    // Storing limits puts them on the inputs again, so the limits dialog comes second.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.sprache);
        u.rt->texts.SetLanguage(f.sprache);
        T().Fußzeile_TasteClick(4);
        T().SollwertBahn1(64).Klicken(1);
        T().IniEingabe.Ausfuellen("90", "80", "3");
        EXPECT_FALSE(T().IniEingabe.Eingeben());
        EXPECT_EQ(T().IniEingabe.Daten().Hinweis, f.grenzen);
        T().IniEingabe.Abbrechen();
        T().Fußzeile_TasteClick(4);
        EXPECT_FALSE(T().GrenzenBearbeiten);
    }
}

TEST(Dialogtexte, PlaceholdersTakeTheValuesAndNeverTheValuesPlaceholders) {
    struct Texte : SprachTexte {
        std::string Text(const std::string& s) override {
            if (s == "Eingabemaske.UeberGrenze") return "%2 < %1 (%3%)";
            if (s == "Eingabemaske.KeineZahl") return "";
            if (s == "Eingabemaske.UnterGrenze") throw Fehler(FehlerNr::ObjektNichtGesetzt);
            return s;
        }
    } texte;
    EXPECT_EQ(Sprachtext(&texte, dialogtext::MaskeUeberGrenze, {"%2", "9"}), "9 < %2 (%3%)");
    // An empty text, a failing look-up, a missing key and no texts at all give the built-in one.
    EXPECT_EQ(Sprachtext(&texte, dialogtext::MaskeKeineZahl, {"x"}), "'x' is no number");
    EXPECT_EQ(Sprachtext(&texte, dialogtext::MaskeUnterGrenze, {"1", "2"}),
              "1 is below the lower limit 2");
    EXPECT_EQ(Sprachtext(&texte, dialogtext::GrenzenTitel), "Limits");
    EXPECT_EQ(Sprachtext(nullptr, dialogtext::GrenzenOk), "OK");
}

// An element the input cannot compare with 0 (a text, an array) used to be replaced at key 10
// by whatever the input showed before, though the operator never touched it. The failed test
// runs its block instead: the element reaches the input as it came and goes back unchanged,
// and only the operator's edit of that input changes it.
TEST_F(Zyklus, EinElementDasDieEingabeNichtVergleichenKannKommtUndGehtUnveraendert) {
    const struct Fall {
        const char* was;
        Variant fremd;
    } faelle[] = {{"a word", Variant("viel")},
                  {"an empty text", Variant("")},
                  {"a decimal comma", Variant("1,5")},
                  {"an array", Variant(Variant::Feld{Variant(int16_t{1}), Variant("x")})}};
    for (const auto& [was, fremd] : faelle) {
        SCOPED_TRACE(was);
        u.Var(kFeld, Feld({{5, fremd}, {41, fremd}}));
        u.berichte.clear();
        T().WerteLesen();
        EXPECT_EQ(Wert(T().SollwertBahn1(65)), fremd);
        EXPECT_EQ(Wert(T().SollwertBahn2(101)), fremd);
        EXPECT_EQ(Wert(T().SollwertBahn1(66)), Variant(int16_t{1006}));
        ASSERT_EQ(u.berichte.size(), 2u);  // the two tests that could not compare
        for (const auto& b : u.berichte)
            EXPECT_EQ(std::make_pair(b.nummer, b.prozedur),
                      std::make_pair(13.0, std::string("WerteLesen")));

        // The operator changes nozzle 1 and confirms with key 10.
        T().SollwertBahn1(60).Klicken(1);
        T().Eingabemaske.Tippen("12.5");
        ASSERT_TRUE(T().Eingabemaske.Eingeben());
        ASSERT_TRUE(T().Fußzeile.Druecken(10));
        Variant feld = *u.rt->machine.Get(kFeld);
        EXPECT_EQ(feld.Element(0), Variant(12.5));
        EXPECT_EQ(feld.Element(5), fremd);
        EXPECT_EQ(feld.Element(41), fremd);
        EXPECT_EQ(Wert(T().SollwertBahn1(65)), fremd);

        // Then the element itself: the operator's edit replaces it.
        T().SollwertBahn1(65).Klicken(1);
        T().Eingabemaske.Tippen("7");
        ASSERT_TRUE(T().Eingabemaske.Eingeben());
        ASSERT_TRUE(T().Fußzeile.Druecken(10));
        feld = *u.rt->machine.Get(kFeld);
        EXPECT_EQ(feld.Element(5), Variant(int16_t{7}));
        EXPECT_EQ(feld.Element(41), fremd);
    }
}

// ---------------------------------------------------------------------------------------------
// Entries and limits that are no finite number. "1e400" reads as infinity, and the preset file
// can hold an infinite limit (9e999 in SQLite), whose text the input then carries as " INF".

TEST(DialogeUndUnendlich, TheMaskTakesOnlyFiniteEntriesAndNoInputWhoseLimitIsNoNumber) {
    struct Fall {
        const char *unten, *oben, *eingabe;
        const char* grund;  // nullptr: taken
    } faelle[] = {
        // An entry too large for a number is no number, whatever the limits.
        {" 0", " 999", "1e400", "'1e400' is no number"},
        {"", "", "1e400", "'1e400' is no number"},
        {"", "", "-1e400", "'-1e400' is no number"},
        {" INF", " INF", "1e400", "'1e400' is no number"},
        // A limit that is no finite number leaves the input nothing to check against.
        {" INF", "", "5", "this value takes no entry: its lower limit 'INF' is no number"},
        {"-INF", " 999", "5", "this value takes no entry: its lower limit '-INF' is no number"},
        {"", " INF", "5", "this value takes no entry: its upper limit 'INF' is no number"},
        {" 0", " NAN", "-5", "this value takes no entry: its upper limit 'NAN' is no number"},
        {" 0", "viel", "5", "this value takes no entry: its upper limit 'viel' is no number"},
        // An empty entry closes the mask all the same.
        {" INF", " INF", "", nullptr},
        // Finite limits and empty ones as before.
        {" 0", " 999", "999", nullptr},
        {" 0", " 999", "999.0001", "999.0001 is above the upper limit 999"},
        {"-2", " 12", "-2.5", "-2.5 is below the lower limit -2"},
        {" .5", " 12", ",5", nullptr},
        {"", " 1E-05", "0.00002", "0.00002 is above the upper limit 1E-05"},
        {"", "", "1e300", nullptr},
        {"", "", "-1e300", nullptr},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.unten) + " / " + f.oben + " / " + f.eingabe);
        Steuerelement feld("SollwertBahn1", int16_t{63}, "TextBox", {});
        feld.Aendern([&](SteuerZustand& z) {
            z.Value = int16_t{3};
            z.LowerLimit = f.unten;
            z.UpperLimit = f.oben;
        });
        EingabemaskeModell m;
        bool fertig = false, geaendert = false;
        m.Eingabefertig = [&] { fertig = true; };
        m.EingabeAenderung = [&] { geaendert = true; };
        m.Eingabefeld(&feld);
        m.Offen(true);
        m.Tippen(f.eingabe);
        EXPECT_EQ(m.Eingeben(), f.grund == nullptr);
        EXPECT_EQ(fertig, f.grund == nullptr);
        EXPECT_EQ(m.Hinweis(), f.grund ? f.grund : "");
        if (f.grund || std::string(f.eingabe).empty()) {
            EXPECT_FALSE(geaendert);
            EXPECT_EQ(feld.Zustand().Value, Variant(int16_t{3}));
        } else {
            EXPECT_TRUE(geaendert);
            EXPECT_TRUE(std::isfinite(CDbl(feld.Zustand().Value)));
        }
    }
}

TEST(DialogeUndUnendlich, TheLimitsDialogTakesFiniteLimitsAndALevelOf0To5) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Fall {
        double absMin, absMax;
        const char *min, *max, *stufe;
        const char* grund;  // nullptr: taken
    } faelle[] = {
        // Entries that are no finite number, whatever the absolute limits.
        {0, 500, "0", "1e400", "2", "the upper limit '1e400' is no number"},
        {0, inf, "0", "1e400", "2", "the upper limit '1e400' is no number"},
        {-inf, 500, "-1e400", "10", "2", "the lower limit '-1e400' is no number"},
        {0, 500, "1", "10", "1e400", "the access level '1e400' is no whole number"},
        // Levels: whole numbers outside 0 to 5 are out of range, not fractions.
        {0, 500, "1", "10", "6", "the access level 6 is not one of 0 to 5"},
        {0, 500, "1", "10", "-1", "the access level -1 is not one of 0 to 5"},
        {0, 500, "1", "10", "70000", "the access level 70000 is not one of 0 to 5"},
        {0, 500, "1", "10", "2.5", "the access level '2.5' is no whole number"},
        {0, 500, "1", "10", "0", nullptr},
        {0, 500, "1", "10", "5.0", nullptr},
        // Absolute limits that are no finite number: nothing to check the entries against.
        {0, inf, "1", "10", "2",
         "these limits cannot be set: the absolute upper limit INF is no number"},
        {-inf, 500, "1", "10", "2",
         "these limits cannot be set: the absolute lower limit -INF is no number"},
        {std::nan(""), 500, "1", "10", "2",
         "these limits cannot be set: the absolute lower limit NAN is no number"},
        // Finite limits as before.
        {0, 500, "1", "500", "2", nullptr},
        {0, 500, "1", "500.5", "2", "the upper limit 500.5 is above the absolute upper limit 500"},
        {0, 500, "-0.5", "10", "2", "the lower limit -0.5 is below the absolute lower limit 0"},
        {0, 500, "20", "10", "2", "the lower limit 20 is above the upper limit 10"},
        {-1e300, 1e300, "-1e299", "1e299", "3", nullptr},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.min) + " / " + f.max + " / " + f.stufe + " in " +
                     std::to_string(f.absMin) + " / " + std::to_string(f.absMax));
        IniEingabeModell d;
        bool fertig = false;
        d.EingabeFertig = [&] { fertig = true; };
        d.AbsMinWert(f.absMin);
        d.AbsMaxWert(f.absMax);
        d.Offen(true);
        d.Ausfuellen(f.min, f.max, f.stufe);
        EXPECT_EQ(d.Eingeben(), f.grund == nullptr);
        EXPECT_EQ(fertig, f.grund == nullptr);
        EXPECT_EQ(d.Daten().Hinweis, f.grund ? f.grund : "");
        if (!f.grund) {
            EXPECT_TRUE(std::isfinite(CDbl(d.MinWert())));
            EXPECT_TRUE(std::isfinite(CDbl(d.MaxWert())));
            EXPECT_EQ(d.Stufe().typ(), Variant::Typ::Integer);
        }
    }
}
