// The preset database services and the limits on the inputs, through the embedded runtime on
// SQLite files built in each test: which rows are taken, conversions and their failures, the
// 350 records, finding a record, writing back to the rows read, and IniLesen/IniSchreiben.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Datenbankdatei.h"
#include "Umgebung.h"
#include "panel/Entwurf.h"
#include "paramfiles/Datenbank.h"
#include "process/Variablen.h"
#include "support/Text.h"
#include "tessaro/sqlite/Sqlite.h"

using namespace tessaro;
using tessaro::test::Datenbankdatei;
using tessaro::test::FremdeVerbindung;
using tessaro::test::kPresetSchema;
using tessaro::test::Umgebung;
namespace fs = std::filesystem;

namespace {

// The services take this relative name with a backslash, while Stand::datei names the same file as
// a path below u.ordner. The two must stay in step, or the reads would look for a file that the
// tests never built.
const std::string kDatei = "Q42_Tessaro\\Q42_Tessaro.mdb";
// In the rows this comes out as 'Ch1.K1_T_duese<.mK1_duese>'. The mixed case matters: reading
// compares it exactly, finding a record and writing do not.
const std::string kFeld = DuesenFeld("K1");

// Turns a plain string into an SQL literal. A quote inside is doubled, so a'b becomes 'a''b' and
// cannot end the literal early.
std::string Text(const std::string& t) {
    std::string q = "'";
    for (char c : t) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// One row in SQL; a value given as text is written as it stands (NULL, 'x', 2.5).
std::string Zeile(int id, const std::string& typ, const std::string& name, const std::string& off,
                  const std::string& amin, const std::string& amax, const std::string& min,
                  const std::string& max, const std::string& pass) {
    // The columns are named, so the row also fits a table with further columns, such as the one
    // with a note. A table without Pass refuses this statement, which is why the tests on missing
    // columns write their own INSERT.
    return "INSERT INTO PRESET_DEFS (id, machine_type, var_name, offset_or_bitno, abs_min, "
           "abs_max, Min, Max, Pass) VALUES (" +
           std::to_string(id) + ", " + typ + ", " + name + ", " + off + ", " + amin + ", " + amax +
           ", " + min + ", " + max + ", " + pass + ");";
}
// Shorter form for rows with nothing wrong in them. It quotes the type and name itself, so K1 is
// passed bare here but as 'K1' with its quotes to the long form, and it fixes the absolute limits
// at 0 and 999. The number of arguments decides which form is called.
std::string Zeile(int id, const std::string& typ, const std::string& name, int off, double min,
                  double max, int pass) {
    auto zahl = [](double d) { return ZahlAlsText(d); };
    return Zeile(id, Text(typ), Text(name), std::to_string(off), "0", "999", zahl(min), zahl(max),
                 std::to_string(pass));
}

// Binary mode keeps the bytes as they are, so two results can be compared to prove that a service
// left the file untouched.
std::string Inhalt(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Surroundings with a preset database of their own and the services at hand.
struct Stand {
    // Must stay declared before datei, whose initializer uses u.ordner; members are built in the
    // order of declaration and destroyed in reverse.
    Umgebung u;
    Datenbankdatei datei{u.ordner / "Q42_Tessaro" / "Q42_Tessaro.mdb"};

    // Starts over with a new file, so that no row of the database built by default remains. The
    // schema has to come first because the rows are inserted into its table. Reports and records
    // of earlier reads are not cleared here.
    void Neu(const std::string& zeilen, const std::string& schema = kPresetSchema) {
        fs::remove(datei.Pfad());
        datei.Sql(schema + zeilen);
    }
    // Returns the number of records taken. The name "alle" asks for the rows of the machine
    // whatever their name.
    int16_t Lesen(const std::string& typ = "K1", const std::string& name = "alle") {
        return INI_Datenbank_Einlesen(u.P(), u.C(), kDatei, typ, name);
    }
    void Schreiben(const std::string& name = "alle") {
        INI_Datenbank_Schreiben(u.P(), u.C(), kDatei, name);
    }
    // Records are counted from 1, the table from 0. There is no check against PresetAnzahl, so a
    // test can also look at records left over beyond the count; k = 0 would index far outside the
    // table.
    PresetDef& Satz(int k) { return u.P().PresetTabelle[static_cast<size_t>(k - 1)]; }
    // The numbers in the order of reporting, so one comparison checks which steps failed, how
    // often and in what sequence. They pile up until a test clears u.berichte.
    std::vector<double> Nummern() const {
        std::vector<double> n;
        for (const auto& b : u.berichte) n.push_back(b.nummer);
        return n;
    }
    // The operator's message names the resolved path rather than the name passed in, so expected
    // messages are built with this.
    std::string Aufgeloest(const std::string& name = kDatei) {
        return u.Laufzeit().services.DateiAufloesen(name);
    }
    // The engine of the surroundings, but waiting only briefly for a lock.
    void KurzWarten() {
        // Only the pointer is captured, so the faults must outlive the engine made from it. The
        // same two checks are passed on, which keeps injected faults working with the short wait.
        // Call this before the first read or write: the engine is made once, and a factory set
        // later would not be asked.
        sim::Faults* f = &u.Laufzeit().faults;
        u.P().EngineErzeugen = [f]() -> std::unique_ptr<DatenbankEngine> {
            return std::make_unique<sqlite::Engine>([f] { f->CheckDbOpen(); },
                                                    [f](int64_t z) { f->CheckDbUpdate(z); },
                                                    std::chrono::milliseconds(50));
        };
    }
};

// Deriving from Stand lets the tests use its members directly. Stand remains a type of its own so
// that tests with a table of cases can build a fresh one for each case.
struct Presets : ::testing::Test, Stand {};

}  // namespace

// A name is accepted only if it leads to an ordinary, visible file. A missing file, a directory
// and a dot file each give an empty string and one message to the operator, but no error report.
TEST_F(Presets, HoleDateiNamenAcceptsOnlyAnOrdinaryFile) {
    u.Datei("Q42_Tessaro/.versteckt.mdb", "x");
    fs::create_directories(u.ordner / "Q42_Tessaro" / "Ordner.mdb");
    struct Fall {
        const char* name;
        bool gilt;
    } faelle[] = {{"Q42_Tessaro\\Q42_Tessaro.mdb", true},
                  {"Q42_Tessaro\\fehlt.mdb", false},
                  {"Q42_Tessaro\\Ordner.mdb", false},
                  {"Q42_Tessaro\\.versteckt.mdb", false}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        u.meldungen.clear();
        // Resolving works for the refused names too; it is the check afterwards that turns them
        // down, so the message can show the full path.
        const std::string aufgeloest = Aufgeloest(f.name);
        EXPECT_EQ(HoleDateiNamen(u.P(), u.C(), f.name), f.gilt ? aufgeloest : "");
        EXPECT_EQ(u.meldungen, f.gilt ? std::vector<std::string>{}
                                      : std::vector<std::string>{"File '" + aufgeloest +
                                                                 "' can not be loaded !"});
    }
    EXPECT_TRUE(u.berichte.empty());

    // Here resolving itself fails. No path exists to show, so the message carries the name as
    // passed in, and unlike the cases above the failure is also reported under HoleDateiNamen.
    u.Laufzeit().faults.FailResolve(kDatei);
    u.meldungen.clear();
    EXPECT_EQ(HoleDateiNamen(u.P(), u.C(), kDatei), "");
    EXPECT_EQ(u.meldungen, std::vector<std::string>{"File '" + kDatei + "' can not be loaded !"});
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"HoleDateiNamen"});
}

