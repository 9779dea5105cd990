// The integrators' tool tessaro-presets, run as built on files of the test: a CSV round trip,
// bad CSV refused with its line and column and nothing written, the commands' help, and the
// demo project's database checked against the CSV it is built from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <tuple>

#include "Aufruf.h"
#include "process/Variablen.h"
#include "support/Text.h"
#include "tessaro/sqlite/Sqlite.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened yields
// an empty string and no error, so a wrong path shows up only as a mismatch in the comparing test.
std::string Inhalt(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes one shell word of any text. Inside single quotes the shell leaves everything alone except
// the quote itself, so that one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Empty text becomes '', which still counts as an argument; the cases that set
// a column to nothing depend on that.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Lauf {
    // Differs from both statuses the tests expect, 0 and 1, so a Lauf that was not filled in
    // cannot pass for a finished run.
    int rc = -1;
    std::string out, err;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own empty directory
// and no database. The tests share no files and can run in any order.
struct Werkzeug : ::testing::Test {
    // The random suffix keeps test processes running at the same time out of each other's
    // directories.
    fs::path ordner =
        fs::temp_directory_path() / ("tessaro-presets-" + std::to_string(std::random_device{}()));
    // Must stay below ordner, since members are initialised in the order they are declared. This
    // is only a path: the file does not exist until a test runs init on it.
    std::string db = (ordner / "p.mdb").string();

    Werkzeug() { fs::create_directories(ordner); }
    ~Werkzeug() override {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the whole test program.
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }

    // Builds one shell command from the tool's path and the arguments, each quoted on its own, so
    // spaces, commas and empty values arrive as given. The result keeps status, standard output
    // and standard error apart, because the tests look for findings in the one and refusals in the
    // other.
    Lauf Rufen(const std::vector<std::string>& argumente) {
        std::string befehl = Quote(TESSARO_PRESETS);
        for (const std::string& a : argumente) befehl.append(" ").append(Quote(a));
        const fs::path fehler = ordner / "stderr.txt";
        // The redirection operator stays outside the quotes, or the shell would pass it on as an
        // argument; only the path behind it is quoted. Each call redirects to the same file, so
        // its content belongs to the latest run.
        befehl.append(" 2>").append(Quote(fehler.string()));
        const tessaro::test::Lauf lauf = tessaro::test::Aufrufen(befehl, fehler);
        return {lauf.status, lauf.ausgabe, lauf.fehler};
    }
    std::string Csv(const std::string& name, const std::string& text) {
        const fs::path p = ordner / name;
        // Binary mode keeps CR LF and LF exactly as the test wrote them. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before the tool is
        // given the path. Reusing a name replaces the earlier file.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string Export(const std::string& datei) {
        Lauf l = Rufen({"export", datei});
        // EXPECT and not ASSERT, since a fatal assertion can only return from a void function.
        // After a failure the output is still returned, so the caller's comparison runs as well.
        EXPECT_EQ(l.rc, 0) << l.err;
        return l.out;
    }
};

// Has no id column. Tests that need one put "id," in front, which moves every column number in the
// messages up by one: Pass is column 8 here and column 9 with an id.
const std::string kKopf = "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n";

// Rows as the table holds them: machine, variable, element, abs_min, abs_max, Min, Max, Pass.
void Einfuegen(const std::string& datei, const std::vector<std::vector<sqlite::Value>>& zeilen) {
    // Writes through the library and not through the tool, so a test can store rows that import
    // would refuse, such as duplicate keys or limits out of order. The object is gone when the
    // function returns, before the tool is next run on the file.
    sqlite::PresetFile f(datei);
    f.Insert(
        {"machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min", "Max", "Pass"},
        zeilen);
}

}  // namespace

