// The support layer: value conversions, number and code-page text, checked arithmetic, and the
// step guard with its report procedure.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/Arithmetik.h"
#include "support/Fehler.h"
#include "support/Meldung.h"
#include "support/Schritte.h"
#include "support/Text.h"
#include "support/Variant.h"

using namespace tessaro;

namespace {

// Returns the number of the Fehler that f throws, or 0 if it returns normally. Exceptions of other
// types pass through and fail the calling test.
int32_t FehlerNummer(const std::function<void()>& f) {
    try {
        f();
    } catch (const Fehler& e) {
        return e.Nummer();
    }
    return 0;
}

}  // namespace

// Ties go to the even neighbour, and the range is checked after rounding: 32767.5 becomes 32768
// and fails with 6, while -32768.4 becomes -32768 and still fits. Numeric text rounds the same
// way, so "12.5" gives 12.
TEST(Variant, CIntRoundsHalfToEvenAndFailsWithClassicNumbers) {
    struct Fall {
        Variant wert;
        int16_t erwartet;
        // 0 means the conversion succeeds and erwartet counts; with another number erwartet is
        // ignored.
        int32_t fehler;
    } faelle[] = {
        {Variant(2.5), 2, 0},
        {Variant(3.5), 4, 0},
        {Variant(-2.5), -2, 0},
        {Variant(15.75f), 16, 0},
        {Variant(26.25), 26, 0},
        {Variant(true), -1, 0},
        {Variant(), 0, 0},
        {Variant("12.5"), 12, 0},
        {Variant(" 7 "), 7, 0},
        {Variant(32767.5), 0, 6},
        {Variant(int32_t{40000}), 0, 6},
        {Variant(-32768.4), -32768, 0},
        {Variant("abc"), 0, 13},
        {Variant::Null(), 0, 94},
        {Variant(Variant::Feld{}), 0, 13},
    };
    for (const auto& f : faelle) {
        // CStr itself fails on Null, so Null and arrays are traced as "?".
        SCOPED_TRACE(CStr(f.wert.IstNull() || f.wert.IstFeld() ? Variant("?") : f.wert));
        if (f.fehler) {
            EXPECT_EQ(FehlerNummer([&] { CInt(f.wert); }), f.fehler);
        } else {
            EXPECT_EQ(CInt(f.wert), f.erwartet);
        }
    }
}

// Null makes both comparisons false instead of raising an error. Text is compared by its numeric
// value, so "3" is unequal to zero and "x" is a type mismatch, 13.
TEST(Variant, ConditionsTreatEmptyAsZeroAndNullAsNotUnequal) {
    EXPECT_FALSE(UngleichNull(Variant()));
    EXPECT_FALSE(UngleichNull(Variant::Null()));
    EXPECT_FALSE(UngleichNull(Variant(int16_t{0})));
    EXPECT_TRUE(UngleichNull(Variant(0.5)));
    EXPECT_TRUE(UngleichNull(Variant("3")));
    EXPECT_EQ(FehlerNummer([] { UngleichNull(Variant("x")); }), 13);
    EXPECT_FALSE(GroesserAls(Variant::Null(), 1));
    EXPECT_TRUE(GroesserAls(Variant(int16_t{2}), 1));
    EXPECT_TRUE(CBool(Variant("true")));
    EXPECT_FALSE(CBool(Variant(int16_t{0})));
    EXPECT_EQ(FehlerNummer([] { CBool(Variant("ja")); }), 13);
}

TEST(Variant, TextOfValues) {
    EXPECT_EQ(CStr(Variant(true)), "True");
    EXPECT_EQ(CStr(Variant(0.5)), "0.5");
    EXPECT_EQ(CStr(Variant(int32_t{70000})), "70000");
    EXPECT_EQ(CStr(Variant(1e15)), "1E+15");
    // A float is written with its own precision; widened to double first, 0.1f would show as
    // 0.100000001490116.
    EXPECT_EQ(CStr(Variant(0.1f)), "0.1");
    EXPECT_EQ(FehlerNummer([] { CStr(Variant::Null()); }), 94);
}

