// Tests of the embedded runtime: value syntax, the process image file, fault injection, project
// services, pictures, station settings, language texts, the error log and the clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Versagen.h"
#include "platform/Steuerelement.h"
#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro {
// Failure output in the value syntax, so a wrong type is as visible as a wrong value.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.TypName() << " " << sim::FormatValue(v);
}
}  // namespace tessaro

namespace {

namespace fs = std::filesystem;
using namespace tessaro;
using namespace tessaro::sim;
using Feld = Variant::Feld;

// Reads in binary mode, so CR LF pairs, NUL bytes and bytes that are not UTF-8 reach a comparison
// as they stand on disk. A file that cannot be opened gives an empty string and no failure, so a
// comparison with "" cannot tell a missing file from an empty one.
std::string Inhalt(const fs::path& datei) {
    std::ifstream ein(datei, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

// Runs f and gives the failure it throws; fails the test when it throws none.
using test::KonfigFehler;
using test::Versagen;

// A project folder of the test's own, removed at the end.
class SimTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the six X in place, which is why it gets the string's own writable buffer
    // and not a constant. dir is set only once the folder exists; if the ASSERT fails, the test
    // body is skipped and dir stays empty.
    void SetUp() override {
        std::string muster = (fs::temp_directory_path() / "tessaro-sim-XXXXXX").string();
        ASSERT_NE(mkdtemp(muster.data()), nullptr);
        dir = muster;
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown. Only dir
    // goes: what a test puts beside it, such as the "-aussen" folders and files, it has to remove
    // itself.
    void TearDown() override {
        std::error_code egal;
        fs::remove_all(dir, egal);
    }
    // Creates the parent folders that are missing and replaces a file already there. The stream is
    // a temporary, destroyed at the end of its statement, so the text is flushed and closed before
    // the path is handed out. Binary mode keeps the line ends exactly as the test spells them.
    fs::path Datei(const std::string& relativ, const std::string& inhalt) {
        fs::path pfad = dir / relativ;
        fs::create_directories(pfad.parent_path());
        std::ofstream(pfad, std::ios::binary) << inhalt;
        return pfad;
    }
    // dir exists already, so the copy puts the demo's entries directly into it and not into a
    // subfolder. Copy first and replace single files afterwards: the copy options allow no
    // overwriting, so a file of the same name already in dir would make it throw.
    void DemoKopieren() { fs::copy(TESSARO_DEMO_DIR, dir, fs::copy_options::recursive); }
    // A directory_iterator has no defined order, hence the sort. It lists the direct entries with
    // nothing filtered out, so a temporary file left beside the image shows up as an extra name.
    std::vector<std::string> Ordnerinhalt() const {
        std::vector<std::string> namen;
        for (const auto& e : fs::directory_iterator(dir)) namen.push_back(e.path().filename());
        std::sort(namen.begin(), namen.end());
        return namen;
    }

    fs::path dir;
    // Shared by the images, services and containers a test builds from it. A fault armed after
    // such an object was built still takes effect in it, as the tests below rely on. A Runtime
    // does not use this one: it has its own, rt.faults.
    Faults faults;
};

// ---------------------------------------------------------------------------------------------
// Value syntax

TEST(ValueSyntax, CanonicalTextsRoundTrip) {
    // Each row is checked in both directions, so a text belongs here only if it is exactly what
    // FormatValue writes. The type follows from the spelling: 32767 is an int16_t, 32768 no longer
    // fits and becomes an int32_t, and a small int32_t needs the suffix, 12&, since a plain 12
    // would read back as int16_t. A point or exponent makes a double, a trailing ! a float.
    const struct {
        const char* text;
        Variant wert;
    } faelle[] = {
        {"12", int16_t{12}},
        {"-5", int16_t{-5}},
        {"32767", int16_t{32767}},
        {"-32768", int16_t{-32768}},
        {"32768", int32_t{32768}},
        {"70000", int32_t{70000}},
        {"-2147483648", int32_t{INT32_MIN}},
        {"12&", int32_t{12}},
        {"-1&", int32_t{-1}},
        {"12.5", 12.5},
        {"12.0", 12.0},
        {"-0.5", -0.5},
        {"1E-05", 1e-05},
        {"1E+15", 1e15},
        {"0.1", 0.1},
        {"0.30000000000000004", 0.1 + 0.2},
        {"0.3333333333333333", 1.0 / 3},
        {"1.7976931348623157E+308", 1.7976931348623157e308},
        {"12.5!", 12.5f},
        {"12!", 12.0f},
        {"0.1!", 0.1f},
        {"0.33333334!", 1.0f / 3},
        {R"("K1")", "K1"},
        {R"("")", ""},
        {R"("say \"hi\" \\ C:\\Temp")", R"(say "hi" \ C:\Temp)"},
        {R"("Sollwerte Leimdüsen = 2")", "Sollwerte Leimdüsen = 2"},
        {R"("two\nlines\r\n")", "two\nlines\r\n"},
        {R"("\tK1\t")", "\tK1\t"},
        {R"("\x00\x01\x1B\x1F\x7F")", std::string("\0\x01\x1b\x1f\x7f", 5)},
        {R"("\\n is no line break")", "\\n is no line break"},
        {"\"D\xfcse \xc3\"", "D\xfcse \xc3"},  // bytes that are not UTF-8 stay as they are
        {"True", true},
        {"False", false},
        {"Empty", Variant()},
        {"Null", Variant::Null()},
        {"[]", Feld{}},
        {"[1, 2.5, 0, Empty]", Feld{int16_t{1}, 2.5, int16_t{0}, Variant()}},
        {R"([[1&, "a"], [], Null])", Feld{Feld{int32_t{1}, "a"}, Feld{}, Variant::Null()}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(ParseValue(f.text), f.wert);
        EXPECT_EQ(FormatValue(f.wert), f.text);
    }
}

TEST(ValueSyntax, EveryNumberReadsBackExactly) {
    // Values from the edges of the type: the smallest positive double (5e-324), numbers large
    // enough to need an exponent, whole numbers, and sums whose rounding error has to survive in
    // the digits. A formatter that printed a fixed, smaller number of digits would lose the last
    // bits of 1.0 / 3 or 0.1 + 0.7.
    for (double d :
         {1.0 / 3, 2.0 / 3, 1e-300, 5e-324, 123456789012345678.0, 100.0, -1e21, 0.1 + 0.7, 150.5}) {
        std::string text = FormatValue(d);
        SCOPED_TRACE(text);
        // The point or the E is what marks a double. Were 100.0 written as 100, ParseValue would
        // give back an int16_t and the type would be lost on the way through the file.
        EXPECT_NE(text.find_first_of(".E"), std::string::npos);
        EXPECT_EQ(ParseValue(text), Variant(d));
    }
    // The same for float: the largest finite value, the smallest positive one (1e-45f), and
    // 16777216, which is 2 to the power 24, where float stops holding every whole number. The text
    // has to carry its ! suffix, or it would read back as a double.
    for (float f : {1.0f / 3, 3.4028235e38f, 1e-45f, 16777216.0f, 0.7f}) {
        std::string text = FormatValue(f);
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseValue(text), Variant(f));
    }
}

// A number that is not finite has no value text that reads back: FormatValue refuses it, and
// the text that records show of it is a word ParseValue does not take.
TEST(ValueSyntax, NumbersThatAreNotFiniteAreRefusedOrWrittenAsWords) {
    const double inf = std::numeric_limits<double>::infinity();
    // The last row hides the numbers inside nested arrays: one such element makes FormatValue
    // refuse the whole array, while ValueText still writes the other elements in the usual way and
    // puts the word in its place.
    const struct {
        Variant wert;
        const char* text;
    } faelle[] = {
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity!"},
        {std::nanf(""), "NaN!"},
        {Feld{int16_t{1}, -inf, Feld{std::nan("")}}, "[1, -Infinity, [NaN]]"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_THROW(FormatValue(f.wert), std::invalid_argument);
        EXPECT_EQ(ValueText(f.wert), f.text);
        EXPECT_THROW(ParseValue(f.text), std::invalid_argument);
    }
    // Every other value is written as FormatValue writes it.
    for (const Variant& v : {Variant(150.5), Variant(100.0), Variant(0.5f), Variant(int32_t{7}),
                             Variant("Inf"), Variant(Feld{1.0, Variant::Null()})})
        EXPECT_EQ(ValueText(v), FormatValue(v));
}

// These are checked in the reading direction alone, because FormatValue has one spelling per
// value: .5 is read as 0.5 but written as 0.5, and lower-case hexadecimal digits or blanks inside
// brackets do not come back either.
TEST(ValueSyntax, AcceptsLooserWritings) {
    const struct {
        const char* text;
        Variant wert;
    } faelle[] = {
        {"  12\t", int16_t{12}},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1e-05", 1e-05},
        {"1.5E3!", 1500.0f},
        {"[ 1 ,2,\t[ ] ]", Feld{int16_t{1}, int16_t{2}, Feld{}}},
        {R"("\x41\x4a\xfc")", "AJ\xfc"},
        {"\"a\tb\"", "a\tb"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(ParseValue(f.text), f.wert);
    }
}

TEST(ValueSyntax, RefusesWithAReason) {
    // grund is a fragment looked for in the message, so the wording around it may change. Some
    // rows sit just past a limit: 2147483648 is one more than an int32_t holds and is refused, not
    // widened to a double. The Ä row wants the whole character quoted, though it is two bytes in
    // UTF-8, and the row ending in a backslash shows that an escape may not be cut off by the end
    // of the text.
    const struct {
        const char* text;
        const char* grund;
    } faelle[] = {
        {"", "no value"},
        {"12x", "unexpected 'x' after value"},
        {"True False", "unexpected 'F' after value"},
        {"Ä", "unexpected 'Ä'"},
        {"true", "unknown word 'true'"},
        {R"("C:\Temp")", "backslash"},
        {R"("a\q")", "escapes are"},
        {R"("a\x4")", "two hexadecimal digits"},
        {R"("a\xG0")", "two hexadecimal digits"},
        {R"("a\)", "escapes are"},
        {R"("open)", "missing '\"'"},
        {"[1, 2", "missing ']'"},
        {"[1,]", "value missing"},
        {"[1 2]", "expected ',' or ']'"},
        {"2147483648", "out of the range of a Long"},
        {"2147483648&", "out of the range of a Long"},
        {"12.5&", "whole number"},
        {"1E400", "out of the range of a Double"},
        {"1E39!", "out of the range of a Single"},
        {"-", "needs a digit"},
        {"1E", "exponent"},
        {"1.2.3", "unexpected '.' after value"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        // ADD_FAILURE is reached only when ParseValue returns. The handler takes
        // std::invalid_argument alone, so an exception of another type leaves the loop and fails
        // the test as well.
        try {
            ParseValue(f.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(f.grund), std::string::npos) << e.what();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Process image

TEST_F(SimTest, ImageKeepsItsTextAndWritesThrough) {
    for (std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
        // Joins the lines with the line end under test, so the same content serves as input and as
        // expectation for LF and for CR LF.
        auto zeilen = [&](std::vector<std::string> z) {
            std::string s;
            for (const auto& l : z) s += l + eol;
            return s;
        };
        // The double blanks around B's equals sign, the blank line and the indented comment are
        // there to be preserved: a writer that rebuilt the file from its values, instead of
        // replacing single lines, would lose them.
        fs::path datei =
            Datei("machine.vars", zeilen({"# image of the test", "", "A = 12", R"(B  =  "x = y")",
                                          "Feld<.x> = [1, 2.5]", "  # indented comment"}));
        MachineImage bild(datei, faults);
        std::vector<std::pair<std::string, Variant>> geschrieben;
        bild.onWrite = [&](const std::string& n, const Variant& v) {
            geschrieben.emplace_back(n, v);
        };

        EXPECT_EQ(bild.Lesen("A"), Variant(int16_t{12}));
        EXPECT_EQ(bild.Lesen("B"), Variant("x = y"));
        EXPECT_EQ(bild.Get("Feld<.x>"), Variant(Feld{int16_t{1}, 2.5}));

        // A changes from an int16_t to an int32_t here; a write may change the type of a variable,
        // and its line is replaced where it stands.
        EXPECT_EQ(bild.Schreiben("A", int32_t{70000}), 0);
        EXPECT_EQ(bild.Schreiben("B", "x = y"), 0);  // same value: its line stays as written
        // A name the file does not have yet is appended at the end, in the order of the writes,
        // with the line end the file already uses.
        bild.Schreiben("Neu", Feld{"K1", true});
        // Set is the machine's side of the image: it changes the file like Schreiben, but onWrite
        // does not hear of it, so Maschine is absent from the list compared below. The unchanged
        // write of B, on the other hand, is reported.
        bild.Set("Maschine", int16_t{2});
        EXPECT_EQ(Inhalt(datei), zeilen({"# image of the test", "", "A = 70000", R"(B  =  "x = y")",
                                         "Feld<.x> = [1, 2.5]", "  # indented comment",
                                         R"(Neu = ["K1", True])", "Maschine = 2"}));
        EXPECT_EQ(Ordnerinhalt(), std::vector<std::string>{"machine.vars"});
        EXPECT_EQ(geschrieben,
                  (std::vector<std::pair<std::string, Variant>>{
                      {"A", int32_t{70000}}, {"B", "x = y"}, {"Neu", Feld{"K1", true}}}));

        // A second image loaded from the same file shows that what was written is also what is
        // read back, not just what the first one remembers.
        MachineImage wieder(datei, faults);
        for (const char* name : {"A", "B", "Feld<.x>", "Neu", "Maschine"})
            EXPECT_EQ(wieder.Get(name), bild.Get(name)) << name;
    }
}

// Whatever a text holds, it stays on its own line and reads back as it was written.
TEST_F(SimTest, TextsNeverChangeAnotherLineOfTheImage) {
    // Written raw, these texts would break the one-line-per-variable form: "K1\nZ = 3" would add a
    // second definition of Z, and the one ending in "B = 1" would create a variable B. The text
    // with the NUL gives its length of 8, because a plain literal would end at the NUL.
    const std::string texte[] = {
        "K1\nZ = 3",     "\r\n# comment\r\n",
        "say \"hi\"",    "C:\\Temp\\",
        "\\\"",          "\"\n\"",
        "Tab\there",     std::string("nul\0byte", 8),
        "\x1b[2J\x7f",   "Q\xfc\nB = 1",
        "x = \"y\" = 2",
    };
    for (const std::string& eol : {std::string("\n"), std::string("\r\n")}) {
        for (const std::string& text : texte) {
            SCOPED_TRACE(FormatValue(text));
            const std::string vorher = "A = 1" + eol + "# keep" + eol + "Z = 2" + eol;
            fs::path datei = Datei("machine.vars", vorher);
            MachineImage bild(datei, faults);
            bild.Schreiben("A", text);
            // The same text inside an array goes through the quoting a second way, and on an
            // appended line instead of a replaced one.
            bild.Schreiben("Neu", Feld{text, int16_t{1}});
            const std::string inhalt = Inhalt(datei);
            // Three line feeds from the starting file plus one for the appended Neu. One more
            // would mean that a line feed of the text itself reached the file.
            EXPECT_EQ(std::count(inhalt.begin(), inhalt.end(), '\n'), 4);
            // Takes the part after the first line end, as long as the two untouched lines
            // together, and wants it byte for byte as before. It relies on the first line end
            // being that of A's line, which the count above supports.
            EXPECT_EQ(inhalt.substr(inhalt.find(eol) + eol.size(),
                                    ("# keep" + eol + "Z = 2" + eol).size()),
                      "# keep" + eol + "Z = 2" + eol);

            MachineImage wieder(datei, faults);
            EXPECT_EQ(wieder.Get("A"), Variant(text));
            EXPECT_EQ(wieder.Get("Neu"), Variant(Feld{text, int16_t{1}}));
            EXPECT_EQ(wieder.Get("Z"), Variant(int16_t{2}));
            EXPECT_EQ(wieder.Get("B"), std::nullopt);
        }
    }
}

TEST_F(SimTest, MissingImageIsEmptyAndCreatedByTheFirstWrite) {
    // A missing file is no error: the image starts empty, and Get answers nullopt for an unknown
    // name where Lesen fails. Constructing it must leave the disk alone, so that a station merely
    // started does not create files.
    MachineImage bild(dir / "machine.vars", faults);
    EXPECT_EQ(bild.Get("A"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "machine.vars"));
    bild.Set("A", 1.5);
    EXPECT_EQ(Inhalt(dir / "machine.vars"), "A = 1.5\n");
}

TEST_F(SimTest, MalformedImageIsRefusedAndLeftAlone) {
    const struct {
        const char* inhalt;
        int zeile;
        const char* grund;
    } faelle[] = {
        {"A = 1\nB 2\n", 2, "missing ' = '"},
        {"A = 1\nB=2\n", 2, "missing ' = '"},
        {"A = 1\n = 2\n", 2, "has no name"},
        {"A = 1\r\nB = 12x\r\n", 2, "bad value of 'B': unexpected 'x' after value"},
        {"A = \"C:\\Temp\"\n", 1, "backslash"},
        {"A = 1\n# note\nA = 2\n", 3, "'A' is defined a second time (first in line 1)"},
        {"A = 1\nB = ", 2, "no value"},
        // CR alone ends no line: the file would be one (comment) line without any variable.
        {"# image\rA = 1\rB = 2\r", 1,
         "a carriage return inside the line: machine.vars takes LF or CR LF line ends"},
        {"A = 1\r\nB = 2\r\r\n", 2, "a carriage return inside the line"},
        {"A = 1\nB = 2\rC = 3\n", 2, "a carriage return inside the line"},
        {"A = 1\n# note\r\n# another\rnote\n", 3, "a carriage return inside the line"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.inhalt);
        fs::path datei = Datei("machine.vars", f.inhalt);
        std::string meldung = KonfigFehler([&] { MachineImage bild(datei, faults); });
        // rfind with start position 0 matches at the beginning or not at all, so this asks whether
        // the message starts with "path:line: ". An editor or operator can go straight to the
        // place.
        EXPECT_EQ(meldung.rfind(datei.string() + ":" + std::to_string(f.zeile) + ": ", 0), 0u)
            << meldung;
        EXPECT_NE(meldung.find(f.grund), std::string::npos) << meldung;
        EXPECT_EQ(Inhalt(datei), f.inhalt);
        EXPECT_EQ(Ordnerinhalt(), std::vector<std::string>{"machine.vars"});
    }
}

TEST_F(SimTest, ReadsAreTracedAndUnknownNamesFail) {
    MachineImage bild(Datei("machine.vars", "A = 1\n"), faults);
    std::vector<std::string> gelesen;
    // onRead is called before the name is looked up and before an injected fault strikes: both
    // reads below fail, and both names are still in the trace.
    bild.onRead = [&](const std::string& n) { gelesen.push_back(n); };
    Fehler f = Versagen([&] { bild.Lesen("Fehlt"); });
    EXPECT_EQ(f.Nummer(), 5);
    EXPECT_EQ(f.Beschreibung(),
              "Invalid procedure call or argument: process variable 'Fehlt' does not exist");
    EXPECT_EQ(f.Quelle(), "tessaro-sim");
    faults.FailRead("A");
    Versagen([&] { bild.Lesen("A"); });
    EXPECT_EQ(gelesen, (std::vector<std::string>{"Fehlt", "A"}));
}

TEST_F(SimTest, RefusedWriteChangesNothing) {
    fs::path datei = Datei("machine.vars", "A = 1\n");
    MachineImage bild(datei, faults);
    // Stays at zero to the end: neither a refused Schreiben nor a Set through the machine side
    // counts as a write of the panel.
    int gemeldet = 0;
    bild.onWrite = [&](const std::string&, const Variant&) { ++gemeldet; };
    faults.FailWrite("A", 70);
    EXPECT_EQ(Versagen([&] { bild.Schreiben("A", int16_t{2}); }).Nummer(), 70);
    EXPECT_EQ(bild.Get("A"), Variant(int16_t{1}));
    EXPECT_EQ(Inhalt(datei), "A = 1\n");
    bild.Set("A", int16_t{3});  // the machine side knows no injected faults
    EXPECT_EQ(Inhalt(datei), "A = 3\n");
    // Names the file could not give back.
    for (const char* name : {"", " B", "B\t", "# B", "B\nC = 1", "B\rC", "B\x01", "B\tC", "B\x7f"})
        EXPECT_EQ(Versagen([&] { bild.Schreiben(name, int16_t{1}); }).Nummer(), 5) << name;
    // The names above are refused before the file is touched. Each would be lost or changed on
    // reading back: an empty name, a blank at the edge, a leading # that makes a comment, or a
    // control character such as a line end that would split the line.
    EXPECT_EQ(Inhalt(datei), "A = 3\n");
    EXPECT_EQ(gemeldet, 0);
}

TEST_F(SimTest, FailedWriteThroughKeepsTheValue) {
    fs::path datei = Datei("station/machine.vars", "A = 1\n");
    MachineImage bild(datei, faults);
    bool gemeldet = false;
    bild.onWrite = [&](const std::string&, const Variant&) { gemeldet = true; };
    // Taking the folder away after loading makes the write fail at the file system and not at an
    // earlier check, so the order of steps shows: the value in memory and the onWrite report may
    // follow only a write that succeeded. Otherwise the panel would show 2 while nothing holds it.
    fs::remove_all(dir / "station");
    Fehler f = Versagen([&] { bild.Schreiben("A", int16_t{2}); });
    EXPECT_EQ(f.Nummer(), 75);
    EXPECT_EQ(f.Beschreibung(), "Path/File access error: writing '" + datei.string() +
                                    "' failed: No such file or directory");
    EXPECT_EQ(bild.Get("A"), Variant(int16_t{1}));
    EXPECT_FALSE(gemeldet);
    // The folder is still missing, yet the failure is number 6 and not 75: a value without a text
    // is turned down before any file work starts.
    EXPECT_EQ(Versagen([&] { bild.Set("A", 1.0 / 0.0); }).Nummer(), 6);
}

// The rename needs only the folder's permission; a file its operator made read-only is not
// replaced all the same, also by a station running as root, whom every permission lets pass.
TEST_F(SimTest, AReadOnlyImageIsNotReplaced) {
    fs::path datei = Datei("machine.vars", "A = 1\n");
    fs::permissions(datei, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The folder is opened to everyone so that nothing but the file's own mode can be the reason
    // for the refusal, and so that the process without rights can reach the file at all. Each
    // EXPECT_EXIT body runs in a child process, so dropping the user id there leaves the test
    // itself unchanged. The group has to go before the user, since after setuid the right to
    // change it is gone; exit code 3 tells a failed drop from a wrong result.
    fs::permissions(dir, fs::perms::all);
    // As the user the tests run as (root, as a rule, in a container), and as one without rights.
    for (bool ohneRechte : {false, true})
        EXPECT_EXIT(
            {
                if (ohneRechte && ::geteuid() == 0 &&
                    (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    std::exit(3);
                MachineImage bild(datei, faults);
                Fehler f = Versagen([&] { bild.Set("A", int16_t{2}); });
                std::cerr << f.Nummer() << " " << f.Beschreibung() << " | A "
                          << FormatValue(*bild.Get("A")) << "\n";
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            "^75 Path/File access error: writing '.*/machine\\.vars' failed: Permission denied \\| "
            "A 1\n$");
    EXPECT_EQ(Inhalt(datei), "A = 1\n");
    // The refusal may not loosen the mode on its way either; a write that made the file writable,
    // failed and left it so would show here.
    EXPECT_EQ(fs::status(datei).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Ordnerinhalt(), std::vector<std::string>{"machine.vars"});
}

// Another program changed the file since it was loaded (an integrator's editor writing in
// place, another station renaming its own over it): the next write is made on what the file
// holds then, and reads see the other program's lines.
TEST_F(SimTest, AWriteKeepsWhatAnotherProgramChangedMeanwhile) {
    // The row where A is 5 in the file and 1 in the image writes 1 again: compared with the
    // remembered value this would look like no change, so the comparison has to be made with the
    // file. The two rows of equal size show that the size alone cannot tell a change, and the CR
    // LF row that line ends follow the file as it now is.
    const struct {
        const char* fall;
        const char* anders;  // what the other program leaves in the file
        bool ersetzt;        // written to a new file renamed over it, else in place
        int16_t wert;        // the value of A the panel then writes
        const char* danach;
    } faelle[] = {
        {"editor adds lines", "A = 1\nB = 5\n# integrator\nC = 7\n", false, 3,
         "A = 3\nB = 5\n# integrator\nC = 7\n"},
        {"same size in place", "A = 1\nB = 9\n", false, 3, "A = 3\nB = 9\n"},
        {"same size renamed over it", "A = 1\nB = 9\n", true, 3, "A = 3\nB = 9\n"},
        {"A removed (the file has stood since)", "B = 2\n", true, 3, "B = 2\nA = 3\n"},
        {"A = what the image still holds", "A = 5\nB = 2\n", false, 1, "A = 1\nB = 2\n"},
        {"CR LF now", "A = 1\r\nB = 4\r\n", true, 3, "A = 3\r\nB = 4\r\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.fall);
        fs::path datei = Datei("machine.vars", "A = 1\nB = 2\n");
        // Taken before the image loads, as the base for a time stamp that is certain to differ
        // from the one the image saw.
        const auto geladen = fs::last_write_time(datei);
        MachineImage bild(datei, faults);
        if (f.ersetzt) {
            Datei("neu.vars", f.anders);
            // The rename puts a different file under the name in one step, so the image never
            // meets it half written.
            fs::rename(dir / "neu.vars", datei);
        } else {
            // Opening for reading and writing does not truncate, so the file is never empty in
            // between; the new bytes go over the old ones, and resize_file then cuts off what is
            // left of a longer old text.
            std::ofstream(datei, std::ios::binary | std::ios::in | std::ios::out) << f.anders;
            fs::resize_file(datei, std::string(f.anders).size());
            // An editor in the same clock tick would leave the time as it was; this one is later.
            fs::last_write_time(datei, geladen + std::chrono::seconds(1));
        }
        // A file that lost a variable is taken once it has stood unchanged for 2 s.
        if (std::string(f.anders).find("A = ") == std::string::npos) {
            // The read is refused because A is gone from the file, even though B, the variable
            // asked for, is still there. It also lets the image meet the shortened file before the
            // wait; 2100 ms is just over the 2 s it has to stand.
            EXPECT_THROW(bild.Lesen("B"), Fehler);
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        }
        // A read sees the other program's value before any write.
        EXPECT_EQ(bild.Lesen("B"), MachineImage(datei, faults).Lesen("B"));
        bild.Set("A", f.wert);
        EXPECT_EQ(Inhalt(datei), f.danach);
        EXPECT_EQ(bild.Get("B"), MachineImage(datei, faults).Get("B"));
        // In the rows without a C both sides are nullopt, which compares equal.
        EXPECT_EQ(bild.Get("C"), MachineImage(datei, faults).Get("C"));
        EXPECT_EQ(Ordnerinhalt(), std::vector<std::string>{"machine.vars"});
    }
}

// Two stations writing the one image at the same time, each its own variable: every write is
// made on the other's last, so neither loses a value (each write syncs the file, which leaves
// plenty of time between one's look at the file and its rename).
TEST_F(SimTest, TwoWritersAtOnceKeepEachOthersValues) {
    const fs::path datei = Datei("machine.vars", "A = 0\nB = 0\n");
    // The count is also the last value written, so the final file must read A = 60 and B = 60. A
    // write made on an outdated copy would put the other variable back to an earlier number, and
    // one such loss near the end is enough to show.
    constexpr int kSchreibe = 60;
    std::vector<pid_t> kinder;
    for (const char* name : {"A", "B"}) {
        // Processes and not threads, as two stations are: they share the file and nothing in
        // memory. Each child opens its own image after the fork.
        const pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
            int fehler = 0;
            // No exception may leave the child's branch, or the child would carry on as a second
            // copy of the test program. _exit ends it without running the exit handlers and
            // without flushing stream buffers inherited from the parent a second time.
            try {
                MachineImage bild(datei, faults);
                for (int16_t i = 1; i <= kSchreibe; ++i) bild.Set(name, i);
            } catch (...) {
                fehler = 1;
            }
            ::_exit(fehler);
        }
        kinder.push_back(kind);
    }
    // Both children have to be finished before the file is compared. The status tells a child that
    // ended by a signal from one that returned an error, and either fails the test.
    for (pid_t kind : kinder) {
        int status = 0;
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Inhalt(datei),
              "A = " + std::to_string(kSchreibe) + "\nB = " + std::to_string(kSchreibe) + "\n");
}

// A program saving the file by emptying it and writing it anew leaves it short for a moment:
// a file that lost variables just now is neither taken nor written over, so that the rest of
// that save lands in the file under the name; once it has stood, it is taken.
TEST_F(SimTest, AFileThatLostVariablesJustNowIsTakenOnlyOnceItHasStood) {
    const fs::path datei = Datei("machine.vars", "A = 1\nB = 2\nC = 3\n");
    MachineImage bild(datei, faults);
    std::ofstream(datei, std::ios::binary | std::ios::trunc) << "A = 1\n";
    // B and C are missing from the file at this moment, so the message names the first and counts
    // the rest: "B and 1 more". Taking the short file here would write A = 5 over it, and the
    // other program's remaining lines would then go to a file that no longer has the name.
    const Fehler f = Versagen([&] { bild.Set("A", int16_t{5}); });
    EXPECT_EQ(f.Nummer(), 75);
    EXPECT_NE(f.Beschreibung().find("lacks variables it held (B and 1 more): it is taken for a "
                                    "save still under way and left as it is"),
              std::string::npos)
        << f.Beschreibung();
    EXPECT_EQ(Inhalt(datei), "A = 1\n");
    // The save goes on into the same file; the panel then writes on what it holds.
    std::ofstream(datei, std::ios::binary | std::ios::app) << "B = 2\nC = 3\n";
    // No waiting this time: with B and C back, the file lacks nothing the image held, so the
    // change is taken at once.
    bild.Set("A", int16_t{5});
    EXPECT_EQ(Inhalt(datei), "A = 5\nB = 2\nC = 3\n");
    // Variables removed for good are taken once the file has stood unchanged for 2 s, whatever
    // date it carries (one copied from a clock ahead of the station's, here).
    std::ofstream(datei, std::ios::binary | std::ios::trunc) << "A = 5\n";
    // With a date one hour ahead, an age worked out as now minus the file's date would stay
    // negative for the whole hour and the write would be refused all that time. The 2 s therefore
    // have to be measured by watching the file stay as it is.
    fs::last_write_time(datei, fs::file_time_type::clock::now() + std::chrono::hours(1));
    // The refused write comes first on purpose: it is where the image first meets the shortened
    // file, before the 2100 ms pass.
    EXPECT_THROW(bild.Set("A", int16_t{6}), Fehler);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    bild.Set("A", int16_t{6});
    EXPECT_EQ(Inhalt(datei), "A = 6\n");
}

// A folder held locked (a station stopped in the middle of a write): the first write waits
// for it and fails, the writes right after it fail at once, and once it is free they go on.
TEST_F(SimTest, AStuckLockCostsOneWaitAndThenWritesGoOn) {
    const fs::path datei = Datei("machine.vars", "A = 0\n");
    MachineImage bild(datei, faults);
    // The lock is on the folder, since the image file is replaced by a rename and a lock on it
    // would stay with the old file. flock belongs to the open file description, so this second
    // opening conflicts with the image's own even within one process, and the test needs no second
    // program.
    const int ordner = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(ordner, 0);
    ASSERT_EQ(::flock(ordner, LOCK_EX), 0);
    EXPECT_NE(Versagen([&] { bild.Set("A", int16_t{1}); })
                  .Beschreibung()
                  .find("kept it locked for 2000 ms"),
              std::string::npos);
    // The second failure has a different text, without the 2000 ms: it comes from a single try. A
    // panel writing twenty values would otherwise stand still for twenty waits, 40 s in all.
    EXPECT_NE(Versagen([&] { bild.Set("A", int16_t{2}); })
                  .Beschreibung()
                  .find("it is still locked by another station or console of the project"),
              std::string::npos);
    ::close(ordner);
    // Closing the descriptor above released the lock. The write succeeds at once, so the earlier
    // failures leave no lasting state in the image.
    bild.Set("A", int16_t{3});
    EXPECT_EQ(Inhalt(datei), "A = 3\n");
}

// A changed file that no longer loads is left as the other program made it, and the image as
// it was; once the file is mended, writes go on on what it holds.
// A link put in the image's place while it runs is followed only inside the image's folder,
// as at the start: a file outside is neither read nor written.
TEST_F(SimTest, AnImageChangedIntoALinkLeadingOutIsNotRead) {
    fs::path datei = Datei("machine.vars", "A = 1\n");
    MachineImage bild(datei, faults);
    // The target lies beside dir, outside the folder that holds the image, and so outside what
    // TearDown removes; the last line of the test deletes it.
    const fs::path aussen = dir.parent_path() / (dir.filename().string() + "-aussen.vars");
    std::ofstream(aussen) << "A = 77\n";
    fs::remove(datei);
    fs::create_symlink(aussen, datei);
    // Read and write go through the same check of the file, so both fail with 75. A read that
    // still answered with the remembered 1 would hide that the image's file is no longer the one
    // under the name.
    for (const auto& versuch : std::vector<std::function<void()>>{
             [&] { bild.Lesen("A"); }, [&] { bild.Schreiben("A", int16_t{2}); }}) {
        Fehler f = Versagen(versuch);
        EXPECT_EQ(f.Nummer(), 75);
        EXPECT_NE(f.Beschreibung().find("leads out of its folder"), std::string::npos)
            << f.Beschreibung();
    }
    EXPECT_EQ(Inhalt(aussen), "A = 77\n");
    fs::remove(aussen);
}

TEST_F(SimTest, AChangedImageThatNoLongerLoadsIsNotWritten) {
    fs::path datei = Datei("machine.vars", "A = 1\n");
    MachineImage bild(datei, faults);
    // Prepared under another name and renamed into place, so the image meets a finished file and
    // the refusal comes from its content, not from a save caught half way.
    Datei("neu.vars", "A = 1\nB 2\n");
    fs::rename(dir / "neu.vars", datei);
    // Neither a write nor a read takes the broken file for the machine's values.
    for (const auto& versuch : std::vector<std::function<void()>>{
             [&] { bild.Schreiben("A", int16_t{2}); }, [&] { bild.Lesen("A"); }}) {
        Fehler f = Versagen(versuch);
        EXPECT_EQ(f.Nummer(), 75);
        EXPECT_EQ(f.Beschreibung(), "Path/File access error: " + datei.string() +
                                        ":2: missing ' = ' between name and value (the file was "
                                        "changed by another program; it is left as it is)");
    }
    EXPECT_EQ(Inhalt(datei), "A = 1\nB 2\n");

    Datei("neu.vars", "A = 1\nB = 2\n");
    fs::rename(dir / "neu.vars", datei);
    // The same image object goes on without being built anew: the write takes in the mended file
    // first, which is how B becomes known although it was not there at the start.
    bild.Schreiben("A", int16_t{2});
    EXPECT_EQ(Inhalt(datei), "A = 2\nB = 2\n");
    EXPECT_EQ(bild.Get("B"), Variant(int16_t{2}));
}

// ---------------------------------------------------------------------------------------------
// Fault injection

TEST_F(SimTest, EverySeamFailsOnPurposeUntilCleared) {
    DemoKopieren();
    Runtime rt(dir);
    // The container hands out the runtime's own set of faults by address, not a copy, so one armed
    // through rt.faults is seen by whatever asks the container for it.
    EXPECT_EQ(rt.container.Stoerungen(), &rt.faults);
    auto bild = [&](const char* rel) { rt.container.BildLaden(rt.services.DateiAufloesen(rel)); };
    const char* kIni = "Q42_Tessaro\\Q42_Tessaro.ini";
    // Returns a check to be run later. The three arguments are captured by value because they are
    // gone once this lambda returns; rt is captured by reference because it outlives the table.
    auto eigenschaft = [&](const char* c, std::optional<int> i, const char* p) {
        return [&rt, c, i, p] { rt.faults.EigenschaftPruefen(c, i, p); };
    };

    // scharf arms one fault, pruefen runs into it, and unberuehrt holds near misses that must
    // still work. They show how exact the match is: a resolve fault for the name with a backslash
    // leaves the one with a forward slash alone, FontClass does not stop FontSize, and "left" is
    // not "Left". A property fault without an index hits element 3, while one for element 60 hits
    // neither 61 nor an access without an index.
    const struct {
        const char* was;
        std::function<void()> scharf;
        std::function<void()> pruefen;
        int32_t nummer;
        std::string beschreibung;
        std::vector<std::function<void()>> unberuehrt;
    } faelle[] = {
        {"read",
         [&] { rt.faults.FailRead("parameter<.aufloesung>", 13); },
         [&] { rt.machine.Lesen("parameter<.aufloesung>"); },
         13,
         "Type mismatch (injected: read of 'parameter<.aufloesung>')",
         {[&] { rt.machine.Lesen("parameter<.maschinenanzahl>"); }}},
        {"write",
         [&] { rt.faults.FailWrite("Ch-1.intern<.ocxname>", 70); },
         [&] { rt.machine.Schreiben("Ch-1.intern<.ocxname>", "X"); },
         70,
         "Permission denied (injected: write of 'Ch-1.intern<.ocxname>')",
         {[&] { rt.machine.Lesen("Ch-1.intern<.ocxname>"); }}},
        {"resolve",
         [&] { rt.faults.FailResolve("Q42_Tessaro\\Q42_Tessaro.ini"); },
         [&] { rt.services.DateiAufloesen("Q42_Tessaro\\Q42_Tessaro.ini"); },
         5,
         "Invalid procedure call or argument (injected: resolving 'Q42_Tessaro\\Q42_Tessaro.ini')",
         {[&] { rt.services.DateiAufloesen("Q42_Tessaro/Q42_Tessaro.ini"); }}},
        {"picture",
         [&] { rt.faults.FailPicture("Standard\\F_Help.gif"); },
         [&] { bild("Standard\\F_Help.gif"); },
         481,
         "Invalid picture (injected: picture 'Standard\\F_Help.gif')",
         {[&] { bild("Standard\\F_Home.gif"); }}},
        {"file",
         [&] { rt.faults.FailFile("Q42_Tessaro\\Q42_Tessaro.ini", 70); },
         [&] { rt.services.DateiLesen(rt.services.DateiAufloesen(kIni), 1 << 20); },
         70,
         "Permission denied (injected: reading 'Q42_Tessaro\\Q42_Tessaro.ini')",
         {[&] { rt.services.DateiLesen(rt.services.DateiAufloesen("station.ini"), 1 << 20); }}},
        {"db open",
         [&] { rt.faults.FailDbOpen(); },
         [&] { rt.faults.CheckDbOpen(); },
         3044,
         "Application-defined or object-defined error (injected: opening the database)",
         {}},
        {"db update",
         [&] { rt.faults.FailDbUpdate(7); },
         [&] { rt.faults.CheckDbUpdate(7); },
         3260,
         "Couldn't update; currently locked (injected: saving row 7)",
         {[&] { rt.faults.CheckDbUpdate(8); }}},
        {"property of every element",
         [&] { rt.faults.FailProperty("Überschrift", std::nullopt, "FontClass"); },
         eigenschaft("Überschrift", 3, "FontClass"),
         5,
         "Invalid procedure call or argument (injected: property Überschrift(3).FontClass)",
         {eigenschaft("Überschrift", 3, "FontSize"), eigenschaft("Kopf", 3, "FontClass")}},
        {"property of one element",
         [&] { rt.faults.FailProperty("SollwertBahn1", 60, "Left"); },
         eigenschaft("SollwertBahn1", 60, "Left"),
         5,
         "Invalid procedure call or argument (injected: property SollwertBahn1(60).Left)",
         {eigenschaft("SollwertBahn1", 61, "Left"),
          eigenschaft("SollwertBahn1", std::nullopt, "Left"),
          eigenschaft("SollwertBahn1", 60, "left")}},
    };
    // The same steps for each row: it works before arming, fails twice while armed, leaves the
    // neighbours working, and works again after Clear. Because the last step removes the fault,
    // the next row starts with none.
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        EXPECT_NO_THROW(f.pruefen());
        f.scharf();
        // Taken after the first run of pruefen, since in the write row that run really stores "X".
        // From here to the comparison just one armed attempt happens, and it must leave the file
        // as it is.
        std::string bild = Inhalt(dir / "machine.vars");
        Fehler e = Versagen(f.pruefen);
        EXPECT_EQ(Inhalt(dir / "machine.vars"), bild);
        EXPECT_EQ(e.Nummer(), f.nummer);
        EXPECT_EQ(e.Beschreibung(), f.beschreibung);
        EXPECT_EQ(e.Quelle(), "tessaro-sim");
        Versagen(f.pruefen);  // stays in force
        for (const auto& u : f.unberuehrt) EXPECT_NO_THROW(u());
        rt.faults.Clear();
        EXPECT_NO_THROW(f.pruefen());
    }
}

TEST_F(SimTest, InjectedPropertyFailureReachesTheControl) {
    Steuerelement feld("SollwertBahn1", int16_t{60}, "VarIn", {Eig::FontSize});
    // The control learns of the faults through Verbinden and keeps looking them up there, so
    // arming one afterwards works. The fault is set without an index and reaches this control,
    // which is element 60 of its name; reading another property stays possible.
    feld.Verbinden(&faults, nullptr);
    faults.FailProperty("SollwertBahn1", std::nullopt, "FontSize");
    EXPECT_EQ(Versagen([&] { feld.Setze(Eig::FontSize, 10.0f); }).Nummer(), 5);
    EXPECT_NO_THROW(feld.Lies(Eig::Left));
}

// ---------------------------------------------------------------------------------------------
// Project services

TEST_F(SimTest, NamesResolveInsideTheProjectFolderOnly) {
    // The folder name is brought to its plain form when the object is built: the dot, the step
    // into sub and back, and the slash at the end vanish, and sub need not exist for that.
    // RelativeName can then compare names against one fixed spelling.
    ProjectServices dienste(dir / "." / "sub" / ".." / "", faults);
    EXPECT_EQ(dienste.Folder(), dir);
    EXPECT_EQ(dienste.DateiAufloesen("Q42_Tessaro\\Q42_Tessaro.ini"),
              dir.string() + "/Q42_Tessaro/Q42_Tessaro.ini");
    // Going up is allowed as long as the way stays inside; the name is handed out with its ".."
    // kept. Names that climb above the folder at some point, as a\..\..\b does, are in the refused
    // list below.
    EXPECT_EQ(dienste.DateiAufloesen("a\\..\\b.gif"), dir.string() + "/a/../b.gif");
    EXPECT_EQ(dienste.RelativeName(dir.string() + "/Standard/F_Help.gif"), "Standard\\F_Help.gif");
    // These look related to the folder but are not inside it: one climbs out, one merely begins
    // with the same characters (a neighbour called dir plus "x"), and the last is the folder
    // itself, for which there is no name within it.
    for (std::string aussen : {std::string("/etc/passwd"), dir.string() + "/../x",
                               dir.string() + "x/y", dir.string() + "/"})
        EXPECT_EQ(dienste.RelativeName(aussen), std::nullopt) << aussen;

    for (const char* name : {"..\\..\\etc\\passwd", "/etc/passwd", "C:\\x", "c:x", "",
                             "a\\..\\..\\b", "\\\\server\\x"}) {
        SCOPED_TRACE(name);
        Fehler f = Versagen([&] { dienste.DateiAufloesen(name); });
        EXPECT_EQ(f.Nummer(), 75);
        EXPECT_EQ(f.Beschreibung(), "Path/File access error: '" + std::string(name) +
                                        "' is not a name inside the project folder");
        EXPECT_EQ(f.Quelle(), "tessaro-sim");
    }
}

TEST_F(SimTest, ProjectServicesTellTheKindAndReadWholeFilesOnly) {
    ProjectServices dienste(dir, faults);
    const std::string inhalt = "[S]\r\nF1=a\r\n";
    Datei("Q42_Tessaro/x.ini", inhalt);
    Datei("leer.txt", "");
    // Opening a FIFO for reading normally blocks until somebody writes to it, and here nobody
    // does. An implementation that opened it the ordinary way would hang the test.
    ASSERT_EQ(mkfifo((dir / "rohr").c_str(), 0600), 0);
    auto name = [&](const char* relativ) { return dienste.DateiAufloesen(relativ); };

    // A missing folder on the way, or an ordinary file where a folder would have to be, counts as
    // Fehlt and not as a failure: the question is whether the name leads to something.
    const struct {
        const char* name;
        DateiArt art;
    } arten[] = {
        {"Q42_Tessaro\\x.ini", DateiArt::Datei},
        {"leer.txt", DateiArt::Datei},
        {"Q42_Tessaro", DateiArt::Ordner},
        {"fehlt.ini", DateiArt::Fehlt},
        {"fehlt\\x.ini", DateiArt::Fehlt},
        {"leer.txt\\x", DateiArt::Fehlt},
        {"rohr", DateiArt::Sonstige},
    };
    for (const auto& a : arten) EXPECT_EQ(dienste.ArtVon(name(a.name)), a.art) << a.name;

    // A file of exactly the limit is read whole; over it, the read fails instead of giving a
    // part, and so does anything that is no ordinary file, without waiting on a FIFO.
    const std::string ini = name("Q42_Tessaro\\x.ini");
    // The text is 11 bytes long, 5 for the first line and 6 for the second with their CR LF. A
    // limit of 11 gives it whole; the limit of 10 in the table below is one too few. An empty file
    // passes even a limit of 0.
    EXPECT_EQ(dienste.DateiLesen(ini, inhalt.size()), inhalt);
    EXPECT_EQ(dienste.DateiLesen(name("leer.txt"), 0), "");
    const struct {
        std::string name;
        size_t limit;
        int32_t nummer;
        std::string beschreibung;
    } fehler[] = {
        {ini, 10, 75, "Path/File access error: '" + ini + "' is larger than 10 bytes"},
        {name("fehlt.ini"), 100, 53, "File not found: '" + name("fehlt.ini") + "'"},
        {name("Q42_Tessaro"), 100, 75,
         "Path/File access error: '" + name("Q42_Tessaro") + "' is no ordinary file"},
        {name("rohr"), 100, 75,
         "Path/File access error: '" + name("rohr") + "' is no ordinary file"},
    };
    for (const auto& f : fehler) {
        SCOPED_TRACE(f.name);
        Fehler e = Versagen([&] { dienste.DateiLesen(f.name, f.limit); });
        EXPECT_EQ(e.Nummer(), f.nummer);
        EXPECT_EQ(e.Beschreibung(), f.beschreibung);
        EXPECT_EQ(e.Quelle(), "tessaro-sim");
    }

    // A file that tells no size beforehand, as those of /proc, is held to the limit while read.
    const std::string aufruf = ReadWholeFile("/proc/self/cmdline", 1 << 20);
    // The command line of the test program serves as content because its length does not change
    // between the three reads. With the size reported as 0, a check made before reading would let
    // it through under any limit; one byte less than its length must therefore fail during the
    // read.
    EXPECT_GT(aufruf.size(), 1u);
    EXPECT_EQ(ReadWholeFile("/proc/self/cmdline", aufruf.size()), aufruf);
    EXPECT_EQ(Versagen([&] { ReadWholeFile("/proc/self/cmdline", aufruf.size() - 1); }).Nummer(),
              75);

    // Only names inside the folder are answered for, as they are resolved.
    for (std::string aussen :
         {std::string("/etc/passwd"), dir.string() + "/../x", std::string("x.ini")}) {
        // ArtVon and DateiLesen expect the absolute name DateiAufloesen gives. A bare x.ini is
        // refused too, although a file of that name exists in a subfolder, because it would depend
        // on the current folder of the process.
        SCOPED_TRACE(aussen);
        const std::string text =
            "Path/File access error: '" + aussen + "' is not a name inside the project folder";
        EXPECT_EQ(Versagen([&] { dienste.ArtVon(aussen); }).Beschreibung(), text);
        EXPECT_EQ(Versagen([&] { dienste.DateiLesen(aussen, 1 << 20); }).Beschreibung(), text);
    }
}

// The project folder is the whole world: a symbolic link inside it may lead anywhere inside,
// and nowhere out of it, whether it is the name's last part or a folder on its way.
TEST_F(SimTest, LinksLeadingOutOfTheFolderAreRefused) {
    const fs::path aussen = dir.string() + "-aussen";
    fs::create_directories(aussen);
    std::ofstream(aussen / "geheim.gif") << "GIF87a";
    Datei("innen/x.gif", "GIF87a");
    // What counts is where a link ends. The one named lose.log leads to a file that does not exist
    // yet and is refused all the same, since writing would create it outside. schleife leads to
    // itself and has no end. umweg/x.gif climbs to the parent of the project folder and comes back
    // down into innen, so it is allowed.
    const struct {
        const char* link;
        std::string ziel;
        const char* name;
        bool erlaubt;
    } faelle[] = {
        {"Q42_Tessaro/Q42_Tessaro.mdb", (aussen / "geheim.gif").string(),
         "Q42_Tessaro\\Q42_Tessaro.mdb", false},
        {"Standard", aussen.string(), "Standard\\geheim.gif", false},
        {"hoch", "..", "hoch\\x.gif", false},
        {"relativ.gif", "../" + aussen.filename().string() + "/geheim.gif", "relativ.gif", false},
        {"lose.log", (aussen / "neu.log").string(), "lose.log", false},
        {"schleife", "schleife", "schleife", false},
        {"umweg/x.gif", "../innen/../../" + dir.filename().string() + "/innen/x.gif",
         "umweg\\x.gif", true},
        {"bilder", "innen", "bilder\\x.gif", true},
        {"bild.gif", (dir / "innen" / "x.gif").string(), "bild.gif", true},
    };
    ProjectServices dienste(dir, faults);
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.link);
        fs::create_directories((dir / f.link).parent_path());
        fs::create_symlink(f.ziel, dir / f.link);
        const std::string aufgeloest = dir.string() + "/" + f.link;
        if (f.erlaubt) {
            // The name handed out is the one asked for with its backslashes turned round, not the
            // place the link leads to. Messages and RelativeName therefore keep working with the
            // project's own names.
            EXPECT_EQ(dienste.DateiAufloesen(f.name),
                      dir.string() + "/" + std::regex_replace(f.name, std::regex(R"(\\)"), "/"));
            EXPECT_EQ(dienste.ArtVon(dienste.DateiAufloesen(f.name)), DateiArt::Datei);
            continue;
        }
        Fehler e = Versagen([&] { dienste.DateiAufloesen(f.name); });
        EXPECT_EQ(e.Nummer(), 75);
        EXPECT_EQ(e.Beschreibung(), "Path/File access error: '" + std::string(f.name) +
                                        "' is not a name inside the project folder");
        // A name put together by hand never went through DateiAufloesen, so reading and asking for
        // the kind have to make the same check themselves.
        EXPECT_EQ(Versagen([&] { dienste.DateiLesen(aufgeloest, 100); }).Nummer(), 75);
        EXPECT_EQ(Versagen([&] { dienste.ArtVon(aufgeloest); }).Nummer(), 75);
    }
    HeadlessContainer container("Q42_Tessaro", dienste, faults);
    // Uses the Standard link the table left behind: the container checks the names it is given as
    // well, so a picture outside is refused although the file there starts like a GIF.
    EXPECT_EQ(
        Versagen([&] { container.BildLaden(dir.string() + "/Standard/geheim.gif"); }).Nummer(), 75);

    // The runtime's own files: refused at start, before anything is read or written.
    const fs::path projekt = dir / "projekt";
    fs::copy(TESSARO_DEMO_DIR, projekt, fs::copy_options::recursive);
    for (const char* datei : {"machine.vars", "station.ini"}) {
        SCOPED_TRACE(datei);
        // The real file is moved out and linked back in, so its content stays valid and where it
        // lies is the only thing wrong. Both are put back at the end of the pass, because the next
        // one needs a complete project with just its own file moved.
        fs::rename(projekt / datei, aussen / datei);
        fs::create_symlink(aussen / datei, projekt / datei);
        EXPECT_EQ(KonfigFehler([&] { Runtime rt(projekt); }),
                  (projekt / datei).string() + ": leads out of the project folder");
        fs::remove(projekt / datei);
        fs::rename(aussen / datei, projekt / datei);
    }
    std::error_code egal;
    fs::remove_all(aussen, egal);
}

// Writes never follow a link out of the folder: the error log's line goes to standard error
// instead, and the process image's write is refused.
TEST_F(SimTest, WritesDoNotFollowLinksOutOfTheFolder) {
    const fs::path aussen = dir.string() + "-aussen";
    fs::create_directories(aussen);
    std::ofstream(aussen / "fremd.txt") << "fremd\n";
    fs::create_symlink(aussen / "fremd.txt", dir / "errors.log");
    ErrorLog log(dir / "errors.log", false);
    double nummer = 5;
    std::string beschreibung = "x", quelle = "q", prozedur = "p";
    // The capture has to start before the report and end before the checks, so that the line the
    // log could not put into its file can be looked at and does not mix with the test's own
    // output.
    testing::internal::CaptureStderr();
    log.ErrMessage(nummer, beschreibung, quelle, prozedur, true);
    const std::string fehlerausgabe = testing::internal::GetCapturedStderr();
    EXPECT_NE(fehlerausgabe.find("\t5\tx\tq\tp\tfirst"), std::string::npos) << fehlerausgabe;
    EXPECT_EQ(Inhalt(aussen / "fremd.txt"), "fremd\n");

    std::ofstream(aussen / "fremd.vars") << "A = 9\n";
    fs::create_symlink(aussen / "fremd.vars", dir / "machine.vars");
    MachineImage bild(dir / "machine.vars", faults);
    EXPECT_EQ(Versagen([&] { bild.Set("A", int16_t{1}); }).Nummer(), 75);
    EXPECT_EQ(Inhalt(aussen / "fremd.vars"), "A = 9\n");
    // The refused write leaves the link itself in place too. Renaming a new file over it would
    // have kept the outside file unchanged but silently replaced the link.
    EXPECT_TRUE(fs::is_symlink(dir / "machine.vars"));

    // A link that stays inside is written through to the file it leads to.
    fs::remove(dir / "machine.vars");
    Datei("bilder/m.vars", "A = 1\n");
    // The link's target is relative and so counts from the folder that holds the link. The write
    // replaces m.vars in its own folder and does not touch the name machine.vars, which therefore
    // is still a link afterwards.
    fs::create_symlink("bilder/m.vars", dir / "machine.vars");
    MachineImage innen(dir / "machine.vars", faults);
    innen.Set("A", int16_t{2});
    EXPECT_EQ(Inhalt(dir / "bilder" / "m.vars"), "A = 2\n");
    EXPECT_TRUE(fs::is_symlink(dir / "machine.vars"));
    std::error_code egal;
    fs::remove_all(aussen, egal);
}

// Each write has a temporary file of its own, created new next to the image: a leftover name,
// a link put there, or a second station on the same project never share it.
TEST_F(SimTest, EveryWriteHasATemporaryFileOfItsOwn) {
    const fs::path aussen = dir.string() + "-aussen";
    fs::create_directories(aussen);
    std::ofstream(aussen / "fremd.txt") << "fremd\n";
    fs::path datei = Datei("machine.vars", "A = 1\n");
    // A link under the most obvious temporary name, leading outside. A writer that opened this
    // name without insisting on a new file would overwrite fremd.txt through it.
    fs::create_symlink(aussen / "fremd.txt", dir / "machine.vars.tmp");
    // Both images load before either writes, so the second still remembers A = 1 when its turn
    // comes. If it wrote from memory alone, the first one's A = 2 would be lost.
    MachineImage eins(datei, faults), zwei(datei, faults);
    eins.Set("A", int16_t{2});
    zwei.Set("B", int16_t{3});
    EXPECT_EQ(Inhalt(aussen / "fremd.txt"), "fremd\n");
    // The second station writes on what the first one wrote, not over it.
    EXPECT_EQ(Inhalt(datei), "A = 2\nB = 3\n");
    // The link placed beforehand is still there, neither used nor tidied away, and no temporary
    // file of the two writes remains.
    EXPECT_EQ(Ordnerinhalt(), (std::vector<std::string>{"machine.vars", "machine.vars.tmp"}));
    std::error_code egal;
    fs::remove_all(aussen, egal);
}

TEST_F(SimTest, RuntimeRefusesAProjectFolderThatIsNone) {
    EXPECT_EQ(KonfigFehler([&] { Runtime rt(dir / "fehlt"); }),
              (dir / "fehlt").string() + ": there is no such project folder");
    Datei("datei", "");
    EXPECT_EQ(KonfigFehler([&] { Runtime rt(dir / "datei"); }),
              (dir / "datei").string() + ": the project is no folder");
    // Both refusals come before anything is created: a mistyped folder name does not leave a new
    // project behind.
    EXPECT_EQ(Ordnerinhalt(), std::vector<std::string>{"datei"});
}

TEST_F(SimTest, RelativeProjectFolderBecomesAbsolute) {
    fs::path vorher = fs::current_path();
    // The current folder belongs to the whole process, so it is set back before anything is
    // checked. That it no longer applies then is also the point: the relative name has to be made
    // absolute while the object is built, not when Folder is asked.
    fs::current_path(dir);
    ProjectServices dienste("projekt", faults);
    fs::current_path(vorher);
    EXPECT_EQ(dienste.Folder(), dir / "projekt");
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::string Le16(uint32_t v) {
    // Low byte first, as BMP and GIF store their numbers: 0x1234 gives the bytes 34 12. The shift
    // binds tighter than the mask, so the second byte is bits 8 to 15; anything above them is
    // dropped.
    return {char(v & 0xFF), char(v >> 8 & 0xFF)};
}
// The low half goes first, each half again low byte first.
std::string Le32(uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
// High byte first, as PNG and JPEG store their numbers: 0x1234 gives the bytes 12 34.
std::string Be16(uint32_t v) {
    return {char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string Be32(uint32_t v) {
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}
// Built by count, because a literal made of NULs would be cut off at its first one when turned
// into a string.
std::string Nullen(size_t n) {
    return std::string(n, '\0');
}

// A 14-byte file header and a 40-byte info header put the pixels at offset 54, the default of
// versatz; 16 bytes follow, which makes the 70 in the size field. A negative height, the mark of a
// picture stored from the top down, goes through the cast as its two's complement bits.
std::string BmpInfo(int32_t breite, int32_t hoehe, uint32_t versatz = 54) {
    std::string kopf = Le32(40) + Le32(static_cast<uint32_t>(breite)) +
                       Le32(static_cast<uint32_t>(hoehe)) + Le16(1) + Le16(24) + Nullen(24);
    return "BM" + Le32(70) + Le32(0) + Le32(versatz) + kopf + Nullen(16);
}
// The older form with a 12-byte header and 16-bit sizes: the pixels start at 14 + 12 = 26, and 12
// more bytes give the size of 38.
std::string BmpCore(uint16_t breite, uint16_t hoehe) {
    return "BM" + Le32(38) + Le32(0) + Le32(26) + Le32(12) + Le16(breite) + Le16(hoehe) + Le16(1) +
           Le16(24) + Nullen(12);
}
// Signature, size, three bytes of screen description and the end mark, with no image in between.
// It is enough because the recogniser takes the size from the head; the three bytes need their
// length given, as two of them are NUL.
std::string Gif(uint16_t breite, uint16_t hoehe) {
    return "GIF87a" + Le16(breite) + Le16(hoehe) + std::string("\x80\0\0", 3) + ";";
}
// The chunk length of 13 is made of two sizes of 4 bytes and 5 bytes of format. The checksum after
// it is left at zero, so these pictures are accepted only as long as recognising does not verify
// it.
std::string Png(uint32_t breite, uint32_t hoehe) {
    return "\x89PNG\r\n\x1a\n" + Be32(13) + "IHDR" + Be32(breite) + Be32(hoehe) +
           std::string("\x08\x02\0\0\0", 5) + Nullen(4);
}
// The lengths in the segments count their own two bytes: 16 is 2 + 14, and 11 is 2 + 1 + 4 + 1 +
// 3. The height stands before the width. The two FF bytes between the segments are fill, which the
// format allows before a marker, so a reader that expects markers back to back fails here.
std::string Jpeg(uint16_t breite, uint16_t hoehe) {
    std::string app0 = "\xFF\xE0" + Be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    std::string sof = "\xFF\xC0" + Be16(11) + "\x08" + Be16(hoehe) + Be16(breite) + "\x01" +
                      std::string("\x01\x11\0", 3);
    return "\xFF\xD8" + app0 + "\xFF\xFF" + sof + "\xFF\xD9";
}

TEST_F(SimTest, PicturesAreRecognisedByContent) {
    // The names are chosen so that they do not help: a PNG is called OK.wmf and a GIF has no
    // extension. The picture stored from the top down must give its height as 600, not -600.
    const struct {
        const char* name;
        std::string daten;
        const char* format;
        int breite, hoehe;
    } faelle[] = {
        {"info.bmp", BmpInfo(3, 2), "BMP", 3, 2},
        {"topdown.bmp", BmpInfo(800, -600), "BMP", 800, 600},
        {"core.bmp", BmpCore(5, 4), "BMP", 5, 4},
        {"key.gif", Gif(64, 40), "GIF", 64, 40},
        {"key.png", Png(51, 52), "PNG", 51, 52},
        {"photo.jpg", Jpeg(640, 480), "JPEG", 640, 480},
        {"OK.wmf", Png(64, 64), "PNG", 64, 64},
        {"noname", Gif(1, 1), "GIF", 1, 1},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        fs::path datei = Datei(f.name, f.daten);
        Bild b = RecognisePicture(datei);
        EXPECT_EQ(b.Format, f.format);
        EXPECT_EQ(b.Breite, f.breite);
        EXPECT_EQ(b.Hoehe, f.hoehe);
        EXPECT_EQ(b.Datei, datei.string());
    }
}

TEST_F(SimTest, WhatIsNoPictureIsRefused) {
    // Each row fails in its own place. The PNG cut at 20 bytes ends right after the width; the
    // JPEG cut at 30 loses the second byte of its width; ihdr-late has another chunk where IHDR
    // must come first; offset.bmp points to byte 500 of a 70-byte file. A side of zero is refused
    // as well, so later code may divide by the sizes.
    const struct {
        const char* name;
        std::string daten;
    } faelle[] = {
        {"text.gif", "GIF is a nice format\n"},
        {"empty.bmp", ""},
        {"short.png", Png(4, 4).substr(0, 20)},
        {"ihdr-late.png", "\x89PNG\r\n\x1a\n" + Be32(0) + "IEND" + Png(4, 4).substr(8)},
        {"zero.gif", Gif(0, 10)},
        {"zero.png", Png(10, 0)},
        {"offset.bmp", BmpInfo(3, 2, 500)},
        {"dib.bmp", "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(41) + Nullen(60)},
        {"nosof.jpg", "\xFF\xD8\xFF\xD9"},
        {"cut.jpg", Jpeg(8, 8).substr(0, 30)},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        fs::path datei = Datei(f.name, f.daten);
        Fehler e = Versagen([&] { RecognisePicture(datei); });
        EXPECT_EQ(e.Nummer(), 481);
        EXPECT_EQ(e.Beschreibung(),
                  "Invalid picture: '" + datei.string() + "' is no BMP, GIF, PNG or JPEG picture");
    }
    // A missing file is number 53, apart from the 481 of a file that is there and is no picture,
    // so the caller can tell the two.
    Fehler fehlt = Versagen([&] { RecognisePicture(dir / "missing.gif"); });
    EXPECT_EQ(fehlt.Nummer(), 53);
    EXPECT_EQ(fehlt.Beschreibung(), "File not found: '" + (dir / "missing.gif").string() + "'");
    EXPECT_EQ(fehlt.Quelle(), "tessaro-sim");
}

// What cannot be a picture file is refused before anything of it is read.
TEST_F(SimTest, WhatIsNoFileIsNoPicture) {
    ASSERT_EQ(mkfifo((dir / "rohr.gif").c_str(), 0600), 0);
    fs::create_directories(dir / "ordner.gif");
    {
        // Sparse: two gigabytes that start as a picture, on no disk space.
        std::ofstream gross(dir / "gross.bmp", std::ios::binary);
        gross << BmpInfo(3, 2);
    }
    // Done after the stream's block has closed it, or the buffered header might be written later.
    // The size is 2147483648 bytes against a limit of 67108864, and the beginning is a valid BMP,
    // so nothing but the size can be the reason for the refusal.
    fs::resize_file(dir / "gross.bmp", std::uintmax_t{2} << 30);
    // /dev/zero never ends and the FIFO never starts: reading first and judging later would not
    // come back from either. The number is 75, since it is the file that is wrong and not the
    // picture in it.
    const struct {
        fs::path datei;
        std::string grund;
    } faelle[] = {
        {dir / "rohr.gif", "is no ordinary file"},
        {dir / "ordner.gif", "is no ordinary file"},
        {"/dev/zero", "is no ordinary file"},
        {dir / "gross.bmp", "is larger than 67108864 bytes"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.datei.string());
        Fehler e = Versagen([&] { RecognisePicture(f.datei); });
        EXPECT_EQ(e.Nummer(), 75);
        EXPECT_EQ(e.Beschreibung(),
                  "Path/File access error: '" + f.datei.string() + "' " + f.grund);
    }
}

TEST(DemoProject, EveryPictureIsRecognised) {
    // The format expected for each extension, which for .wmf is PNG. Files with other extensions
    // are passed over, and so would be one written in capitals, because the lookup compares
    // exactly.
    const std::map<std::string, std::string> formate = {
        {".bmp", "BMP"}, {".gif", "GIF"}, {".wmf", "PNG"}};
    int anzahl = 0;
    for (const auto& e : fs::recursive_directory_iterator(TESSARO_DEMO_DIR)) {
        auto format = formate.find(e.path().extension().string());
        if (format == formate.end()) continue;
        SCOPED_TRACE(e.path().string());
        Bild b = RecognisePicture(e.path());
        EXPECT_EQ(b.Format, format->second);
        EXPECT_GT(b.Breite, 0);
        EXPECT_GT(b.Hoehe, 0);
        ++anzahl;
    }
    // Without a lower bound the test would also pass if the loop found nothing, for example
    // because the extensions had changed.
    EXPECT_GT(anzahl, 40);
    Bild hintergrund =
        RecognisePicture(fs::path(TESSARO_DEMO_DIR) / "Q42_Tessaro/Q42_Tessaro_Image_1280.bmp");
    EXPECT_EQ(hintergrund.Breite, 1280);
    EXPECT_EQ(hintergrund.Hoehe, 1024);
}

TEST_F(SimTest, ContainerLoadsPicturesUnderTheirResolvedName) {
    ProjectServices dienste(dir, faults);
    HeadlessContainer container("Q42_Tessaro", dienste, faults);
    Datei("Standard/OK.wmf", Png(64, 64));
    auto bild = container.BildLaden(dienste.DateiAufloesen("Standard\\OK.wmf"));
    EXPECT_EQ(bild->Format, "PNG");
    EXPECT_EQ(bild->Datei, dir.string() + "/Standard/OK.wmf");
    // The resolver does not mind that ESC.wmf is missing; the failure, 53, comes from loading it.
    // Resolving tells where a name leads, not whether something is there.
    EXPECT_EQ(Versagen([&] {
                  container.BildLaden(dienste.DateiAufloesen("Standard\\ESC.wmf"));
              }).Nummer(),
              53);

    std::vector<std::string> meldungen;
    // The "-" makes a message box without a title visible in the comparison; an empty title would
    // give a different entry.
    container.onMessageBox = [&](const std::string& t, const std::optional<std::string>& titel) {
        meldungen.push_back(t + "|" + titel.value_or("-"));
    };
    container.MessageBox("Picture missing", std::nullopt);
    container.MessageBox("Saved", "Tessaro");
    EXPECT_EQ(meldungen, (std::vector<std::string>{"Picture missing|-", "Saved|Tessaro"}));
    EXPECT_EQ(container.EigenerDateiName(), "Q42_Tessaro");
}

// ---------------------------------------------------------------------------------------------
// Station settings

TEST_F(SimTest, StationSettingsDefaultsAndValues) {
    // There is no station.ini in the folder yet: a missing file means the defaults, not a failure,
    // unlike a malformed one.
    StationSettings ohne = StationSettings::Load(dir / "station.ini");
    EXPECT_EQ(ohne.permission, 1);
    EXPECT_EQ(ohne.language, "de");
    EXPECT_EQ(ohne.twipsX, 15);
    EXPECT_EQ(ohne.twipsY, 15);
    EXPECT_TRUE(ohne.keys.empty());

    // The Sprache=xx under [Tools] must neither win over the one in [Station] nor count as set
    // twice. Blanks around key and value are dropped. keys keeps the values as text, also for the
    // four that have a field of their own, so the parts that use Maschinenanbindung and the like
    // can read them there.
    StationSettings st = StationSettings::Load(Datei("station.ini",
                                                     "; settings of line 3\r\n"
                                                     "[Tools]\r\n"
                                                     "Sprache=xx\r\n"
                                                     "\r\n"
                                                     "[Station]\r\n"
                                                     "# the operator may not edit\r\n"
                                                     "  Bedienfreigabe = 0 \r\n"
                                                     "Sprache=en\r\n"
                                                     "TwipsProPixelX=12.5\r\n"
                                                     "TwipsProPixelY=10\r\n"
                                                     "Maschinenanbindung=modbus\r\n"));
    EXPECT_EQ(st.permission, 0);
    EXPECT_EQ(st.language, "en");
    EXPECT_EQ(st.twipsX, 12.5f);
    EXPECT_EQ(st.twipsY, 10.0f);
    EXPECT_EQ(st.keys, (std::map<std::string, std::string>{{"Bedienfreigabe", "0"},
                                                           {"Sprache", "en"},
                                                           {"TwipsProPixelX", "12.5"},
                                                           {"TwipsProPixelY", "10"},
                                                           {"Maschinenanbindung", "modbus"}}));
}

// The platform's INI files compare names without regard to letter case; a station written so
// is locked as it says, and its keys reach the other parts under their documented spelling.
TEST_F(SimTest, StationSettingsIgnoreLetterCase) {
    const struct {
        const char* inhalt;
        const char* schluessel;  // the documented spelling of the one key set besides
    } faelle[] = {
        {"[station]\nBedienfreigabe=0\nTitel=L1\n", "Titel"},
        {"[STATION]\nbedienfreigabe=0\nmodbushost=plc\n", "ModbusHost"},
        {"[Station]\nBEDIENFREIGABE=0\nVORGABEDATENBANKZEITLIMITMS=9\n",
         "VorgabedatenbankZeitlimitMs"},
        {"[ sTaTiOn ]\n  bedienFreigabe = 0\naenderungsschluessel=k\n", "Aenderungsschluessel"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.inhalt);
        StationSettings st = StationSettings::Load(Datei("station.ini", f.inhalt));
        EXPECT_EQ(st.permission, 0);
        // Exactly two: a key kept under its written and its documented spelling would make three.
        // The map itself compares letter case, so the parts that look a key up by its documented
        // name depend on this conversion.
        EXPECT_EQ(st.keys.size(), 2u);
        EXPECT_EQ(st.keys.count("Bedienfreigabe"), 1u);
        EXPECT_EQ(st.keys.count(f.schluessel), 1u);
    }
}

TEST_F(SimTest, MalformedStationSettingsAreRefused) {
    // The message has to name the line of the second setting when a key comes twice, also when two
    // [Station] sections written differently hold one each. 40000 is refused as beyond an int16_t
    // and is not wrapped to a negative number, and Sprache may hold no path, since it becomes part
    // of a file name.
    const struct {
        const char* inhalt;
        int zeile;
        const char* grund;
    } faelle[] = {
        {"[Station]\nBedienfreigabe\n", 2, "expected 'key=value' or a [section]"},
        {"[Station]\nBedienfreigabe=viel\n", 2, "Bedienfreigabe must be a whole number"},
        {"[Station]\r\nBedienfreigabe=40000\r\n", 2, "from -32768 to 32767, not '40000'"},
        {"[Station]\nTwipsProPixelX=0\n", 2, "TwipsProPixelX must be a positive number"},
        {"[Station]\nTwipsProPixelY=15px\n", 2, "TwipsProPixelY must be a positive number"},
        {"[Station]\nSprache=../de\n", 2, "Sprache must be a language name"},
        {"[Station]\n=3\n", 2, "key before '=' is missing"},
        {"[Station\n", 1, "must end with ']'"},
        {"Sprache=de\n[Station]\n", 1, "before the [Station] section"},
        {"[Station]\nSprache=de\nSprache=en\n", 3, "'Sprache' is set a second time"},
        {"[Station]\nSprache=de\nsprache=en\n", 3, "'Sprache' is set a second time"},
        {"[station]\nBedienfreigabe=0\n[STATION]\nbedienfreigabe=1\n", 4,
         "'Bedienfreigabe' is set a second time (first in line 2)"},
        // A key no part of the station reads would be ignored: a misspelt Bedienfreigabe would
        // leave the station open for editing.
        {"[Station]\nSprache=de\nBedienfreigab=0\n", 3,
         "unknown key 'Bedienfreigab' in [Station] (the keys are Bedienfreigabe, Sprache, "
         "TwipsProPixelX, TwipsProPixelY, Titel, Aenderungsprotokoll, Aenderungsschluessel, "
         "Vorgabedatenbank, VorgabedatenbankZeitlimitMs, Maschinenanbindung, "
         "Verbindungspruefung, ModbusHost, ModbusPort, ModbusZeitlimitMs, ModbusWartezeitMs, "
         "ModbusZuordnung)"},
        {"[station]\nMaschinenLink=modbus\n", 2, "unknown key 'MaschinenLink' in [Station]"},
        {"[Station]\nBedien freigabe=0\n", 2, "unknown key 'Bedien freigabe'"},
        // CR alone at the line ends: otherwise one comment line, and the lock unread.
        {"# locked\r[Station]\rBedienfreigabe=0\r", 1,
         "a carriage return inside the line: station.ini takes LF or CR LF line ends"},
        {"[Station]\nSprache=en\rBedienfreigabe=0\n", 2, "a carriage return inside the line"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.inhalt);
        fs::path datei = Datei("station.ini", f.inhalt);
        std::string meldung = KonfigFehler([&] { StationSettings::Load(datei); });
        EXPECT_EQ(meldung.rfind(datei.string() + ":" + std::to_string(f.zeile) + ": ", 0), 0u)
            << meldung;
        EXPECT_NE(meldung.find(f.grund), std::string::npos) << meldung;
    }
}

// ---------------------------------------------------------------------------------------------
// Language texts

TEST_F(SimTest, LanguageTextsPerLanguage) {
    // The file begins with a byte order mark and its last line has no line end; neither may cost a
    // text. A line is split at its first equals sign, so b is "x=y", and blanks after it belong to
    // the text, unlike in station.ini.
    Datei("texts/de.txt",
          "\xEF\xBB\xBF# German\r\n"
          "a=eins\r\n"
          "\r\n"
          "b=x=y\r\n"
          "c= mit Rand \r\n"
          "Standard.10000=Bestätigen");
    Datei("texts/en.txt", "a=one\n");
    LanguageTexts texte(dir / "texts");
    EXPECT_EQ(texte.Language(), "de");
    EXPECT_EQ(texte.Text("a"), "eins");
    EXPECT_EQ(texte.Text("b"), "x=y");
    EXPECT_EQ(texte.Text("c"), " mit Rand ");
    EXPECT_EQ(texte.Text("Standard.10000"), "Bestätigen");
    // An unknown key is its own answer, so a gap in the texts shows on the panel as the key and
    // does not stop it.
    EXPECT_EQ(texte.Text("@Q42_Tessaro.9"), "@Q42_Tessaro.9");
    EXPECT_EQ(texte.Text("# German"), "# German");

    texte.SetLanguage("en");
    EXPECT_EQ(texte.Text("a"), "one");
    // Changing the language replaces the whole set: b exists in German only and is not taken from
    // there. A language without a file, as fr next, is no failure either.
    EXPECT_EQ(texte.Text("b"), "b");
    texte.SetLanguage("fr");
    EXPECT_EQ(texte.Text("a"), "a");

    LanguageTexts demo(fs::path(TESSARO_DEMO_DIR) / "texts", "de");
    EXPECT_EQ(demo.Text("@Q42_Tessaro.0"), "Sollwerte Leimdüsen");
    EXPECT_EQ(demo.Unreadable(), "");
}

// Texts that cannot be read leave the panel showing their keys, and say why in plain words;
// a language read again says nothing more.
TEST_F(SimTest, UnreadableTextsSayWhy) {
    Datei("texts/en.txt", "a=one\n");
    fs::create_directories(dir / "texts" / "ordner.txt");
    const struct {
        const char* sprache;
        std::string grund;
    } faelle[] = {
        {"fr", "there is no such file"},
        {"ordner", "Path/File access error: '" + (dir / "texts" / "ordner.txt").string() +
                       "' is no ordinary file"},
        {"../../fremd", "it leads out of the project folder"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.sprache);
        LanguageTexts texte(dir / "texts", f.sprache);
        EXPECT_EQ(texte.Unreadable(), std::string("texts/") + f.sprache + ".txt cannot be read (" +
                                          f.grund +
                                          "): the panel shows text keys in place of texts");
        EXPECT_EQ(texte.Text("a"), "a");
        // Going on to a readable language with the same object clears the reason, so Unreadable
        // always speaks of the language now in use.
        texte.SetLanguage("en");
        EXPECT_EQ(texte.Unreadable(), "");
        EXPECT_EQ(texte.Text("a"), "one");
    }

    // Old line ends (CR alone) make the file one line; the lines around it still count.
    Datei("texts/mac.txt", "a=one\nb=two\rc=three\rd=four\ne=five\n");
    LanguageTexts mac(dir / "texts", "mac");
    EXPECT_EQ(mac.Unreadable(),
              "texts/mac.txt:2: a carriage return inside the line (a texts file takes LF or CR LF "
              "line ends): the panel shows text keys in place of its texts");
    EXPECT_EQ(mac.Text("a"), "one");
    EXPECT_EQ(mac.Text("b"), "b");
    EXPECT_EQ(mac.Text("e"), "five");
}

// ---------------------------------------------------------------------------------------------
// Error log

TEST_F(SimTest, ErrorLogAppendsOneLinePerReport) {
    fs::path datei = Datei("errors.log", "earlier line\n");
    ErrorLog log(datei, false);
    std::vector<std::string> berichte;
    int geschlossen = 0;
    // The listener gets the report as it was made, with the tab still in the description. In the
    // file the tab becomes a blank, because there it separates the fields.
    log.onReport = [&](double n, const std::string& d, const std::string& s, const std::string& p,
                       bool erste) {
        // std::to_string writes a double with six decimals, hence 5.000000 in the expectation; the
        // log itself writes 5 and 6.5.
        berichte.push_back(std::to_string(n) + "|" + d + "|" + s + "|" + p + "|" +
                           (erste ? "1" : "0"));
    };
    log.onClose = [&] { ++geschlossen; };

    double n1 = 5, n2 = 6.5;
    std::string d1 = "Invalid procedure call\tor argument", s1 = "tessaro-sim", p1 = "WerteLesen";
    std::string d2 = "Overflow", s2 = "XQ42_Tessaro", p2 = "IniLesen";
    log.ErrMessage(n1, d1, s1, p1, true);
    log.ErrMessage(n2, d2, s2, p2, false);
    log.CloseMe();

    std::istringstream zeilen(Inhalt(datei));
    std::vector<std::string> z;
    for (std::string l; std::getline(zeilen, l);) z.push_back(l);
    // The line that was there before, two reports and the closing line: the log appends and never
    // starts the file anew.
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[0], "earlier line");
    const std::string zeit = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t)";
    EXPECT_TRUE(std::regex_match(
        z[1],
        std::regex(zeit + "5\tInvalid procedure call or argument\ttessaro-sim\tWerteLesen\tfirst")))
        << z[1];
    EXPECT_TRUE(
        std::regex_match(z[2], std::regex(zeit + "6\\.5\tOverflow\tXQ42_Tessaro\tIniLesen\tnext")))
        << z[2];
    EXPECT_TRUE(std::regex_match(z[3], std::regex(zeit + "closed"))) << z[3];
    EXPECT_EQ(berichte, (std::vector<std::string>{
                            "5.000000|Invalid procedure call\tor argument|tessaro-sim|WerteLesen|1",
                            "6.500000|Overflow|XQ42_Tessaro|IniLesen|0"}));
    EXPECT_EQ(geschlossen, 1);
}

TEST_F(SimTest, ErrorLogThatCannotBeWrittenGoesToStandardError) {
    // The folder "gone" does not exist, and the log does not create it. Building the log is no
    // failure; the report is where it shows, and even then nothing is thrown, since the error log
    // is the last place an error can go.
    ErrorLog log(dir / "gone" / "errors.log", false);
    bool gehoert = false;
    log.onReport = [&](double, const std::string&, const std::string&, const std::string&, bool) {
        gehoert = true;
    };
    double n = 53;
    std::string d = "File not found", s = "tessaro-sim", p = "IniLesen";
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(log.ErrMessage(n, d, s, p, true));
    std::string fehlerausgabe = testing::internal::GetCapturedStderr();
    EXPECT_NE(fehlerausgabe.find("errors.log' failed"), std::string::npos) << fehlerausgabe;
    EXPECT_NE(fehlerausgabe.find("\t53\tFile not found\ttessaro-sim\tIniLesen\tfirst\n"),
              std::string::npos)
        << fehlerausgabe;
    // The listener is told although the file could not be written, so a station's other reactions
    // to an error do not depend on the disk.
    EXPECT_TRUE(gehoert);
}

// A disk that fills in the middle of a line (here: a file size limit just past the log's end)
// takes part of it; the part is taken back, so the next report starts a line of its own.
TEST_F(SimTest, ErrorLogKeepsNoHalfLineOfAReportItCouldNotWhollyWrite) {
    // Longer than what standard error gets meanwhile, which the limit holds to as well.
    const std::string frueher = std::string(2000, 'x') + "\n";
    fs::path datei = Datei("errors.log", frueher);
    ErrorLog log(datei, false);
    double n = 53;
    std::string d = "File not found", s = "tessaro-sim", p = "IniLesen";
    rlimit vorher{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &vorher), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error the log can handle.
    void (*signal_vorher)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit knapp = vorher;
    // The old text is 2001 bytes, so writing may go on to byte 2021 and 20 bytes of the new line
    // fit. Only the soft limit is lowered; the hard one stays, which is what allows raising it
    // again afterwards.
    knapp.rlim_cur = fs::file_size(datei) + 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &knapp), 0);
    testing::internal::CaptureStderr();
    log.ErrMessage(n, d, s, p, true);
    const std::string fehlerausgabe = testing::internal::GetCapturedStderr();
    // Set back before the first check: the limit and the signal setting hold for the whole process
    // and would also hit later tests and their output.
    setrlimit(RLIMIT_FSIZE, &vorher);
    signal(SIGXFSZ, signal_vorher);
    EXPECT_NE(fehlerausgabe.find("errors.log' failed"), std::string::npos) << fehlerausgabe;
    EXPECT_NE(fehlerausgabe.find("\t53\tFile not found\ttessaro-sim\tIniLesen\tfirst\n"),
              std::string::npos)
        << fehlerausgabe;
    EXPECT_EQ(Inhalt(datei), frueher);

    d = "Overflow";
    // The same log object is used again, so the failure before must not have closed it for good or
    // left it thinking the file is unusable.
    log.ErrMessage(n, d, s, p, false);
    std::istringstream zeilen(Inhalt(datei));
    std::vector<std::string> z;
    for (std::string l; std::getline(zeilen, l);) z.push_back(l);
    ASSERT_EQ(z.size(), 2u);
    // getline takes the line end off, so it is added back for the comparison. If the 20 bytes had
    // been left behind, the second report would have been stuck to them and there would still be
    // just two lines, but the second would not match.
    EXPECT_EQ(z[0] + "\n", frueher);
    EXPECT_TRUE(std::regex_match(z[1], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t)"
                                                  "53\tOverflow\ttessaro-sim\tIniLesen\tnext")))
        << z[1];
}

TEST_F(SimTest, ErrorLogStampsTheTimeOfTheRuntimeClock) {
    using namespace std::chrono;
    // The folder is empty: a project without station.ini, machine.vars and texts still makes a
    // runtime, on defaults.
    Runtime rt(dir);
    rt.errorsToStderr = false;
    auto log = rt.MakeErrorComponent();
    // The clock is set after the log was made, and once more before CloseMe, so the time has to be
    // asked for at each line and not kept from the start. One second lies between the two, across
    // the turn of the year, and both are taken as local time.
    rt.clock.Set(local_days{2031y / 12 / 31} + 23h + 59min + 59s);
    double n = 5;
    std::string d = "Invalid procedure call or argument", s = "tessaro-sim", p = "WerteLesen";
    log->ErrMessage(n, d, s, p, true);
    rt.clock.Set(local_days{2032y / 1 / 1});
    log->CloseMe();
    EXPECT_EQ(Inhalt(dir / "errors.log"),
              "2031-12-31 23:59:59\t5\tInvalid procedure call or argument\ttessaro-sim\tWerteLesen"
              "\tfirst\n2032-01-01 00:00:00\tclosed\n");
}

// ---------------------------------------------------------------------------------------------
// The runtime as a whole

TEST_F(SimTest, RuntimeWiresTheStationSettings) {
    DemoKopieren();
    // Replaces the demo's own file. TwipsProPixelY is left out on purpose, so its default of 15
    // has to stand beside the 12 that is set.
    Datei("station.ini", "[Station]\nBedienfreigabe=0\nSprache=en\nTwipsProPixelX=12\n");
    Runtime rt(dir, "Q42_Test");
    EXPECT_EQ(rt.services.Bedienfreigabe(), 0);
    EXPECT_EQ(rt.container.TwipsProPixelX(), 12.0f);
    EXPECT_EQ(rt.container.TwipsProPixelY(), 15.0f);
    EXPECT_EQ(rt.container.EigenerDateiName(), "Q42_Test");
    EXPECT_EQ(rt.texts.Text("@Q42_Tessaro.0"), "Glue nozzle set values");
    EXPECT_EQ(rt.machine.Get("parameter<.aufloesung>"), Variant(int16_t{1280}));
    EXPECT_EQ(rt.machine.File(), dir / "machine.vars");

    rt.errorsToStderr = false;
    auto komponente = rt.MakeErrorComponent();
    std::vector<double> gemeldet;
    int geschlossen = 0;
    // Set after the component was made: the component has to pass its reports through the runtime
    // at the time they come, not through a copy of the callbacks taken when it was built.
    rt.onReport = [&](double n, const std::string&, const std::string&, const std::string&, bool) {
        gemeldet.push_back(n);
    };
    rt.onClose = [&] { ++geschlossen; };
    double n = 13;
    std::string d = "Type mismatch", s = "XQ42_Tessaro", p = "WerteLesen";
    komponente->ErrMessage(n, d, s, p, true);
    komponente->CloseMe();
    EXPECT_EQ(gemeldet, std::vector<double>{13});
    EXPECT_EQ(geschlossen, 1);
    EXPECT_NE(Inhalt(dir / "errors.log").find("\t13\tType mismatch\t"), std::string::npos);
}

// Works on the demo folder itself and not on a copy, so it may only read. The image is taken
// before the runtime starts and compared at the end, which would show a load that rewrites or
// reformats the file.
TEST(DemoProject, LoadsWithoutChangingIt) {
    fs::path demo = TESSARO_DEMO_DIR;
    std::string bild = Inhalt(demo / "machine.vars");
    Runtime rt(demo);
    EXPECT_EQ(rt.station.permission, 1);
    EXPECT_EQ(rt.texts.Language(), "de");
    EXPECT_EQ(rt.machine.Get("parameter<.maschinenbez_1>"), Variant("K1"));
    EXPECT_EQ(rt.machine.Get("Ch1.K1_T_duese<.mK1_duese>")->feld().size(), 50u);
    EXPECT_EQ(rt.services.DateiAufloesen("Q42_Tessaro\\Q42_Tessaro.ini"),
              fs::absolute(demo).lexically_normal().string() + "/Q42_Tessaro/Q42_Tessaro.ini");
    EXPECT_EQ(Inhalt(demo / "machine.vars"), bild);
}

TEST_F(SimTest, RuntimeRefusesAMalformedImage) {
    Datei("machine.vars", "A = 1\nB\n");
    // The image's message comes through the runtime's constructor unchanged, with file and line,
    // so a station that does not start tells where to look.
    std::string meldung = KonfigFehler([&] { Runtime rt(dir); });
    EXPECT_EQ(meldung,
              (dir / "machine.vars").string() + ":2: missing ' = ' between name and value");
}

}  // namespace