TEST_F(Werkzeug, ACsvTravelsIntoTheDatabaseAndBackUnchanged) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    // The input packs in the awkward forms: a comma, doubled quotes and a line break inside quoted
    // fields, quotes that are not needed, both ends of the 16-bit range (32767 and -32768),
    // numbers written as 1E+15, +1 and .25, and a last row without a line end.
    const std::string csv =
        Csv("ein.csv", kKopf +
                           "K1,Ch1.K1_T_duese<.mK1_duese>,0,0,999,0.5,400,2\n"
                           "K1,\"mit, Komma und \"\"Anführung\"\"\",-3,-1e-05,1E+15,0,12,0\n"
                           "\"K2\",\"Düse\nzweite Zeile\",32767,0,999,0,1,-32768\n"
                           "K3,x,+1,0,1,.25,0.5,0");
    Lauf l = Rufen({"import", db, csv});
    ASSERT_EQ(l.rc, 0) << l.err;
    // Rows are counted, not lines: the quoted line break spreads the third row over two lines, and
    // the count is still 4.
    EXPECT_EQ(l.out, "imported 4 rows into '" + db + "': 4 added, 0 updated\n");
    // The export has one fixed spelling. Ids are added in file order, 1E+15 becomes 1e+15, +1
    // becomes 1, .25 becomes 0.25, and K2 loses the quotes it did not need, while fields with
    // commas, quotes or line breaks keep theirs.
    const std::string aus =
        "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
        "1,K1,Ch1.K1_T_duese<.mK1_duese>,0,0,999,0.5,400,2\n"
        "2,K1,\"mit, Komma und \"\"Anführung\"\"\",-3,-1e-05,1e+15,0,12,0\n"
        "3,K2,\"Düse\nzweite Zeile\",32767,0,999,0,1,-32768\n"
        "4,K3,x,1,0,1,0.25,0.5,0\n";
    EXPECT_EQ(Export(db), aus);
    // Filtering by machine leaves the ids as they are: the only K2 row is still row 3.
    EXPECT_EQ(Rufen({"export", db, "K2"}).out,
              "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
              "3,K2,\"Düse\nzweite Zeile\",32767,0,999,0,1,-32768\n");

    // The export, ids included, makes the same database again; CR LF line ends read the same.
    const std::string zweite = (ordner / "zwei.mdb").string();
    ASSERT_EQ(Rufen({"init", zweite}).rc, 0);
    ASSERT_EQ(Rufen({"import", zweite, Csv("aus.csv", aus)}).rc, 0);
    EXPECT_EQ(Export(zweite), aus);
    const std::string dritte = (ordner / "drei.mdb").string();
    ASSERT_EQ(Rufen({"init", dritte}).rc, 0);
    // This file also starts with a UTF-8 byte order mark and lists its columns in another order.
    // Columns are matched by name: 3,2,1,9,0 under Pass, Max, Min, abs_max, abs_min comes out as
    // 0,9,1,2,3. Id 7 is kept although the table was empty.
    ASSERT_EQ(Rufen({"import", dritte,
                     Csv("crlf.csv",
                         "\xEF\xBB\xBF"
                         "id,machine_type,var_name,offset_or_bitno,Pass,Max,Min,abs_max,abs_min\r\n"
                         "7,K1,a,1,3,2,1,9,0\r\n")})
                  .rc,
              0);
    EXPECT_EQ(Export(dritte),
              "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n7,K1,a,1,0,9,"
              "1,2,3\n");

    Lauf liste = Rufen({"list", db, "K1"});
    EXPECT_EQ(liste.rc, 0);
    // The list shows the value itself, without the CSV's outer quotes and doubled inner ones.
    EXPECT_NE(liste.out.find("mit, Komma und \"Anführung\""), std::string::npos) << liste.out;
    EXPECT_NE(liste.out.find("(2 rows)"), std::string::npos) << liste.out;
}

