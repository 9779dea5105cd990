// The preset store on SQLite: column values, bookmarks that never lead to another row, legacy
// and foreign files refused unwritten, lock waits, one transaction per write with a per-row
// outcome, no change another program made since a read undone, and columns the panel does not
// set left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "Datenbankdatei.h"
#include "tessaro/sqlite/Sqlite.h"

using namespace tessaro;
using tessaro::test::Datenbankdatei;
using Fremd = tessaro::test::FremdeVerbindung;
using tessaro::test::kPresetSchema;
namespace fs = std::filesystem;

namespace {

// Rows 1 and 2 share machine_type and var_name and differ in offset_or_bitno alone, so a row can
// be told apart only by the three together. The values follow the id: Min is id, Max is id * 100
// and Pass is id + 1. Tests below compute what the panel read from that pattern, so a change here
// breaks them.
constexpr const char* kZeilen =
    "INSERT INTO PRESET_DEFS VALUES (1, 'K1', 'Ch1.K1_T_duese<.mK1_duese>', 0, 0, 999, 1, 100, 2);"
    "INSERT INTO PRESET_DEFS VALUES (2, 'K1', 'Ch1.K1_T_duese<.mK1_duese>', 1, 0, 999, 2, 200, 3);"
    "INSERT INTO PRESET_DEFS VALUES (3, 'K2', 'Ch1.K2_T_duese<.mK2_duese>', 0, 0, 999, 3, 300, 4);";

// Runs f and hands back a copy of the Fehler it threw, so that a test can check number, text and
// source after the throw. An exception of another type passes through and fails the test. If f
// throws nothing, the test is marked failed and goes on with number 0, which no check here
// expects.
template <class F>
Fehler Fehlschlag(F&& f) {
    try {
        f();
    } catch (const Fehler& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return Fehler(0, "");
}

// Reads the file byte for byte; binary mode keeps the comparison with the bytes written exact. The
// extra parentheses around the first iterator stop the line from being parsed as a function
// declaration.
std::string Inhalt(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How often teil stands in text.
size_t Vorkommen(const std::string& text, const std::string& teil) {
    size_t n = 0;
    // The search goes on one character after the last find, so overlapping places count
    // separately.
    for (size_t at = text.find(teil); at != std::string::npos; at = text.find(teil, at + 1)) ++n;
    return n;
}

// The members are built in the order declared, and datei takes its path from ordner, so ordner has
// to stay first. Both exist before the constructor body creates the folder. The one engine lives
// through a whole test unless the test replaces it, and what it remembers between two openings is
// part of what is tested.
struct Sqlite : ::testing::Test {
    // The random suffix gives a test a folder of its own, so that tests running side by side do
    // not share a file.
    fs::path ordner =
        fs::temp_directory_path() / ("tessaro-sqlite-" + std::to_string(std::random_device{}()));
    Datenbankdatei datei{ordner / "Q42_Tessaro.mdb"};
    std::unique_ptr<sqlite::Engine> engine = std::make_unique<sqlite::Engine>();

    Sqlite() { fs::create_directories(ordner); }
    ~Sqlite() override {
        // With an error_code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }

    // Creates the table and the three rows. Tests that loop over cases remove the file before
    // calling this again, so each case starts from the same rows.
    void Standard() { datei.Sql(std::string(kPresetSchema) + kZeilen); }
    // Opens the file anew through the engine the fixture holds. Two calls give two separate
    // databases of the same engine, which is how the tests play one read and a later write.
    std::unique_ptr<Datenbank> Oeffnen() {
        return engine->Workspaces(0).OpenDatabase(datei.Name());
    }
    std::unique_ptr<Ergebnismenge> Menge(Datenbank& db) {
        return db.OpenRecordset("SELECT PRESET_DEFS.* FROM PRESET_DEFS");
    }
    // The bookmark of every row, in the order of the result set.
    std::vector<std::string> Bookmarks() {
        // Taking a bookmark here is also the panel's read of that row: later writes are judged
        // against the values the row held at this moment. Calling this again therefore means that
        // the panel has read again. Running through a result set without asking for bookmarks does
        // not have that effect, as the tests below rely on.
        auto db = Oeffnen();
        auto rs = Menge(*db);
        std::vector<std::string> b;
        for (; !rs->EOF_(); rs->MoveNext()) b.push_back(rs->Bookmark());
        db->Close();
        return b;
    }
    // Writes Max of the row of one bookmark as the panel does.
    void MaxSchreiben(Ergebnismenge& rs, const std::string& bookmark, double max) {
        // Moving by 0 from a bookmark makes its row current. The order is fixed: Edit needs a
        // current row, and FeldSetzen and Update need an open Edit, or they fail with 3021 and
        // 3020. A failure in one of the four calls leaves this method as a Fehler.
        rs.Move(0, bookmark);
        rs.Edit();
        rs.FeldSetzen("Max", max);
        rs.Update();
    }
};

}  // namespace

TEST_F(Sqlite, ColumnsArriveAsThePanelsValues) {
    // SQLite stores by value, not by declared type: 'abc' stays text in the REAL column Max
    // because it cannot be turned into a number, while 999 in abs_max becomes 999.0. The integers
    // are chosen on both sides of the limits of 16 and 32 bits.
    datei.Sql(
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
        "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER, "
        "gross INTEGER);"
        "INSERT INTO PRESET_DEFS VALUES (7, 'K1', 'v', 3, 0.5, 999, NULL, 'abc', 70000, "
        "5000000000);");
    auto db = Oeffnen();
    auto rs = Menge(*db);
    ASSERT_FALSE(rs->EOF_());
    // An integer arrives in the smallest type that holds it: 7 as int16_t, 70000, above 32767, as
    // int32_t, and 5000000000, above the 32-bit range, as a double.
    EXPECT_EQ(rs->Feld("id"), Variant(int16_t{7}));
    EXPECT_EQ(rs->Feld("machine_type"), Variant("K1"));
    EXPECT_EQ(rs->Feld("offset_or_bitno"), Variant(int16_t{3}));
    EXPECT_EQ(rs->Feld("abs_min"), Variant(0.5));
    EXPECT_EQ(rs->Feld("abs_max"), Variant(999.0));
    EXPECT_EQ(rs->Feld("Min"), Variant::Null());
    EXPECT_EQ(rs->Feld("Max"), Variant("abc"));
    EXPECT_EQ(rs->Feld("Pass"), Variant(int32_t{70000}));
    EXPECT_EQ(rs->Feld("gross"), Variant(5e9));
    EXPECT_EQ(rs->Feld("PASS"), Variant(int32_t{70000})) << "column names are case-blind";

    // An unknown column has to name both itself and the file, since the operator sees this text
    // without knowing which query failed.
    Fehler f = Fehlschlag([&] { rs->Feld("Stufe"); });
    EXPECT_EQ(f.Nummer(), 3265);
    EXPECT_NE(f.Beschreibung().find("'Stufe'"), std::string::npos) << f.Beschreibung();
    EXPECT_NE(f.Beschreibung().find(datei.Name()), std::string::npos) << f.Beschreibung();
    EXPECT_EQ(f.Quelle(), "tessaro-sqlite");

    // The table has one row, so this step lands behind the end. From there reading a field and
    // stepping further both fail with 3021, no current record, instead of returning an empty
    // value.
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(Fehlschlag([&] { rs->Feld("Max"); }).Nummer(), 3021);
    EXPECT_EQ(Fehlschlag([&] { rs->MoveNext(); }).Nummer(), 3021);
    db->Close();
}

TEST_F(Sqlite, ABookmarkFindsItsRowInALaterResultSet) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    ASSERT_EQ(b.size(), 3u);
    auto db = Oeffnen();
    auto rs = Menge(*db);
    while (!rs->EOF_()) rs->MoveNext();
    // The loop before has run the result set to its end, so this also shows that a bookmark leads
    // back from there. b[1] belongs to row 2, hence the element 1.
    rs->Move(0, b[1]);
    EXPECT_EQ(rs->Feld("offset_or_bitno"), Variant(int16_t{1}));
    rs->Edit();
    rs->FeldSetzen("Max", 250.5);
    rs->FeldSetzen("Pass", int16_t{5});
    rs->Update();
    db->Close();
    // The whole table is compared, not just the row written: row 2 gets 250.5 and 5, and rows 1
    // and 3 have to come out as Standard() put them in.
    EXPECT_EQ(datei.Alle(),
              (std::vector<std::string>{
                  "1 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 0 | 0.0 | 999.0 | 1.0 | 100.0 | 2",
                  "2 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 1 | 0.0 | 999.0 | 2.0 | 250.5 | 5",
                  "3 | 'K2' | 'Ch1.K2_T_duese<.mK2_duese>' | 0 | 0.0 | 999.0 | 3.0 | 300.0 | 4"}));
}

TEST_F(Sqlite, ABookmarkNeverLeadsToAnotherRow) {
    // The ways in which the row behind a bookmark can become a different one. The second case is
    // the reason why a rowid alone is not enough: id 2 exists again, but with another var_name and
    // element 0, so a bookmark that held just the number would write to a stranger's row.
    struct Fall {
        const char* was;
        const char* sql;
    } faelle[] = {
        {"deleted", "DELETE FROM PRESET_DEFS WHERE id = 2"},
        {"rowid given to another row",
         "DELETE FROM PRESET_DEFS WHERE id = 2; INSERT INTO PRESET_DEFS VALUES (2, 'K1', "
         "'Ch1.K1_T_duese<.mK1_dueseabst_10>', 0, 0, 999, 9, 900, 1)"},
        {"designation changed", "UPDATE PRESET_DEFS SET machine_type = 'K9' WHERE id = 2"},
        {"element changed", "UPDATE PRESET_DEFS SET offset_or_bitno = 7 WHERE id = 2"},
        {"name changed", "UPDATE PRESET_DEFS SET var_name = NULL WHERE id = 2"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        fs::remove(datei.Pfad());
        Standard();
        // The bookmarks are taken before the other program's change, and vorher after it, so that
        // vorher holds what must survive the failed move.
        const std::vector<std::string> b = Bookmarks();
        datei.Sql(fall.sql);
        const std::vector<std::string> vorher = datei.Alle();

        auto db = Oeffnen();
        auto rs = Menge(*db);
        // Writing row 1 first opens the write transaction, so the move to row 2 is refused in the
        // middle of it. The saved row must not be lost through that refusal.
        MaxSchreiben(*rs, b[0], 111);
        // 3167 stands for a row that is gone. A changed designation, name or element counts as
        // gone too, because the bookmark no longer describes what is stored under that rowid.
        Fehler f = Fehlschlag([&] { rs->Move(0, b[1]); });
        EXPECT_EQ(f.Nummer(), 3167);
        EXPECT_NE(f.Beschreibung().find("row 2 of PRESET_DEFS in '" + datei.Name() + "'"),
                  std::string::npos)
            << f.Beschreibung();
        // Nothing stands current after the failed move, so the row before cannot be edited.
        EXPECT_EQ(Fehlschlag([&] { rs->Edit(); }).Nummer(), 3021);
        db->Close();

        std::vector<std::string> erwartet = vorher;
        // Of the whole table just Max of row 1 differs from what the other program left: 100 has
        // become 111.
        erwartet[0] = "1 | 'K1' | 'Ch1.K1_T_duese<.mK1_duese>' | 0 | 0.0 | 999.0 | 1.0 | 111.0 | 2";
        EXPECT_EQ(datei.Alle(), erwartet);
    }
}

TEST_F(Sqlite, AChangeAfterTheMoveIsCaughtWhenTheRowIsSaved) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    rs->Move(0, b[1]);
    // The change has to come between Move and Edit. Edit takes the write lock, as the lock test
    // below shows, and after it this second connection could not write. Move has already accepted
    // the row, so only the check on saving can still notice the new name.
    datei.Sql("UPDATE PRESET_DEFS SET var_name = 'anders' WHERE id = 2");
    rs->Edit();
    rs->FeldSetzen("Max", 555.0);
    // The row is compared with its bookmark once more at this point. Without that, 555 would go
    // into a row now called 'anders'; instead Max stays at 200.0.
    Fehler f = Fehlschlag([&] { rs->Update(); });
    EXPECT_EQ(f.Nummer(), 3167);
    EXPECT_NE(f.Beschreibung().find("var_name 'anders'"), std::string::npos) << f.Beschreibung();
    db->Close();
    EXPECT_EQ(datei.Zeilen("SELECT var_name, Max FROM PRESET_DEFS WHERE id = 2"),
              std::vector<std::string>{"'anders' | 200.0"});
}

// The panel writes back every row it read, the edited ones with new limits. What decides is
// what each row held when the panel read it: a row written back as read is left as another
// program made it since, an edited row another program changed since is refused and the
// others are saved, and an edited row nobody else changed is saved.
TEST_F(Sqlite, AWriteUndoesNoChangeAnotherProgramMadeSinceTheRowsWereRead) {
    // The exact key text expected in a refusal, looked up by id - 1. The cases refuse rows 1 and 2
    // alone; one that refuses row 3 needs a third entry.
    const std::string schluessel[] = {
        "row 1 of PRESET_DEFS in '" + datei.Name() +
            "' (machine_type 'K1', var_name 'Ch1.K1_T_duese<.mK1_duese>', offset_or_bitno 0)",
        "row 2 of PRESET_DEFS in '" + datei.Name() +
            "' (machine_type 'K1', var_name 'Ch1.K1_T_duese<.mK1_duese>', offset_or_bitno 1)"};
    // The loop writes the rows in the order 1, 2, 3. Row 1 is thus looked up before the write lock
    // is taken and the other two under it, which is why similar cases come in pairs, one changing
    // row 1 and one a later row. A row not listed in max is written back with the values it was
    // read with.
    struct Fall {
        const char* was;
        const char* sql;                  // another program, after the read
        std::map<int, double> max;        // the rows the operator edited, by id, and their Max
        std::vector<int> abgelehnt;       // the rows refused as changed elsewhere, by id
        std::vector<std::string> danach;  // id, Min, Max
    } faelle[] = {
        {"an untouched row changed, found under the write lock",
         "UPDATE PRESET_DEFS SET Min = 7, Max = 70 WHERE id = 2",
         {{1, 150}},
         {},
         {"1 | 1.0 | 150.0", "2 | 7.0 | 70.0", "3 | 3.0 | 300.0"}},
        {"an untouched row changed, found before the write lock",
         "UPDATE PRESET_DEFS SET Min = 7 WHERE id = 1",
         {{3, 350}},
         {},
         {"1 | 7.0 | 100.0", "2 | 2.0 | 200.0", "3 | 3.0 | 350.0"}},
        {"every row untouched, one changed",
         "UPDATE PRESET_DEFS SET Pass = 0 WHERE id = 3",
         {},
         {},
         {"1 | 1.0 | 100.0", "2 | 2.0 | 200.0", "3 | 3.0 | 300.0"}},
        {"an edited row changed, found under the write lock",
         "UPDATE PRESET_DEFS SET Min = 7 WHERE id = 2",
         {{2, 250}, {3, 350}},
         {2},
         {"1 | 1.0 | 100.0", "2 | 7.0 | 200.0", "3 | 3.0 | 350.0"}},
        {"an edited row changed, found before the write lock",
         "UPDATE PRESET_DEFS SET Pass = 0 WHERE id = 1",
         {{1, 150}, {2, 250}},
         {1},
         {"1 | 1.0 | 100.0", "2 | 2.0 | 250.0", "3 | 3.0 | 300.0"}},
        {"an edited row changed to what the operator chose",
         "UPDATE PRESET_DEFS SET Max = 250 WHERE id = 2",
         {{2, 250}},
         {},
         {"1 | 1.0 | 100.0", "2 | 2.0 | 250.0", "3 | 3.0 | 300.0"}},
        {"nothing changed elsewhere",
         "SELECT 1",
         {{2, 250}},
         {},
         {"1 | 1.0 | 100.0", "2 | 2.0 | 250.0", "3 | 3.0 | 300.0"}},
        // With the table's columns changed since the read, what the panel read no longer
        // lines up: only rows that already hold what is written are let through.
        {"a column added, an edited and an untouched row changed",
         "ALTER TABLE PRESET_DEFS ADD COLUMN note TEXT; UPDATE PRESET_DEFS SET Min = 7 WHERE id = "
         "2",
         {{1, 150}},
         {1, 2},
         {"1 | 1.0 | 100.0", "2 | 7.0 | 200.0", "3 | 3.0 | 300.0"}},
    };
    // In the last case the new column makes the earlier read useless for comparing. Row 1 is
    // refused because 150 is not the 100 it holds, row 2 because 2 is written over a Min of 7, and
    // row 3 passes because it already holds what is written.
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        fs::remove(datei.Pfad());
        Standard();
        const std::vector<std::string> b = Bookmarks();
        ASSERT_EQ(b.size(), 3u);
        datei.Sql(fall.sql);
        // Min and Max are left out because danach lists them. The remaining columns must equal
        // what the other program left; a Pass of 0 in row 3, for instance, must not go back to the
        // 4 that the panel writes.
        const std::string ohneGrenzen =
            "SELECT id, machine_type, var_name, offset_or_bitno, abs_min, abs_max, Pass FROM "
            "PRESET_DEFS ORDER BY id";
        const std::vector<std::string> vorher = datei.Zeilen(ohneGrenzen);

        // This later result set already sees the other program's change. It is run to its end
        // without taking bookmarks, so the values from the first read stay the measure for the
        // writes below.
        auto db = Oeffnen();
        auto rs = Menge(*db);
        while (!rs->EOF_()) rs->MoveNext();
        std::vector<int> abgelehnt;
        // The write-back touches rows the operator left alone as well. In the first case row 2 is
        // sent Min 2 and Max 200 while the file holds 7 and 70; both values equal the earlier
        // read, so the row is left as it is and does not count as refused.
        for (int id = 1; id <= 3; ++id) {
            // The six columns as the panel read them, but for an edited Max.
            const double gelesen[] = {100, 200, 300};
            const auto it = fall.max.find(id);
            rs->Move(0, b[static_cast<size_t>(id - 1)]);
            rs->Edit();
            rs->FeldSetzen("abs_max", 999.0);
            rs->FeldSetzen("abs_min", 0.0);
            // Rows 1 and 3 have element 0 and row 2 has element 1, so this is again the value as
            // read and the rows keep their identity.
            rs->FeldSetzen("offset_or_bitno", int16_t{id == 2 ? int16_t{1} : int16_t{0}});
            rs->FeldSetzen("Max", it == fall.max.end() ? gelesen[id - 1] : it->second);
            rs->FeldSetzen("Min", static_cast<double>(id));
            rs->FeldSetzen("Pass", static_cast<int16_t>(id + 1));
            try {
                // A refusal is noted and the loop goes on, because the remaining rows must still
                // be saved in the same transaction. 3197, changed by someone else, is distinct
                // from 3167, where the row itself is gone.
                rs->Update();
            } catch (const Fehler& f) {
                abgelehnt.push_back(id);
                EXPECT_EQ(f.Nummer(), 3197);
                EXPECT_EQ(f.Quelle(), "tessaro-sqlite");
                EXPECT_EQ(f.Beschreibung(),
                          "Data has changed; operation stopped: " + schluessel[id - 1] +
                              " was not saved: another program changed it since the panel read "
                              "it; show the panel again to read it");
            }
        }
        // Closing commits, so the file is compared only after it.
        db->Close();
        EXPECT_EQ(abgelehnt, fall.abgelehnt);
        EXPECT_EQ(datei.Zeilen("SELECT id, Min, Max FROM PRESET_DEFS ORDER BY id"), fall.danach);
        // Every other column stays as the other program left it.
        EXPECT_EQ(datei.Zeilen(ohneGrenzen), vorher);
    }
}

// Without reading the rows again the panel writes from the bookmarks it has: what this engine
// saved is its own and no other program's change, while a change made after it still is one.
TEST_F(Sqlite, WhatTheEngineSavedIsTheRowAsReadForItsNextWrite) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    // Opens, writes Max of row 2 and closes, with the bookmarks of the first read. No bookmark is
    // taken in between, so the panel has not read again from the engine's point of view.
    auto schreiben = [&](double max) {
        auto db = Oeffnen();
        auto rs = Menge(*db);
        MaxSchreiben(*rs, b[1], max);
        db->Close();
    };
    schreiben(210);
    // At this point the file holds 210 while the panel read 200. If the engine did not take its
    // own save as the new starting point, it would mistake 210 for another program's change and
    // refuse 220.
    schreiben(220);
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 2"),
              std::vector<std::string>{"220.0"});
    datei.Sql("UPDATE PRESET_DEFS SET Min = 9 WHERE id = 2");
    // The panel sets Max alone and the other program changed Min, yet the write is refused: the
    // row is judged as a whole, not column by column.
    EXPECT_EQ(Fehlschlag([&] { schreiben(230); }).Nummer(), 3197);
    EXPECT_EQ(datei.Zeilen("SELECT Min, Max FROM PRESET_DEFS WHERE id = 2"),
              std::vector<std::string>{"9.0 | 220.0"});
    // Read again, the row is the panel's to change.
    const std::vector<std::string> neu = Bookmarks();
    EXPECT_EQ(neu, b) << "a row keeps its bookmark whatever its values";
    // The same call with the old bookmark now succeeds, because the second read has made Min 9
    // part of what the panel knows.
    schreiben(240);
    EXPECT_EQ(datei.Zeilen("SELECT Min, Max FROM PRESET_DEFS WHERE id = 2"),
              std::vector<std::string>{"9.0 | 240.0"});
}

