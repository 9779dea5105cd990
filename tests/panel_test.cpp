// The panel's creation, showing, resize and end: identity, scaling and placement of every
// control, the background picture, the footer keys from the INI file, the header's clock and
// the frame drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "Umgebung.h"
#include "panel/Skalierung.h"

using namespace tessaro;
using tessaro::test::Umgebung;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for every test, so variables, files and injected faults set
// through u do not carry over. Tests that need several machine configurations in one body create
// their own local Umgebung per case for the same reason.
struct Panel : ::testing::Test {
    Umgebung u;
    // The resolution is read while the panel is created, so this has to run before u.Erzeugen(); a
    // later change would not rescale the panel.
    void Aufloesung(const Variant& wert) { u.Var("parameter<.aufloesung>", wert); }
    const SteuerZustand& Z(const Steuerelement& s) { return s.Zustand(); }
};

}  // namespace

TEST_F(Panel, CreationIdentifiesThePanelAndReadsItsMachine) {
    Tessaro& t = u.Erzeugen();
    EXPECT_EQ(t.OcxName, "Q42_Tessaro");
    ASSERT_FALSE(u.geschrieben.empty());
    // The panel announces its own name before it writes anything else, which is why the first
    // recorded write is compared and not just searched for.
    EXPECT_EQ(u.geschrieben[0].first, "Ch-1.intern<.ocxname>");
    EXPECT_EQ(u.geschrieben[0].second, Variant("Q42_Tessaro"));
    EXPECT_EQ(t.MaschinenNr, 1);
    EXPECT_EQ(t.MaschinenBez, "K1");
    EXPECT_EQ(t.PasswortStufe, 4);
    EXPECT_EQ(t.Bedienfreigabe, 1);
    // Keys are numbered from 1 to 11 and the array is indexed by key number, so element 0 belongs
    // to no key.
    for (int k = 1; k <= 11; ++k) EXPECT_EQ(t.TastenFarbe[static_cast<size_t>(k)], Hellgrau);
    EXPECT_FALSE(t.Eingabemaske.IstOffen());
    EXPECT_FALSE(Z(t.Eingabemaske).Visible);
    EXPECT_FALSE(Z(t.IniEingabe).Visible);
    // ASSERT stops the test here when no picture was loaded, because the lines below dereference
    // it.
    ASSERT_TRUE(t.UserControl.Picture);
    EXPECT_EQ(t.UserControl.Picture->Name, "Q42_Tessaro\\Q42_Tessaro_Image_1280.bmp");
    EXPECT_EQ(t.UserControl.Picture->Breite, 1280);
    EXPECT_TRUE(u.berichte.empty());
    EXPECT_TRUE(u.meldungen.empty());
}

// A width above the design (1600) and one below every supported width (0) both end at 1280 with
// factors of exactly 1. Measures are in units of 15 per pixel, so the panel is 1280 × 15 = 19200
// wide and 1024 × 15 = 15360 high.
TEST_F(Panel, DesignResolutionMovesNothingButSetsFonts) {
    for (const Variant& wert :
         {Variant(int16_t{1280}), Variant(int16_t{1600}), Variant(int16_t{0})}) {
        Umgebung v;
        v.Var("parameter<.aufloesung>", wert);
        Tessaro& t = v.Erzeugen();
        const Prozess& p = v.P();
        EXPECT_EQ(p.Aufloesung, 1280);
        EXPECT_EQ(p.AufloesungText, "1280");
        EXPECT_EQ(p.FaktorX, 1.0f);
        EXPECT_EQ(p.FaktorY, 1.0f);
        EXPECT_EQ(t.UserControl.Width, 19200);
        EXPECT_EQ(t.UserControl.Height, 15360);
        const SteuerZustand& s = t.SollwertBahn1(60).Zustand();
        EXPECT_EQ(std::tie(s.Left, s.Top, s.Width, s.Height),
                  std::make_tuple(1170.f, 4530.f, 1005.f, 525.f));
        EXPECT_EQ(s.FontSize, 16);
        EXPECT_EQ(t.BeschriftungBahn1(60).Zustand().FontSize, 18);
        EXPECT_EQ(t.Überschrift.Zustand().FontClass, "LSU26");
        EXPECT_EQ(t.BeschriftungAbstand(11).Zustand().FontClass, "LSU18");
        // The footer sits on the panel's lower edge: 15360 less its design height of 1620 gives
        // 13740.
        EXPECT_EQ(t.Fußzeile.Zustand().Top, 13740);
    }
}