TEST_F(Werkzeug, BadCsvIsRefusedWithLineAndColumnAndNothingIsWritten) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    ASSERT_EQ(Rufen({"import", db, Csv("gut.csv", "id," + kKopf + "1,K1,a,0,0,999,1,10,1\n")}).rc,
              0);
    // Taken once before the loop. Because every refused import must leave this exact text, one
    // snapshot serves all cases.
    const std::string vorher = Export(db);
    // A valid row placed ahead of the faulty one in several cases. An import that stored rows
    // while still reading would leave this one behind, and the comparison with vorher would fail.
    const std::string gut = "K1,a,1,0,999,1,10,1\n";
    struct Fall {
        const char* was;
        std::string csv;
        const char* wo;
    } faelle[] = {
        {"too few fields", kKopf + gut + "K1,a,2,0,999,1,10\n", "line 3, column 8"},
        {"too many fields", kKopf + gut + "K1,a,2,0,999,1,10,1,9\n", "line 3, column 9"},
        {"text in a number column", kKopf + "K1,a,2,0,viel,1,10,1\n",
         "line 2, column 5 (abs_max): 'viel' is not a number"},
        {"an integer outside 16 bits", kKopf + gut + "K1,a,2,0,999,1,10,40000\n",
         "line 3, column 8 (Pass)"},
        {"a fraction as element", kKopf + "K1,a,2.5,0,999,1,10,1\n",
         "line 2, column 3 (offset_or_bitno): '2.5' is not a whole number"},
        {"an unknown column", "machine_type,var_name,offset_or_bitno,Stufe\nK1,a,1,5\n",
         "line 1, column 4"},
        {"a quote never closed", kKopf + gut + "K1,\"a,2,0,999,1,10,1\n", "line 3, column 2"},
        {"a quote inside a bare field", kKopf + "K1,a\"b,2,0,999,1,10,1\n", "line 2, column 2"},
        {"text that is not UTF-8", kKopf + "K1,\xff,2,0,999,1,10,1\n", "line 2, column 2"},
        {"a key column missing", "machine_type,var_name\nK1,a\n", "line 1, column 3"},
        {"an id taken twice", "id," + kKopf + "5,K1,c,0,0,999,1,10,1\n5,K1,d,0,0,999,1,10,1\n",
         "line 3:"},
        {"an id already in the file", "id," + kKopf + "1,K1,b,0,0,999,1,10,1\n",
         "line 2, column 1 (id): row 1 has the key (K1, a, 0)"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Lauf l = Rufen({"import", db, Csv("schlecht.csv", f.csv)});
        EXPECT_EQ(l.rc, 1);
        // Only a substring is compared, so the wording around the position may change without
        // breaking the test.
        EXPECT_NE(l.err.find(f.wo), std::string::npos) << l.err;
        EXPECT_NE(l.err.find("nothing was written"), std::string::npos) << l.err;
        EXPECT_EQ(Export(db), vorher);
    }
}

TEST_F(Werkzeug, EveryCommandHasItsHelp) {
    for (const char* befehl : {"", "init", "import", "export", "list", "set", "check"}) {
        std::vector<std::string> a;
        // The empty entry stands for the tool without a command; passing it on would hand over an
        // empty argument instead of a plain --help.
        if (*befehl) a.push_back(befehl);
        a.push_back("--help");
        Lauf l = Rufen(a);
        EXPECT_EQ(l.rc, 0) << befehl;
        EXPECT_NE(l.out.find("Usage:"), std::string::npos) << befehl << l.out;
    }
    const std::string import = Rufen({"import", "--help"}).out;
    EXPECT_NE(import.find("the line, the column and the reason"), std::string::npos) << import;
    // The columns are listed where a CSV is written by hand.
    for (const char* spalte : {"machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max",
                               "Min", "Max", "Pass"}) {
        // The two leading blanks match an entry in the column list. A name mentioned in running
        // text after a single blank does not count.
        EXPECT_NE(import.find(std::string("  ") + spalte), std::string::npos) << spalte;
        EXPECT_NE(Rufen({"--help"}).out.find(std::string("  ") + spalte), std::string::npos);
    }
    // Without any argument the call must fail, whereas an explicit --help succeeds.
    EXPECT_NE(Rufen({}).rc, 0);
}

TEST_F(Werkzeug, ExistingFilesAreNeverReplacedAndAccessFilesNeverWritten) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    Lauf l = Rufen({"init", db});
    EXPECT_EQ(l.rc, 1);
    EXPECT_NE(l.err.find("already exists"), std::string::npos) << l.err;

    const std::string jet = (ordner / "alt.mdb").string();
    // The length is given because the literal starts with a zero byte, where the constructor for C
    // strings would stop and leave nothing. It is 4 bytes, 15 characters of text and a closing
    // zero, 20 in all; the padding brings the file to 1020 bytes.
    const std::string bytes =
        std::string("\0\x01\0\0Standard Jet DB\0", 20) + std::string(1000, '\0');
    std::ofstream(jet, std::ios::binary) << bytes;
    // Covers reading as well as writing: list is refused just like import and set, and each
    // message has to name mdb-export.
    for (const std::vector<std::string>& a :
         {std::vector<std::string>{"import", jet, Csv("x.csv", kKopf)},
          {"list", jet},
          {"set", jet, "1", "Max", "5"}}) {
        l = Rufen(a);
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find("mdb-export"), std::string::npos) << l.err;
    }
    // Compares the whole file, so even a changed header byte or an appended page would be noticed.
    EXPECT_EQ(Inhalt(jet), bytes);
}