TEST_F(Sqlite, TheMachinesRowsAreItsExactTextOrTheSameBytesWithAndWithoutTheIndex) {
    for (const bool index : {false, true}) {
        SCOPED_TRACE(index ? "with the index" : "without the index");
        fs::remove(datei.Pfad());
        // X'4B31' and X'6B31' are the bytes of K1 and k1 stored as blobs, which SQLite does not
        // treat as equal to the text. The index changes the way the rows are found and sorts blobs
        // after text, so both layouts are tried to make sure they give the same rows.
        datei.Sql(std::string(kPresetSchema) +
                  (index ? "CREATE INDEX PRESET_DEFS_machine ON PRESET_DEFS (machine_type);" : "") +
                  "INSERT INTO PRESET_DEFS VALUES (1, 'k1', 'v', 1, 0, 999, 0, 1, 0);"
                  "INSERT INTO PRESET_DEFS VALUES (2, X'4B31', 'v', 2, 0, 999, 0, 2, 0);"
                  "INSERT INTO PRESET_DEFS VALUES (3, 'K1', 'v', 3, 0, 999, 0, 3, 0);"
                  "INSERT INTO PRESET_DEFS VALUES (4, 'K1 ', 'v', 4, 0, 999, 0, 4, 0);"
                  "INSERT INTO PRESET_DEFS VALUES (5, X'6B31', 'v', 5, 0, 999, 0, 5, 0);"
                  "INSERT INTO PRESET_DEFS VALUES (6, 'K1', 'v', 6, 0, 999, 0, 6, 0);");
        // For K1 the blob row 2 comes before the text rows 3 and 6, so the rows keep the table's
        // order and not that of the index. Case and a trailing space count, and the beginning of a
        // name, as with k, matches nothing.
        struct Fall {
            const char* typ;
            std::vector<int16_t> elemente;
        } faelle[] = {{"K1", {2, 3, 6}}, {"k1", {1, 5}}, {"K1 ", {4}}, {"k", {}}};
        for (const Fall& f : faelle) {
            SCOPED_TRACE(f.typ);
            auto db = Oeffnen();
            auto rs = db->OpenRecordsetNur("SELECT PRESET_DEFS.* FROM PRESET_DEFS", "machine_type",
                                           f.typ);
            std::vector<int16_t> elemente;
            for (; !rs->EOF_(); rs->MoveNext())
                elemente.push_back(CInt(rs->Feld("offset_or_bitno")));
            EXPECT_EQ(elemente, f.elemente);
            db->Close();
        }
    }
}