TEST_F(Presets, ReadingTakesTheRowsOfTheDesignationComparedExactly) {
    const std::string klein = "ch1.k1_t_duese<.mk1_duese>";
    // The offsets run from 0 to 7, one less than the id, and serve to recognise the rows in the
    // expected lists. Row 8 has a blank behind K1 and is not matched by "K1"; row 5 has no machine
    // and is passed over without a report.
    Neu(Zeile(1, "K1", kFeld, 0, 1, 10, 1) + Zeile(2, "k1", kFeld, 1, 2, 20, 1) +
        Zeile(3, "K2", kFeld, 2, 3, 30, 1) +
        Zeile(4, "'K1'", "NULL", "3", "0", "999", "4", "40", "1") +
        Zeile(5, "NULL", Text(kFeld), "4", "0", "999", "5", "50", "1") +
        Zeile(6, "K1", klein, 5, 6, 60, 1) + Zeile(7, "K1", kFeld, 6, 7, 70, 1) +
        Zeile(8, "K1 ", kFeld, 7, 8, 80, 1));
    // The elements are the offsets expected in the records, in the order of the rows; the length
    // of the list is also the expected count.
    struct Fall {
        const char* typ;
        std::string name;
        std::vector<int16_t> elemente;
    } faelle[] = {
        {"K1", "alle", {0, 5, 6}},  // a Null name belongs to no input, even under "alle"
        {"K1", kFeld, {0, 6}},      // the name exactly, letter case included
        {"K1", "Alle", {}},         // "alle" only in lower case
        {"k1", "alle", {1}},       {"K3", "alle", {}},
    };
    // Reports are not cleared between the cases, so the single 94 expected after the loop covers
    // the five reads together.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.typ) + " " + f.name);
        const auto n = static_cast<int16_t>(f.elemente.size());
        EXPECT_EQ(Lesen(f.typ, f.name), n);
        EXPECT_EQ(u.P().PresetAnzahl, n);
        for (int k = 1; k <= n; ++k)
            EXPECT_EQ(Satz(k).offset_or_bitno, f.elemente[static_cast<size_t>(k - 1)]);
    }
    // The row without a name is reported once (Null is no text), naming its key.
    EXPECT_EQ(Nummern(), std::vector<double>{94});
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"INI_Datenbank_Einlesen"});
    EXPECT_NE(u.berichte[0].beschreibung.find("(machine_type 'K1', var_name Null, "
                                              "offset_or_bitno 3)"),
              std::string::npos)
        << u.berichte[0].beschreibung;
}

TEST_F(Presets, ReadingFillsTheRecordsAndRoundsTheIntegersHalfToEven) {
    // 2.5 lies halfway and goes to the even 2, 3.5 to the even 4 and -0.5 to 0. Rounding halves up
    // would give 3 for the first. The limits are real numbers and keep their fractions, as 999.5
    // and 0.25 show.
    Neu(Zeile(1, "'K1'", Text(kFeld), "2.5", "-1", "999.5", "0.25", "12", "3.5") +
        Zeile(2, "'K1'", Text(kFeld), "-0.5", "0", "1", "0", "1", "'2'"));
    ASSERT_EQ(Lesen(), 2);
    EXPECT_TRUE(u.berichte.empty());
    const PresetDef& a = Satz(1);
    EXPECT_FALSE(a.Bookmark.empty());
    EXPECT_EQ(a.var_name, kFeld);
    EXPECT_EQ(a.offset_or_bitno, 2);
    EXPECT_EQ(a.abs_min, -1);
    EXPECT_EQ(a.abs_max, 999.5);
    EXPECT_EQ(a.Min, 0.25);
    EXPECT_EQ(a.Max, 12);
    EXPECT_EQ(a.Pass, 4);
    EXPECT_EQ(Satz(2).offset_or_bitno, 0);
    EXPECT_EQ(Satz(2).Pass, 2);
    // The Bookmark ties a record to its row, so two rows must never share one. A record without a
    // row has an empty one.
    EXPECT_NE(Satz(1).Bookmark, Satz(2).Bookmark);
}

TEST_F(Presets, EveryFieldThatCannotBeConvertedIsReportedInFillOrder) {
    // Name and element are readable, so the row is still taken and only the bad fields are lost.
    // Null gives 94, a text that is no number gives 13, and 70000 gives 6 because it does not fit
    // into 16 bits.
    Neu(Zeile(1, "'K1'", Text(kFeld), "7", "NULL", "'x'", "NULL", "'y'", "70000"));
    ASSERT_EQ(Lesen(), 1);
    // abs_max, abs_min, Max, Min, Pass
    EXPECT_EQ(Nummern(), (std::vector<double>{13, 94, 13, 94, 6}));
    for (const auto& b : u.berichte) EXPECT_EQ(b.prozedur, "INI_Datenbank_Einlesen");
    const PresetDef& s = Satz(1);
    // The record was never filled before, so the unreadable fields stand at 0. That 0 is no value
    // of the row, which is what the flags below record.
    EXPECT_EQ(std::tie(s.var_name, s.offset_or_bitno, s.abs_min, s.abs_max, s.Min, s.Max, s.Pass),
              std::make_tuple(kFeld, int16_t{7}, 0.0, 0.0, 0.0, 0.0, int16_t{0}));
    // The flags are what a later write goes by to leave these columns alone; without them the
    // zeros would replace what the row holds.
    const Ungelesen& n = s.ungelesen;
    EXPECT_TRUE(n.abs_min && n.abs_max && n.Min && n.Max && n.Pass);
}

TEST_F(Presets, AFieldThatCannotBeReadKeepsWhatItsRowGaveBefore) {
    // The first read gives record 1 the values 5, 50 and 2. After the update Min is Null and Pass
    // a text, so these two keep 5 and 2, while the readable Max moves on to 61.
    Neu(Zeile(1, "K1", kFeld, 0, 5, 50, 2) + Zeile(2, "K1", kFeld, 1, 6, 60, 3));
    ASSERT_EQ(Lesen(), 2);
    datei.Sql(
        "UPDATE PRESET_DEFS SET Min = NULL, Pass = 'hoch' WHERE id = 1;"
        "UPDATE PRESET_DEFS SET Max = 61 WHERE id = 1");
    ASSERT_EQ(Lesen(), 2);
    // Min comes before Pass in the order of filling, hence 94 before 13.
    EXPECT_EQ(Nummern(), (std::vector<double>{94, 13}));
    EXPECT_EQ(std::tie(Satz(1).Min, Satz(1).Max, Satz(1).Pass),
              std::make_tuple(5.0, 61.0, int16_t{2}));

    // When the record held another row before, nothing of that row stays in it.
    datei.Sql(
        "DELETE FROM PRESET_DEFS WHERE id = 1; UPDATE PRESET_DEFS SET Max = NULL WHERE id = 2");
    u.berichte.clear();
    ASSERT_EQ(Lesen(), 1);
    EXPECT_EQ(Nummern(), std::vector<double>{94});
    // Row 2 has moved up into record 1 and its Max is Null. The result must be 0: neither the 61
    // of the row that stood in this record, nor the 60 that record 2 took from row 2 earlier.
    // Offset, Min and Pass are row 2's own.
    EXPECT_EQ(std::tie(Satz(1).offset_or_bitno, Satz(1).Min, Satz(1).Max, Satz(1).Pass),
              std::make_tuple(int16_t{1}, 6.0, 0.0, int16_t{3}));
}