TEST_F(Werkzeug, SetChangesOneColumnOfOneRowAndChecksTheValue) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    ASSERT_EQ(
        Rufen({"import", db, Csv("a.csv", kKopf + "K1,a,0,0,999,1,10,1\nK1,b,1,0,999,2,20,2\n")})
            .rc,
        0);
    // The column is given as "max" and reported as "Max": set ignores letter case here and answers
    // with the table's own spelling.
    Lauf l = Rufen({"set", db, "2", "max", "12.5"});
    EXPECT_EQ(l.rc, 0) << l.err;
    EXPECT_EQ(l.out, "row 2: Max = 12.5\n");
    struct Fall {
        std::vector<std::string> argumente;
        const char* text;
    } faelle[] = {{{"set", db, "1", "Pass", "40000"}, "16-bit"},
                  {{"set", db, "9", "Pass", "1"}, "no row with id 9"},
                  {{"set", db, "1", "Stufe", "1"}, "'Stufe' is no column"},
                  {{"set", db, "1", "id", "5"}, "identity"}};
    for (const Fall& f : faelle) {
        l = Rufen(f.argumente);
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find(f.text), std::string::npos) << l.err;
    }
    // One comparison covers both halves of the test: row 2 has its Max changed from 20 to 12.5,
    // and the four refused calls left no trace in either row.
    EXPECT_EQ(Export(db),
              "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
              "1,K1,a,0,0,999,1,10,1\n2,K1,b,1,0,999,2,12.5,2\n");
}

TEST_F(Werkzeug, TheDemoDatabaseIsItsCsvWithARowForEveryInput) {
    const fs::path demo = fs::path(TESSARO_DEMO_DIR) / "Q42_Tessaro";
    // Compared byte for byte, so presets.csv must be kept in the exact form export writes, ids and
    // number spelling included. Changing either file alone breaks this.
    EXPECT_EQ(Export((demo / "Q42_Tessaro.mdb").string()), Inhalt(demo / "presets.csv"));

    // Counts the rows per machine, variable and element, so a duplicate key shows as 2 and a
    // missing one as 0.
    std::map<std::tuple<std::string, std::string, int>, int> schluessel;
    std::map<std::string, int> stufe5;
    for (const sqlite::PresetRow& z : sqlite::ListPresetRows((demo / "Q42_Tessaro.mdb").string())) {
        std::map<std::string, Variant> w(z.columns.begin(), z.columns.end());
        const std::string typ = CStr(w["machine_type"]);
        ++schluessel[{typ, CStr(w["var_name"]), CInt(w["offset_or_bitno"])}];
        EXPECT_LE(CDbl(w["abs_min"]), CDbl(w["Min"])) << z.rowid;
        EXPECT_LE(CDbl(w["Min"]), CDbl(w["Max"])) << z.rowid;
        EXPECT_LE(CDbl(w["Max"]), CDbl(w["abs_max"])) << z.rowid;
        // The levels allowed in the demo are 0 to 3 and 5; a 4 fails the check below.
        const int16_t pass = CInt(w["Pass"]);
        EXPECT_TRUE(pass == 5 || (pass >= 0 && pass <= 3)) << z.rowid;
        if (pass == 5) ++stufe5[typ];
    }
    // 82 is two machines with 41 inputs each: 2 distances (10 and 11), 30 inputs from 60 to 89 and
    // 9 from 100 to 108. With the lookups below, which find each of these keys once, it rules out
    // any further key. It has to come first, because operator[] adds an entry for every key it
    // does not find.
    EXPECT_EQ(schluessel.size(), 82u);
    for (const char* typ : {"K1", "K2"}) {
        for (int16_t i : {10, 11})
            EXPECT_EQ((schluessel[{typ, Abstand(typ, i), 0}]), 1) << typ << i;
        // The element is the input's number less 60: input 60 is element 0, 89 is 29, and in the
        // next loop 100 is 40 and 108 is 48. Elements 30 to 39 have no input.
        for (int16_t i = 60; i <= 89; ++i)
            EXPECT_EQ((schluessel[{typ, DuesenFeld(typ), i - 60}]), 1);
        for (int16_t i = 100; i <= 108; ++i)
            EXPECT_EQ((schluessel[{typ, DuesenFeld(typ), i - 60}]), 1);
        // Each machine needs some inputs at level 5 but fewer than ten, that is 1 to 9.
        EXPECT_GT(stufe5[typ], 0) << typ;
        EXPECT_LT(stufe5[typ], 10) << typ;
    }
}