TEST_F(Sqlite, ARowDeletedBetweenReadingAndWritingIsReportedAndTheOthersAreSaved) {
    // The recursive query counts i from 1 to 6 and gives row i the element i and a Max of i, so
    // that the six rows differ in their element alone.
    datei.Sql(std::string(kPresetSchema) +
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6) "
              "INSERT INTO PRESET_DEFS SELECT i, 'K1', 'v', i, 0, 999, 0, i, 0 FROM n;");
    const std::vector<std::string> b = Bookmarks();
    ASSERT_EQ(b.size(), 6u);
    // One row is deleted from the middle and one at the end, after the bookmarks were taken, so a
    // refusal is followed once by a further save and once by closing.
    datei.Sql("DELETE FROM PRESET_DEFS WHERE id IN (4, 6)");
    auto db = Oeffnen();
    auto rs = Menge(*db);
    while (!rs->EOF_()) rs->MoveNext();
    // The first row takes the write lock; the others are found under it.
    std::vector<int> geloescht;
    for (size_t k = 0; k < b.size(); ++k) {
        try {
            // Row k + 1 gets 100 plus its number, so the expected table shows at once which rows
            // were written: 101, 102, 103 and 105.
            MaxSchreiben(*rs, b[k], 100.0 + static_cast<double>(k + 1));
        } catch (const Fehler& f) {
            EXPECT_EQ(f.Nummer(), 3167);
            EXPECT_NE(f.Beschreibung().find("row " + std::to_string(k + 1) + " of PRESET_DEFS"),
                      std::string::npos)
                << f.Beschreibung();
            geloescht.push_back(static_cast<int>(k + 1));
        }
    }
    EXPECT_EQ(geloescht, (std::vector<int>{4, 6}));
    db->Close();
    EXPECT_EQ(datei.Zeilen("SELECT id, Max FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"1 | 101.0", "2 | 102.0", "3 | 103.0", "5 | 105.0"}));
}

TEST_F(Sqlite, ARowDeletedAfterItsBookmarkWasFoundFailsWhereItIsRead) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    // The move succeeds because the row still exists. Reading a field after the deletion has to
    // fail rather than give back a value remembered from the move.
    rs->Move(0, b[1]);
    datei.Sql("DELETE FROM PRESET_DEFS WHERE id = 2");
    Fehler f = Fehlschlag([&] { rs->Feld("Max"); });
    EXPECT_EQ(f.Nummer(), 3167);
    EXPECT_NE(f.Beschreibung().find("row 2 of PRESET_DEFS"), std::string::npos) << f.Beschreibung();
    EXPECT_EQ(Fehlschlag([&] { rs->Edit(); }).Nummer(), 3021) << "no row is current any more";
    db->Close();
}