TEST_F(Presets, AMissingColumnIsReportedForEveryRowTaken) {
    // Seven values without id and Pass, in the column order of the table given below.
    Neu("INSERT INTO PRESET_DEFS VALUES ('K1', 'a', 1, 0, 9, 1, 5);"
        "INSERT INTO PRESET_DEFS VALUES ('K1', 'b', 2, 0, 9, 2, 6);",
        "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, "
        "abs_min REAL, abs_max REAL, Min REAL, Max REAL);");
    ASSERT_EQ(Lesen(), 2);
    // The missing column is found out anew at each row, so two rows give two reports. The rows are
    // taken nevertheless, with Pass left at 0.
    ASSERT_EQ(Nummern(), (std::vector<double>{3265, 3265}));
    EXPECT_NE(u.berichte[0].beschreibung.find("'Pass'"), std::string::npos)
        << u.berichte[0].beschreibung;
    EXPECT_EQ(u.berichte[0].quelle, "tessaro-sqlite");
    EXPECT_EQ(std::tie(Satz(2).var_name, Satz(2).Max, Satz(2).Pass),
              std::make_tuple(std::string("b"), 6.0, int16_t{0}));
}

TEST_F(Presets, TheTableHoldsThreeHundredAndFiftyRecords) {
    Neu("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 352) "
        "INSERT INTO PRESET_DEFS SELECT i, 'K1', 'v', i, 0, 999, 0, i, 0 FROM n;" +
        Zeile(400, "K2", "v", 1, 0, 1, 0));
    // The query makes 352 rows of K1. The first 350 fill the table, and rows 351 and 352 cause one
    // report 9 each. The row of K2 finds the table full as well but adds no third report, because
    // it is not one to be taken.
    EXPECT_EQ(Lesen(), 350);
    EXPECT_EQ(u.P().PresetAnzahl, 350);
    EXPECT_EQ(Nummern(), (std::vector<double>{9, 9}));
    // The offset equals the row's number, so 350 in the last record shows that the rows went in by
    // their order, without a gap.
    EXPECT_EQ(Satz(350).offset_or_bitno, 350);
    EXPECT_EQ(Satz(350).Max, 350);
}

TEST_F(Presets, ReadingGoesOnPastAPageOfRows) {
    // 600 rows of the machine, among rows of another; only those behind the first 512 carry
    // the name asked for, so each of them is reached only on a later fetch.
    Neu("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
        "INSERT INTO PRESET_DEFS SELECT i, CASE WHEN i % 2 THEN 'K2' ELSE 'K1' END, "
        "CASE WHEN i > 1100 THEN " +
        Text(kFeld) + " ELSE 'anders' END, i / 2, 0, 999, 0, i, 1 FROM n;");
    // Even i belong to K1, and from 1102 on they carry the name: 1102 to 1200 in steps of two
    // makes 50 rows. Their offset is i / 2, so it runs from 551 to 600, past the first 512 rows of
    // the machine.
    EXPECT_EQ(Lesen("K1", kFeld), 50);
    EXPECT_TRUE(u.berichte.empty());
    EXPECT_EQ(Satz(1).offset_or_bitno, 551);
    EXPECT_EQ(Satz(1).Max, 1102);
    EXPECT_EQ(Satz(50).offset_or_bitno, 600);
    EXPECT_EQ(Satz(50).Max, 1200);
    // The rows were inserted with Min 0, so a 1 afterwards marks exactly the rows that were
    // written.
    for (int k = 1; k <= 50; ++k) Satz(k).Min = 1;
    Schreiben(kFeld);
    EXPECT_TRUE(u.berichte.empty());
    EXPECT_EQ(datei.Zeilen("SELECT count(*) FROM PRESET_DEFS WHERE Min = 1"),
              std::vector<std::string>{"50"});
    // The first count shows that 50 rows changed, this one that they are the 50 that were read.
    // Together they rule out that a write after paging landed in another row.
    EXPECT_EQ(datei.Zeilen("SELECT count(*) FROM PRESET_DEFS WHERE Min = 1 AND id > 1100 AND "
                           "machine_type = 'K1'"),
              std::vector<std::string>{"50"});
}