TEST_F(Werkzeug, ImportAndSetRefuseRowsThePanelCannotUseAndWriteNothing) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    // The one stored row, K1, a, 0 with limits 0, 10, 20, 100, is what the update cases collide
    // with. Setting only its Max to 5 is refused because the stored Min is 10, so the check looks
    // at the row as it would stand after the import, not just at the fields in the file.
    ASSERT_EQ(Rufen({"import", db, Csv("gut.csv", kKopf + "K1,a,0,0,100,10,20,1\n")}).rc, 0);
    const std::string vorher = Export(db);
    // The position follows the columns of the file at hand: Max is column 7 under the full header
    // but column 4 in the short one. A column that is absent altogether is reported one past the
    // last: with five columns given, column 6.
    struct Fall {
        const char* was;
        std::string csv;
        const char* wo;
    } faelle[] = {
        {"Min below abs_min", kKopf + "K1,b,0,5,100,1,20,1\n",
         "line 2, column 6 (Min): abs_min 5 is above Min 1"},
        {"Min above Max", kKopf + "K1,b,0,0,100,30,20,1\n", "abs_min ≤ Min ≤ Max ≤ abs_max"},
        {"Max above abs_max", kKopf + "K1,b,0,0,100,10,200,1\n", "Max 200 is above abs_max 100"},
        {"abs_min above abs_max with the limits empty", kKopf + "K1,b,0,100,0,,,1\n",
         "abs_min 100 is above abs_max 0"},
        {"an update that breaks the row's other limits",
         "machine_type,var_name,offset_or_bitno,Max\nK1,a,0,5\n",
         "line 2, column 4 (Max): Min 10 is above Max 5"},
        {"no Pass", kKopf + "K1,b,0,0,100,10,20,\n", "line 2, column 8 (Pass): no level"},
        {"no Pass column for a new row", "machine_type,var_name,offset_or_bitno\nK1,b,0\n",
         "line 2, column 4 (Pass): a new row needs its level"},
        {"a fraction as Pass", kKopf + "K1,b,0,0,100,10,20,1.5\n",
         "(Pass): '1.5' is not a whole number"},
        {"no abs_min", kKopf + "K1,b,0,,100,10,20,1\n",
         "line 2, column 4 (abs_min): no number: the panel cannot read an empty limit"},
        {"no abs_max", kKopf + "K1,b,0,0,,10,20,1\n", "line 2, column 5 (abs_max): no number"},
        {"no Min", kKopf + "K1,b,0,0,100,,20,1\n", "line 2, column 6 (Min): no number"},
        {"no Max", kKopf + "K1,b,0,0,100,10,,1\n", "line 2, column 7 (Max): no number"},
        {"an update that empties a limit", "machine_type,var_name,offset_or_bitno,Max\nK1,a,0,\n",
         "line 2, column 4 (Max): no number"},
        {"no limit columns for a new row",
         "machine_type,var_name,offset_or_bitno,Min,Pass\nK1,b,0,5,1\n",
         "line 2, column 6: a new row needs its limits (abs_min, Max, abs_max); no number"},
        {"no machine_type", kKopf + ",b,0,0,100,10,20,1\n",
         "line 2, column 1 (machine_type): empty: the row would belong to no input"},
        {"no var_name", kKopf + "K1,,0,0,100,10,20,1\n", "line 2, column 2 (var_name): empty"},
        {"a quoted empty var_name", kKopf + "K1,\"\",0,0,100,10,20,1\n",
         "line 2, column 2 (var_name): empty"},
        {"no offset_or_bitno", kKopf + "K1,b,,0,100,10,20,1\n",
         "line 2, column 3 (offset_or_bitno): empty"},
        {"a key twice in the file", kKopf + "K1,b,0,0,100,10,20,1\nK1,b,0,0,100,10,20,2\n",
         "line 3, column 3: the same machine_type, var_name and offset_or_bitno as line 2"},
        {"an id other than the row's of that key", "id," + kKopf + "7,K1,a,0,0,100,10,20,1\n",
         "line 2, column 1 (id): id 7, but the row of this machine_type, var_name and "
         "offset_or_bitno has the id 1"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Lauf l = Rufen({"import", db, Csv("schlecht.csv", f.csv)});
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find(f.wo), std::string::npos) << l.err;
        EXPECT_NE(l.err.find("nothing was written"), std::string::npos) << l.err;
        EXPECT_EQ(Export(db), vorher);
    }

    // The same rules reached through set, whose messages name row and column instead of a line.
    // Every value is tried against the stored row: 200 exceeds abs_max 100, -1 is below abs_min 0,
    // and an abs_max of 15 would fall under Max 20.
    struct Setzen {
        const char* spalte;
        const char* wert;
        const char* text;
    } setzen[] = {
        {"Max", "200", "row 1, column Max: Max 200 is above abs_max 100"},
        {"Min", "-1", "row 1, column Min: abs_min 0 is above Min -1"},
        {"abs_max", "15", "row 1, column abs_max: Max 20 is above abs_max 15"},
        {"Pass", "", "row 1, column Pass: no level"},
        {"Min", "", "row 1, column Min: no number: the panel cannot read an empty limit"},
        {"var_name", "", "row 1, column var_name: empty: the row would belong to no input"},
        {"Pass", "2.5", "row 1, column Pass: '2.5' is not a whole number"},
        {"Pass", "32768", "row 1, column Pass: '32768' is outside the 16-bit range"},
    };
    for (const Setzen& f : setzen) {
        SCOPED_TRACE(std::string(f.spalte) + "=" + f.wert);
        Lauf l = Rufen({"set", db, "1", f.spalte, f.wert});
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find(f.text), std::string::npos) << l.err;
        EXPECT_NE(l.err.find("nothing was written"), std::string::npos) << l.err;
        EXPECT_EQ(Export(db), vorher);
    }
}