TEST_F(Sqlite, WritingBackTheElementAsReadKeepsTheBookmark) {
    // An INTEGER column keeps 3.6 as it is, since it cannot be made a whole number without loss.
    // The panel reads it as 4 and will write 4 back.
    datei.Sql(std::string(kPresetSchema) +
              "INSERT INTO PRESET_DEFS VALUES (1, 'K1', 'v', 3.6, 0, 999, 1, 100, 2);");
    const std::string bookmark = Bookmarks().at(0);
    // The first pass turns the stored 3.6 into 4. The second uses the bookmark taken while it was
    // still 3.6 and has to find the row all the same; comparing the raw stored values would lose
    // it.
    for (int mal = 0; mal < 2; ++mal) {
        auto db = Oeffnen();
        auto rs = Menge(*db);
        rs->Move(0, bookmark);
        rs->Edit();
        rs->FeldSetzen("offset_or_bitno", int16_t{4});  // 3.6 as the panel reads it
        rs->Update();
        db->Close();
    }
    EXPECT_EQ(datei.Zeilen("SELECT offset_or_bitno FROM PRESET_DEFS"),
              std::vector<std::string>{"4"});
}

TEST_F(Sqlite, LegacyAccessFilesAreRefusedAndNeverWritten) {
    for (const char* kopf : {"Standard Jet DB", "Standard ACE DB"}) {
        SCOPED_TRACE(kopf);
        // Builds just enough of an Access file to be recognised: a 2048-byte page of zeros with 1
        // in the second byte and the format name from offset 4. Both names are 15 characters long,
        // so the replacement keeps the size.
        std::string bytes(2048, '\0');
        bytes[1] = '\x01';
        bytes.replace(4, 15, kopf);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the engine opens the file.
        std::ofstream(datei.Pfad(), std::ios::binary) << bytes;

        Fehler f = Fehlschlag([&] { Oeffnen(); });
        EXPECT_EQ(f.Nummer(), 3343);
        for (const char* teil : {"Microsoft Access", "mdb-export", "tessaro-presets import"})
            EXPECT_NE(f.Beschreibung().find(teil), std::string::npos) << f.Beschreibung();
        EXPECT_NE(f.Beschreibung().find("'" + datei.Name() + "'"), std::string::npos);
        // The listing and the preset file are further ways into the same file and have to refuse
        // it just like the engine.
        EXPECT_EQ(Fehlschlag([&] { sqlite::ListPresetRows(datei.Name()); }).Nummer(), 3343);
        EXPECT_EQ(Fehlschlag([&] { sqlite::PresetFile p(datei.Name()); }).Nummer(), 3343);
        // Refusing must leave no trace: the bytes are the same as before and no journal was left
        // beside the file.
        EXPECT_EQ(Inhalt(datei.Pfad()), bytes);
        EXPECT_FALSE(fs::exists(datei.Name() + "-journal"));
    }
}