TEST_F(Presets, AReadOverwritesOnlyTheRecordsItTakesAndAnEmptyOneGivesZero) {
    // Three records first, so that the shorter read that follows has something to leave behind.
    Neu(Zeile(1, "K1", "a", 0, 1, 10, 1) + Zeile(2, "K1", "b", 0, 2, 20, 1) +
        Zeile(3, "K1", "c", 0, 3, 30, 1));
    ASSERT_EQ(Lesen(), 3);
    Neu(Zeile(1, "K1", "z", 0, 9, 90, 1) + Zeile(2, "K2", "y", 0, 9, 90, 1));
    ASSERT_EQ(Lesen(), 1);
    EXPECT_EQ(Satz(1).var_name, "z");
    // Records 2 and 3 still hold the first read although the count is now 1. Code that goes
    // through the table must therefore stop at PresetAnzahl and not at the first empty record.
    EXPECT_EQ(Satz(2).var_name, "b");
    EXPECT_EQ(Satz(3).var_name, "c");
    // The table exists but has no rows. That is an ordinary result of 0, unlike a missing table,
    // which is reported.
    Neu("");
    EXPECT_EQ(Lesen(), 0);
    EXPECT_EQ(u.P().PresetAnzahl, 0);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, ADatabaseThatCannotBeReadGivesZeroAndEachStepIsReported) {
    // Each failure is followed by 91 at the later steps that lack the object they work on: three
    // after a failed open, one when the file opens but the table is missing. Only the missing file
    // also shows the operator a message.
    struct Fall {
        const char* was;
        std::function<void(Stand&)> vorbereiten;
        std::vector<double> nummern;
        bool meldung;
    } faelle[] = {
        {"missing file", [](Stand& t) { fs::remove(t.datei.Pfad()); }, {3024, 91, 91, 91}, true},
        {"failed open",
         [](Stand& t) { t.u.Laufzeit().faults.FailDbOpen(); },
         {3044, 91, 91, 91},
         false},
        {"no table", [](Stand& t) { t.Neu("", "CREATE TABLE ANDERE (x);"); }, {3078, 91}, false},
        {"Access file",
         [](Stand& t) {
             // Opening for output truncates the SQLite file, so only this header remains. The four
             // zero bytes need a string of their own, because a literal beginning with a zero byte
             // would convert to an empty string.
             std::ofstream(t.datei.Pfad(), std::ios::binary)
                 << std::string(4, '\0') + "Standard Jet DB";
         },
         {3343, 91, 91, 91},
         false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Stand t;
        t.Neu(Zeile(1, "K1", "a", 0, 1, 10, 1));
        // One record is read before anything is broken, so the 0 expected below proves that the
        // count is reset and not merely still at its start. It also means the engine already
        // exists: the failures must show up although only the file or its opening has changed.
        ASSERT_EQ(t.Lesen(), 1);
        f.vorbereiten(t);
        EXPECT_EQ(t.Lesen(), 0);
        EXPECT_EQ(t.u.P().PresetAnzahl, 0);
        EXPECT_EQ(t.Nummern(), f.nummern);
        for (const auto& b : t.u.berichte) EXPECT_EQ(b.prozedur, "INI_Datenbank_Einlesen");
        EXPECT_EQ(t.u.meldungen.size(), f.meldung ? 1u : 0u);
    }
}

TEST_F(Presets, TheEngineIsMadeOnceAndItsAbsenceIsReported) {
    int gemacht = 0;
    // The original factory has to be copied before it is replaced. Calling u.P().EngineErzeugen
    // inside the new one would call itself without end.
    auto fabrik = u.P().EngineErzeugen;
    u.P().EngineErzeugen = [&] {
        ++gemacht;
        return fabrik();
    };
    // Read, write and read again: the three calls share one engine, although the file is opened
    // for each.
    Lesen();
    Schreiben();
    Lesen();
    EXPECT_EQ(gemacht, 1);

    Umgebung ohne;
    // With no factory at all the read must report 429 as its first error and return 0, instead of
    // calling an empty function.
    ohne.P().EngineErzeugen = nullptr;
    EXPECT_EQ(INI_Datenbank_Einlesen(ohne.P(), ohne.C(), kDatei, "K1", "alle"), 0);
    ASSERT_FALSE(ohne.berichte.empty());
    EXPECT_EQ(ohne.berichte[0].nummer, 429);
    EXPECT_NE(ohne.berichte[0].beschreibung.find("can't create object"), std::string::npos);
}

TEST_F(Presets, FindingARecordIgnoresLetterCaseAndTakesTheLastMatch) {
    Prozess& p = u.P();
    // Fills the table directly, without a database, so that only the search is tested.
    auto setzen = [&](int k, const std::string& name, int16_t off) {
        Satz(k).var_name = name;
        Satz(k).offset_or_bitno = off;
    };
    setzen(1, kFeld, 3);
    setzen(2, "ch1.k1_t_duese<.mk1_duese>", 3);
    setzen(3, kFeld, 4);
    setzen(4, "Düse", 7);
    setzen(5, kFeld, 9);  // beyond the count: never looked at
    // Has to be set by hand because no read did it; the search goes by this number.
    p.PresetAnzahl = 4;
    // The result is the record's number counted from 1, or -1. For offset 3, records 1 and 2 both
    // match once letter case is ignored, and the later one is given. "DÜSE" finds "Düse", so
    // umlauts are folded too. Offset 9 exists only in record 5, behind the count of 4.
    struct Fall {
        std::string name;
        int16_t offset;
        int16_t satz;
    } faelle[] = {{kFeld, 3, 2},  {"CH1.K1_T_DUESE<.MK1_DUESE>", 4, 3},
                  {kFeld, 5, -1}, {"DÜSE", 7, 4},
                  {kFeld, 9, -1}, {"", 0, -1}};
    for (const Fall& f : faelle) EXPECT_EQ(INI_Daten_Lesen(p, f.name, f.offset), f.satz) << f.name;
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, WritingPutsTheSixColumnsBackIntoTheRowsRead) {
    // Row 3 belongs to K2 and is not taken, so record 3 stands for row 4. A write that went by
    // position instead of by the row read would hit row 3.
    Neu(Zeile(1, "K1", Abstand("K1", 10), 0, 1, 10, 1) + Zeile(2, "K1", kFeld, 0, 2, 20, 2) +
            Zeile(3, "K2", DuesenFeld("K2"), 0, 3, 30, 3) + Zeile(4, "K1", kFeld, 1, 4, 40, 4),
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
        "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER, "
        "note TEXT DEFAULT 'unberührt');");
    ASSERT_EQ(Lesen(), 3);
    // All records are changed, including the one whose name will not be asked for, so a write that
    // ignored the name would show in row 1.
    for (int k = 1; k <= 3; ++k) {
        PresetDef& s = Satz(k);
        s.abs_min = -k;
        s.abs_max = 500 + k;
        s.Min = k + 0.5;
        s.Max = 100 * k;
        s.Pass = static_cast<int16_t>(k + 2);
        s.offset_or_bitno = static_cast<int16_t>(s.offset_or_bitno + 10);
        s.var_name = "nie geschrieben";
    }
    // The names are set to decide which records the write picks: record 1 is another field, 2 and
    // 3 are the field asked for, in different letter case.
    Satz(1).var_name = Abstand("K1", 10);
    Satz(2).var_name = kFeld;
    Satz(3).var_name = Grossbuchstaben(kFeld);
    Schreiben("ch1.K1_t_duese<.mk1_DUESE>");
    EXPECT_TRUE(u.berichte.empty());
    // Record 2 gives row 2 offset 0 + 10, limits -2 and 502, Min 2.5, Max 200 and Pass 4. Row 4
    // gets the values of record 3 but keeps its own spelling of the name, since var_name and
    // machine_type are not written back. The note column, which the service does not know, stays
    // as well.
    EXPECT_EQ(datei.Alle(),
              (std::vector<std::string>{"1 | 'K1' | 'Ch1.K1_T_duese<.mK1_dueseabst_10>' | 0 | 0.0 "
                                        "| 999.0 | 1.0 | 10.0 | 1 | 'unberührt'",
                                        "2 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 10 | -2.0 | "
                                        "502.0 | 2.5 | 200.0 | 4 | 'unberührt'",
                                        "3 | 'K2' | 'Ch1.K2_T_duese<.mK2_duese>' | 0 | 0.0 | 999.0 "
                                        "| 3.0 | 30.0 | 3 | 'unberührt'",
                                        "4 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 11 | -3.0 | "
                                        "503.0 | 3.5 | 300.0 | 5 | 'unberührt'"}));
}

TEST_F(Presets, WritingWithoutRecordsOpensAndClosesTheFileUnchanged) {
    // Nothing has been read, so the count is 0. The file is compared byte by byte, because equal
    // rows alone would not show a needless write.
    const std::string vorher = Inhalt(datei.Pfad());
    Schreiben();
    EXPECT_EQ(Inhalt(datei.Pfad()), vorher);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, ARowGoneOrReplacedSinceReadingIsReportedOnceAndNotWritten) {
    Neu(Zeile(1, "K1", kFeld, 0, 1, 10, 1) + Zeile(2, "K1", kFeld, 1, 2, 20, 1) +
        Zeile(3, "K1", kFeld, 2, 3, 30, 1));
    ASSERT_EQ(Lesen(), 3);
    // Row 2 is gone, and row 3 is deleted and made anew under the same id with another name.
    // Finding the id again is therefore not enough to write to a row; it must still be the row
    // that was read.
    datei.Sql("DELETE FROM PRESET_DEFS WHERE id IN (2, 3);" + Zeile(3, "K1", "neu", 2, 7, 70, 1));
    for (int k = 1; k <= 3; ++k) Satz(k).Max = 1000 + k;
    Schreiben();
    // Records 2 and 3 give one report each. The new row 3 keeps its 70 instead of receiving 1003,
    // and row 1 is saved although its neighbours fail.
    EXPECT_EQ(Nummern(), (std::vector<double>{3167, 3167}));
    for (const auto& b : u.berichte) EXPECT_EQ(b.prozedur, "INI_Datenbank_Schreiben");
    EXPECT_NE(u.berichte[1].beschreibung.find("row 3 of PRESET_DEFS"), std::string::npos);
    EXPECT_EQ(datei.Zeilen("SELECT id, var_name, Max FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"1 | 'Ch1.K1_T_duese<.mK1_duese>' | 1001.0",
                                        "3 | 'neu' | 70.0"}));
}