TEST_F(Panel, ScalesToEachSupportedWidth) {
    // The factors are the target size over 1280 × 1024, for example 800 / 1280 = 0.625 and 600 /
    // 1024 = 0.5859375. Control measures are multiplied and then rounded down to a multiple of 15:
    // the design Left of 1170 gives 731.25 at width 800, which becomes 48 × 15 = 720. The
    // heading's font class is cut to a whole number, so LSU26 becomes 15.23 and then LSU15.
    struct Fall {
        int16_t breite;
        float faktorX, faktorY, panelB, panelH;
        float left, top, width, height;
        float eingabe, label;
        const char* ueberschrift;
        float fussHoehe, fussTop;
    } faelle[] = {
        {800, 0.625f, 0.5859375f, 12000, 9000, 720, 2640, 615, 300, 9, 10, "LSU15", 949.21875f,
         8050.78125f},
        {1024, 0.8f, 0.75f, 15360, 11520, 930, 3390, 795, 390, 11, 13, "LSU19", 1215, 10305},
        // Widths between the supported ones take the largest supported width below them.
        {1152, 0.8f, 0.75f, 15360, 11520, 930, 3390, 795, 390, 11, 13, "LSU19", 1215, 10305},
        {900, 0.625f, 0.5859375f, 12000, 9000, 720, 2640, 615, 300, 9, 10, "LSU15", 949.21875f,
         8050.78125f},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.breite);
        Umgebung v;
        v.Var("parameter<.aufloesung>", f.breite);
        Tessaro& t = v.Erzeugen();
        const Prozess& p = v.P();
        // 1152 and 900 lie between supported widths and are expected to behave exactly like 1024
        // and 800, including the width used in the picture's file name.
        const int16_t erwartet = f.breite == 1152 ? 1024 : f.breite == 900 ? 800 : f.breite;
        EXPECT_EQ(p.Aufloesung, erwartet);
        EXPECT_EQ(p.AufloesungText, std::to_string(erwartet));
        // Exact comparison of floats is intended: the positions are rounded down, so a factor that
        // is off by a tiny amount could move a control by a whole pixel.
        EXPECT_EQ(p.FaktorX, f.faktorX);
        EXPECT_EQ(p.FaktorY, f.faktorY);
        EXPECT_EQ(t.UserControl.Width, f.panelB);
        EXPECT_EQ(t.UserControl.Height, f.panelH);
        const SteuerZustand& s = t.SollwertBahn1(60).Zustand();
        EXPECT_EQ(std::tie(s.Left, s.Top, s.Width, s.Height),
                  std::make_tuple(f.left, f.top, f.width, f.height));
        EXPECT_EQ(s.FontSize, f.eingabe);
        EXPECT_EQ(t.EinheitBahn2(108).Zustand().FontSize, f.label);
        EXPECT_EQ(t.Überschrift.Zustand().FontClass, f.ueberschrift);
        EXPECT_EQ(t.Fußzeile.Zustand().Height, f.fussHoehe);
        // The footer keeps its unrounded height so that it ends exactly at the panel's edge: 9000
        // − 949.21875 = 8050.78125.
        EXPECT_EQ(t.Fußzeile.Zustand().Top, f.fussTop);
        EXPECT_EQ(t.Header.Zustand().Width, 19200 * f.faktorX);
        EXPECT_EQ(t.UserControl.Picture->Name,
                  "Q42_Tessaro\\Q42_Tessaro_Image_" + std::to_string(erwartet) + ".bmp");
        EXPECT_TRUE(v.berichte.empty());
        // Every scaled measure is a whole number of pixels.
        for (const Steuerelement* e : t.Inventar()) {
            // Header and footer are scaled without rounding to pixels, so they are left out; the
            // footer's Top of 8050.78125 is no multiple of 15.
            if (e == &t.Fußzeile || e == &t.Header) continue;
            EXPECT_EQ(std::fmod(e->Zustand().Top, 15.f), 0.f) << e->Bezeichnung();
        }
    }
}

// Text that is no number raises error 13, a type mismatch. It is reported once, under the
// procedure that read it, and the panel is then built at its design size.
TEST_F(Panel, ResolutionThatCannotBeReadFallsBackToTheDesign) {
    Aufloesung(Variant("breit"));
    u.Erzeugen();
    EXPECT_EQ(u.P().Aufloesung, 1280);
    EXPECT_EQ(u.P().FaktorY, 1.0f);
    ASSERT_EQ(u.berichte.size(), 1u);
    EXPECT_EQ(u.berichte[0].nummer, 13);
    EXPECT_EQ(u.berichte[0].prozedur, "HoleAufloesung");
    EXPECT_TRUE(u.berichte[0].erste);

    // Both reads fail here and both are reported by the same procedure, which shows that the first
    // failure does not end it. What remains are the defaults: the design width and left-to-right
    // texts.
    Umgebung v;
    v.Laufzeit().faults.FailRead("Ch-1.param_client<.arabisch>", 5);
    v.Laufzeit().faults.FailRead("parameter<.aufloesung>", 5);
    v.Erzeugen();
    EXPECT_EQ(v.P().Aufloesung, 1280);
    EXPECT_FALSE(v.P().Arabisch);
    EXPECT_EQ(v.Prozeduren(), (std::vector<std::string>{"HoleAufloesung", "HoleAufloesung"}));
}

