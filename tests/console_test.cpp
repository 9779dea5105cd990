// The scripted operator console, run as its users run it: a command script on a copy of the
// demo project, its JSON lines read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Aufruf.h"
#include "Datenbankdatei.h"
#include "EigenerOrdner.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Runs the console program as a child process on a private copy of the demo project and checks its
// exit status, its standard error and the JSON lines on its standard output. The fixture sets up
// the project, then Ausfuehren writes a script, calls the program through a command line and
// parses the output into a Lauf, from which the tests pick lines by kind through Alle. Exit status
// 0 stands for a script with no refused line, 2 for a script that went on past a refused line, and
// 1 for a project that could not be opened. The help test compares raw text instead, against the
// interface document.
struct Lauf {
    std::vector<Json> zeilen;
    std::string fehler;
    // Stays -1 until a run has filled it in, so an unused Lauf does not pass for a successful one.
    int status = -1;

    // Each output line is an object whose kind is a key, as in {"Panel": {...}}. The values under
    // that key come back in the order they were printed, so index 0 is the first such line of the
    // run.
    std::vector<Json> Alle(const std::string& art) const {
        std::vector<Json> r;
        for (const Json& z : zeilen)
            if (z.contains(art)) r.push_back(z[art]);
        return r;
    }
};

// GoogleTest builds a new fixture for each test, so what one test does to its project copy does
// not reach the next.
class Konsole : public ::testing::Test {
  protected:
    tessaro::test::EigenerOrdner eigen{"tessaro-console"};
    // A reference into eigen, which must therefore be declared first.
    const fs::path& ordner = eigen.pfad;
    void SetUp() override { eigen.DemoKopieren(ordner / "project"); }

    // Runs the console once and waits for its result. Without skript the console is given in.tcon,
    // which holds befehle. A non-empty skript replaces that argument and goes into the command
    // line unquoted, so it may hold options, another script or a redirection, but must bring its
    // own quotes and must name the script itself if one is to run.
    Lauf Ausfuehren(const std::string& befehle, const std::string& skript = "") {
        // The temporary stream closes at the end of this statement, so the script is on disk
        // before the console starts.
        std::ofstream(ordner / "in.tcon") << befehle;
        std::string cmd = std::string("'") + TESSARO_CONSOLE + "' --project '" +
                          (ordner / "project").string() + "' " +
                          (skript.empty() ? "'" + (ordner / "in.tcon").string() + "'" : skript) +
                          " 2>'" + (ordner / "err.txt").string() + "'";
        // The raw result holds the output as one string; the Lauf below it holds the same output
        // split and parsed.
        const tessaro::test::Lauf roh = tessaro::test::Aufrufen(cmd, ordner / "err.txt");
        Lauf lauf;
        lauf.status = roh.status;
        lauf.fehler = roh.fehler;
        std::istringstream zeilen(roh.ausgabe);
        // Json::parse throws on anything that is not a JSON text, an empty line or malformed UTF-8
        // included. Every test that comes through here thus also checks that standard output
        // carries nothing but JSON lines.
        for (std::string z; std::getline(zeilen, z);) lauf.zeilen.push_back(Json::parse(z));
        return lauf;
    }
};

}  // namespace

// Forms of the commands as --help lists them ("var set NAME VALUE"), one per line.
std::set<std::string> HilfeFormen(const std::string& hilfe) {
    std::set<std::string> formen;
    std::istringstream zeilen(hilfe.substr(hilfe.find("Commands, one a line")));
    // The lazy group ends at the first run of two or more blanks, so "  var set NAME VALUE   text"
    // yields "var set NAME VALUE" with its single blanks kept. Lines with another indent, or
    // without a description after the gap, do not match.
    static const std::regex zeile(R"(^  (\S.*?)\s{2,}\S.*$)");
    std::smatch m;
    for (std::string z; std::getline(zeilen, z);)
        if (std::regex_match(z, m, zeile)) formen.insert(m[1]);
    return formen;
}