TEST_F(Werkzeug, ARowOutOfOrderIsMendedOneColumnAtATime) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    // Stored directly, as import refuses such a row: Min 10 is above Max 5, and Max 5 is above
    // abs_max 3.
    Einfuegen(db, {{"K1", "a", int64_t{0}, 0.0, 3.0, 10.0, 5.0, int64_t{1}}});
    // Each step keeps the order with the columns already in it, though the row is not yet.
    for (const auto& [spalte, wert] :
         std::vector<std::pair<std::string, std::string>>{{"Min", "1"}, {"Max", "2"}}) {
        // Min 1 fits between abs_min 0 and Max 5 and is accepted although Max still exceeds
        // abs_max 3; then Max 2 fits between 1 and 3. The order of the steps matters: Max 2 set
        // first would lie below the stored Min 10.
        Lauf l = Rufen({"set", db, "1", spalte, wert});
        EXPECT_EQ(l.rc, 0) << spalte << l.err;
    }
    EXPECT_EQ(Export(db),
              "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
              "1,K1,a,0,0,3,1,2,1\n");
}

TEST_F(Werkzeug, ImportUpdatesTheRowThePanelUsesAndSaysWhatItDid) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    // Rows 1 and 2 share a key; the panel uses the later one. Row 3's variable differs in
    // letter case only and row 4 is another machine's: the import compares both exactly.
    Einfuegen(db, {{"K1", "a", int64_t{0}, 0.0, 100.0, 1.0, 2.0, int64_t{1}},
                   {"K1", "a", int64_t{0}, 0.0, 100.0, 3.0, 4.0, int64_t{1}},
                   {"K1", "A", int64_t{0}, 0.0, 100.0, 5.0, 6.0, int64_t{1}},
                   {"K2", "a", int64_t{0}, 0.0, 100.0, 7.0, 8.0, int64_t{1}}});
    Lauf l = Rufen({"import", db,
                    Csv("neu.csv",
                        "machine_type,var_name,offset_or_bitno,Min,Max\n"
                        "K1,b,0,10,20\n")});
    EXPECT_EQ(l.rc, 1) << "a new row needs its Pass, an update does not: " << l.out;
    // The first line matches rows 1 and 2 and updates only row 2, the later one. The second has a
    // new element, so it is added and gets id 5.
    l = Rufen(
        {"import", db, Csv("neu.csv", kKopf + "K1,a,0,0,100,10,20,2\nK1,a,1,0,100,30,40,3\n")});
    ASSERT_EQ(l.rc, 0) << l.err;
    EXPECT_EQ(l.out, "imported 2 rows into '" + db + "': 1 added, 1 updated\n");
    // Only the columns the file names change: an update without them keeps Pass.
    l = Rufen({"import", db,
               Csv("grenzen.csv", "machine_type,var_name,offset_or_bitno,Max\nK2,a,0,9\n")});
    ASSERT_EQ(l.rc, 0) << l.err;
    EXPECT_EQ(l.out, "imported 1 rows into '" + db + "': 0 added, 1 updated\n");
    // Rows 1 and 3 are as inserted, which shows that neither the earlier duplicate nor the name in
    // the other letter case was touched. Row 4 has only its Max changed, from 8 to 9.
    const std::string stand =
        "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
        "1,K1,a,0,0,100,1,2,1\n"
        "2,K1,a,0,0,100,10,20,2\n"
        "3,K1,A,0,0,100,5,6,1\n"
        "4,K2,a,0,0,100,7,9,1\n"
        "5,K1,a,1,0,100,30,40,3\n";
    EXPECT_EQ(Export(db), stand);

    // Export, edit, import into the same file: the edit and nothing else.
    std::string bearbeitet = stand;
    // 22 is the length of the row text being replaced; it must be adjusted if that row changes.
    bearbeitet.replace(bearbeitet.find("5,K1,a,1,0,100,30,40,3"), 22, "5,K1,a,1,0,100,35,45,0");
    l = Rufen({"import", db, Csv("bearbeitet.csv", bearbeitet)});
    ASSERT_EQ(l.rc, 0) << l.err;
    // All five rows count as updated though only one differs. Rows 1 and 2 repeat a key, which a
    // file without ids may not do; here each line carries the id of its own stored row.
    EXPECT_EQ(l.out, "imported 5 rows into '" + db + "': 0 added, 5 updated\n");
    EXPECT_EQ(Export(db), bearbeitet);
}