TEST_F(Panel, RightToLeftMirrorsOnlyTheLanguageTexts) {
    u.Var("Ch-1.param_client<.arabisch>", true);
    // Bauen instead of Erzeugen leaves the initialisation to the test, so that a control can be
    // altered between construction and UserControl_Initialize.
    Tessaro& t = u.Bauen();
    // This label already has the alignment that mirroring assigns. It must still be 3 afterwards,
    // so running the step over such a label may not turn it back.
    t.BeschriftungAbstand(11).Aendern([](SteuerZustand& z) { z.Alignment = 3; });
    t.UserControl_Initialize();
    EXPECT_TRUE(u.P().Arabisch);
    EXPECT_EQ(t.Überschrift.Zustand().Alignment, 5);
    EXPECT_EQ(t.BeschriftungAbstand(10).Zustand().Alignment, 3);
    EXPECT_EQ(t.BeschriftungAbstand(11).Zustand().Alignment, 3);
    // Number labels, units and inputs hold no language text and keep their alignments of 1, 0 and
    // 1.
    EXPECT_EQ(t.BeschriftungBahn1(60).Zustand().Alignment, 1);
    EXPECT_EQ(t.EinheitBahn1(60).Zustand().Alignment, 0);
    EXPECT_EQ(t.SollwertBahn1(60).Zustand().Alignment, 1);
}

TEST_F(Panel, PosObjektRaisesSmallFontsOnlyBelowTheDesignWidth) {
    Aufloesung(int16_t{800});
    Tessaro& t = u.Erzeugen();
    Steuerelement& e = t.EinheitAbstand(10);
    e.Aendern([](SteuerZustand& z) { z.FontSize = 12; });
    // The 8 is the smallest font size allowed and 1280 the design width it is tied to. The scaled
    // size of 7.03 falls below that minimum and is raised to it.
    PosObjekt(u.P(), e, 0, 0, 0, 0, true, 8, 1280, 15, 15, false);
    EXPECT_EQ(e.Zustand().FontSize, 8);  // 0.5859375 × 12 = 7.03

    e.Aendern([](SteuerZustand& z) { z.FontSize = 6; });
    // With 800 as the design width the panel already has its design size, so the font is not
    // scaled either and stays at 6, although that is under the minimum of 8.
    PosObjekt(u.P(), e, 0, 0, 0, 0, true, 8, 800, 15, 15, false);
    EXPECT_EQ(e.Zustand().FontSize, 6);  // at the design width no minimum applies
}

TEST_F(Panel, PosObjektOnAControlWithoutFontFailsOnlyThoseSteps) {
    Aufloesung(int16_t{800});
    Tessaro& t = u.Erzeugen();
    // PosObjekt scales what the control holds at the moment, not its original design. The header
    // was already scaled during creation, so its width has to be taken before the call: 12000 ×
    // 0.625 = 7500.
    const float breite = t.Header.Zustand().Width;
    PosObjekt(u.P(), t.Header, 0, 0, 0, 0, true, 8, 1280, 15, 15, false);
    EXPECT_FALSE(u.berichte.empty());
    for (const auto& b : u.berichte) {
        // Error 438 says that the object does not support the property. Each font step fails by
        // itself, and the width checked below is still scaled.
        EXPECT_EQ(b.nummer, 438);
        EXPECT_EQ(b.prozedur, "PosObjekt");
    }
    EXPECT_EQ(t.Header.Zustand().Width, std::floor(breite * 0.625f / 15) * 15);
}

TEST_F(Panel, AnInjectedPropertyFailureIsReportedAndTheRestIsPlaced) {
    Aufloesung(int16_t{1024});
    // The fault hits only the font class of the heading; std::nullopt stands where a control array
    // would give its index.
    u.Laufzeit().faults.FailProperty("Überschrift", std::nullopt, "FontClass");
    Tessaro& t = u.Erzeugen();
    ASSERT_EQ(u.berichte.size(), 1u);
    EXPECT_EQ(u.berichte[0].prozedur, "PosObjekt");
    EXPECT_EQ(t.Überschrift.Zustand().FontClass, "LSU26");
    // The position is set despite the failed font step: 1560 × 0.75 = 1170, which is already a
    // multiple of 15. The font class keeps its unscaled value.
    EXPECT_EQ(t.Überschrift.Zustand().Top, std::floor(1560 * 0.75f / 15) * 15);
}