TEST_F(Sqlite, WhatIsNoDatabaseIsRefusedClearly) {
    // A missing path, a folder and a file with the wrong content get different numbers, since the
    // operator has to do something different about them.
    struct Fall {
        const char* was;
        std::function<void(const fs::path&)> anlegen;
        int32_t nummer;
        const char* text;
    } faelle[] = {
        {"a text file", [](const fs::path& p) { std::ofstream(p) << "machine_type,var_name\n"; },
         3343, "is not a database"},
        {"an empty file", [](const fs::path& p) { std::ofstream{p}; }, 3343, "is empty"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, 3051, "is not a file"},
        {"nothing", [](const fs::path&) {}, 3024, "does not exist"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        // The case before may have left a folder here, so remove_all is used; it also accepts a
        // path that does not exist.
        fs::remove_all(datei.Pfad());
        fall.anlegen(datei.Pfad());
        const std::string vorher = fs::is_regular_file(datei.Pfad()) ? Inhalt(datei.Pfad()) : "";
        Fehler f = Fehlschlag([&] { Oeffnen(); });
        EXPECT_EQ(f.Nummer(), fall.nummer);
        EXPECT_NE(f.Beschreibung().find(fall.text), std::string::npos) << f.Beschreibung();
        EXPECT_NE(f.Beschreibung().find(datei.Name()), std::string::npos) << f.Beschreibung();
        if (fs::is_regular_file(datei.Pfad())) {
            EXPECT_EQ(Inhalt(datei.Pfad()), vorher);
        }
        // SQLite creates a missing file by default when it opens one. After a refused opening of
        // nothing there must still be nothing, or the next attempt would find an empty file
        // instead.
        EXPECT_EQ(fs::exists(datei.Pfad()), std::string(fall.was) != "nothing");
    }
}

TEST_F(Sqlite, ALockHeldElsewhereIsWaitedForThenReported) {
    Standard();
    // The bookmarks as the panel takes them: from the engine that writes with them.
    engine = std::make_unique<sqlite::Engine>(nullptr, nullptr, std::chrono::milliseconds(50));
    const std::vector<std::string> b = Bookmarks();
    {
        // BEGIN IMMEDIATE reserves the right to write but lets others go on reading. Result set
        // and move therefore work below, and the conflict shows at Edit, where this side wants the
        // write lock too.
        Fremd anderer(datei.Name(), "BEGIN IMMEDIATE; UPDATE PRESET_DEFS SET Min = 7 WHERE id = 3");
        auto db = Oeffnen();
        auto rs = Menge(*db);  // reading goes on while another program is about to write
        rs->Move(0, b[0]);
        // Edit waits for the 50 milliseconds the engine was given before it reports 3260. The
        // short limit keeps the test quick.
        Fehler f = Fehlschlag([&] { rs->Edit(); });
        EXPECT_EQ(f.Nummer(), 3260);
        EXPECT_NE(f.Beschreibung().find("locked"), std::string::npos) << f.Beschreibung();
        EXPECT_NE(f.Beschreibung().find("row 1 of PRESET_DEFS in '" + datei.Name() + "'"),
                  std::string::npos)
            << f.Beschreibung();
        // The file name stands in the text for the row; the database's own reason must not bring
        // it in a second time.
        EXPECT_EQ(Vorkommen(f.Beschreibung(), datei.Name()), 1u) << f.Beschreibung();

        anderer.Sql("COMMIT");
        // The failed Edit leaves the database usable: the same result set and bookmark work once
        // the other program has committed.
        MaxSchreiben(*rs, b[0], 123);  // the lock is gone: the row is saved after all
        db->Close();
    }
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id IN (1, 3) ORDER BY id"),
              (std::vector<std::string>{"123.0", "300.0"}));

    // BEGIN EXCLUSIVE shuts out readers as well. Opening still succeeds, and the error comes from
    // the first reading, so the text speaks of reading the table and not of a row.
    Fremd schreibend(datei.Name(), "BEGIN EXCLUSIVE; UPDATE PRESET_DEFS SET Min = 8 WHERE id = 3");
    auto db = Oeffnen();
    Fehler f = Fehlschlag([&] { Menge(*db); });
    EXPECT_EQ(f.Nummer(), 3260);
    EXPECT_NE(f.Beschreibung().find("reading PRESET_DEFS"), std::string::npos) << f.Beschreibung();
}

TEST_F(Sqlite, ARefusedRowIsRolledBackAloneWhileTheOthersAreSavedInOneTransaction) {
    // The CHECK on Max gives the database a reason of its own to refuse a row, besides the failure
    // injected through the engine.
    datei.Sql(
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
        "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, "
        "Max REAL CHECK (Max >= 0), Pass INTEGER);"
        "INSERT INTO PRESET_DEFS VALUES (1, 'K1', 'v', 0, 0, 999, 0, 10, 1);"
        "INSERT INTO PRESET_DEFS VALUES (2, 'K1', 'v', 1, 0, 999, 0, 20, 1);"
        "INSERT INTO PRESET_DEFS VALUES (3, 'K1', 'v', 2, 0, 999, 0, 30, 1);"
        "INSERT INTO PRESET_DEFS VALUES (4, 'K1', 'v', 3, 0, 999, 0, 40, 1);");
    // The second argument is called with the rowid of a row being saved. Throwing from it makes
    // the save of row 2 fail without a real lock, and the Fehler has to reach the caller
    // unchanged, with its source still test.
    engine = std::make_unique<sqlite::Engine>(nullptr, [](int64_t rowid) {
        if (rowid == 2) throw Fehler(3260, "Couldn't update; currently locked (injected)", "test");
    });
    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    MaxSchreiben(*rs, b[0], 11);
    Fehler eingeschleust = Fehlschlag([&] { MaxSchreiben(*rs, b[1], 21); });
    EXPECT_EQ(eingeschleust.Nummer(), 3260);
    EXPECT_EQ(eingeschleust.Quelle(), "test");
    // -1 breaks the CHECK, which arrives as 3317. Rows 2 and 3 are now refused one after the
    // other, for different reasons, between two rows that are saved.
    Fehler regel = Fehlschlag([&] { MaxSchreiben(*rs, b[2], -1); });
    EXPECT_EQ(regel.Nummer(), 3317);
    EXPECT_NE(regel.Beschreibung().find("row 3 of PRESET_DEFS"), std::string::npos)
        << regel.Beschreibung();
    // The file is named once, with the row, and the database's reason follows.
    EXPECT_NE(regel.Beschreibung().find("saving row 3 of PRESET_DEFS in '" + datei.Name() + "': "),
              std::string::npos)
        << regel.Beschreibung();
    EXPECT_EQ(Vorkommen(regel.Beschreibung(), datei.Name()), 1u) << regel.Beschreibung();
    // Had a refusal rolled back the whole transaction, row 1 would be back at 10; had it left the
    // transaction broken, this save would fail. The final table with 11 and 41 rules out both.
    MaxSchreiben(*rs, b[3], 41);

    // One transaction: another program sees none of it until the database is closed.
    const std::vector<std::string> alt{"10.0", "20.0", "30.0", "40.0"};
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS ORDER BY id"), alt);
    db->Close();
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS ORDER BY id"),
              (std::vector<std::string>{"11.0", "20.0", "30.0", "41.0"}));
}

