// The integrators' tool tessaro-presets, run as built on files of the test: a CSV round trip,
// bad CSV refused with its line and column and nothing written, the commands' help, and the
// demo project's database checked against the CSV it is built from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <tuple>

#include "process/Variablen.h"
#include "tessaro/sqlite/Sqlite.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

std::string Inhalt(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Lauf {
    int rc = -1;
    std::string out, err;
};

struct Werkzeug : ::testing::Test {
    fs::path ordner =
        fs::temp_directory_path() / ("tessaro-presets-" + std::to_string(std::random_device{}()));
    std::string db = (ordner / "p.mdb").string();

    Werkzeug() { fs::create_directories(ordner); }
    ~Werkzeug() override {
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }

    Lauf Rufen(const std::vector<std::string>& argumente) {
        std::string befehl = Quote(TESSARO_PRESETS);
        for (const std::string& a : argumente) befehl.append(" ").append(Quote(a));
        const fs::path fehler = ordner / "stderr.txt";
        befehl.append(" 2>").append(Quote(fehler.string()));
        Lauf l;
        FILE* p = popen(befehl.c_str(), "r");
        if (!p) return l;
        char puffer[4096];
        size_t n;
        while ((n = fread(puffer, 1, sizeof puffer, p)) > 0) l.out.append(puffer, n);
        const int status = pclose(p);
        l.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        l.err = Inhalt(fehler);
        return l;
    }
    std::string Csv(const std::string& name, const std::string& text) {
        const fs::path p = ordner / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string Export(const std::string& datei) {
        Lauf l = Rufen({"export", datei});
        EXPECT_EQ(l.rc, 0) << l.err;
        return l.out;
    }
};

const std::string kKopf = "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n";

}  // namespace

TEST_F(Werkzeug, ACsvTravelsIntoTheDatabaseAndBackUnchanged) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    const std::string csv =
        Csv("ein.csv", kKopf +
                           "K1,Ch1.K1_T_duese<.mK1_duese>,0,0,999,0.5,400,2\n"
                           "K1,\"mit, Komma und \"\"Anführung\"\"\",-3,-1e-05,1E+15,,12,0\n"
                           "\"K2\",\"Düse\nzweite Zeile\",32767,0,999,0,1,-32768\n"
                           ",\"\",+1,0,0,.25,0,0");
    Lauf l = Rufen({"import", db, csv});
    ASSERT_EQ(l.rc, 0) << l.err;
    EXPECT_EQ(l.out, "imported 4 rows into '" + db + "'\n");
    const std::string aus =
        "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
        "1,K1,Ch1.K1_T_duese<.mK1_duese>,0,0,999,0.5,400,2\n"
        "2,K1,\"mit, Komma und \"\"Anführung\"\"\",-3,-1e-05,1e+15,,12,0\n"
        "3,K2,\"Düse\nzweite Zeile\",32767,0,999,0,1,-32768\n"
        "4,,\"\",1,0,0,0.25,0,0\n";
    EXPECT_EQ(Export(db), aus);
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
    ASSERT_EQ(Rufen({"import", dritte,
                     Csv("crlf.csv",
                         "\xEF\xBB\xBF"
                         "id,machine_type,var_name,offset_or_bitno\r\n7,K1,a,1\r\n")})
                  .rc,
              0);
    EXPECT_EQ(
        Export(dritte),
        "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n7,K1,a,1,,,,,\n");

    Lauf liste = Rufen({"list", db, "K1"});
    EXPECT_EQ(liste.rc, 0);
    EXPECT_NE(liste.out.find("mit, Komma und \"Anführung\""), std::string::npos) << liste.out;
    EXPECT_NE(liste.out.find("(2 rows)"), std::string::npos) << liste.out;
}

TEST_F(Werkzeug, BadCsvIsRefusedWithLineAndColumnAndNothingIsWritten) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    ASSERT_EQ(Rufen({"import", db, Csv("gut.csv", "id," + kKopf + "1,K1,a,0,0,999,1,10,1\n")}).rc,
              0);
    const std::string vorher = Export(db);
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
        {"an id taken twice", "id," + kKopf + "5,K1,a,0,0,999,1,10,1\n5,K1,b,0,0,999,1,10,1\n",
         "line 3:"},
        {"an id already in the file", "id," + kKopf + "1,K1,b,0,0,999,1,10,1\n", "line 2:"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Lauf l = Rufen({"import", db, Csv("schlecht.csv", f.csv)});
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find(f.wo), std::string::npos) << l.err;
        EXPECT_NE(l.err.find("nothing was written"), std::string::npos) << l.err;
        EXPECT_EQ(Export(db), vorher);
    }
}