TEST_F(Panel, InventoryPlacesEveryControlAtItsDesignPlace) {
    // The controls are only built, not initialised, so the table below compares plain design
    // measures with no scaling in between.
    Tessaro& t = u.Bauen();
    // The cases favour places where the regular grid is broken, such as input 78 at Left 4050 next
    // to 79 at 4035, or unit 108 with a height of 495 where its neighbour has 480. Computing
    // positions from the index alone would lose these differences.
    struct Fall {
        const char* feld;
        int index;
        float left, top, width, height;
        int tab;
    } faelle[] = {
        {"BeschriftungAbstand", 11, 8100, 3855, 7905, 495, 127},
        {"SollAbstand", 10, 16080, 3150, 1125, 525, 1},
        {"SollAbstand", 11, 16080, 3855, 1125, 525, 123},
        {"EinheitAbstand", 11, 17355, 3900, 1500, 480, 124},
        {"BeschriftungBahn1", 74, 615, 12975, 465, 495, 58},
        {"BeschriftungBahn1", 75, 3495, 4575, 465, 495, 60},
        {"BeschriftungBahn1", 79, 3480, 7005, 465, 495, 122},
        {"BeschriftungBahn1", 80, 3480, 7575, 465, 495, 120},
        {"BeschriftungBahn1", 89, 3480, 12975, 465, 495, 102},
        {"SollwertBahn1", 72, 1170, 11730, 1005, 525, 28},
        {"SollwertBahn1", 78, 4050, 6330, 1005, 525, 19},
        {"SollwertBahn1", 79, 4035, 6930, 1005, 525, 100},
        {"SollwertBahn1", 87, 4035, 11730, 1005, 525, 90},
        {"SollwertBahn1", 88, 4035, 12330, 1005, 525, 92},
        {"SollwertBahn1", 89, 4035, 12930, 1005, 525, 91},
        {"EinheitBahn1", 78, 5070, 6375, 660, 480, 67},
        {"EinheitBahn1", 88, 5055, 12375, 660, 480, 103},
        {"EinheitBahn1", 89, 5040, 12975, 660, 480, 101},
        {"BeschriftungBahn2", 108, 6555, 12975, 465, 495, 87},
        {"SollwertBahn2", 100, 7110, 8130, 1005, 525, 20},
        {"SollwertBahn2", 108, 7110, 12930, 1005, 525, 89},
        {"EinheitBahn2", 107, 8130, 12375, 660, 480, 83},
        {"EinheitBahn2", 108, 8130, 12975, 660, 495, 88},
    };
    for (const auto& f : faelle) {
        const SteuerZustand& z = (*t.FeldNamens(f.feld))(f.index).Zustand();
        EXPECT_EQ(std::make_tuple(z.Left, z.Top, z.Width, z.Height, int(z.TabIndex)),
                  std::make_tuple(f.left, f.top, f.width, f.height, f.tab))
            << f.feld << "(" << f.index << ")";
    }
    EXPECT_EQ(t.BeschriftungBahn1(60).Zustand().Caption, "1");
    EXPECT_EQ(t.BeschriftungBahn2(108).Zustand().Caption, "9");
    EXPECT_EQ(t.EinheitBahn2(100).Zustand().Caption, "mm");
    EXPECT_EQ(t.BeschriftungBahn1(61).Zustand().BackColor, Blau);
    EXPECT_EQ(t.EinheitBahn2(101).Zustand().BackColor, Lila);
    EXPECT_EQ(t.EinheitAbstand(10).Zustand().BackStyle, 0);

    // The number in the bound variable counts from the start of its block, not from the control
    // index. Indexes 60 to 75 map to i1_01 to i1_16, then 76 starts again at i3_01, so 89 gives
    // i3_14; in the second column 107 gives i2_08. Empty limits mean that the design sets none for
    // that input.
    struct Bindung {
        const char* feld;
        int index;
        const char* name;
        const char* unten;
        const char* oben;
    } bindungen[] = {
        {"SollwertBahn1", 60, "Ch-1.intern_v<.i1_01>", "0", "999"},
        {"SollwertBahn1", 75, "Ch-1.intern_v<.i1_16>", "0", "999"},
        {"SollwertBahn1", 76, "Ch-1.intern_v<.i3_01>", "0", "999"},
        {"SollwertBahn1", 89, "Ch-1.intern_v<.i3_14>", "0", "999"},
        {"SollwertBahn2", 107, "Ch-1.intern_v<.i2_08>", "0", "999"},
        {"SollwertBahn2", 108, "Ch-1.intern_v<.i2_09>", "", ""},
        {"SollAbstand", 10, "Ch-1.intern_v<.i4_11>", "", ""},
        {"SollAbstand", 11, "Ch-1.intern_v<.i4_12>", "", ""},
    };
    for (const auto& b : bindungen) {
        const SteuerZustand& z = (*t.FeldNamens(b.feld))(b.index).Zustand();
        EXPECT_EQ(std::tie(z.Binding, z.LowerLimit, z.UpperLimit),
                  std::make_tuple(std::string(b.name), std::string(b.unten), std::string(b.oben)))
            << b.feld << "(" << b.index << ")";
    }
    // There are 41 inputs: 2 for the distances, 30 with indexes 60 to 89 and 9 with indexes 100 to
    // 108. Each brings a label, an input and a unit, hence the factor 3.
    EXPECT_EQ(t.Inventar().size(), 2u + 3 * 41 + 4);
    // Index 90 is one past the end of its array; access outside the range throws instead of
    // returning a neighbouring control.
    EXPECT_THROW(t.SollwertBahn1(90), Fehler);
}