TEST_F(Sqlite, ADatabaseLeftUnclosedStillKeepsWhatWasSaved) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    {
        // Neither object is closed by hand. At the end of the block rs is destroyed before db, and
        // the saved row must be committed by then, not rolled back.
        auto db = Oeffnen();
        auto rs = Menge(*db);
        MaxSchreiben(*rs, b[2], 333);
    }
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 3"),
              std::vector<std::string>{"333.0"});
}

TEST_F(Sqlite, OnlyTheColumnsSetChangeAndOnlyInTheirRow) {
    // The extra columns hold what a careless rewrite would lose: a blob with a zero byte, NULLs,
    // and a column with a default. Row 3 has NULL in stand; deleting and inserting it anew without
    // that column would turn it into 'x'.
    datei.Sql(
        "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, note TEXT, machine_type TEXT, "
        "var_name TEXT, offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, "
        "Pass INTEGER, data BLOB, stand TEXT DEFAULT 'x');"
        "INSERT INTO PRESET_DEFS VALUES (1, 'erste', 'K1', 'v', 0, 0, 999, 1, 100, 2, x'00ff', "
        "'a');"
        "INSERT INTO PRESET_DEFS VALUES (2, 'zweite', 'K2', 'v', 0, 0, 999, 1, 100, 2, NULL, 'b');"
        "INSERT INTO PRESET_DEFS VALUES (3, NULL, 'K1', 'w', 5, 0, 999, 1, 100, 2, x'01', NULL);");
    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    // Index 0 and 2 are rows 1 and 3. Row 2 lies between them and is not written, to catch an
    // update that reaches too far.
    for (size_t k : {size_t{0}, size_t{2}}) {
        rs->Move(0, b[k]);
        rs->Edit();
        rs->FeldSetzen("abs_max", 888.0);
        rs->FeldSetzen("abs_min", -1.0);
        rs->FeldSetzen("offset_or_bitno", int16_t{9});
        rs->FeldSetzen("Max", 77.5);
        rs->FeldSetzen("Min", 0.25);
        rs->FeldSetzen("Pass", int16_t{4});
        rs->Update();
    }
    db->Close();
    // hex() makes the blob readable and gives an empty text for NULL, so row 2 shows '' for data.
    EXPECT_EQ(
        datei.Zeilen("SELECT id, note, machine_type, var_name, offset_or_bitno, abs_min, "
                     "abs_max, Min, Max, Pass, hex(data), stand FROM PRESET_DEFS ORDER BY id"),
        (std::vector<std::string>{
            "1 | 'erste' | 'K1' | 'v' | 9 | -1.0 | 888.0 | 0.25 | 77.5 | 4 | '00FF' | 'a'",
            "2 | 'zweite' | 'K2' | 'v' | 0 | 0.0 | 999.0 | 1.0 | 100.0 | 2 | '' | 'b'",
            "3 | NULL | 'K1' | 'w' | 9 | -1.0 | 888.0 | 0.25 | 77.5 | 4 | '01' | NULL"}));
}

// The panel writes back every row after one was edited; a row that already holds what is set
// may be left as it is, but only where the column would store exactly that. Each case's row
// must end as a plain UPDATE of the same value leaves it.
TEST_F(Sqlite, WritingBackWhatARowHoldsLeavesItAsAPlainUpdateWould) {
    struct Fall {
        const char* spalte;
        const char* gespeichert;  // SQL literal
        Variant wert;
        const char* wieSql;  // the value as an SQL literal, for the plain UPDATE
    };
    // Cases where equal is not the same. In a column without a type 6 and 6.0 compare equal but
    // are stored differently, and so are the bytes x'616263' and the text 'abc'; both must be
    // rewritten. 1.1 as a float is 1.100000023841858 and differs from the stored 1.1. By contrast
    // 3.0 into an INTEGER column is stored as 3 again, so leaving that row alone is right.
    const std::vector<Fall> faelle = {
        {"c_real", "1.5", Variant(1.5), "1.5"},
        {"c_real", "1.1", Variant(1.1f), "1.100000023841858"},
        {"c_real", "7", Variant(int16_t{7}), "7"},
        {"c_int", "2.5", Variant(int16_t{2}), "2"},
        {"c_int", "3", Variant(3.0), "3.0"},
        {"c_int", "9", Variant(true), "-1"},
        {"c_int", "NULL", Variant::Null(), "NULL"},
        {"c_int", "-4", Variant(-4.0), "-4.0"},
        {"c_num", "4", Variant(4.0), "4.0"},
        {"c_num", "4.5", Variant(4.5), "4.5"},
        {"c_text", "'5'", Variant(int16_t{5}), "5"},
        {"c_text", "'abc'", Variant(std::string("abc")), "'abc'"},
        {"c_none", "6", Variant(6.0), "6.0"},
        {"c_none", "x'616263'", Variant(std::string("abc")), "'abc'"},
        {"c_int", "'12'", Variant(int16_t{12}), "12"},
    };
    std::string sql =
        "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, "
        "c_int INTEGER, c_real REAL, c_num NUMERIC, c_text TEXT, c_none);"
        // The first row is found before the write lock is taken; the cases follow under it.
        "INSERT INTO PRESET_DEFS VALUES ('K1', 'erste', 0, 0, 0, 0, '', 0);";
    // The first row has rowid 1, so case k lands at rowid k + 2 and its bookmark at index k + 1.
    // The element k + 1 keeps the bookmarks distinct, since machine_type and var_name are the same
    // for these rows.
    for (size_t k = 0; k < faelle.size(); ++k)
        sql += "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, " +
               std::string(faelle[k].spalte) + ") VALUES ('K1', 'v', " + std::to_string(k + 1) +
               ", " + faelle[k].gespeichert + ");";
    datei.Sql(sql);
    const fs::path kopie = ordner / "schlicht.mdb";
    // The copy is made before either side writes. From the same start one file gets plain UPDATE
    // statements and the other the engine's writes, so SQLite itself supplies the expected result.
    fs::copy_file(datei.Name(), kopie);
    Datenbankdatei schlicht{kopie};
    for (size_t k = 0; k < faelle.size(); ++k)
        schlicht.Sql("UPDATE PRESET_DEFS SET " + std::string(faelle[k].spalte) + " = " +
                     faelle[k].wieSql + " WHERE rowid = " + std::to_string(k + 2));

    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    rs->Move(0, b[0]);
    rs->Edit();
    rs->FeldSetzen("c_int", int16_t{0});
    rs->Update();
    for (size_t k = 0; k < faelle.size(); ++k) {
        rs->Move(0, b[k + 1]);
        rs->Edit();
        rs->FeldSetzen(faelle[k].spalte, faelle[k].wert);
        rs->Update();
    }
    db->Close();
    // typeof and quote show the storage class as well as the value; a plain comparison would pass
    // 6 for 6.0 and hide a row that was wrongly left alone.
    const std::string abfrage =
        "SELECT rowid, typeof(c_int), quote(c_int), typeof(c_real), quote(c_real), "
        "typeof(c_num), quote(c_num), typeof(c_text), quote(c_text), typeof(c_none), "
        "quote(c_none) FROM PRESET_DEFS ORDER BY rowid";
    EXPECT_EQ(datei.Zeilen(abfrage), schlicht.Zeilen(abfrage));
}