TEST(Variant, ArrayElementsAreBoundsChecked) {
    Variant feld(Variant::Feld{Variant(int16_t{1}), Variant(2.5)});
    EXPECT_EQ(feld.Element(1), Variant(2.5));
    // Indexes start at 0, so two elements end at index 1 and index 2 fails with 9. Indexing a
    // value that is no array fails with 13 instead.
    EXPECT_EQ(FehlerNummer([&] { feld.Element(2); }), 9);
    EXPECT_EQ(FehlerNummer([] { Variant(int16_t{1}).Element(0); }), 13);
}

TEST(Text, LimitNumberText) {
    struct Fall {
        double zahl;
        const char* text;
    } faelle[] = {{0.5, " .5"},
                  {-2, "-2"},
                  {12, " 12"},
                  {0, " 0"},
                  {-0.25, "-.25"},
                  {1e15, " 1E+15"},
                  {1e-5, " 1E-05"},
                  {123.456, " 123.456"},
                  {1.0 / 3, " .333333333333333"}};
    // Unlike CStr, GrenzText puts a blank where a minus sign would stand and drops the zero before
    // the point: 0.5 gives " .5" and -0.25 gives "-.25". Fractions stop at 15 significant digits,
    // as 1/3 shows.
    for (const auto& f : faelle) EXPECT_EQ(GrenzText(f.zahl), f.text) << f.zahl;
}

TEST(Text, UpperCasingCoversWindows1252Letters) {
    EXPECT_EQ(Grossbuchstaben("machine1 äöü éñ ß šœžÿ"), "MACHINE1 ÄÖÜ ÉÑ ß ŠŒŽŸ");
    // ÷ lies among the lower-case letters of the code page, 0x20 above ×, so a plain offset over
    // that range would turn it into ×.
    EXPECT_EQ(Grossbuchstaben("÷ 1-2 [x]"), "÷ 1-2 [X]");
    EXPECT_TRUE(GleichOhneFall("[Düsen]", "[DÜSEN]"));
    // The blank at the end counts: the comparison ignores case but does not trim.
    EXPECT_FALSE(GleichOhneFall("[Düsen] ", "[DÜSEN]"));
    EXPECT_TRUE(BeginntOhneFall("f3=Standard", "F3="));
    EXPECT_FALSE(BeginntOhneFall("F3", "F3="));
}

// Bytes of no well-formed sequence stay bytes of their own: the letters around them are
// upper-cased, the length never changes, and no such byte passes for a letter.
TEST(Text, UpperCasingKeepsItsLengthOnMalformedText) {
    struct Fall {
        const char* text;
        const char* gross;
    } faelle[] = {{"\xc3"
                   "a",
                   "\xc3"
                   "A"},                               // a lead byte before a letter
                  {"\xc1\xa1", "\xc1\xa1"},            // an overlong 'a'
                  {"\xe0\x81\xa1", "\xe0\x81\xa1"},    // the same, in three bytes
                  {"\xe0\x83\xbf", "\xe0\x83\xbf"},    // an overlong ÿ
                  {"\xc3\xff", "\xc3\xff"},            // a lead byte before a stray byte
                  {"d\xfcse", "D\xfcSE"},              // Windows-1252 taken for UTF-8
                  {"\xed\xa0\x80x", "\xed\xa0\x80X"},  // a surrogate
                  {"\xf4\x90\x80\x80\xe4", "\xf4\x90\x80\x80\xe4"},
                  {"\xe2\x82", "\xe2\x82"},           // cut off at the end
                  {"\xa4\xc3\xa4", "\xa4\xc3\x84"}};  // a stray continuation before ä
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        const std::string gross = Grossbuchstaben(f.text);
        EXPECT_EQ(gross, f.gross);
        // The size is counted in bytes, so a replacement of another encoded length would show
        // here.
        EXPECT_EQ(gross.size(), std::string_view(f.text).size());
        EXPECT_TRUE(GleichOhneFall(f.text, f.gross));
    }
    // A stray byte equals itself only, never the letter of the same number.
    EXPECT_FALSE(GleichOhneFall("\xc4\xc4", "\xc3\x84"));
    // Masking the second byte without checking its top bits would read C3 61 as U+00E1, á, whose
    // capital is C3 81. The literal is split because the a would otherwise be taken as another
    // digit of the hex escape.
    EXPECT_FALSE(
        GleichOhneFall("\xc3"
                       "a",
                       "\xc3\x81"));
    EXPECT_FALSE(BeginntOhneFall("\xe4x", "\xc3\xa4"));
}