// The design's description of the inputs is what the panel is built from: a family whose name,
// range or group went astray would show, read or select the wrong controls.
TEST_F(Panel, EveryInputFamilyIsItsThreeArraysOverItsRange) {
    Tessaro& t = u.Bauen();
    ASSERT_EQ(t.Eingaben().size(), kEingabeArten.size());
    for (size_t n = 0; n < kEingabeArten.size(); ++n) {
        const Tessaro::EingabeFelder& f = t.Eingaben()[n];
        const EingabeArt& art = *kEingabeArten[n];
        // Addresses are compared, not contents: the panel must refer to the shared design entry
        // itself, so that a change to the design cannot leave a differing copy behind.
        EXPECT_EQ(&f.Art, &art);
        EXPECT_EQ(t.Felder(art.Gruppe), &f);
        // Each pair joins an array of the panel with the name the design gives it. The lookup by
        // that name must return the very same array, and its bounds must be those of the family.
        for (auto [feld, name] :
             {std::pair{&f.Eingabe, art.Eingabe}, std::pair{&f.Beschriftung, art.Beschriftung},
              std::pair{&f.Einheit, art.Einheit}}) {
            EXPECT_EQ(t.FeldNamens(name), feld) << name;
            EXPECT_EQ(std::pair(feld->Von(), feld->Bis()), std::pair(art.Von, art.Bis)) << name;
        }
        EXPECT_EQ(EingabeArtVon(art.Von), &art);
        EXPECT_EQ(EingabeArtVon(art.Bis), &art);
        // The indexes directly before and after a range belong to no family, so the ranges may
        // neither overlap nor touch. For the family from 60 to 89 these are 59 and 90.
        EXPECT_EQ(EingabeArtVon(art.Von - 1), nullptr) << art.Eingabe;
        EXPECT_EQ(EingabeArtVon(art.Bis + 1), nullptr) << art.Eingabe;
    }
    // A group value without a family yields a null pointer, which callers have to check before
    // they use the result.
    EXPECT_EQ(t.Felder(static_cast<EingabeGruppe>(2)), nullptr);
}

TEST_F(Panel, MissingOrUnreadableBackgroundShowsTheMessageAndCreationGoesOn) {
    // The first pass deletes the picture and the second replaces it with text. Both must lead to
    // the same message, since the user only needs to know which file to look at.
    for (bool kaputt : {false, true}) {
        Umgebung v;
        const std::string rel = "Q42_Tessaro/Q42_Tessaro_Image_1280.bmp";
        if (kaputt)
            v.Datei(rel, "this is no picture");
        else
            fs::remove(v.ordner / rel);
        Tessaro& t = v.Erzeugen();
        EXPECT_FALSE(t.UserControl.Picture);
        ASSERT_EQ(v.meldungen.size(), 1u);
        EXPECT_EQ(v.meldungen[0],
                  "Picture '" + (v.ordner / rel).string() + "' can not be loaded !");
        // A picture that cannot be loaded is told to the user as a message and is not counted as a
        // program error.
        EXPECT_TRUE(v.berichte.empty());
        EXPECT_EQ(t.PasswortStufe, 4);  // the steps after it ran
    }
}

TEST_F(Panel, FailedReadsLeaveTheFieldsAndCreationRunsToItsEnd) {
    u.Laufzeit().faults.FailRead("Ch-1.intern<.aktuelle_maschine>", 5);
    u.Laufzeit().faults.FailWrite("Ch-1.intern<.ocxname>", 70);
    u.Laufzeit().faults.FailRead("Ch-1.intern<.passwort>", 5);
    // The failed read leaves the machine number at 0, and the name is then looked up under that
    // number. Without this variable the test would get a further report for maschinenbez_0.
    u.Var("parameter<.maschinenbez_0>", Variant("K0"));
    Tessaro& t = u.Erzeugen();
    EXPECT_EQ(t.MaschinenNr, 0);
    EXPECT_EQ(t.MaschinenBez, "K0");
    EXPECT_EQ(t.PasswortStufe, 0);
    ASSERT_EQ(u.berichte.size(), 3u);
    // The write of the panel's name fails first, as it comes before the reads of the machine
    // number and the password level; the reports keep the order of the steps.
    EXPECT_EQ(u.berichte[0].nummer, 70);
    for (const auto& b : u.berichte) EXPECT_EQ(b.prozedur, "UserControl_Initialize");
    EXPECT_EQ(t.UserControl.Width, 19200);
}