TEST_F(Werkzeug, SpreadsheetCsvGetsAHint) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    // The last two cases are the same mistake in two forms. Quoted, "0,5" is a single field that
    // is not a number; unquoted, it splits in two and gives the row 9 fields instead of 8.
    struct Fall {
        std::string csv;
        const char* hinweis;
    } faelle[] = {
        {"machine_type;var_name;offset_or_bitno;Pass\nK1;a;0;1\n", "separated by ';'"},
        {kKopf + "K1,a,0,\"0,5\",100,1,2,1\n", "decimal comma"},
        {kKopf + "K1,a,0,0,5,100,1,2,1\n", "decimal comma"},
    };
    for (const Fall& f : faelle) {
        Lauf l = Rufen({"import", db, Csv("tabelle.csv", f.csv)});
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find(std::string("hint: ")), std::string::npos) << l.err;
        EXPECT_NE(l.err.find(f.hinweis), std::string::npos) << l.err;
    }
    // The counterexample: plain text in a number column is no sign of a spreadsheet's number
    // format, so no hint may appear.
    Lauf l = Rufen({"import", db, Csv("richtig.csv", kKopf + "K1,a,0,x,100,1,2,1\n")});
    EXPECT_EQ(l.err.find("hint:"), std::string::npos) << l.err;
}