TEST_F(Presets, ARefusedRowIsReportedAndTheOthersAreSaved) {
    Neu(Zeile(1, "K1", kFeld, 0, 1, 10, 1) + Zeile(2, "K1", kFeld, 1, 2, 20, 1) +
        Zeile(3, "K1", kFeld, 2, 3, 30, 1));
    ASSERT_EQ(Lesen(), 3);
    // Set after the read, so that only the update of row 2 is refused.
    u.Laufzeit().faults.FailDbUpdate(2);
    for (int k = 1; k <= 3; ++k) Satz(k).Max = 1000 + k;
    Schreiben();
    // Row 2 keeps 20 while row 3, which comes after it, still gets 1003: a refused row does not
    // end the write.
    ASSERT_EQ(Nummern(), std::vector<double>{3260});
    EXPECT_EQ(u.berichte[0].quelle, "tessaro-sim");
    EXPECT_EQ(u.berichte[0].prozedur, "INI_Datenbank_Schreiben");
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"1001.0", "20.0", "1003.0"}));
}

TEST_F(Presets, ALockedDatabaseRefusesEveryRowAfterABoundedWait) {
    // Before the first read, which makes the engine. Otherwise the write below would wait for the
    // lock as long as the ordinary engine does.
    KurzWarten();
    Neu(Zeile(1, "K1", kFeld, 0, 1, 10, 1) + Zeile(2, "K1", kFeld, 1, 2, 20, 1));
    ASSERT_EQ(Lesen(), 2);
    Satz(1).Max = 99;
    {
        // The second connection holds the write lock with an open transaction until the end of the
        // block. Its own change is never committed, so Pass is back at 1 when the rows are read
        // after it.
        FremdeVerbindung anderer(datei.Name(), "BEGIN IMMEDIATE; UPDATE PRESET_DEFS SET Pass = 5");
        Schreiben();
    }
    // Row 2 was not edited and is reported all the same, because a write goes through each record
    // read and not just the changed ones.
    EXPECT_EQ(Nummern(), (std::vector<double>{3260, 3260}));
    EXPECT_EQ(datei.Zeilen("SELECT Max, Pass FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"10.0 | 1", "20.0 | 1"}));
}

TEST_F(Presets, AColumnThatCannotBeSetIsReportedAndTheRowIsSavedWithTheOthers) {
    Neu("INSERT INTO PRESET_DEFS VALUES ('K1', 'a', 1, 0, 9, 1, 5);"
        "INSERT INTO PRESET_DEFS VALUES ('K1', 'b', 2, 0, 9, 2, 6);",
        "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, "
        "abs_min REAL, abs_max REAL, Min REAL, Max REAL);");
    ASSERT_EQ(Lesen(), 2);
    // Drops the two reports of the read, so that the ones expected below come from the write.
    u.berichte.clear();
    Satz(1).Max = 50;
    Satz(2).Min = 0.5;
    // Pass, which could not be read, is written only once the operator has confirmed one.
    Satz(1).ungelesen.Pass = Satz(2).ungelesen.Pass = false;
    Schreiben();
    EXPECT_EQ(Nummern(), (std::vector<double>{3265, 3265}));
    // The failure at Pass costs only that column: the edited limits of both rows are saved. The
    // table has no id, hence the order by rowid.
    EXPECT_EQ(datei.Zeilen("SELECT Min, Max FROM PRESET_DEFS ORDER BY rowid"),
              (std::vector<std::string>{"1.0 | 50.0", "0.5 | 6.0"}));
}

TEST_F(Presets, WithoutAResultSetEveryStepReportsOnceWhateverTheCount) {
    Neu("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO PRESET_DEFS SELECT i, 'K1', 'v', i, 0, 999, 0, i, 0 FROM n;");
    // With 20 records, a report for each of them would be easy to tell from the five expected.
    ASSERT_EQ(Lesen(), 20);
    fs::remove(datei.Pfad());
    Schreiben();
    // open, result set, stepping through it, the records' loop, close
    EXPECT_EQ(Nummern(), (std::vector<double>{3024, 91, 91, 91, 91}));
    EXPECT_EQ(u.meldungen,
              std::vector<std::string>{"File '" + Aufgeloest() + "' can not be loaded !"});
}

TEST_F(Presets, ShowingTheDemoPanelPutsEveryInputsLimitsOnIt) {
    // Uses the database that Datenbankdatei builds by itself. Showing the panel reads it, with no
    // call of IniLesen in the test.
    Tessaro& t = u.ErzeugenUndZeigen();
    EXPECT_TRUE(u.berichte.empty());
    // Limits reach an input as text. A number that is not negative has a blank in front, where the
    // minus sign would stand, and 0.5 loses its leading zero.
    struct Fall {
        const Steuerfeld& feld;
        int16_t index;
        const char* unten;
        const char* oben;
    } faelle[] = {{t.SollAbstand, 10, " 50", " 500"},    {t.SollAbstand, 11, " 20", " 100"},
                  {t.SollwertBahn1, 60, " 0", " 400"},   {t.SollwertBahn1, 89, " 0", " 400"},
                  {t.SollwertBahn2, 100, " .5", " 200"}, {t.SollwertBahn2, 108, " .5", " 200"}};
    for (const Fall& f : faelle) {
        const SteuerZustand& z = f.feld(f.index).Zustand();
        EXPECT_EQ(std::tie(z.LowerLimit, z.UpperLimit),
                  std::make_tuple(std::string(f.unten), std::string(f.oben)))
            << f.index;
    }
    for (const Steuerfeld* feld : {&t.SollAbstand, &t.SollwertBahn1, &t.SollwertBahn2})
        for (int16_t i = feld->Von(); i <= feld->Bis(); ++i) {
            // PresetDefs is indexed by the input's own index, not by the record number as the
            // table read from the database is.
            const PresetDef& d = t.PresetDefs[static_cast<size_t>(i)];
            const PresetSchluessel s = PresetSchluesselVon("K1", i);
            EXPECT_EQ(std::tie(d.var_name, d.offset_or_bitno), std::tie(s.VarName, s.Offset)) << i;
            EXPECT_FALSE(d.Bookmark.empty()) << i;
        }
    // The distance inputs carry their index in the field name, while the others share one name and
    // differ in the offset: index 100 has offset 40 and 108 has 48, so the offset is the index
    // less 60.
    EXPECT_EQ(t.PresetDefs[10].var_name, "Ch1.K1_T_duese<.mK1_dueseabst_10>");
    EXPECT_EQ(t.PresetDefs[11].var_name, "Ch1.K1_T_duese<.mK1_dueseabst_11>");
    EXPECT_EQ(t.PresetDefs[100].offset_or_bitno, 40);
    EXPECT_EQ(t.PresetDefs[108].offset_or_bitno, 48);
    EXPECT_EQ(t.PresetDefs[108].Pass, 5);
}

TEST_F(Presets, LimitsReachTheInputsInTheirNumberText) {
    // Very large and very small numbers take an exponent of at least two digits: 1e15 gives "
    // 1E+15" and 1e-5 gives " 1E-05". A negative number has its sign in place of the blank, so
    // -0.25 becomes "-.25".
    struct Fall {
        double min, max;
        const char* unten;
        const char* oben;
    } faelle[] = {{0.5, 12, " .5", " 12"},
                  {-2, 1e15, "-2", " 1E+15"},
                  {1e-5, 123.456, " 1E-05", " 123.456"},
                  {-0.25, 0, "-.25", " 0"}};
    for (const Fall& f : faelle) {
        Umgebung v;
        Datenbankdatei d(v.ordner / "Q42_Tessaro" / "Q42_Tessaro.mdb");
        // The default database has rows for the other inputs too. It is removed so that input 60
        // is the only one with a row.
        fs::remove(d.Pfad());
        d.Sql(std::string(kPresetSchema) + Zeile(1, "K1", kFeld, 0, f.min, f.max, 0));
        Tessaro& t = v.Erzeugen();
        t.IniLesen();
        const SteuerZustand& z = t.SollwertBahn1(60).Zustand();
        EXPECT_EQ(std::tie(z.LowerLimit, z.UpperLimit),
                  std::make_tuple(std::string(f.unten), std::string(f.oben)));
        // An input without a row of its own gets both limits 0 at the first read.
        EXPECT_EQ(t.SollwertBahn1(61).Zustand().LowerLimit, " 0");
        EXPECT_EQ(t.SollwertBahn1(61).Zustand().UpperLimit, " 0");
        EXPECT_TRUE(v.berichte.empty());
    }
}

TEST_F(Presets, WithoutRowsOfTheMachineTheInputsKeepTheirLimits) {
    // The file is in order but holds only rows of K2. With no record taken, the limits of the
    // inputs are left alone; in the test above, a single row of K1 was enough to set the inputs
    // without a row to 0.
    Neu(Zeile(1, "K2", DuesenFeld("K2"), 0, 1, 10, 1));
    Tessaro& t = u.Erzeugen();
    const SteuerZustand vorher = t.SollwertBahn1(60).Zustand();
    t.IniLesen();
    EXPECT_EQ(t.SollwertBahn1(60).Zustand().LowerLimit, vorher.LowerLimit);
    EXPECT_EQ(t.SollwertBahn1(60).Zustand().UpperLimit, vorher.UpperLimit);
    EXPECT_TRUE(t.PresetDefs[60].Bookmark.empty());
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, OfTwoRowsWithTheSameKeyTheLaterOneIsTheInputs) {
    // Both rows have offset 0 and so belong to input 60. The later one wins, as the search for a
    // record gives the last match.
    Neu(Zeile(1, "K1", kFeld, 0, 1, 100, 1) + Zeile(2, "K1", kFeld, 0, 2, 200, 2));
    Tessaro& t = u.Erzeugen();
    t.IniLesen();
    EXPECT_EQ(t.SollwertBahn1(60).Zustand().UpperLimit, " 200");
    t.PresetDefs[60].Max = 300;
    t.IniSchreiben();
    // The edit goes only to row 2. Row 1 was read too and is written back with its own 1, 100 and
    // 1, not with the values of the input.
    EXPECT_EQ(datei.Zeilen("SELECT Min, Max, Pass FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"1.0 | 100.0 | 1", "2.0 | 300.0 | 2"}));
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, IniSchreibenBeforeAnyReadSetsTheLimitsAndChangesNoRow) {
    const std::string vorher = Inhalt(datei.Pfad());
    Tessaro& t = u.Erzeugen();
    // Writing also puts the limits on the inputs. No preset has been read, so they are set to 0,
    // but with no records there is nothing to write to the file.
    t.IniSchreiben();
    EXPECT_EQ(t.SollAbstand(10).Zustand().LowerLimit, " 0");
    EXPECT_EQ(t.SollwertBahn2(108).Zustand().UpperLimit, " 0");
    EXPECT_EQ(Inhalt(datei.Pfad()), vorher);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Presets, AnEditedPresetReachesItsRowAndTheOthersGoBackUnchanged) {
    Tessaro& t = u.ErzeugenUndZeigen();
    // Taken after the panel was shown and before the edit, as the measure for all rows.
    const std::vector<std::string> vorher = datei.Alle();
    t.PresetDefs[61].Min = 1.5;
    t.PresetDefs[61].Max = 350;
    t.PresetDefs[61].Pass = 1;
    t.IniSchreiben();
    EXPECT_TRUE(u.berichte.empty());
    EXPECT_EQ(t.SollwertBahn1(61).Zustand().LowerLimit, " 1.5");
    EXPECT_EQ(t.SollwertBahn1(61).Zustand().UpperLimit, " 350");
    // Input 61 is the row with id 4, the fourth in the list. Comparing the whole list also shows
    // that writing back the unedited rows changes neither their values nor how they are stored.
    std::vector<std::string> erwartet = vorher;
    erwartet[3] = "4 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 1 | 0.0 | 999.0 | 1.5 | 350.0 | 1";
    EXPECT_EQ(datei.Alle(), erwartet);
}

TEST_F(Presets, ALimitAnInputRefusesIsReportedAndTheOthersGoOn) {
    // Must be set before the panel is shown, since that is when the limits are put on the inputs.
    u.Laufzeit().faults.FailProperty("SollwertBahn1", 61, "LowerLimit");
    Tessaro& t = u.ErzeugenUndZeigen();
    EXPECT_EQ(u.Prozeduren(), std::vector<std::string>{"IniLesen"});
    // The refusal costs only the lower limit of input 61. Its upper limit, set separately, and the
    // next input still get their values.
    EXPECT_EQ(t.SollwertBahn1(61).Zustand().UpperLimit, " 400");
    EXPECT_EQ(t.SollwertBahn1(62).Zustand().LowerLimit, " 0");
}

namespace {

// The key of the row as a report names it, from the values in SQL.
std::string Schluessel(const std::string& typ, const std::string& name, const std::string& off) {
    // A report writes Null where SQL has NULL; texts keep their quotes and numbers stand as they
    // are, so the other values can be passed on unchanged.
    auto wert = [](const std::string& sql) { return sql == "NULL" ? std::string("Null") : sql; };
    return "(machine_type " + wert(typ) + ", var_name " + wert(name) + ", offset_or_bitno " +
           wert(off) + ")";
}

bool Enthaelt(const std::string& text, const std::string& teil) {
    return text.find(teil) != std::string::npos;
}

}  // namespace

// A row whose element or name cannot be read would stand as element 0 (or without a name),
// capture nozzle 1's edits and, rewritten with element 0, make every later write of it fail.
// It belongs to no input instead: reported with its key, never written, and the input's own
// row takes two edits in a row.
TEST_F(Presets, EineZeileMitUnlesbaremSchluesselGehoertKeinerEingabeUndBleibtUnberuehrt) {
    const std::string feld = Text(kFeld);
    // 40000 lies above the largest 16-bit number, 32767, and -32769 just below the smallest, so
    // both ends of the range are covered. An empty list means that nothing is to be reported.
    struct Fall {
        const char* was;
        std::string typ, name, element;
        std::vector<double> nummern;
    } faelle[] = {
        {"element Null", "'K1'", feld, "NULL", {94}},
        {"element a text", "'K1'", feld, "'erstes'", {13}},
        {"element beyond 16 bits", "'K1'", feld, "40000", {6}},
        {"element beyond 16 bits, negative", "'K1'", feld, "-32769", {6}},
        {"name Null", "'K1'", "NULL", "0", {94}},
        // A row of no machine is no row of this one: not taken, and nothing to report here.
        {"machine Null", "NULL", feld, "0", {}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Stand t;
        // Row 1 is the proper row of input 60. Row 2 is the damaged one, and its limits 7 and 70
        // would give it away wherever they turned up.
        t.Neu(Zeile(1, "K1", kFeld, 0, 1, 100, 1) +
              Zeile(2, f.typ, f.name, f.element, "0", "999", "7", "70", "0"));
        const std::string andere = "SELECT * FROM PRESET_DEFS WHERE id = 2";
        const std::vector<std::string> vorher = t.datei.Zeilen(andere);
        Tessaro& p = t.u.Erzeugen();
        p.IniLesen();
        EXPECT_EQ(t.Nummern(), f.nummern);
        for (const auto& b : t.u.berichte) {
            EXPECT_EQ(b.prozedur, "INI_Datenbank_Einlesen");
            EXPECT_TRUE(Enthaelt(b.beschreibung, Schluessel(f.typ, f.name, f.element)))
                << b.beschreibung;
            EXPECT_TRUE(Enthaelt(b.beschreibung, "belongs to no input")) << b.beschreibung;
        }
        EXPECT_EQ(t.u.P().PresetAnzahl, 1);
        // Were row 2 taken as element 0, it would be the last match for input 60, and the limit
        // would read 70 here.
        EXPECT_EQ(p.SollwertBahn1(60).Zustand().UpperLimit, " 100");

        // Two writes are needed: the first could succeed and still change the row's key, which
        // would show only when the second no longer finds the row.
        p.PresetDefs[60].Max = 300;
        p.IniSchreiben();
        p.PresetDefs[60].Max = 301;
        p.IniSchreiben();
        EXPECT_EQ(t.Nummern(), f.nummern);  // neither write reports anything
        EXPECT_EQ(t.datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 1"),
                  std::vector<std::string>{"301.0"});
        EXPECT_EQ(t.datei.Zeilen(andere), vorher);
    }
}

// A field that could not be read holds no value of its row: writing it back would turn a Null
// limit into 0 and a hand-typed text into a number nobody chose.
TEST_F(Presets, EinUnlesbaresFeldWirdNieZurueckgeschrieben) {
    struct Fall {
        const char *spalte, *wert;
        double nummer;
    } faelle[] = {{"abs_min", "NULL", 94}, {"abs_max", "'hoch'", 13}, {"Min", "NULL", 94},
                  {"Max", "'viel'", 13},   {"Pass", "NULL", 94},      {"Pass", "70000", 6}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.spalte) + " " + f.wert);
        Stand t;
        // Both rows are inserted in good order, then one column of row 1 is spoilt. Name and
        // element stay readable, so the row is taken and has to be written back without that
        // column.
        t.Neu(Zeile(1, "K1", kFeld, 0, 1, 100, 1) + Zeile(2, "K1", kFeld, 1, 2, 200, 1) +
              "UPDATE PRESET_DEFS SET " + f.spalte + " = " + f.wert + " WHERE id = 1;");
        const std::string erste = "SELECT * FROM PRESET_DEFS WHERE id = 1";
        const std::vector<std::string> vorher = t.datei.Zeilen(erste);
        Tessaro& p = t.u.Erzeugen();
        p.IniLesen();
        ASSERT_EQ(t.Nummern(), std::vector<double>{f.nummer});
        EXPECT_TRUE(Enthaelt(t.u.berichte[0].beschreibung,
                             std::string(f.spalte) + " of the PRESET_DEFS row " +
                                 Schluessel("'K1'", Text(kFeld), "0")))
            << t.u.berichte[0].beschreibung;

        // The operator edits the limits of the next nozzle; every row read is written back.
        p.PresetDefs[61].Max = 250;
        p.IniSchreiben();
        // The list still holds just the report of the read: leaving the column out of the write is
        // not reported as an error.
        EXPECT_EQ(t.Nummern(), std::vector<double>{f.nummer});
        // The whole row is compared, so the spoilt value must survive in its original form, and
        // the readable columns must come back as they were.
        EXPECT_EQ(t.datei.Zeilen(erste), vorher);
        EXPECT_EQ(t.datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 2"),
                  std::vector<std::string>{"250.0"});
    }
}

// What the operator confirms in the limits dialog is the row's from then on, also where the
// row's own value could not be read; an absolute limit the dialog does not edit stays as it is.
TEST_F(Presets, BestaetigteGrenzenUndStufeErsetzenUnlesbareFelder) {
    // abs_min, Min and Max cannot be read, while abs_max and Pass can. This leaves one unreadable
    // field that the dialog does not edit beside two that it does.
    Neu(Zeile(1, "'K1'", Text(kFeld), "0", "NULL", "999", "NULL", "'viel'", "2"));
    u.Var("Ch-1.intern<.passwort>", int16_t{5});
    Tessaro& p = u.ErzeugenUndZeigen();
    ASSERT_EQ(Nummern(), (std::vector<double>{94, 13, 94}));  // abs_min, Max, Min
    p.Fußzeile_TasteClick(4);
    // Key 4 of the footer has switched to editing the limits, and in that mode a click on an input
    // opens the limits dialog.
    ASSERT_TRUE(p.SollwertBahn1(60).Klicken(1));
    // Lower limit, upper limit and access level, in this order; they appear below as 1.0, 80.0 and
    // 3. Confirming writes the row at once, without a call of IniSchreiben here.
    p.IniEingabe.Ausfuellen("1", "80", "3");
    ASSERT_TRUE(p.IniEingabe.Eingeben());
    EXPECT_EQ(Nummern().size(), 3u);
    EXPECT_EQ(datei.Alle(),
              std::vector<std::string>{"1 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 0 | NULL | "
                                       "999.0 | 1.0 | 80.0 | 3"});

    // Confirmed once, the fields are the row's own: the next write of the row takes them too.
    p.PresetDefs[60].Max = 90;
    p.IniSchreiben();
    // Max now follows the edit because confirming cleared its mark as unreadable. abs_min was
    // never confirmed, so it is still held back and stays Null.
    EXPECT_EQ(datei.Zeilen("SELECT abs_min, Max FROM PRESET_DEFS"),
              std::vector<std::string>{"NULL | 90.0"});
    EXPECT_EQ(Nummern().size(), 3u);
}

// An access level that cannot be read would let anybody change the value (it would stand as
// 0). It denies instead: the input is disabled at every level, in limits-edit mode as well,
// and the report says why.
TEST_F(Presets, EineUnlesbareStufeSperrtDieEingabeAufJederStufe) {
    // The usual columns without Pass, so that the level is unreadable in each row.
    const std::string ohnePass =
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
        "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL);";
    // The second nozzle's row for that table. Zeile cannot be used for it, as it names the Pass
    // column.
    const std::string zweite =
        "INSERT INTO PRESET_DEFS (id, machine_type, var_name, offset_or_bitno, abs_min, abs_max, "
        "Min, Max) VALUES (2, 'K1', " +
        Text(kFeld) + ", 1, 0, 999, 0, 400);";
    struct Fall {
        const char* was;
        std::string schema, zeilen;
        double nummer;
        bool zweiteFrei;  // the next nozzle's row, readable where the table has Pass
    } faelle[] = {
        {"Null", kPresetSchema,
         Zeile(1, "'K1'", Text(kFeld), "0", "0", "999", "0", "400", "NULL") +
             Zeile(2, "K1", kFeld, 1, 0, 400, 0),
         94, true},
        {"a text", kPresetSchema,
         Zeile(1, "'K1'", Text(kFeld), "0", "0", "999", "0", "400", "'hoch'") +
             Zeile(2, "K1", kFeld, 1, 0, 400, 0),
         13, true},
        {"beyond 16 bits", kPresetSchema,
         Zeile(1, "'K1'", Text(kFeld), "0", "0", "999", "0", "400", "70000") +
             Zeile(2, "K1", kFeld, 1, 0, 400, 0),
         6, true},
        {"no such column", ohnePass,
         "INSERT INTO PRESET_DEFS (id, machine_type, var_name, offset_or_bitno, abs_min, abs_max, "
         "Min, Max) VALUES (1, 'K1', " +
             Text(kFeld) + ", 0, 0, 999, 0, 400);" + zweite,
         3265, false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Stand t;
        t.Neu(f.zeilen, f.schema);
        t.u.Var("Ch-1.intern<.passwort>", int16_t{5});
        Tessaro& p = t.u.ErzeugenUndZeigen();
        ASSERT_FALSE(t.u.berichte.empty());
        // Only the first report is compared, since a missing column brings a further one for the
        // second row.
        EXPECT_EQ(t.u.berichte[0].nummer, f.nummer);
        EXPECT_TRUE(Enthaelt(t.u.berichte[0].beschreibung,
                             "Pass of the PRESET_DEFS row " + Schluessel("'K1'", Text(kFeld), "0") +
                                 " cannot be read; nobody may change that value, at any access "
                                 "level, until the row's Pass is mended"))
            << t.u.berichte[0].beschreibung;

        // Locked means disabled and grey, for the label as well as for the input.
        auto gesperrt = [&](int16_t i) {
            const SteuerZustand& z = p.SollwertBahn1(i).Zustand();
            return !z.Enabled && z.ForeColor == Grau &&
                   p.BeschriftungBahn1(i).Zustand().ForeColor == Grau;
        };
        EXPECT_TRUE(gesperrt(60));
        // The lock belongs to the single row. Input 61 stays usable next to a damaged neighbour,
        // except where the column is missing and its own level is unreadable too.
        EXPECT_EQ(gesperrt(61), !f.zweiteFrei);
        EXPECT_FALSE(p.SollwertBahn1(60).Klicken(1));

        // Limits-edit mode opens no dialog for it either, not even from its label.
        p.Fußzeile_TasteClick(4);
        // Makes sure that the mode is really on; otherwise the checks below would pass without
        // testing it.
        ASSERT_TRUE(p.GrenzenBearbeiten);
        // Draws the inputs anew, which must not enable the locked one again.
        p.EingabeDarstellen(false);
        EXPECT_TRUE(gesperrt(60));
        EXPECT_FALSE(p.SollwertBahn1(60).Klicken(1));
        // The label's handler is called directly, because it is a second way to the dialog that
        // does not pass through the disabled input.
        p.BeschriftungBahn1_MouseDown(60, 1, 0, 0, 0);
        EXPECT_FALSE(p.IniEingabe.Daten().Offen);
    }
}

// Without a machine_type column the test of every row fails, and a failed test takes the row:
// the table serves every machine. Its rows' keys are still checked.
TEST_F(Presets, OhneSpalteMachineTypeWirdJedeLesbareZeileGenommen) {
    Neu("INSERT INTO PRESET_DEFS VALUES (1, " + Text(kFeld) +
            ", 0, 0, 999, 1, 10, 0);"
            "INSERT INTO PRESET_DEFS VALUES (2, " +
            Text(DuesenFeld("K2")) +
            ", 1, 0, 999, 2, 20, 0);"
            "INSERT INTO PRESET_DEFS VALUES (3, " +
            Text(kFeld) + ", NULL, 0, 999, 3, 30, 0);",
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, var_name TEXT, offset_or_bitno "
        "INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);");
    ASSERT_EQ(Lesen(), 2);
    // Each of the three rows reports the missing column when its machine is tested. The third then
    // also fails on its Null element and is dropped, which leaves two records. Its report comes
    // last, hence index 3 below.
    EXPECT_EQ(Nummern(), (std::vector<double>{3265, 3265, 3265, 94}));
    EXPECT_TRUE(Enthaelt(u.berichte[3].beschreibung, "(machine_type (no such column), var_name '" +
                                                         kFeld + "', offset_or_bitno Null)"))
        << u.berichte[3].beschreibung;
    // The row with the name of K2 is taken in a read for K1, as there is no machine left to tell
    // them apart.
    EXPECT_EQ(std::tie(Satz(1).var_name, Satz(2).var_name),
              std::make_tuple(kFeld, DuesenFeld("K2")));
}

// Elements stored as a real number or as a text are read as the whole number they give and
// written back as that number: the row stays the same row for the next write.
TEST_F(Presets, DerEigeneSchreibvorgangLaesstDenNaechstenDerZeileNichtScheitern) {
    // The index is 60 plus the whole number read: 2.5 is rounded to the even 2 and gives 62, and
    // the text ' 5 ' gives 65 despite its blanks.
    struct Fall {
        const char* element;
        int16_t index;
    } faelle[] = {{"2.5", 62}, {"3.0", 63}, {"'4'", 64}, {"' 5 '", 65}, {"6", 66}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.element);
        Stand t;
        t.Neu(Zeile(1, "'K1'", Text(kFeld), f.element, "0", "999", "1", "100", "0"));
        Tessaro& p = t.u.Erzeugen();
        p.IniLesen();
        EXPECT_EQ(p.SollwertBahn1(f.index).Zustand().UpperLimit, " 100");
        // The first write replaces a stored 2.5 by 2. The second must still recognise the row, so
        // the record has to be compared with what was written and not with what was first read.
        for (double max : {300.0, 301.0}) {
            p.PresetDefs[static_cast<size_t>(f.index)].Max = max;
            p.IniSchreiben();
        }
        // Reading again after the writes checks that the row, now with its element as a whole
        // number, still belongs to the same input and takes a third edit.
        p.IniLesen();
        p.PresetDefs[static_cast<size_t>(f.index)].Max = 302;
        p.IniSchreiben();
        EXPECT_TRUE(t.u.berichte.empty());
        EXPECT_EQ(t.datei.Zeilen("SELECT Max FROM PRESET_DEFS"), std::vector<std::string>{"302.0"});
    }
}