// A machine variable holding what the panel cannot use is reported with its name and what it
// held, so the integrator knows which line of the machine to mend; the panel goes on as with a
// failed read.
TEST_F(Panel, ValuesTheCreationCannotUseNameTheirVariable) {
    // The cases cover the ways a value can be unusable: 70000 and 1e9 exceed the 16-bit range that
    // ends at 32767, a text is no number, and Null cannot be converted. The expected text quotes
    // strings but not numbers.
    const struct {
        const char* variable;
        Variant wert;
        const char* gesagt;
    } faelle[] = {
        {"Ch-1.intern<.passwort>", Variant(int32_t{70000}),
         "Overflow: the variable 'Ch-1.intern<.passwort>' holds 70000"},
        {"Ch-1.intern<.aktuelle_maschine>", Variant("x"),
         "Type mismatch: the variable 'Ch-1.intern<.aktuelle_maschine>' holds the text \"x\""},
        {"parameter<.aufloesung>", Variant(1e9),
         "Overflow: the variable 'parameter<.aufloesung>' holds 1000000000"},
        {"parameter<.maschinenbez_1>", Variant::Null(),
         "Invalid use of Null: the variable 'parameter<.maschinenbez_1>' holds Null"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.variable);
        Umgebung v;
        v.Var(f.variable, f.wert);
        v.Erzeugen();
        ASSERT_FALSE(v.berichte.empty());
        EXPECT_EQ(v.berichte[0].beschreibung, f.gesagt);
        // The resolution is read by a procedure of its own, so its report carries that name, while
        // the other variables are read by the initialisation directly.
        EXPECT_EQ(v.berichte[0].prozedur, std::string(f.variable) == "parameter<.aufloesung>"
                                              ? "HoleAufloesung"
                                              : "UserControl_Initialize");
    }
    Umgebung v;
    v.Var("parameter<.maschinenanzahl>", Variant("zwei"));
    // The number of machines is read when the panel is shown, so creating it alone would not bring
    // up this report.
    v.ErzeugenUndZeigen();
    ASSERT_FALSE(v.berichte.empty());
    EXPECT_EQ(v.berichte[0].beschreibung,
              "Type mismatch: the variable 'parameter<.maschinenanzahl>' holds the text \"zwei\"");
}

TEST_F(Panel, ShowingConfiguresTheFooterKeys) {
    u.Var("Ch-1.intern<.passwort>", int16_t{5});
    // Section [Machine1] belongs to machine number 1 and switches keys on, while [Footer] names
    // their pictures. The two are independent: F3 has a picture here but is not switched on.
    u.Datei("Q42_Tessaro/Q42_Tessaro.ini",
            "[Machine1]\r\nF1=True\r\nF10=True\r\n[Footer]\r\nF1=Standard\\A.gif\r\n"
            "F3=Standard\\P_\r\nF10=Standard\\S.gif\r\n");
    Tessaro& t = u.ErzeugenUndZeigen();
    const FußzeileModell& f = t.Fußzeile;
    EXPECT_EQ(f.TasteZustand(1).Bilddatei, "Standard\\A.gif");
    EXPECT_TRUE(f.TasteZustand(1).Frei);
    EXPECT_EQ(f.TasteZustand(10).Bilddatei, "Standard\\S.gif");
    EXPECT_TRUE(f.TasteZustand(10).Frei);
    // An entry ending in an underscore is completed with the password level and the width, so P_
    // becomes P_5_1280.gif. Key 3 is not active, so the name stays in the configuration and the
    // footer shows no picture for it.
    EXPECT_EQ(t.TastenKonfig[3].Bild, "Standard\\P_5_1280.gif");
    EXPECT_EQ(f.TasteZustand(3).Bilddatei, "");
    EXPECT_FALSE(f.TasteZustand(3).Frei);
    EXPECT_EQ(t.TastenKonfig[2].Bild, "Standard\\empty_1280.gif");
    EXPECT_EQ(f.TasteZustand(4).Bilddatei, "Standard\\F_engine_1280.gif");
    EXPECT_TRUE(f.TasteZustand(4).Frei);  // by the release at the end of reading the values
    EXPECT_EQ(f.TasteZustand(9).Bilddatei, "Standard\\Machinesymbol_K1_1280.gif");
    EXPECT_EQ(f.TasteZustand(11).Bilddatei, "Standard\\F_Exit_1280.gif");
    EXPECT_TRUE(f.TasteZustand(11).Frei);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(f.TasteZustand(k).TextNr, 1100 + k);
    EXPECT_EQ(t.Überschrift.Zustand().TextKey, "@Q42_Tessaro.0");
    EXPECT_EQ(t.BeschriftungAbstand(10).Zustand().TextKey, "@Q42_Tessaro.1");
    EXPECT_EQ(t.BeschriftungAbstand(11).Zustand().TextKey, "@Q42_Tessaro.2");
    EXPECT_TRUE(u.meldungen.empty());
    // The INI file is unloaded again once the keys are configured, which lets the next showing
    // read its current contents.
    EXPECT_FALSE(u.P().Ini.IniGeladen);

    // A second showing rebuilds the key table from the file as it is now.
    u.Datei("Q42_Tessaro/Q42_Tessaro.ini", "[Machine1]\r\nF2=True\r\n[Footer]\r\nF3=Q_\r\n");
    t.UserControl_Show();
    EXPECT_FALSE(t.TastenKonfig[1].Aktiv);
    EXPECT_EQ(t.TastenKonfig[1].Bild, "Standard\\empty_1280.gif");
    EXPECT_TRUE(t.TastenKonfig[2].Aktiv);
    EXPECT_EQ(t.TastenKonfig[2].Bild, "");  // configured, but no [Footer] entry
    // The first showing left no message, so this one comes from the second: F2 is active but has
    // no picture entry.
    ASSERT_EQ(u.meldungen.size(), 1u);
    EXPECT_NE(u.meldungen[0].find("Section [Footer] or Entry 'F2'"), std::string::npos);
}