TEST(Text, MalformedBytesAreShownAsReplacementCharacters) {
    struct Fall {
        const char* text;
        const char* gezeigt;
    } faelle[] = {{"Düse", "Düse"},
                  {"", ""},
                  {"D\xfcse", "D\uFFFDse"},
                  {"\xc3", "\uFFFD"},
                  {"\xc0\xaf!", "\uFFFD\uFFFD!"},
                  {"\xe2\x82\xe2\x82\xac", "\uFFFD\uFFFD€"},
                  {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"}};
    for (const auto& f : faelle) {
        // Each byte outside a well-formed sequence gets a replacement of its own, and reading
        // resumes at the next byte: E2 82 E2 82 AC gives two replacements and then €.
        EXPECT_EQ(Utf8Ersetzt(f.text), f.gezeigt) << f.text;
        EXPECT_TRUE(IstUtf8(Utf8Ersetzt(f.text)));
    }
}

TEST(Text, Windows1252DecodingKeepsEveryByte) {
    EXPECT_EQ(Cp1252NachUtf8("F\xfc\xdf \x80 \x9f"), "Füß € Ÿ");
    // The bytes the code page leaves undefined survive as the controls of the same number.
    EXPECT_EQ(Cp1252NachUtf8("\x81"), "\xc2\x81");
}

TEST(Text, OnlyWellFormedUtf8IsUtf8) {
    struct Fall {
        const char* text;
        // 0 if no well-formed sequence starts there.
        size_t laenge;  // of the sequence at the start
    } faelle[] = {{"a", 1},
                  {"\xc3\xa4", 2},          // ä
                  {"\xe2\x82\xac", 3},      // €
                  {"\xf0\x9f\x98\x80", 4},  // U+1F600
                  {"\xc0\xaf", 0},          // an overlong '/'
                  {"\xe0\x80\xaf", 0},      // the same, in three bytes
                  {"\xed\xa0\x80", 0},      // a surrogate
                  {"\xf4\x90\x80\x80", 0},  // beyond U+10FFFF
                  {"\xe2\x82", 0},          // cut off
                  {"\xa4", 0},              // a continuation byte alone
                  {"\xc3!", 0}};            // a lead byte without its continuation
    for (const auto& f : faelle) {
        EXPECT_EQ(Utf8ZeichenLaenge(f.text, 0), f.laenge) << f.text;
        // This holds because each well-formed row is one sequence and nothing more. The empty text
        // has no sequence yet counts as UTF-8, so it is checked apart.
        EXPECT_EQ(IstUtf8(f.text), f.laenge > 0) << f.text;
    }
    EXPECT_TRUE(IstUtf8(""));
    EXPECT_FALSE(IstUtf8("Düse \xff"));
}

TEST(Text, ADecimalCommaCountsAsAPoint) {
    EXPECT_EQ(MitDezimalpunkt("-12,5"), "-12.5");
    // Every comma is replaced, whether or not the text is a number.
    EXPECT_EQ(MitDezimalpunkt("1,2,3 ä"), "1.2.3 ä");
    EXPECT_EQ(Dezimalpunkt(','), '.');
    EXPECT_EQ(Dezimalpunkt('7'), '7');
}

TEST(Arithmetik, SixteenBitOverflowFails) {
    // 100 * 317 = 31700, plus 1000 is 32700, plus 10 is 32710, still within 32767.
    EXPECT_EQ(Int16Plus(Int16Plus(1000, Int16Mal(100, 317)), 10), 32710);
    // One more factor gives 31800 + 1000 = 32800, so the inner sum already fails before the 1 is
    // added.
    EXPECT_EQ(FehlerNummer([] { Int16Plus(Int16Plus(1000, Int16Mal(100, 318)), 1); }), 6);
    // -32760 - 15 = -32775 lies below the lower limit of -32768.
    EXPECT_EQ(FehlerNummer([] { Int16Minus(-32760, 15); }), 6);
}

namespace {

// Writes into the fixture through pointers, so the records and the close count outlast a component
// that has been released. Both pointers must be set before the first call, as neither method
// checks them.
struct Aufzeichnung : FehlerMeldung {
    struct Meldung {
        double nummer;
        std::string beschreibung, prozedur;
        bool erste;
    };
    std::vector<Meldung>* meldungen;
    int* schliessen;
    void ErrMessage(double& n, std::string& b, std::string&, std::string& p, bool e) override {
        meldungen->push_back({n, b, p, e});
    }
    void CloseMe() override { ++*schliessen; }
};

struct Melder : ::testing::Test {
    std::vector<Aufzeichnung::Meldung> meldungen;
    int erzeugt = 0, geschlossen = 0;
    Meldestelle stelle;
    void SetUp() override {
        // The factory counts its calls, which lets the tests tell a reused component from a new
        // one.
        stelle.KomponenteErzeugen = [this] {
            ++erzeugt;
            auto k = std::make_shared<Aufzeichnung>();
            k->meldungen = &meldungen;
            k->schliessen = &geschlossen;
            return k;
        };
    }
};

}  // namespace

// A step that throws a Fehler is reported and the next one still runs. The first report creates
// the component and the later two reuse it; only the first carries the flag erste.
TEST_F(Melder, StepsReportInOrderAndCarryOn) {
    Schritte s{stelle, "WerteLesen"};
    int gelaufen = 0;
    s([&] { throw Fehler(13); });
    s([&] { ++gelaufen; });
    s([&] { throw Fehler(6); });
    s([&] { ++gelaufen; });
    s([&] { throw Fehler(9); });
    ASSERT_EQ(meldungen.size(), 3u);
    EXPECT_EQ(gelaufen, 2);
    EXPECT_EQ(meldungen[0].nummer, 13.0);
    EXPECT_EQ(meldungen[0].beschreibung, "Type mismatch");
    EXPECT_EQ(meldungen[0].prozedur, "WerteLesen");
    EXPECT_TRUE(meldungen[0].erste);
    EXPECT_FALSE(meldungen[1].erste);
    EXPECT_FALSE(meldungen[2].erste);
    EXPECT_EQ(erzeugt, 1);
    EXPECT_EQ(stelle.FehlerAnzahl, 3);
}

TEST_F(Melder, FailingTestRunsTheBlockAndFailingLoopTestEndsTheLoop) {
    Schritte s{stelle, "UserControl_Show"};
    bool block = false;
    // A condition that fails counts as true, so the guarded block runs.
    if (s.Bedingung([]() -> bool { throw Fehler(5); })) block = true;
    EXPECT_TRUE(block);
    int runden = 0;
    // A loop test that fails counts as false; as true it would repeat forever. Here rounds 0 and 1
    // pass, and the throw at 2 ends the loop.
    while (s.Schleife([&]() -> bool {
        if (runden == 2) throw Fehler(5);
        return true;
    }))
        ++runden;
    EXPECT_EQ(runden, 2);
    int ziel = 7;
    // A failed Wert comes back empty, so the assignment is skipped and ziel keeps 7.
    if (auto w = s.Wert([]() -> int { throw Fehler(6); })) ziel = *w;
    EXPECT_EQ(ziel, 7);
    EXPECT_EQ(meldungen.size(), 3u);
}

TEST_F(Melder, CloseMeOnlyAfterReportsAndAReportAfterReleaseIsStillDelivered) {
    // With nothing reported yet, ending neither creates a component nor closes one.
    MeldungBeenden(stelle);
    EXPECT_EQ(geschlossen, 0);
    EXPECT_EQ(erzeugt, 0);

    Schritte s{stelle, "HoleAufloesung"};
    s([] { throw Fehler(13); });
    MeldungBeenden(stelle);
    EXPECT_EQ(geschlossen, 1);
    // Closing the component leaves the failure count as it was.
    EXPECT_EQ(stelle.FehlerAnzahl, 1);

    s([] { throw Fehler(5); });
    // The released component is not used again: the next report makes a second one. Its erste is
    // still false, so the flag does not start over with a new component.
    EXPECT_EQ(erzeugt, 2);
    ASSERT_EQ(meldungen.size(), 2u);
    EXPECT_FALSE(meldungen[1].erste);
}

TEST_F(Melder, OnlyThePanelsFailureTypeIsAStepFailure) {
    Schritte s{stelle, "PosObjekt"};
    // The guard lets a std::logic_error through to the caller and reports nothing, so a
    // programming error is not carried past like a failed step.
    EXPECT_THROW(s([] { throw std::logic_error("broken invariant"); }), std::logic_error);
    EXPECT_TRUE(meldungen.empty());
}