// Backticked forms in the first cells of the command table of docs/console.md, and the
// `dump …` items below it.
std::set<std::string> BeschriebeneFormen(std::string* aufrufZeile) {
    std::ifstream in(std::string(TESSARO_TEST_DIR) + "/../docs/console.md");
    std::set<std::string> formen;
    bool befehle = false;
    static const std::regex form("`([^`]+)`");
    for (std::string z; std::getline(in, z);) {
        // Every second-level heading switches the table rows on or off, so tables of other
        // sections do not count. The dump items below are taken wherever they stand.
        if (z.rfind("## ", 0) == 0) befehle = z == "## Commands";
        std::string zelle;
        // The cell runs from its first backtick up to " | ". A pipe inside a form is written "\|"
        // in the table, and the backslash before it keeps it from being taken for the end of the
        // cell.
        if (befehle && z.rfind("| `", 0) == 0)
            zelle = z.substr(2, z.find(" | ", 2) - 2);
        else if (z.rfind("- `dump ", 0) == 0)
            zelle = z.substr(2, z.find('`', 3) - 1);
        else
            continue;
        // The whole row is kept, not just its first cell, because the caller looks for the method
        // names anywhere in it.
        if (zelle.rfind("`call ", 0) == 0) *aufrufZeile = z;
        // Undoes the table's escaping, so that the form reads as --help prints it.
        zelle = std::regex_replace(zelle, std::regex(R"(\\\|)"), "|");
        // The iterators point into zelle, which must not change during the loop.
        for (std::sregex_iterator i(zelle.begin(), zelle.end(), form), e; i != e; ++i)
            formen.insert((*i)[1]);
    }
    return formen;
}

TEST_F(Konsole, HelpListsTheCommandsTheInterfaceDescribes) {
    // Calls the program directly, since --help prints plain text that Ausfuehren would fail to
    // parse.
    const tessaro::test::Lauf lauf =
        tessaro::test::Aufrufen(std::string("'") + TESSARO_CONSOLE + "' --help");
    ASSERT_EQ(lauf.status, 0);
    const std::string& hilfe = lauf.ausgabe;

    std::string aufrufZeile;
    const std::set<std::string> hilfeFormen = HilfeFormen(hilfe);
    std::set<std::string> beschrieben = BeschriebeneFormen(&aufrufZeile);
    // Guards the loops below: with few or no forms found, the second loop would pass while
    // checking next to nothing.
    ASSERT_GT(hilfeFormen.size(), 30u);
    // The interface's summary rows, which --help lists once per method and per WHAT.
    EXPECT_EQ(beschrieben.erase("call METHOD [ARGS]"), 1u);
    EXPECT_EQ(beschrieben.erase("dump WHAT"), 1u);
    // The comparison goes both ways, so a command added to or dropped from only one of the two
    // places fails the test.
    for (const std::string& f : beschrieben)
        EXPECT_TRUE(hilfeFormen.count(f)) << "described but not in --help: " << f;
    for (const std::string& f : hilfeFormen) {
        // Takes the method name alone: "call Resize W H" gives "Resize". With no blank after the
        // name, find returns npos and the oversized length runs to the end of the string.
        if (f.rfind("call ", 0) == 0)
            EXPECT_NE(aufrufZeile.find(f.substr(5, f.find(' ', 5) - 5)), std::string::npos)
                << "a method not described: " << f;
        else
            EXPECT_TRUE(beschrieben.count(f)) << "in --help but not described: " << f;
    }
}