TEST_F(Panel, ShowingWithoutTheIniFile) {
    fs::remove(u.ordner / "Q42_Tessaro/Q42_Tessaro.ini");
    // The fault stays armed for later reads. The machine count is read in two procedures, and for
    // that reason two reports are expected at the end.
    u.Laufzeit().faults.FailRead("parameter<.maschinenanzahl>", 5);
    Tessaro& t = u.ErzeugenUndZeigen();
    for (int k = 1; k <= 10; ++k) {
        EXPECT_FALSE(t.TastenKonfig[static_cast<size_t>(k)].Aktiv);
        // Key 9 is released all the same: the machine count could not be read.
        EXPECT_EQ(t.Fußzeile.TasteZustand(k).Frei, k == 9) << k;
    }
    // Without the file the entry for F3 is empty, yet it is still completed with password level 4
    // and the width. F3 is also the only key whose missing entry is announced, although none is
    // active.
    EXPECT_EQ(t.TastenKonfig[3].Bild, "4_1280.gif");
    const std::string ini = (u.ordner / "Q42_Tessaro/Q42_Tessaro.ini").string();
    EXPECT_EQ(u.meldungen, std::vector<std::string>{"Section [Footer] or Entry 'F3' in file '" +
                                                    ini + "' not found"});
    // A failed read of the machine count still sets the machine picture.
    EXPECT_EQ(t.Fußzeile.TasteZustand(9).Bilddatei, "Standard\\Machinesymbol_K1_1280.gif");
    EXPECT_EQ(t.Fußzeile.TasteZustand(11).Bilddatei, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(u.Prozeduren(), (std::vector<std::string>{"FußzeileFreigabe", "UserControl_Show"}));
}

TEST_F(Panel, TextNumbersBeyondSixteenBitsAreReportedPerKey) {
    // For machine 1 the key texts have the numbers 1101 to 1110. Machine 318 takes the numbers of
    // keys 1 to 10 past 32767, the end of the 16-bit range.
    u.Var("Ch-1.intern<.aktuelle_maschine>", int16_t{318});
    u.Var("parameter<.maschinenbez_318>", Variant("K318"));
    Tessaro& t = u.ErzeugenUndZeigen();
    int ueberlauf = 0;
    // The comparison yields true or false and adds 1 or 0, so only overflows (error 6) raised
    // while showing are counted; other reports do not disturb the result.
    for (const auto& b : u.berichte) ueberlauf += b.nummer == 6 && b.prozedur == "UserControl_Show";
    EXPECT_EQ(ueberlauf, 10);
    // Key 11 is set up after the ten failures, so each overflow may end only the step for its own
    // key.
    EXPECT_EQ(t.Fußzeile.TasteZustand(11).Bilddatei, "Standard\\F_Exit_1280.gif");
}

TEST_F(Panel, TheHeaderShowsTheTimeOfTheProcessClock) {
    using namespace std::chrono;
    Tessaro& t = u.Bauen();
    const struct {
        // local_seconds carries no time zone, so the expected texts do not depend on where the
        // test runs. The cases check leading zeros, the last second of a year and a leap day at
        // midnight.
        local_seconds zeit;
        const char* datum;
        const char* uhrzeit;
    } faelle[] = {
        {local_days{2024y / 5 / 7} + 8h + 5min + 9s, "2024-05-07", "08:05:09"},
        {local_days{1999y / 12 / 31} + 23h + 59min + 59s, "1999-12-31", "23:59:59"},
        {local_days{2000y / 2 / 29}, "2000-02-29", "00:00:00"},
    };
    for (const auto& f : faelle) {
        u.Laufzeit().clock.Set(f.zeit);
        const HeaderModell::Zeitanzeige z = t.Header.Zeit();
        EXPECT_EQ(z.Datum, f.datum);
        EXPECT_EQ(z.Uhrzeit, f.uhrzeit);
    }

    // A clock the host sets after the panel was built is the one shown.
    sim::SimClock andere;
    andere.Set(local_days{2030y / 1 / 2} + 3h);
    // The header asks the process for its clock at every call. If it kept the clock it was built
    // with, this change would go unnoticed.
    u.P().Zeitgeber = &andere;
    EXPECT_EQ(t.Header.Zeit().Uhrzeit, "03:00:00");
    // andere ends with this test body, before the fixture does. The pointer is set back so that
    // the process does not refer to a destroyed clock while it is torn down.
    u.P().Zeitgeber = &u.Laufzeit().clock;
}

TEST_F(Panel, ResizeKeepsTheScaledDesignSize) {
    Aufloesung(int16_t{800});
    Tessaro& t = u.Erzeugen();
    // One measure is made too small and the other too large, so a resize that only enforced a
    // lower or an upper bound would fail. The size goes back to 800 × 15 by 600 × 15.
    t.UserControl.Width = 500;
    t.UserControl.Height = 99999;
    t.UserControl_Resize();
    EXPECT_EQ(t.UserControl.Width, 12000);
    EXPECT_EQ(t.UserControl.Height, 9000);
}

TEST_F(Panel, TerminateClosesTheErrorComponentOnlyAfterReports) {
    u.Erzeugen().UserControl_Terminate();
    // Nothing was reported in this run, so there was no error component to close.
    EXPECT_EQ(u.geschlossen, 0);

    Umgebung v;
    v.Laufzeit().faults.FailRead("Ch-1.intern<.passwort>", 5);
    v.Erzeugen().UserControl_Terminate();
    EXPECT_EQ(v.geschlossen, 1);
    EXPECT_EQ(v.P().Meldung.FehlerAnzahl, 1);
    // The log lies in the environment's folder and is looked for while v still exists.
    EXPECT_TRUE(std::filesystem::exists(v.ordner / "errors.log"));
}

TEST_F(Panel, RahmenDrawsARaisedFrame) {
    std::vector<std::tuple<Form, float, float, float, float, int32_t>> gezeichnet;
    Tessaro& t = u.Erzeugen();
    // The recorder is attached after creation, so the list holds only what Rahmen draws.
    u.rt->container.onDraw = [&](Form f, float a, float b, float c, float d, int32_t farbe) {
        gezeichnet.emplace_back(f, a, b, c, d, farbe);
    };
    t.Rahmen(Variant(int16_t{100}), Variant(int16_t{100}), Variant(1000.0), 500);
    using G = std::tuple<Form, float, float, float, float, int32_t>;
    // The frame is lit from the upper left: white at the top and left, grey at the bottom and
    // right. Edges are one pixel of 15 thick, so the top box ends at 100 + 15 = 115 and the bottom
    // one starts at 500 − 15 = 485. The inner right line lies two pixels in, at 1000 − 30 = 970,
    // and starts at 100 + 30 = 130.
    EXPECT_EQ(gezeichnet, (std::vector<G>{
                              {Form::Box, 100, 100, 1000, 115, Weiss},
                              {Form::Box, 100, 485, 1000, 500, Grau},
                              {Form::Linie, 100, 100, 100, 500, Weiss},
                              {Form::Linie, 115, 100, 115, 485, Weiss},
                              {Form::Linie, 985, 115, 985, 500, Grau},
                              {Form::Linie, 970, 130, 970, 500, Grau},
                          }));

    gezeichnet.clear();
    // Y2 is calculated in 16 bits: −32760 − 15 = −32775 lies below −32768 and raises error 6. This
    // hits the bottom box and the second left line; the other four steps do not subtract from Y2
    // and are still drawn.
    t.Rahmen(Variant(int16_t{0}), Variant(int16_t{0}), Variant(int16_t{10}), -32760);
    EXPECT_EQ(gezeichnet.size(), 4u);  // the two steps that need Y2 − 15 fail
    EXPECT_EQ(u.Prozeduren(), (std::vector<std::string>{"Rahmen", "Rahmen"}));
    EXPECT_EQ(u.berichte[0].nummer, 6);
}

TEST_F(Panel, ABackgroundNameThatCannotBeResolvedIsQuotedAsAskedFor) {
    const std::string rel = "Q42_Tessaro\\Q42_Tessaro_Image_1280.bmp";
    // The name fails before it becomes a path, so the message quotes the relative name with its
    // backslashes. A file that is merely missing is quoted with its full path.
    u.Laufzeit().faults.FailResolve(rel);
    Tessaro& t = u.Erzeugen();
    EXPECT_FALSE(t.UserControl.Picture);
    EXPECT_EQ(u.meldungen, std::vector<std::string>{"Picture '" + rel + "' can not be loaded !"});
    EXPECT_TRUE(u.berichte.empty());
}