TEST_F(Sqlite, AColumnTheTableLacksIsRefusedAndTheRowIsSavedWithTheOthers) {
    datei.Sql(
        "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, "
        "abs_min REAL, abs_max REAL, Min REAL, Max REAL);"
        "INSERT INTO PRESET_DEFS VALUES ('K1', 'v', 0, 0, 999, 1, 100);");
    const std::vector<std::string> b = Bookmarks();
    auto db = Oeffnen();
    auto rs = Menge(*db);
    rs->Move(0, b[0]);
    rs->Edit();
    rs->FeldSetzen("Max", 50.0);
    // The refusal comes at the field, not at Update, and the open edit survives it: Max, set
    // before, is still saved by the Update that follows.
    Fehler f = Fehlschlag([&] { rs->FeldSetzen("Pass", int16_t{3}); });
    EXPECT_EQ(f.Nummer(), 3265);
    EXPECT_NE(f.Beschreibung().find("'Pass'"), std::string::npos) << f.Beschreibung();
    rs->Update();
    db->Close();
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS"), std::vector<std::string>{"50.0"});
}

TEST_F(Sqlite, MisuseFailsWithTheEnginesNumbers) {
    Standard();
    // The engine has workspace 0 alone; another index counts as an item not found, like an unknown
    // column.
    EXPECT_EQ(Fehlschlag([&] { engine->Workspaces(1); }).Nummer(), 3265);
    auto db = Oeffnen();
    // The engine accepts whole-table selects, not SQL in general: a WHERE is refused as a
    // statement it does not know (3129) and a foreign table as one it cannot find (3078). Upper
    // and lower case do not matter, as the next query shows.
    EXPECT_EQ(Fehlschlag([&] { db->OpenRecordset("SELECT * FROM PRESET_DEFS WHERE 1"); }).Nummer(),
              3129);
    EXPECT_EQ(Fehlschlag([&] { db->OpenRecordset("SELECT ANDERE.* FROM ANDERE"); }).Nummer(), 3078);
    auto rs = db->OpenRecordset("select * from preset_defs");
    // Setting a field and saving both need an Edit before them; without one they fail with 3020
    // and nothing is written.
    EXPECT_EQ(Fehlschlag([&] { rs->FeldSetzen("Max", 1.0); }).Nummer(), 3020);
    EXPECT_EQ(Fehlschlag([&] { rs->Update(); }).Nummer(), 3020);
    // A text that is no bookmark gives 3159, unlike 3167 for a genuine bookmark whose row is gone.
    EXPECT_EQ(Fehlschlag([&] { rs->Move(0, "kein Bookmark"); }).Nummer(), 3159);
    EXPECT_EQ(Fehlschlag([&] { rs->Move(0, ""); }).Nummer(), 3159);
    db->Close();
    // A result set does not outlive its database: after Close even asking for the end fails with
    // 3420.
    Fehler f = Fehlschlag([&] { rs->EOF_(); });
    EXPECT_EQ(f.Nummer(), 3420);
    EXPECT_EQ(f.Quelle(), "tessaro-sqlite");
}

TEST_F(Sqlite, ListPresetRowsGivesEveryRowInOrderWithItsColumns) {
    Standard();
    // 40000 lies above 32767 and so has to come back as int32_t; the NULL must stay in the list as
    // a column of its own and not be skipped.
    datei.Sql("UPDATE PRESET_DEFS SET Min = NULL, Pass = 40000 WHERE id = 3");
    const std::vector<sqlite::PresetRow> zeilen = sqlite::ListPresetRows(datei.Name());
    ASSERT_EQ(zeilen.size(), 3u);
    EXPECT_EQ(zeilen[2].rowid, 3);
    std::vector<std::string> namen;
    for (const auto& [name, wert] : zeilen[2].columns) namen.push_back(name);
    EXPECT_EQ(namen, (std::vector<std::string>{"id", "machine_type", "var_name", "offset_or_bitno",
                                               "abs_min", "abs_max", "Min", "Max", "Pass"}));
    EXPECT_EQ(zeilen[2].columns[1].second, Variant("K2"));
    EXPECT_EQ(zeilen[2].columns[6].second, Variant::Null());
    EXPECT_EQ(zeilen[2].columns[8].second, Variant(int32_t{40000}));
}

TEST_F(Sqlite, APresetFileIsMadeNewAndFilledInOneTransaction) {
    sqlite::PresetFile::Create(datei.Name());
    // Create refuses a path where a file already exists (58), so existing presets cannot be
    // overwritten by making a file anew.
    EXPECT_EQ(Fehlschlag([&] { sqlite::PresetFile::Create(datei.Name()); }).Nummer(), 58);
    sqlite::PresetFile p(datei.Name());
    ASSERT_EQ(p.Columns().size(), 9u);
    EXPECT_EQ(p.Columns()[0].name, "id");
    EXPECT_TRUE(p.Columns()[0].primaryKey);

    const std::vector<std::string> spalten{"id", "machine_type", "Max"};
    // Caught here and not through Fehlschlag, which returns a plain Fehler, because the index of
    // the refused row is checked as well. It counts from 0, so the second row reports 1.
    try {
        p.Insert(spalten,
                 {{int64_t{1}, std::string("K1"), 5.0}, {int64_t{1}, std::string("K2"), 6.0}});
        ADD_FAILURE() << "a duplicate id was taken";
    } catch (const sqlite::RowRefused& e) {
        EXPECT_EQ(e.index, 1u);
        EXPECT_EQ(e.Nummer(), 3022);
    }
    // Unlike the panel's writes, an Insert succeeds or fails as a whole: the first row was fine
    // and is still not kept.
    EXPECT_TRUE(datei.Alle().empty());
    // std::monostate stands for NULL, and SQLite gives an INTEGER PRIMARY KEY that is NULL the
    // next free number, here 2. Set then finds the row by that number, with the column name in any
    // case, and fails with 3021 for row 9, which does not exist.
    p.Insert(spalten,
             {{int64_t{1}, std::string("K1"), 5.0}, {std::monostate{}, std::string("K2"), 6.0}});
    p.Set(2, "pass", int64_t{3});
    EXPECT_EQ(Fehlschlag([&] { p.Set(9, "Pass", int64_t{3}); }).Nummer(), 3021);
    EXPECT_EQ(datei.Zeilen("SELECT id, machine_type, Max, Pass FROM PRESET_DEFS"),
              (std::vector<std::string>{"1 | 'K1' | 5.0 | NULL", "2 | 'K2' | 6.0 | 3"}));
}