TEST_F(Konsole, SpineScriptShowsThePanelAtEachWidth) {
    // The commands are empty because the script comes from the test directory; the in.tcon written
    // on the way is not used.
    Lauf lauf = Ausfuehren("", std::string("'") + TESSARO_TEST_DIR + "/e2e/spine.tcon'");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    auto panels = lauf.Alle("Panel");
    // An ASSERT and not an EXPECT, as the table below is indexed by the same count.
    ASSERT_EQ(panels.size(), 5u);
    // One row per Panel line, in script order. Width is 15 times Aufloesung in each row, as in 800
    // * 15 = 12000. The last row goes back to 1024 after 1280, so the panel has to shrink again as
    // well as grow.
    struct Erwartet {
        int aufloesung;
        double breite, hoehe;
        const char* bild;
    } erwartet[] = {{800, 12000, 9000, "Q42_Tessaro\\Q42_Tessaro_Image_800.bmp"},
                    {1024, 15360, 11520, "Q42_Tessaro\\Q42_Tessaro_Image_1024.bmp"},
                    {1280, 19200, 15360, "Q42_Tessaro\\Q42_Tessaro_Image_1280.bmp"},
                    {1280, 19200, 15360, "Q42_Tessaro\\Q42_Tessaro_Image_1280.bmp"},
                    {1024, 15360, 11520, "Q42_Tessaro\\Q42_Tessaro_Image_1024.bmp"}};
    for (size_t i = 0; i < panels.size(); ++i) {
        EXPECT_EQ(panels[i]["Aufloesung"], erwartet[i].aufloesung) << i;
        EXPECT_EQ(panels[i]["Width"], erwartet[i].breite) << i;
        EXPECT_EQ(panels[i]["Height"], erwartet[i].hoehe) << i;
        EXPECT_EQ(panels[i]["Picture"], erwartet[i].bild) << i;
    }
    // The factors relate a panel to the size of the 1280 rows: 9000 / 15360 = 0.5859375 for the
    // height here, and 15360 / 19200 = 0.8 for the width in the next line.
    EXPECT_EQ(panels[0]["FaktorY"], 0.5859375);
    EXPECT_EQ(panels[1]["FaktorX"], 0.8);

    // Collects the prints of one control over the whole script. Alle keeps the order, so the three
    // entries show it at three successive moments.
    std::vector<Json> eingabe60;
    for (const Json& c : lauf.Alle("Control"))
        if (c["name"] == "SollwertBahn1" && c["index"] == 60) eingabe60.push_back(c);
    ASSERT_EQ(eingabe60.size(), 3u);
    EXPECT_EQ(eingabe60[0]["Left"], 720);
    EXPECT_EQ(eingabe60[0]["Top"], 2640);
    EXPECT_EQ(eingabe60[0]["FontSize"], 9);
    EXPECT_EQ(eingabe60[1]["Width"], 795);
    EXPECT_EQ(eingabe60[2]["FontSize"], 16);
    EXPECT_EQ(eingabe60[2]["Binding"], "Ch-1.intern_v<.i1_01>");

    auto tasten = lauf.Alle("Key");
    ASSERT_EQ(tasten.size(), 33u);
    EXPECT_EQ(tasten[10]["Bilddatei"], "Standard\\F_Exit_800.gif");
    // This picture has no size in its name, while those of keys 8 and 10 end in _800: the suffix
    // is not put on every picture.
    EXPECT_EQ(tasten[0]["Bilddatei"], "Standard\\F_Home.gif");
    EXPECT_EQ(tasten[0]["TasteFrei"], true);
    EXPECT_EQ(tasten[0]["TextNr"], 1101);
    EXPECT_EQ(tasten[8]["Bilddatei"], "Standard\\Machinesymbol_K1_800.gif");

    EXPECT_EQ(lauf.Alle("Dialog").size(), 2u);
    EXPECT_EQ(lauf.Alle("Draw").size(), 6u);
    EXPECT_TRUE(lauf.Alle("Report").empty());
    EXPECT_TRUE(lauf.Alle("MessageBox").empty());
    // Every creation names the component to the machine control; the unchanged name is
    // written each time all the same.
    EXPECT_EQ(lauf.Alle("Write").size(), 4u);
}