TEST_F(Werkzeug, CheckListsWhatThePanelWouldNotUseOrUseSurprisingly) {
    const fs::path demo = fs::path(TESSARO_DEMO_DIR) / "Q42_Tessaro" / "Q42_Tessaro.mdb";
    Lauf sauber = Rufen({"check", demo.string()});
    EXPECT_EQ(sauber.rc, 0) << sauber.out;
    EXPECT_EQ(Rufen({"check", demo.string(), "K2"}).rc, 0);

    using sqlite::Value;
    // The monostate alternative of Value stands for SQL NULL, which is not the same as an empty
    // string.
    const Value null = std::monostate{};
    const std::string feld = DuesenFeld("K1");
    // Each case damages a copy of the demo database and names the findings expected from it. Row 1
    // belongs to input SollAbstand(10) and row 3 to SollwertBahn1(60) of machine K1, so a change
    // that detaches such a row from its input gives two findings: one for the row and one for the
    // input now without a row.
    struct Fall {
        const char* was;
        std::function<void(sqlite::PresetFile&)> aendern;
        std::vector<std::string> befunde;
    } faelle[] = {
        {"a NULL limit",
         [&](sqlite::PresetFile& f) { f.Set(1, "Min", null); },
         {"row 1: Min is NULL, which the panel cannot read (94"}},
        {"text in the level",
         [](sqlite::PresetFile& f) { f.Set(1, "Pass", std::string("hoch")); },
         {"row 1: Pass is the text 'hoch', which the panel cannot read (13"}},
        {"an element out of range",
         [](sqlite::PresetFile& f) { f.Set(3, "offset_or_bitno", int64_t{40000}); },
         {"row 3: offset_or_bitno is '40000', which the panel cannot read (6",
          "machine K1: the input SollwertBahn1(60) has no row"}},
        {"a row of no machine",
         [&](sqlite::PresetFile& f) { f.Set(1, "machine_type", null); },
         {"row 1: machine_type is NULL, which is no machine's",
          "machine K1: the input SollAbstand(10) has no row"}},
        {"a key twice",
         [&](sqlite::PresetFile& f) {
             // The demo has 82 rows, so this one becomes row 83. Its name is in lower case and
             // still counts as the same key: check compares names as the panel does, without
             // regard to letter case, while import compares them exactly.
             f.Insert({"machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min",
                       "Max", "Pass"},
                      {{"K1", KleinAscii(feld), int64_t{5}, 0.0, 10.0, 1.0, 2.0, int64_t{1}}});
         },
         {"as row 83, which comes later: the panel uses row 83 and never this one"}},
        {"limits out of order",
         [](sqlite::PresetFile& f) { f.Set(1, "Min", 5000.0); },
         {"row 1: Min 5000 is above Max"}},
        {"a level no operator reaches",
         [](sqlite::PresetFile& f) { f.Set(1, "Pass", int64_t{7}); },
         {"row 1: Pass 7 is above 5"}},
        {"a level below every operator's",
         [](sqlite::PresetFile& f) { f.Set(1, "Pass", int64_t{-1}); },
         {"row 1: Pass -1 is below 0"}},
        // SQLite keeps 9e999 as an infinity, which the panel reads but cannot check against.
        {"an infinite upper limit",
         [](sqlite::PresetFile& f) { f.Set(1, "Max", HUGE_VAL); },
         {"row 1: Max is inf, which is no finite number: the input takes no entry"}},
        {"infinite absolute limits",
         [](sqlite::PresetFile& f) {
             // Infinities on the outer side keep the order abs_min, Min, Max, abs_max intact, so
             // the order check would not report them; they need a check of their own.
             f.Set(1, "abs_min", -HUGE_VAL);
             f.Set(2, "abs_max", HUGE_VAL);
         },
         {"row 1: abs_min is -inf, which is no finite number: the limits dialog sets no limits",
          "row 2: abs_max is inf, which is no finite number"}},
        {"a fraction as level",
         [](sqlite::PresetFile& f) { f.Set(1, "Pass", 2.5); },
         {"row 1: Pass 2.5 is not a whole number; the panel rounds it to 2"}},
        {"a name the panel never builds",
         [](sqlite::PresetFile& f) { f.Set(1, "var_name", std::string("Ch1.K1_Abstand")); },
         {"row 1: var_name 'Ch1.K1_Abstand' is no variable the panel builds for machine K1",
          "machine K1: the input SollAbstand(10) has no row"}},
        {"an element no input shows",
         [&](sqlite::PresetFile& f) {
             // Element 35 would be input 95, which falls in the gap between 89 and 100.
             f.Insert({"machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min",
                       "Max", "Pass"},
                      {{"K1", feld, int64_t{35}, 0.0, 10.0, 1.0, 2.0, int64_t{1}}});
         },
         {"row 83: no input of the panel shows element 35 of " + feld}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        const std::string kopie = (ordner / "kopie.mdb").string();
        // Overwriting gives every case a fresh copy, so no damage carries over into the next one
        // and the demo itself stays unchanged.
        fs::copy_file(demo, kopie, fs::copy_options::overwrite_existing);
        {
            // The inner block ends the object's life before the tool opens the same file.
            sqlite::PresetFile datei(kopie);
            f.aendern(datei);
        }
        Lauf l = Rufen({"check", kopie});
        EXPECT_EQ(l.rc, 1);
        // Findings are the regular result of check and are looked for on standard output, although
        // the status is 1.
        for (const std::string& b : f.befunde) EXPECT_NE(l.out.find(b), std::string::npos) << l.out;
        // Another machine's rows are not this row's business.
        EXPECT_EQ(Rufen({"check", kopie, "K2"}).rc, 0) << Rufen({"check", kopie, "K2"}).out;
    }

    // A machine without rows: each of its 41 inputs is listed.
    Lauf k3 = Rufen({"check", demo.string(), "K3"});
    EXPECT_EQ(k3.rc, 1);
    EXPECT_NE(k3.out.find("41 findings"), std::string::npos) << k3.out;
    // Checks the last input as a sample: 108 less 60 is element 48, and the variable name is built
    // for K3, a machine the demo has no rows for.
    EXPECT_NE(k3.out.find("machine K3: the input SollwertBahn2(108) has no row (" +
                          DuesenFeld("K3") + ", element 48)"),
              std::string::npos)
        << k3.out;
}