TEST_F(Werkzeug, EveryCommandHasItsHelp) {
    for (const char* befehl : {"", "init", "import", "export", "list", "set"}) {
        std::vector<std::string> a;
        if (*befehl) a.push_back(befehl);
        a.push_back("--help");
        Lauf l = Rufen(a);
        EXPECT_EQ(l.rc, 0) << befehl;
        EXPECT_NE(l.out.find("Usage:"), std::string::npos) << befehl << l.out;
    }
    EXPECT_NE(Rufen({"import", "--help"}).out.find("line and column"), std::string::npos);
    EXPECT_NE(Rufen({}).rc, 0);
}

TEST_F(Werkzeug, ExistingFilesAreNeverReplacedAndAccessFilesNeverWritten) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    Lauf l = Rufen({"init", db});
    EXPECT_EQ(l.rc, 1);
    EXPECT_NE(l.err.find("already exists"), std::string::npos) << l.err;

    const std::string jet = (ordner / "alt.mdb").string();
    const std::string bytes =
        std::string("\0\x01\0\0Standard Jet DB\0", 20) + std::string(1000, '\0');
    std::ofstream(jet, std::ios::binary) << bytes;
    for (const std::vector<std::string>& a :
         {std::vector<std::string>{"import", jet, Csv("x.csv", kKopf)},
          {"list", jet},
          {"set", jet, "1", "Max", "5"}}) {
        l = Rufen(a);
        EXPECT_EQ(l.rc, 1);
        EXPECT_NE(l.err.find("mdb-export"), std::string::npos) << l.err;
    }
    EXPECT_EQ(Inhalt(jet), bytes);
}

TEST_F(Werkzeug, SetChangesOneColumnOfOneRowAndChecksTheValue) {
    ASSERT_EQ(Rufen({"init", db}).rc, 0);
    ASSERT_EQ(
        Rufen({"import", db, Csv("a.csv", kKopf + "K1,a,0,0,999,1,10,1\nK1,b,1,0,999,2,20,2\n")})
            .rc,
        0);
    Lauf l = Rufen({"set", db, "2", "max", "-2.5"});
    EXPECT_EQ(l.rc, 0) << l.err;
    EXPECT_EQ(l.out, "row 2: Max = -2.5\n");
    EXPECT_EQ(Rufen({"set", db, "1", "Min", ""}).rc, 0);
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
    EXPECT_EQ(Export(db),
              "id,machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
              "1,K1,a,0,0,999,,10,1\n2,K1,b,1,0,999,2,-2.5,2\n");
}

TEST_F(Werkzeug, TheDemoDatabaseIsItsCsvWithARowForEveryInput) {
    const fs::path demo = fs::path(TESSARO_DEMO_DIR) / "Q42_Tessaro";
    EXPECT_EQ(Export((demo / "Q42_Tessaro.mdb").string()), Inhalt(demo / "presets.csv"));

    std::map<std::tuple<std::string, std::string, int>, int> schluessel;
    std::map<std::string, int> stufe5;
    for (const sqlite::PresetRow& z : sqlite::ListPresetRows((demo / "Q42_Tessaro.mdb").string())) {
        std::map<std::string, Variant> w(z.columns.begin(), z.columns.end());
        const std::string typ = CStr(w["machine_type"]);
        ++schluessel[{typ, CStr(w["var_name"]), CInt(w["offset_or_bitno"])}];
        EXPECT_LE(CDbl(w["abs_min"]), CDbl(w["Min"])) << z.rowid;
        EXPECT_LE(CDbl(w["Min"]), CDbl(w["Max"])) << z.rowid;
        EXPECT_LE(CDbl(w["Max"]), CDbl(w["abs_max"])) << z.rowid;
        const int16_t pass = CInt(w["Pass"]);
        EXPECT_TRUE(pass == 5 || (pass >= 0 && pass <= 3)) << z.rowid;
        if (pass == 5) ++stufe5[typ];
    }
    EXPECT_EQ(schluessel.size(), 82u);
    for (const char* typ : {"K1", "K2"}) {
        for (int16_t i : {10, 11})
            EXPECT_EQ((schluessel[{typ, Abstand(typ, i), 0}]), 1) << typ << i;
        for (int16_t i = 60; i <= 89; ++i)
            EXPECT_EQ((schluessel[{typ, DuesenFeld(typ), i - 60}]), 1);
        for (int16_t i = 100; i <= 108; ++i)
            EXPECT_EQ((schluessel[{typ, DuesenFeld(typ), i - 60}]), 1);
        EXPECT_GT(stufe5[typ], 0) << typ;
        EXPECT_LT(stufe5[typ], 10) << typ;
    }
}