// The first line lacks its NAME and is refused, which alone accounts for status 2. The second is
// accepted and makes the later read of the INI file fail.
TEST_F(Konsole, AFileThatFailsWhileBeingReadIsReportedByTheShowing) {
    Lauf lauf = Ausfuehren(
        "fail file\n"
        "fail file Q42_Tessaro\\Q42_Tessaro.ini\n"
        "create\n"
        "show\n");
    EXPECT_EQ(lauf.status, 2);
    EXPECT_NE(lauf.fehler.find("in.tcon:1: usage: fail file NAME [NUMBER]"), std::string::npos)
        << lauf.fehler;
    auto berichte = lauf.Alle("Report");
    ASSERT_EQ(berichte.size(), 1u);
    // The script gives no NUMBER, so 75 is what the injection uses by itself.
    EXPECT_EQ(berichte[0]["number"], 75);
    EXPECT_EQ(berichte[0]["description"],
              "Path/File access error (injected: reading 'Q42_Tessaro\\Q42_Tessaro.ini')");
    // Although the failure is set before create, the one report comes from the showing.
    EXPECT_EQ(berichte[0]["procedure"], "UserControl_Show");
}

TEST_F(Konsole, FailuresAreReportedAndTheConsoleGoesOn) {
    Lauf lauf = Ausfuehren(
        "fail read Ch-1.intern<.passwort> 13\n"
        "fail picture Q42_Tessaro\\Q42_Tessaro_Image_1280.bmp\n"
        "trace reads on\n"
        "create\n"
        "dump panel\n"
        "terminate\n"
        "dump nothing\n"
        "frobnicate\n"
        "var get parameter<.maschinenbez_2>\n"
        "var get nicht.da\n");
    EXPECT_EQ(lauf.status, 2);
    EXPECT_NE(lauf.fehler.find("in.tcon:7: "), std::string::npos) << lauf.fehler;
    EXPECT_NE(lauf.fehler.find("in.tcon:8: unknown command 'frobnicate'"), std::string::npos);

    auto berichte = lauf.Alle("Report");
    ASSERT_EQ(berichte.size(), 1u);
    EXPECT_EQ(berichte[0]["number"], 13);
    EXPECT_EQ(berichte[0]["procedure"], "UserControl_Initialize");
    EXPECT_EQ(berichte[0]["first"], true);
    EXPECT_EQ(lauf.Alle("CloseMe").size(), 1u);

    auto meldungen = lauf.Alle("MessageBox");
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0]["text"],
              "Picture '" + (ordner / "project").string() +
                  "/Q42_Tessaro/Q42_Tessaro_Image_1280.bmp' can not be loaded !");
    EXPECT_EQ(meldungen[0]["title"], nullptr);
    EXPECT_EQ(meldungen[0]["buttons"], "OK");
    // A picture that could not be loaded leaves the panel with none.
    EXPECT_EQ(lauf.Alle("Panel")[0]["Picture"], nullptr);
    // Only a lower bound, so further reads during create do not break the test.
    EXPECT_GE(lauf.Alle("Read").size(), 4u);

    auto vars = lauf.Alle("Var");
    ASSERT_EQ(vars.size(), 2u);
    // A value is printed under the name of its type, here String. A variable that does not exist
    // gives null in the next check and is not refused.
    EXPECT_EQ(vars[0]["value"], Json({{"String", "K2"}}));
    EXPECT_EQ(vars[1]["value"], nullptr);
    EXPECT_TRUE(fs::exists(ordner / "project" / "errors.log"));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string Lesen(const fs::path& datei) {
    std::ifstream f(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces the first occurrence only. If alt is not found the file stays untouched, and the failed
// ASSERT leaves this function alone, not the test that called it. ASSERT is also why it returns
// void.
void Ersetzen(const fs::path& datei, const std::string& alt, const std::string& neu) {
    std::string inhalt = Lesen(datei);
    const size_t pos = inhalt.find(alt);
    ASSERT_NE(pos, std::string::npos) << alt;
    inhalt.replace(pos, alt.size(), neu);
    std::ofstream(datei, std::ios::binary) << inhalt;
}

// Text from outside that is not UTF-8 never ends the console: each line is printed, with U+FFFD
// for every byte of no well-formed sequence, and the data keeps its bytes.
TEST_F(Konsole, TextThatIsNotUtf8IsPrintedWithReplacementCharacters) {
    const fs::path projekt = ordner / "project";
    // Each case spoils one source of text before the run and names a piece the output must hold.
    // The lambdas capture projekt by reference, which works because they run within this function.
    const struct {
        const char* quelle;
        std::function<void()> vorbereiten;
        std::string befehle, optionen;
        std::string gezeigt;  // in one of the lines, as JSON prints it
    } faelle[] = {
        {"machine.vars",
         [&] {
             // The literal is split after \xfc because a hex escape takes in every hex digit that
             // follows, and would swallow the 1.
             Ersetzen(projekt / "machine.vars", "maschinenbez_1> = \"K1\"",
                      "maschinenbez_1> = \"K\xfc"
                      "1\"");
         },
         "create\ndump panel\nvar get parameter<.maschinenbez_1>\nvar set Neu 1\n", "",
         "\"MaschinenBez\":\"K\uFFFD1\""},
        {"mask entry", [] {}, "create\nshow\nclick SollwertBahn1 60\nmask type 1\xfc\nmask enter\n",
         "", "'1\uFFFD' ist keine Zahl"},
        {"preset database",
         [&] {
             // SQLite turns a blob into TEXT without checking the bytes, so the lone FC lands in
             // the column as it stands.
             tessaro::test::Datenbankdatei(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb")
                 .Sql(
                     "UPDATE PRESET_DEFS SET var_name = CAST(X'4475FC7365' AS TEXT) "
                     "WHERE rowid = 1");
         },
         "create\nshow\ndump presets\ndump db\n", "", "\"var_name\":\"Du\uFFFDse\""},
        {"INI file",
         [&] {
             // The byte F6 is expected back as "ö", its Latin-1 meaning, and not as U+FFFD: text
             // from the INI file is converted, unlike that of the other cases. No split is needed
             // here, as "m" is no hex digit.
             Ersetzen(projekt / "Q42_Tessaro" / "Q42_Tessaro.ini", "F_Home.gif", "F_H\xf6me.gif");
         },
         "create\nshow\ndump panel\n", "", "Standard\\\\F_Höme.gif"},
        {"component name", [] {}, "create\ndump panel\n", "--component 'Q\xfc'",
         "\"OcxName\":\"Q\uFFFD\""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.quelle);
        // Starts every case from an unspoilt project, so that only its own change is in play.
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        f.vorbereiten();
        std::ofstream(ordner / "in.tcon") << f.befehle;
        // The options come before the script path, which has to be given again because a non-empty
        // skript replaces the default argument.
        Lauf lauf = Ausfuehren(f.befehle, f.optionen + " '" + (ordner / "in.tcon").string() + "'");
        EXPECT_EQ(lauf.status, 0) << lauf.fehler;
        std::string alles;
        // Dumped again in compact form: no blank after a colon, and backslashes doubled. The
        // expected pieces are written to match that.
        for (const Json& z : lauf.zeilen) alles += z.dump() + "\n";
        EXPECT_NE(alles.find(f.gezeigt), std::string::npos) << alles.substr(0, 2000);
    }
    // The machine's own bytes are kept where its image is written through.
    EXPECT_NE(Lesen(projekt / "machine.vars").find("<.ocxname> = \"Q\xfc\""), std::string::npos);
}

// dump db reads the file the panel would open: a component name that leaves the project
// folder, or a database that a link leads out of it, is refused and not read.
TEST_F(Konsole, DumpDbReadsOnlyTheDatabaseThePanelWouldOpen) {
    const fs::path projekt = ordner / "project";
    const fs::path aussen = ordner / "aussen";
    // Real databases are laid at the outside targets, so a refusal cannot be put down to a missing
    // file. The first repeats the project's own pattern, in which folder and file share a name.
    fs::create_directories(aussen / "ev");
    fs::copy_file(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb", aussen / "ev" / "ev.mdb");
    fs::copy_file(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb", aussen / "fremd.mdb");
    struct Fall {
        std::string wie, optionen;
        std::function<void()> vorbereiten;
    } faelle[] = {
        {"absolute component", "--component '" + (aussen / "ev").string() + "'", [] {}},
        {"component above the folder", "--component ../aussen/ev", [] {}},
        {"database linked out of the folder", "",
         [&] {
             // The original has to go first, as create_symlink fails on a path that exists. The
             // project is not copied anew between these cases, so the link stays for any case
             // added after this one.
             fs::remove(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb");
             fs::create_symlink(aussen / "fremd.mdb", projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb");
         }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.wie);
        f.vorbereiten();
        std::ofstream(ordner / "in.tcon") << "dump db\n";
        Lauf lauf =
            Ausfuehren("dump db\n", f.optionen + " '" + (ordner / "in.tcon").string() + "'");
        EXPECT_EQ(lauf.status, 2);
        // No row may have been printed before the refusal.
        EXPECT_TRUE(lauf.Alle("DbRow").empty());
        EXPECT_NE(lauf.fehler.find("in.tcon:1: the preset database cannot be read: Path/File "
                                   "access error: "),
                  std::string::npos)
            << lauf.fehler;
        EXPECT_NE(lauf.fehler.find("is not a name inside the project folder"), std::string::npos)
            << lauf.fehler;
    }
}

TEST_F(Konsole, MalformedProjectFilesAreRefusedWithFileAndLine) {
    const fs::path vars = ordner / "project" / "machine.vars";
    std::string vorher;
    {
        // The inner block closes the reader before the file is opened for appending.
        std::ifstream f(vars);
        vorher.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::ofstream(vars, std::ios::app) << "kaputt ohne wert\n";
    std::string mitFehler = vorher + "kaputt ohne wert\n";
    Lauf lauf = Ausfuehren("create\n");
    EXPECT_EQ(lauf.status, 1);
    EXPECT_NE(lauf.fehler.find("machine.vars:"), std::string::npos) << lauf.fehler;
    std::ifstream f(vars);
    // The refused file must be left exactly as it was, broken line included; the console must not
    // write its image back over it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), mitFehler);
}

TEST_F(Konsole, AProjectThatIsNoFolderIsRefusedWithOneLine) {
    const fs::path projekt = ordner / "project";
    fs::remove(projekt / "machine.vars");
    // A folder in place of the file exists by name but cannot be read as one.
    fs::create_directories(projekt / "machine.vars");
    Lauf ordnerAlsBild = Ausfuehren("create\n");
    EXPECT_EQ(ordnerAlsBild.status, 1);
    EXPECT_TRUE(ordnerAlsBild.zeilen.empty());
    // Exactly one line break means a single message, without follow-up errors.
    EXPECT_EQ(std::count(ordnerAlsBild.fehler.begin(), ordnerAlsBild.fehler.end(), '\n'), 1)
        << ordnerAlsBild.fehler;
    EXPECT_NE(ordnerAlsBild.fehler.find("machine.vars"), std::string::npos);

    // The script and err.txt lie beside the project folder, so the call itself still works once
    // the folder is gone.
    fs::remove_all(projekt);
    Lauf fehlt = Ausfuehren("create\nshow\n");
    EXPECT_EQ(fehlt.status, 1);
    EXPECT_TRUE(fehlt.zeilen.empty());
    EXPECT_EQ(fehlt.fehler,
              "tessaro-console: " + projekt.string() + ": there is no such project folder\n");
    // A mistyped project path must not bring a new folder into being.
    EXPECT_FALSE(fs::exists(projekt));
}

// A station whose language has no texts starts and shows the text keys; standard error says
// why, once.
TEST_F(Konsole, MissingTextsAreSaidOnceAtStart) {
    // Replaces the whole file, leaving the language as its only setting.
    std::ofstream(ordner / "project" / "station.ini") << "[Station]\nSprache=xx\n";
    Lauf lauf = Ausfuehren("create\nshow\nresize 12000 9000\ndump control Header\n");
    EXPECT_EQ(lauf.status, 0);
    // Compared in full and not searched, which is what proves that the message comes once although
    // four commands run.
    EXPECT_EQ(lauf.fehler,
              "tessaro-console: texts/xx.txt cannot be read (there is no such file): the panel "
              "shows text keys in place of texts\n");
}

TEST_F(Konsole, CycleScriptWritesDiscardsAndEditsLimits) {
    Lauf lauf = Ausfuehren("", std::string("'") + TESSARO_TEST_DIR + "/e2e/cycle.tcon'");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_TRUE(lauf.Alle("Report").empty());

    std::vector<std::string> geschrieben;
    for (const Json& w : lauf.Alle("Write")) geschrieben.push_back(w["name"]);
    // The common start of the variable names; each use adds the rest up to the closing ">".
    const std::string p = "Ch1.K1_T_duese<.mK1";
    // Pins the order as well as the names. The first entry is the component name written by
    // create, not part of the entered data.
    EXPECT_EQ(geschrieben,
              (std::vector<std::string>{"Ch-1.intern<.ocxname>", p + "_dueseabst_10>",
                                        p + "_dueseabst_11>", p + "_duese>", p + "_dueseoffset_20>",
                                        p + "_dueseanzahl_30>", p + "_dueseoffset_21>",
                                        p + "_dueseanzahl_31>", p + "_dueseaender>"}));
    auto vars = lauf.Alle("Var");
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0]["value"]["Array"][3], Json({{"Double", 12.5}}));
    EXPECT_EQ(vars[1]["value"], Json({{"Integer", 1}}));

    std::vector<Json> eingabe63;
    for (const Json& c : lauf.Alle("Control"))
        if (c["name"] == "SollwertBahn1" && c["index"] == 63) eingabe63.push_back(c);
    ASSERT_EQ(eingabe63.size(), 2u);
    EXPECT_EQ(eingabe63[0]["ForeColor"], 32768);
    EXPECT_EQ(eingabe63[1]["Value"], Json({{"Double", 12.5}}));  // the 99 was discarded
    EXPECT_EQ(eingabe63[1]["ForeColor"], 0);

    auto tasten = lauf.Alle("Key");
    ASSERT_EQ(tasten.size(), 11u);
    EXPECT_EQ(tasten[9]["Bilddatei"], "Standard\\OK.wmf");
    EXPECT_EQ(tasten[10]["Bilddatei"], "Standard\\ESC.wmf");
    EXPECT_EQ(tasten[9]["TasteFrei"], true);
    EXPECT_EQ(tasten[0]["TasteFrei"], false);

    auto abgelehnt = lauf.Alle("Refused");
    ASSERT_EQ(abgelehnt.size(), 1u);
    EXPECT_EQ(abgelehnt[0]["dialog"], "mask");

    // The checks inside the loop do not run if no entry has index 60, so the flag makes a missing
    // entry a failure. The database row below is handled in the same way.
    bool preset60 = false;
    for (const Json& pr : lauf.Alle("Preset"))
        if (pr["index"] == 60) {
            preset60 = true;
            EXPECT_EQ(pr["Min"], 1);
            EXPECT_EQ(pr["Max"], 80);
            EXPECT_EQ(pr["Pass"], 3);
        }
    EXPECT_TRUE(preset60);
    bool zeile = false;
    // The row must hold the same three values as preset 60 above, so the panel and its database
    // agree on the limits.
    for (const Json& r : lauf.Alle("DbRow"))
        if (r["machine_type"] == "K1" && r["var_name"] == p + "_duese>" &&
            r["offset_or_bitno"] == 0) {
            zeile = true;
            EXPECT_EQ(r["Min"], 1);
            EXPECT_EQ(r["Max"], 80);
            EXPECT_EQ(r["Pass"], 3);
        }
    EXPECT_TRUE(zeile);
    EXPECT_EQ(lauf.Alle("Panel")[0]["GrenzenBearbeiten"], false);
}

TEST_F(Konsole, RefusalsNameTheScriptFileAndLineOrTheLineOfStandardInput) {
    const std::string befehle = "create\n\nfrobnicate\n";
    Lauf ausDatei = Ausfuehren(befehle);
    EXPECT_EQ(ausDatei.status, 2);
    EXPECT_EQ(ausDatei.fehler,
              (ordner / "in.tcon").string() + ":3: unknown command 'frobnicate'\n");
    Lauf ausEingabe = Ausfuehren(befehle, "< '" + (ordner / "in.tcon").string() + "'");
    EXPECT_EQ(ausEingabe.status, 2);
    EXPECT_EQ(ausEingabe.fehler, "line 3: unknown command 'frobnicate'\n");
}

// Lines a script from elsewhere may hold: a UTF-8 mark before the first command, numbers no
// screen has, a language without a text file (said, and the console goes on).
TEST_F(Konsole, OddScriptLinesAreTakenRefusedOrSaidAsAStationWouldExpect) {
    // The mark is a literal of its own because \xBF would otherwise take in the "c" of create as a
    // hex digit. The forms nan, inf and 0x10 are all ones the C function strtod accepts as
    // numbers, so refusing them takes a stricter check.
    struct Fall {
        std::string befehle;
        int status;
        // Empty means that standard error must be empty; otherwise it is a piece that must occur
        // there, which leaves out the path of the temporary folder.
        std::string fehler;
    } faelle[] = {
        {"\xEF\xBB\xBF"
         "create\nshow\n",
         0, ""},
        {"station twips nan 15\n", 2, ":1: X must be a number, not 'nan'\n"},
        {"station twips 15 inf\n", 2, ":1: Y must be a number, not 'inf'\n"},
        {"station twips 0x10 15\n", 2, ":1: X must be a number, not '0x10'\n"},
        {"resize nan 100\n", 2, ":1: W must be a number, not 'nan'\n"},
        {"station language xx\ncreate\nshow\n", 0,
         "tessaro-console: texts/xx.txt cannot be read (there is no such file): the panel "
         "shows text keys in place of texts\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.befehle);
        Lauf lauf = Ausfuehren(f.befehle);
        EXPECT_EQ(lauf.status, f.status);
        if (f.fehler.empty())
            EXPECT_EQ(lauf.fehler, "");
        else
            EXPECT_NE(lauf.fehler.find(f.fehler), std::string::npos) << lauf.fehler;
    }
}

// An entry the mask refuses is an answer of the panel and not a bad command, so the status stays 0
// despite three refusals. The first round uses the language the demo project starts with, and the
// later ones switch it while the panel is showing.
TEST_F(Konsole, RefusedLinesCarryTheTextInTheStationsLanguage) {
    Lauf lauf = Ausfuehren(
        "create\nshow\n"
        "click SollwertBahn1 63\nmask type 1000\nmask enter\nmask escape\n"
        "station language ar\n"
        "click SollwertBahn1 63\nmask type 1000\nmask enter\nmask escape\n"
        "station language en\n"
        "click SollwertBahn1 63\nmask type abc\nmask enter\nmask escape\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    auto abgelehnt = lauf.Alle("Refused");
    ASSERT_EQ(abgelehnt.size(), 3u);
    const std::string grenze = abgelehnt[0]["text"];
    // rfind with position 0 tests the beginning only, so the limit that follows in the text is not
    // pinned here.
    EXPECT_EQ(grenze.rfind("1000 liegt über der oberen Grenze ", 0), 0u) << grenze;
    const std::string arabisch = abgelehnt[1]["text"];
    EXPECT_EQ(arabisch.rfind("1000 أعلى من الحد الأقصى ", 0), 0u) << arabisch;
    EXPECT_EQ(abgelehnt[2]["text"], "'abc' is no number");
}