// The panel opens the database at every read and write: each opening sees the file as it is
// then, whatever happened to it since the last one closed.
TEST_F(Sqlite, EachOpeningSeesTheFileAsItIsNow) {
    // The replacement lies in the same folder, so the rename swaps it in within one file system.
    // The path then leads to a different file, which the engine must notice although the name is
    // unchanged.
    const fs::path anderer = ordner / "anderer.mdb";
    struct Fall {
        const char* was;
        std::function<void()> aendern;
        int32_t nummer;    // 0: opening and reading succeed
        double maxZeile1;  // what row 1 then holds
    } faelle[] = {
        {"nothing changed", [] {}, 0, 100},
        {"another program wrote the row",
         [&] { datei.Sql("UPDATE PRESET_DEFS SET Max = 111 WHERE id = 1"); }, 0, 111},
        {"another database was put in its place",
         [&] {
             Datenbankdatei neu{anderer};
             neu.Sql(std::string(kPresetSchema) + kZeilen +
                     "UPDATE PRESET_DEFS SET Max = 222 WHERE id = 1");
             fs::rename(anderer, datei.Pfad());
         },
         0, 222},
        {"a text file was put in its place",
         [&] {
             std::ofstream(anderer) << "machine_type,var_name\n";
             fs::rename(anderer, datei.Pfad());
         },
         3343, 0},
        {"the file was removed", [&] { fs::remove(datei.Pfad()); }, 3024, 0},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        fs::remove(datei.Pfad());
        Standard();
        {
            // A first complete read and close puts the engine in the state it has between two
            // panel accesses. Whatever it keeps from here must not hide the change made next.
            auto db = Oeffnen();
            auto rs = Menge(*db);
            EXPECT_EQ(CDbl(rs->Feld("Max")), 100);
            rs.reset();
            db->Close();
        }
        fall.aendern();
        // For these cases the opening itself has to fail, so there is nothing left to read or
        // write.
        if (fall.nummer) {
            EXPECT_EQ(Fehlschlag([&] { Oeffnen(); }).Nummer(), fall.nummer);
            continue;
        }
        auto db = Oeffnen();
        auto rs = Menge(*db);
        // Row 1 is current right after opening; 100 here in a case that changed it would mean the
        // old contents were served again.
        EXPECT_EQ(CDbl(rs->Feld("Max")), fall.maxZeile1);
        // The opening is a whole one: it writes, and what it wrote is in the file.
        MaxSchreiben(*rs, rs->Bookmark(), 333);
        rs.reset();
        db->Close();
        EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 1"),
                  (std::vector<std::string>{"333.0"}));
    }
}

// Another program set an edited row to exactly what the operator chose: that counts as saved,
// and the operator's next edit of the row, before the panel reads it again, starts from it.
TEST_F(Sqlite, ARowAnotherProgramSetToTheEditIsTheStartOfTheNextEdit) {
    Standard();
    const std::vector<std::string> b = Bookmarks();
    datei.Sql("UPDATE PRESET_DEFS SET Max = 250 WHERE id = 2");
    // In the first pass the file already holds 250 while the panel read 200, and the write passes
    // because both sides agree. In the second, 260 is no longer what the file holds, so it passes
    // only if the engine took 250 as the row's new starting point; otherwise 3197 would end the
    // test.
    for (double max : {250.0, 260.0}) {
        SCOPED_TRACE(max);
        auto db = Oeffnen();
        auto rs = Menge(*db);
        MaxSchreiben(*rs, b[1], max);
        rs.reset();
        db->Close();
        EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 2"),
                  std::vector<std::string>{max == 250 ? "250.0" : "260.0"});
    }
}

// A FIFO where SQLite keeps a file beside the database would hold the opening for ever.
TEST_F(Sqlite, AFifoBesideTheFileIsRefusedAtOnce) {
    Standard();
    for (const char* beside : {"-journal", "-wal"}) {
        SCOPED_TRACE(beside);
        const std::string fifo = datei.Pfad().string() + beside;
        // Opening a FIFO to read blocks until someone opens it to write. The engine therefore has
        // to look at the kind of file before SQLite touches it.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const Fehler f = Fehlschlag([&] { Oeffnen(); });
        EXPECT_NE(f.Beschreibung().find("is no plain file (a FIFO, a link or a device)"),
                  std::string::npos)
            << f.Beschreibung();
        // Removed so that the next pass meets its own FIFO alone.
        fs::remove(fifo);
    }
}

// Also for a station running as root, whom the permissions alone would let write.
TEST_F(Sqlite, AFileMadeReadOnlyBetweenTwoOpeningsCannotBeWritten) {
    Standard();
    {
        // The first opening writes successfully, so the engine has seen the file as writable
        // before the permissions change.
        auto db = Oeffnen();
        auto rs = Menge(*db);
        MaxSchreiben(*rs, rs->Bookmark(), 101);
        rs.reset();
        db->Close();
    }
    fs::permissions(datei.Pfad(), fs::perms::owner_read | fs::perms::group_read);
    auto db = Oeffnen();
    auto rs = Menge(*db);
    rs->Move(0, rs->Bookmark());
    // Opening and reading still work on the read-only file; the refusal comes with the wish to
    // edit. For root the system would allow the write, so the engine has to judge by the
    // permission bits themselves.
    const Fehler f = Fehlschlag([&] { rs->Edit(); });
    EXPECT_EQ(f.Nummer(), 3027);
    EXPECT_NE(f.Beschreibung().find("can only be read (file permissions)"), std::string::npos)
        << f.Beschreibung();
    rs.reset();
    db->Close();
    // Write permission is given back before the file is checked. The 101 from the first opening
    // must still be there.
    fs::permissions(datei.Pfad(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(datei.Zeilen("SELECT Max FROM PRESET_DEFS WHERE id = 1"),
              (std::vector<std::string>{"101.0"}));
}

TEST_F(Sqlite, ALockHeldElsewhereAtTheNextOpeningIsReportedWhereTheFirstOpeningReportsIt) {
    Standard();
    engine = std::make_unique<sqlite::Engine>(nullptr, nullptr, std::chrono::milliseconds(20));
    // Reading the whole table and reading one machine's rows are separate calls, so both must
    // report the lock in the same way.
    for (bool einer : {false, true}) {
        SCOPED_TRACE(einer ? "one machine's rows" : "all rows");
        auto oeffnenUndLesen = [&](Datenbank& db) {
            return einer ? db.OpenRecordsetNur("SELECT * FROM PRESET_DEFS", "machine_type", "K1")
                         : Menge(db);
        };
        {
            // This opening finds no lock and completes. The one below is the engine's next, and
            // must not report the lock earlier or in other words than a first opening would.
            auto db = Oeffnen();
            EXPECT_FALSE(oeffnenUndLesen(*db)->EOF_());
            db->Close();
        }
        Fremd schreibend(datei.Name(),
                         "BEGIN EXCLUSIVE; UPDATE PRESET_DEFS SET Min = 8 WHERE id = 3");
        auto db = Oeffnen();
        Fehler f = Fehlschlag([&] { oeffnenUndLesen(*db); });
        EXPECT_EQ(f.Nummer(), 3260);
        EXPECT_NE(f.Beschreibung().find("reading PRESET_DEFS"), std::string::npos)
            << f.Beschreibung();
        // Rolling back leaves the rows as they were, so the second pass starts from the same table
        // without building it again.
        schreibend.Sql("ROLLBACK");
        // Once the lock is gone the same opening reads.
        EXPECT_FALSE(oeffnenUndLesen(*db)->EOF_());
        db->Close();
    }
}
