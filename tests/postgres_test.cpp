// The preset store on a real PostgreSQL 15 server that the test starts itself: the engine
// contract (order, selection, bookmarks, writes of many stations, a server that stops), the
// station's choice of the store, the console on the server, one station and two, and the
// change record that goes to the server with the presets.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Aufruf.h"
#include "EigenerOrdner.h"
#include "EigenerServer.h"
#include "LaufendeKonsole.h"
#include "tessaro/postgres/Postgres.h"
#include "tessaro/sqlite/Sqlite.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;
using tessaro::test::EigenerServer;
using Json = nlohmann::json;

namespace {

constexpr const char* kDuese = "Ch1.K1_T_duese<.mK1_duese>";
constexpr const char* kAbfrage = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";

EigenerServer* server = nullptr;
int datenbanken = 0;

// Runs SQL as another program on the server would; the first value of the first row.
std::string Sql(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    EXPECT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) << PQerrorMessage(c) << sql;
    std::string wert =
        s == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : std::string();
    PQclear(r);
    PQfinish(c);
    return wert;
}

postgres::Value AlsWert(const sqlite::Value& v) {
    return std::visit([](const auto& x) -> postgres::Value { return x; }, v);
}

// A database of the test's own holding the demo's rows, in the demo's order.
std::string DemoDatenbank(EigenerServer& auf = *server) {
    const std::string name = "t" + std::to_string(++datenbanken);
    Sql(auf.Uri("postgres"), "CREATE DATABASE " + name);
    const std::string uri = auf.Uri(name);
    postgres::PresetServer::Create(uri);
    sqlite::PresetFile demo(std::string(TESSARO_DEMO_DIR) + "/Q42_Tessaro/Q42_Tessaro.mdb");
    std::vector<std::string> spalten;
    for (const auto& c : demo.Columns())
        if (c.name != "id") spalten.push_back(c.name);
    std::vector<std::vector<postgres::Value>> zeilen;
    for (const auto& z : demo.Rows()) {
        std::vector<postgres::Value> werte;
        for (size_t i = 0; i < demo.Columns().size(); ++i)
            if (demo.Columns()[i].name != "id") werte.push_back(AlsWert(z.values[i]));
        zeilen.push_back(std::move(werte));
    }
    postgres::PresetServer(uri).Insert(spalten, zeilen);
    return uri;
}

class Vorgabeserver : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new EigenerServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!server->Vorhanden()) GTEST_SKIP() << "no PostgreSQL server: " << server->grund;
        uri = DemoDatenbank();
    }

    std::unique_ptr<DatenbankEngine> Engine(
        std::chrono::milliseconds limit = postgres::kTimeLimit) {
        postgres::Settings s;
        s.uri = uri;
        s.timeLimit = limit;
        return std::make_unique<postgres::Engine>(s);
    }

    // The row of element e of the track's nozzle variable of K1, as the server holds it.
    std::string Zeile(int element, const std::string& spalten = "min, max, pass") {
        return Sql(uri, "SELECT concat_ws(' ', " + spalten +
                            ") FROM preset_defs WHERE machine_type = 'K1' AND var_name = '" +
                            kDuese + "' AND offset_or_bitno = " + std::to_string(element));
    }

    // Another program's transaction holding the row of element e locked until the object goes.
    struct Sperre {
        Sperre(const std::string& uri, int element) : c(PQconnectdb(uri.c_str())) {
            PQclear(PQexec(c, "BEGIN"));
            const std::string sql =
                "SELECT 1 FROM preset_defs WHERE machine_type = 'K1' AND "
                "var_name = '" +
                std::string(kDuese) + "' AND offset_or_bitno = " + std::to_string(element) +
                " FOR UPDATE";
            PGresult* r = PQexec(c, sql.c_str());
            gehalten = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
            PQclear(r);
        }
        ~Sperre() {
            PQclear(PQexec(c, "ROLLBACK"));
            PQfinish(c);
        }
        PGconn* c;
        bool gehalten = false;
    };

    std::string uri;
};

// The bookmarks of the machine's rows of one read, by element of the nozzle variable.
std::map<int, std::string> Lesen(DatenbankEngine& e, const std::string& machine = "K1") {
    auto db = e.Workspaces(0).OpenDatabase("Q42_Tessaro\\Q42_Tessaro.mdb");
    auto rs = db->OpenRecordsetNur(kAbfrage, "machine_type", machine);
    std::map<int, std::string> marken;
    for (; !rs->EOF_(); rs->MoveNext())
        if (rs->Feld("var_name").als<std::string>() == kDuese)
            marken[CInt(rs->Feld("offset_or_bitno"))] = rs->Bookmark();
    rs.reset();
    db->Close();
    return marken;
}

// Writes Max of each row given; the failure of each row, empty where it was saved.
std::map<int, std::string> Schreiben(DatenbankEngine& e, const std::map<int, std::string>& marken,
                                     const std::map<int, double>& maxima) {
    auto db = e.Workspaces(0).OpenDatabase("Q42_Tessaro\\Q42_Tessaro.mdb");
    auto rs = db->OpenRecordset(kAbfrage);
    std::map<int, std::string> fehler;
    for (const auto& [element, max] : maxima) {
        try {
            rs->Move(0, marken.at(element));
            rs->Edit();
            rs->FeldSetzen("Max", Variant(max));
            rs->FeldSetzen("Pass", Variant(int16_t{3}));
            rs->Update();
            fehler[element] = "";
        } catch (const Fehler& f) {
            fehler[element] = std::to_string(f.Nummer()) + " " + f.Beschreibung();
        }
    }
    rs.reset();
    try {
        db->Close();
    } catch (const Fehler& f) {
        fehler[-1] = std::to_string(f.Nummer()) + " " + f.Beschreibung();
    }
    return fehler;
}

TEST_F(Vorgabeserver, RowsComeInIdOrderAndOnlyTheMachinesOwn) {
    // An update moves a row to the end of the table's storage; the order stays the ids'.
    Sql(uri,
        "UPDATE preset_defs SET max = 444 WHERE machine_type = 'K1' AND offset_or_bitno = 0 "
        "AND var_name = '" +
            std::string(kDuese) + "'");
    // Near misses of the designation are not the machine's rows.
    Sql(uri,
        "INSERT INTO preset_defs (machine_type, var_name, offset_or_bitno) VALUES ('k1', "
        "'x', 1), ('K1 ', 'x', 2), (NULL, 'x', 3)");
    auto e = Engine();
    auto db = e->Workspaces(0).OpenDatabase("ignored");
    auto rs = db->OpenRecordsetNur(kAbfrage, "machine_type", "K1");
    std::vector<int64_t> ids;
    for (; !rs->EOF_(); rs->MoveNext()) {
        EXPECT_EQ(rs->Feld("machine_type").als<std::string>(), "K1");
        ids.push_back(CLng(rs->Feld("id")));
    }
    ASSERT_EQ(ids.size(), 41u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // A bookmark finds its row again in a later result set; a text that is none fails.
    auto alle = db->OpenRecordset(kAbfrage);
    auto nur = db->OpenRecordsetNur(kAbfrage, "machine_type", "K2");
    const std::string marke = nur->Bookmark();
    const Variant id = nur->Feld("id");
    alle->Move(0, marke);
    EXPECT_EQ(CLng(alle->Feld("id")), CLng(id));
    EXPECT_EQ(alle->Feld("Max").typ(), Variant::Typ::Double);
    try {
        alle->Move(0, "no bookmark");
        FAIL();
    } catch (const Fehler& f) {
        EXPECT_EQ(f.Nummer(), postgres::Failure::InvalidBookmark);
    }
}

TEST_F(Vorgabeserver, ARowChangedAtAnotherStationIsNotOverwrittenTheOthersAreSaved) {
    auto hier = Engine();
    auto dort = Engine();
    const auto marken = Lesen(*hier);
    const auto dortMarken = Lesen(*dort);
    EXPECT_EQ(Schreiben(*dort, dortMarken, {{3, 333}}), (std::map<int, std::string>{{3, ""}}));
    const auto fehler = Schreiben(*hier, marken, {{3, 111}, {4, 222}});
    EXPECT_NE(fehler.at(3).find("3197"), std::string::npos) << fehler.at(3);
    EXPECT_NE(fehler.at(3).find("changed at another station; show the panel again to read it"),
              std::string::npos)
        << fehler.at(3);
    EXPECT_EQ(fehler.at(4), "");
    EXPECT_EQ(fehler.count(-1), 0u);
    EXPECT_EQ(Zeile(3, "max"), "333");
    EXPECT_EQ(Zeile(4, "max, pass"), "222 3");
}

// The write looks at its rows' versions when it opens the table; a change made after that is
// still not overwritten, and is told when the write is closed.
TEST_F(Vorgabeserver, ARowChangedWhileTheWriteIsUnderWayIsNotOverwritten) {
    auto e = Engine();
    const auto marken = Lesen(*e);
    auto db = e->Workspaces(0).OpenDatabase("x");
    auto rs = db->OpenRecordset(kAbfrage);
    Sql(uri, "UPDATE preset_defs SET max = 333 WHERE machine_type = 'K1' AND var_name = '" +
                 std::string(kDuese) + "' AND offset_or_bitno = 3");
    for (const auto& [element, max] : std::map<int, double>{{3, 111}, {4, 222}}) {
        rs->Move(0, marken.at(element));
        rs->Edit();
        rs->FeldSetzen("Max", Variant(max));
        EXPECT_NO_THROW(rs->Update());
    }
    rs.reset();
    try {
        db->Close();
        ADD_FAILURE() << "the row changed meanwhile was not reported";
    } catch (const Fehler& f) {
        EXPECT_EQ(f.Nummer(), postgres::Failure::ChangedElsewhere) << f.Beschreibung();
        EXPECT_NE(f.Beschreibung().find("changed at another station"), std::string::npos)
            << f.Beschreibung();
    }
    EXPECT_EQ(Zeile(3, "max"), "333");
    EXPECT_EQ(Zeile(4, "max"), "222");
    // The row saved is this station's own from then on: written again from the same read.
    EXPECT_EQ(Schreiben(*e, marken, {{4, 444}}).at(4), "");
    EXPECT_EQ(Zeile(4, "max"), "444");
}

// A row saved twice in one write: the second save waits for the first's answer and starts
// from the version it made, under a savepoint of its own; a later write from the same read
// still finds the row as this station left it.
TEST_F(Vorgabeserver, ARowSavedTwiceInOneWriteKeepsTheSecondAndStaysTheStationsOwn) {
    auto e = Engine();
    const auto marken = Lesen(*e);
    {
        auto db = e->Workspaces(0).OpenDatabase("x");
        auto rs = db->OpenRecordset(kAbfrage);
        const std::pair<int, double> saves[] = {{5, 500}, {6, 600}, {5, 501}, {5, 555}};
        for (const auto& [element, max] : saves) {
            rs->Move(0, marken.at(element));
            rs->Edit();
            rs->FeldSetzen("Max", Variant(max));
            EXPECT_NO_THROW(rs->Update()) << element << " " << max;
        }
        rs.reset();
        EXPECT_NO_THROW(db->Close());
    }
    EXPECT_EQ(Zeile(5, "max"), "555");
    EXPECT_EQ(Zeile(6, "max"), "600");
    EXPECT_EQ(Schreiben(*e, marken, {{5, 5.5}, {6, 6.5}}),
              (std::map<int, std::string>{{5, ""}, {6, ""}}));
    EXPECT_EQ(Zeile(5, "max"), "5.5");
    EXPECT_EQ(Zeile(6, "max"), "6.5");
}

TEST_F(Vorgabeserver, AStationWritesItsOwnRowAgainAndLeavesRowsItDidNotChange) {
    auto hier = Engine();
    auto dort = Engine();
    const auto marken = Lesen(*hier);
    // Two writes from the same read: the second starts from what the first wrote.
    EXPECT_EQ(Schreiben(*hier, marken, {{5, 501}}).at(5), "");
    EXPECT_EQ(Schreiben(*hier, marken, {{5, 502}}).at(5), "");
    EXPECT_EQ(Zeile(5, "max"), "502");
    // Another station changes row 7; this one writes row 7 back as it read it (its Pass is
    // 3 already): nothing to save, nothing reported, and the other station's change stands.
    const std::string vorher = Zeile(7, "max");
    EXPECT_EQ(Schreiben(*dort, Lesen(*dort), {{7, 707}}).at(7), "");
    EXPECT_EQ(Schreiben(*hier, marken, {{7, std::stod(vorher)}}).at(7), "");
    EXPECT_EQ(Zeile(7, "max"), "707");
}

// A limit kept in a text column is the number the panel reads from it: written back as that
// number, the row is as it was, and it is neither written nor taken from other stations.
TEST_F(Vorgabeserver, ANumberInATextColumnWrittenBackAsReadLeavesTheRowAlone) {
    Sql(uri, "ALTER TABLE preset_defs ALTER COLUMN max TYPE text");
    Sql(uri,
        "UPDATE preset_defs SET max = ' 7 ', pass = 3 WHERE machine_type = 'K1' AND "
        "var_name = '" +
            std::string(kDuese) + "' AND offset_or_bitno = 9");
    const std::string version = Zeile(9, "xmin");
    auto hier = Engine();
    const auto marken = Lesen(*hier);
    EXPECT_EQ(Schreiben(*hier, marken, {{9, 7.0}}).at(9), "");
    EXPECT_EQ(Zeile(9, "'[' || max || ']', xmin"), "[ 7 ] " + version);
    // A number the operator changed is saved.
    EXPECT_EQ(Schreiben(*hier, marken, {{9, 8.0}}).at(9), "");
    EXPECT_EQ(Zeile(9, "max"), "8");
}

// A row another program holds locked past the wait: told as a locked row, in the station's
// words, and the other rows of the write are saved.
TEST_F(Vorgabeserver, ARowHeldLockedElsewhereIsToldAsLockedAndTheOthersAreSaved) {
    auto hier = Engine(std::chrono::milliseconds(400));
    const auto marken = Lesen(*hier);
    auto halter = std::make_unique<Sperre>(uri, 4);
    ASSERT_TRUE(halter->gehalten);
    const auto fehler = Schreiben(*hier, marken, {{3, 303}, {4, 404}});
    halter.reset();
    std::string alle;
    for (const auto& [element, text] : fehler) alle += text;
    EXPECT_NE(alle.find("3260 "), std::string::npos) << alle;
    EXPECT_NE(alle.find("the row stayed locked by another station for 300 ms"), std::string::npos)
        << alle;
    EXPECT_EQ(alle.find("ERROR"), std::string::npos) << alle;
    EXPECT_EQ(Zeile(3, "max"), "303");
    EXPECT_NE(Zeile(4, "max"), "404");
}

TEST_F(Vorgabeserver, ADeletedRowIsReported) {
    auto e = Engine();
    const auto marken = Lesen(*e);
    Sql(uri,
        "DELETE FROM preset_defs WHERE machine_type = 'K1' AND offset_or_bitno = 7 AND "
        "var_name = '" +
            std::string(kDuese) + "'");
    const auto fehler = Schreiben(*e, marken, {{7, 70}});
    EXPECT_EQ(fehler.at(7).rfind(std::to_string(FehlerNr::DatensatzGeloescht), 0), 0u)
        << fehler.at(7);
}

// What a read of a machine's rows gives, row by row: the columns asked for and the bookmark.
std::vector<std::string> Gelesen(DatenbankEngine& e, const std::string& machine,
                                 const std::vector<std::string>& spalten = {
                                     "id", "var_name", "offset_or_bitno", "min", "max", "pass"}) {
    auto db = e.Workspaces(0).OpenDatabase("x");
    auto rs = db->OpenRecordsetNur(kAbfrage, "machine_type", machine);
    std::vector<std::string> zeilen;
    for (; !rs->EOF_(); rs->MoveNext()) {
        std::string zeile;
        for (const std::string& spalte : spalten) {
            const Variant v = rs->Feld(spalte);
            zeile += (v.IstNull() ? "Null" : CStr(v)) + '|';
        }
        zeilen.push_back(zeile + rs->Bookmark());
    }
    rs.reset();
    db->Close();
    return zeilen;
}

// A station that read a machine's rows before (and keeps them) reads them after another
// program's change exactly as a station reading them for the first time does.
TEST_F(Vorgabeserver, RowsReadBeforeAreReadAnewWhereAnotherProgramChangedThem) {
    const std::string duese = "var_name = '" + std::string(kDuese) + "'";
    const std::string einer = "machine_type = 'K1' AND " + duese + " AND offset_or_bitno = 3";
    struct Fall {
        std::string was, sql, machine = "K1";
        std::vector<std::string> spalten = {"id",  "var_name", "offset_or_bitno",
                                            "min", "max",      "pass"};
    };
    const Fall faelle[] = {
        {"a limit changed", "UPDATE preset_defs SET max = 77 WHERE " + einer},
        {"a row written with what it held", "UPDATE preset_defs SET max = max WHERE " + einer},
        {"a row deleted", "DELETE FROM preset_defs WHERE " + einer},
        {"a row added",
         "INSERT INTO preset_defs (machine_type, var_name, offset_or_bitno, max) "
         "VALUES ('K1', 'neu', 1, 5)"},
        {"a row moved to another machine",
         "UPDATE preset_defs SET machine_type = 'K2' WHERE " + einer},
        {"a row of another machine moved here",
         "UPDATE preset_defs SET machine_type = 'K1' WHERE id = (SELECT min(id) FROM "
         "preset_defs WHERE machine_type = 'K2')"},
        {"a column added",
         "ALTER TABLE preset_defs ADD COLUMN note text DEFAULT 'neu'",
         "K1",
         {"id", "max", "note"}},
        {"a column renamed",
         "ALTER TABLE preset_defs RENAME COLUMN pass TO stufe",
         "K1",
         {"id", "max", "stufe"}},
        {"a column's type changed", "ALTER TABLE preset_defs ALTER COLUMN max TYPE real"},
        {"the first row of a machine that had none",
         "INSERT INTO preset_defs (machine_type, var_name, offset_or_bitno) VALUES ('K9', "
         "'neu', 1)",
         "K9"},
    };
    for (const Fall& fall : faelle) {
        uri = DemoDatenbank();
        auto e = Engine();
        const auto vorher = Gelesen(*e, fall.machine);
        EXPECT_EQ(Gelesen(*e, fall.machine), vorher) << fall.was << ": read again unchanged";
        Sql(uri, fall.sql);
        const auto nachher = Gelesen(*e, fall.machine, fall.spalten);
        EXPECT_EQ(nachher, Gelesen(*Engine(), fall.machine, fall.spalten)) << fall.was;
        if (fall.spalten.size() == 6) {
            EXPECT_NE(nachher, vorher) << fall.was;
        }
    }
}

// A server set up again the same way (restored, or replaced by one made by the same steps)
// numbers its transactions as the one before did, so its rows can carry the very versions the
// rows kept carry while holding other values. A station that connects again reads them anew.
TEST_F(Vorgabeserver, RowsKeptAreNotTakenFromAnotherServerUnderTheSameName) {
    EigenerServer eigener;
    ASSERT_TRUE(eigener.Vorhanden()) << eigener.grund;
    uri = DemoDatenbank(eigener);
    ASSERT_TRUE(eigener.ZwillingMachen());
    auto e = Engine();
    Gelesen(*e, "K1");
    const std::string zeile =
        "machine_type = 'K1' AND offset_or_bitno = 3 AND var_name = '" + std::string(kDuese) + "'";
    Sql(uri, "UPDATE preset_defs SET max = 101 WHERE " + zeile);
    const auto erster = Gelesen(*e, "K1");
    const long version = std::stol(Sql(uri, "SELECT xmin::text FROM preset_defs WHERE " + zeile));

    ASSERT_TRUE(eigener.ZwillingEinsetzen());
    // The twin is behind by the update above: transactions are spent there until the next one
    // is numbered as that update was.
    const auto naechste = [&] {
        return std::stol(Sql(uri, "SELECT pg_snapshot_xmax(pg_current_snapshot())::text"));
    };
    while (naechste() < version) Sql(uri, "SELECT pg_current_xact_id()");
    Sql(uri, "UPDATE preset_defs SET max = 202 WHERE " + zeile);
    ASSERT_EQ(std::stol(Sql(uri, "SELECT xmin::text FROM preset_defs WHERE " + zeile)), version);

    // The station learns the server went away, and connects again at the next read.
    try {
        Gelesen(*e, "K1");
    } catch (const Fehler& f) {
        EXPECT_EQ(f.Nummer(), postgres::Failure::ConnectionFailed) << f.Beschreibung();
    }
    const auto zweiter = Gelesen(*e, "K1");
    EXPECT_TRUE(zweiter == Gelesen(*Engine(), "K1")) << "the twin's rows, with its 202";
    EXPECT_TRUE(zweiter != erster);
}

// The rows kept are a station's reading, not its edits: a row edited in a read of the
// machine's rows and then not saved is read again as the server holds it.
TEST_F(Vorgabeserver, ARowEditedButNotSavedIsReadAgainAsTheServerHoldsIt) {
    auto e = Engine(std::chrono::milliseconds(400));
    const auto vorher = Gelesen(*e, "K1");
    {
        auto halter = std::make_unique<Sperre>(uri, 4);
        ASSERT_TRUE(halter->gehalten);
        auto db = e->Workspaces(0).OpenDatabase("x");
        auto rs = db->OpenRecordsetNur(kAbfrage, "machine_type", "K1");
        while (!(rs->Feld("var_name").als<std::string>() == kDuese &&
                 CInt(rs->Feld("offset_or_bitno")) == 4))
            rs->MoveNext();
        rs->Edit();
        rs->FeldSetzen("Max", Variant(404.0));
        rs->Update();
        EXPECT_EQ(CDbl(rs->Feld("Max")), 404.0) << "the result set itself shows its edit";
        rs.reset();
        EXPECT_THROW(db->Close(), Fehler) << "the row is held by another program";
    }
    EXPECT_NE(Zeile(4, "max"), "404");
    EXPECT_EQ(Gelesen(*e, "K1"), vorher);
}

// A read announced beforehand gives what the server holds: the rows asked for ahead are taken
// only when nothing else went to the server in between, for the same rows, and soon after.
TEST_F(Vorgabeserver, RowsAskedForAheadAreTakenOnlyWhereNothingCameBetween) {
    auto e = Engine();
    Arbeitsbereich& ws = e->Workspaces(0);
    Gelesen(*e, "K1");
    Gelesen(*e, "K2");
    const auto voraus = [&](const char* machine) {
        ws.Vorauslesen("x", kAbfrage, "machine_type", machine);
    };
    voraus("K1");
    EXPECT_EQ(Gelesen(*e, "K1"), Gelesen(*Engine(), "K1")) << "taken";
    voraus("K1");
    EXPECT_EQ(Schreiben(*e, Lesen(*Engine()), {{6, 66}}).at(6), "");
    EXPECT_EQ(Gelesen(*e, "K1"), Gelesen(*Engine(), "K1")) << "after the station's own write";
    voraus("K2");
    EXPECT_EQ(Gelesen(*e, "K1"), Gelesen(*Engine(), "K1")) << "another machine's rows ahead";
    EXPECT_EQ(Gelesen(*e, "K2"), Gelesen(*Engine(), "K2"));
    voraus("K1");
    std::this_thread::sleep_for(postgres::kAheadFresh + std::chrono::milliseconds(50));
    Sql(uri, "UPDATE preset_defs SET max = 55 WHERE machine_type = 'K1' AND offset_or_bitno = 7");
    EXPECT_EQ(Gelesen(*e, "K1"), Gelesen(*Engine(), "K1")) << "asked for too long before";
    // Asked for again, the later request replaces the earlier, so the read takes what the
    // server held after the later one.
    voraus("K1");
    Sql(uri, "UPDATE preset_defs SET max = 56 WHERE machine_type = 'K1' AND offset_or_bitno = 7");
    voraus("K1");
    EXPECT_EQ(Gelesen(*e, "K1"), Gelesen(*Engine(), "K1")) << "asked for twice";
    // A hint to an engine that never connected connects nothing.
    auto neu = Engine();
    neu->Workspaces(0).Vorauslesen("x", kAbfrage, "machine_type", "K1");
    EXPECT_EQ(Gelesen(*neu, "K1"), Gelesen(*e, "K1"));
}

// The table's columns are kept with the connection; a station that stays connected still
// sees the table as it is after an integrator changed it.
TEST_F(Vorgabeserver, AStationConnectedWhileTheTableChangesReadsItAsItIsNow) {
    auto e = Engine();
    ASSERT_EQ(Lesen(*e).size(), 39u);
    Sql(uri, "ALTER TABLE preset_defs ADD COLUMN note text DEFAULT 'neu'");
    Sql(uri, "ALTER TABLE preset_defs ALTER COLUMN pass TYPE bigint");
    for (const char* wie : {"machine's rows", "every row"}) {
        auto db = e->Workspaces(0).OpenDatabase("x");
        auto rs = std::string(wie) == "every row"
                      ? db->OpenRecordset(kAbfrage)
                      : db->OpenRecordsetNur(kAbfrage, "machine_type", "K1");
        EXPECT_EQ(rs->Feld("note").als<std::string>(), "neu") << wie;
        EXPECT_EQ(CInt(rs->Feld("Pass")), CInt(rs->Feld("pass"))) << wie;
        rs.reset();
        db->Close();
    }
    const auto marken = Lesen(*e);
    EXPECT_EQ(Schreiben(*e, marken, {{6, 66}}).at(6), "");
    EXPECT_EQ(Zeile(6, "max, pass, note"), "66 3 neu");
}

TEST_F(Vorgabeserver, AServerStoppedMidWriteLeavesNothingHalfWrittenAndIsReachedAgain) {
    auto e = Engine();
    const auto marken = Lesen(*e);
    const std::string vorher8 = Zeile(8), vorher9 = Zeile(9);
    {
        auto db = e->Workspaces(0).OpenDatabase("x");
        auto rs = db->OpenRecordset(kAbfrage);
        rs->Move(0, marken.at(8));
        rs->Edit();
        rs->FeldSetzen("Max", Variant(88.0));
        rs->Update();
        server->Stoppen();
        rs->Move(0, marken.at(9));
        rs->Edit();
        rs->FeldSetzen("Max", Variant(99.0));
        // The rows go to the server a few at a time, so the loss is found with a later row or
        // when the write is closed; it is told once, saying that nothing of the write is saved.
        std::vector<std::string> berichte;
        const auto bericht = [&](auto schritt) {
            try {
                schritt();
            } catch (const Fehler& f) {
                EXPECT_EQ(f.Nummer(), postgres::Failure::ConnectionFailed) << f.Beschreibung();
                berichte.push_back(f.Beschreibung());
            }
        };
        bericht([&] { rs->Update(); });
        rs.reset();
        bericht([&] { db->Close(); });
        ASSERT_EQ(berichte.size(), 1u) << "the loss is told once";
        EXPECT_TRUE(berichte[0].find("not saved either") != std::string::npos ||
                    berichte[0].find("none of the rows changed in this write is saved") !=
                        std::string::npos)
            << berichte[0];
    }
    ASSERT_TRUE(server->Starten());
    EXPECT_EQ(Zeile(8), vorher8);
    EXPECT_EQ(Zeile(9), vorher9);
    // The next opening connects again, and the same read's bookmarks still save.
    EXPECT_EQ(Schreiben(*e, marken, {{8, 80}}).at(8), "");
    EXPECT_EQ(Zeile(8, "max"), "80");
}

TEST_F(Vorgabeserver, AServerThatDoesNotAnswerFailsWithinTheTimeLimit) {
    // A listening socket that never answers the greeting.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    postgres::Settings settings;
    settings.uri = "postgresql://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/presets";
    settings.timeLimit = std::chrono::milliseconds(200);
    postgres::Engine e(settings);
    try {
        e.Workspaces(0).OpenDatabase("x");
        ADD_FAILURE();
    } catch (const Fehler& f) {
        EXPECT_EQ(f.Nummer(), postgres::Failure::ConnectionFailed);
        EXPECT_NE(f.Beschreibung().find("no answer within 200 ms"), std::string::npos)
            << f.Beschreibung();
    }
    ::close(s);
}

TEST(VorgabeserverWahl, AUriWithAPasswordIsRefusedWithoutShowingIt) {
    EXPECT_EQ(postgres::UriFault("postgresql://db.example/presets?connect_timeout=3"), "");
    for (const char* uri : {"postgresql://op:Geheim42@db.example/presets",
                            "postgresql://db.example/presets?password=Geheim42"}) {
        const std::string fault = postgres::UriFault(uri);
        EXPECT_NE(fault.find("carries a password"), std::string::npos) << uri;
        EXPECT_EQ(fault.find("Geheim42"), std::string::npos) << fault;
    }
    EXPECT_NE(postgres::UriFault("/srv/presets.mdb"), "");

    tessaro::test::EigenerOrdner o{"tessaro-pgwahl"};
    o.DemoKopieren(o.pfad);
    std::ofstream(o.pfad / "station.ini")
        << "[Station]\nVorgabedatenbank=postgresql://op:Geheim42@db.example/presets\n";
    try {
        wiring::Station station(wiring::StationOptions{o.pfad});
        ADD_FAILURE();
    } catch (const wiring::ConfigError& e) {
        const std::string text = e.what();
        EXPECT_NE(
            text.find("station.ini:2: [Station] Vorgabedatenbank: the URI carries a password"),
            std::string::npos)
            << text;
        EXPECT_EQ(text.find("Geheim42"), std::string::npos) << text;
    }
    std::ofstream(o.pfad / "station.ini") << "[Station]\nVorgabedatenbankZeitlimitMs=0\n";
    EXPECT_THROW(wiring::Station(wiring::StationOptions{o.pfad}), wiring::ConfigError);
    std::ofstream(o.pfad / "station.ini") << "[Station]\n";
    EXPECT_THROW(wiring::Station(wiring::StationOptions{o.pfad, "Q42_Tessaro", "",
                                                        "postgresql://a:Geheim42@h/db"}),
                 wiring::ConfigError);
}

// ---- The console on the server -----------------------------------------------------------------
#ifdef TESSARO_CONSOLE

class KonsoleAmServer : public Vorgabeserver {
  protected:
    // A station's project folder without the component's .mdb file: with a server chosen,
    // nothing looks for it. einstellungen are more lines of its [Station].
    fs::path Station(const std::string& name, const std::string& einstellungen = "") {
        const fs::path p = eigen.pfad / name;
        eigen.DemoKopieren(p);
        fs::remove(p / "Q42_Tessaro" / "Q42_Tessaro.mdb");
        std::ofstream(p / "station.ini") << "[Station]\nVorgabedatenbank=" << uri << "\n"
                                         << einstellungen;
        return p;
    }

    std::unique_ptr<test::LaufendeKonsole> Starten(const std::string& name,
                                                   const std::string& einstellungen = "") {
        return std::make_unique<test::LaufendeKonsole>(
            TESSARO_CONSOLE, Station(name, einstellungen), eigen.pfad / (name + ".out"));
    }

    tessaro::test::EigenerOrdner eigen{"tessaro-pgkonsole"};
};

std::string Grenzen(const std::vector<Json>& zeilen) {
    for (const Json& z : zeilen)
        if (z.contains("Control"))
            return z["Control"]["LowerLimit"].get<std::string>() + "|" +
                   z["Control"]["UpperLimit"].get<std::string>();
    return "(no control line)";
}

constexpr const char* kBearbeiten = "var set Ch-1.intern<.passwort> 5\ncreate\nshow\nkey 4\n";

TEST_F(KonsoleAmServer, ThePanelReadsAndWritesItsLimitsOnTheServer) {
    Sql(uri,
        "UPDATE preset_defs SET min = 2, max = 77 WHERE machine_type = 'K1' AND "
        "offset_or_bitno = 1 AND var_name = '" +
            std::string(kDuese) + "'");
    auto k = Starten("a");
    const auto gezeigt = k->Befehle(std::string(kBearbeiten) + "dump control SollwertBahn1 61\n");
    for (const Json& z : gezeigt) EXPECT_FALSE(z.contains("MessageBox")) << z;
    EXPECT_TRUE(test::Berichte(gezeigt).empty()) << test::Berichte(gezeigt).front();
    EXPECT_EQ(Grenzen(gezeigt), " 2| 77");
    const auto bearbeitet = k->Befehle(
        "click SollwertBahn1 61\nlimits set 3 70 4\nlimits enter\ndump control SollwertBahn1 61\n");
    EXPECT_TRUE(test::Berichte(bearbeitet).empty()) << test::Berichte(bearbeitet).front();
    EXPECT_EQ(Grenzen(bearbeitet), " 3| 70");
    EXPECT_EQ(Zeile(1), "3 70 4");
    // dump db shows the server's rows, the edit among them, not a file the panel never opens.
    int gefunden = 0;
    for (const Json& z : k->Befehle("dump db\n")) {
        ASSERT_TRUE(z.contains("DbRow")) << z;
        const Json& r = z["DbRow"];
        if (r["machine_type"] == "K1" && r["var_name"] == kDuese && r["offset_or_bitno"] == 1) {
            ++gefunden;
            EXPECT_EQ(r["min"], 3);
            EXPECT_EQ(r["max"], 70);
            EXPECT_EQ(r["pass"], 4);
            EXPECT_EQ(r["rowid"], r["id"]);
        }
    }
    EXPECT_EQ(gefunden, 1);
    // What another program changes after the panel was created and before it is shown is
    // shown: the rows are asked for within the show (here by the statement the show before
    // prepared, which a hint could send at once).
    k->Befehle("show\nterminate\ncreate\n");
    Sql(uri,
        "UPDATE preset_defs SET max = 71 WHERE machine_type = 'K1' AND offset_or_bitno = 1 "
        "AND var_name = '" +
            std::string(kDuese) + "'");
    EXPECT_EQ(Grenzen(k->Befehle("show\ndump control SollwertBahn1 61\n")), " 3| 71");
    EXPECT_EQ(k->Ende(), 0) << k->Fehler();
}

TEST_F(KonsoleAmServer, OfTwoStationsEditingOneRowTheSecondIsRefusedAndTheFirstsEditStands) {
    auto erste = Starten("erste");
    auto zweite = Starten("zweite");
    erste->Befehle(kBearbeiten);
    zweite->Befehle(kBearbeiten);
    const auto a = erste->Befehle("click SollwertBahn1 62\nlimits set 1 50 3\nlimits enter\n");
    EXPECT_TRUE(test::Berichte(a).empty());
    // Stations sharing a server record share the plant's key: the one the first made with its
    // record, given to the second before it records anything.
    fs::copy_file(eigen.pfad / "erste" / "changes.key", eigen.pfad / "zweite" / "changes.key");
    const auto b = zweite->Befehle("click SollwertBahn1 62\nlimits set 1 60 3\nlimits enter\n");
    const auto berichte = test::Berichte(b);
    ASSERT_EQ(berichte.size(), 1u) << Json(b);
    EXPECT_EQ(berichte[0]["number"], postgres::Failure::ChangedElsewhere);
    EXPECT_NE(berichte[0]["description"].get<std::string>().find(
                  "changed at another station; show the panel again to read it"),
              std::string::npos)
        << berichte[0];
    EXPECT_EQ(Zeile(2), "1 50 3");
    // Shown again, the second station reads the first's edit and may change it.
    const auto wieder = zweite->Befehle(
        "show\ndump control SollwertBahn1 62\nclick SollwertBahn1 62\nlimits set 1 60 3\n"
        "limits enter\n");
    EXPECT_TRUE(test::Berichte(wieder).empty()) << Json(wieder);
    EXPECT_EQ(Grenzen(wieder), " 1| 50");
    EXPECT_EQ(Zeile(2), "1 60 3");
}

TEST_F(KonsoleAmServer, AServerThatIsDownIsReportedTheLimitsStayAndTheNextShowReadsAgain) {
    auto k = Starten("a");
    EXPECT_EQ(Grenzen(k->Befehle(std::string(kBearbeiten) + "dump control SollwertBahn1 63\n")),
              " 0| 400");
    server->Stoppen();
    const auto unten = k->Befehle("show\ndump control SollwertBahn1 63\n");
    ASSERT_TRUE(server->Starten());
    const auto berichte = test::Berichte(unten);
    ASSERT_FALSE(berichte.empty());
    EXPECT_EQ(berichte[0]["number"], postgres::Failure::ConnectionFailed);
    EXPECT_EQ(berichte[0]["source"], postgres::kSource);
    for (const Json& z : unten) EXPECT_FALSE(z.contains("MessageBox")) << z;
    EXPECT_EQ(Grenzen(unten), " 0| 400");
    Sql(uri,
        "UPDATE preset_defs SET max = 390 WHERE machine_type = 'K1' AND offset_or_bitno = 3 "
        "AND var_name = '" +
            std::string(kDuese) + "'");
    const auto oben = k->Befehle("show\ndump control SollwertBahn1 63\n");
    EXPECT_TRUE(test::Berichte(oben).empty()) << Json(oben);
    EXPECT_EQ(Grenzen(oben), " 0| 390");
}

// ---- The change record on the server ---------------------------------------------------------
#ifdef TESSARO_CHANGES

// The plant's key: every station on one server records under the same one.
constexpr const char* kAnlagenschluessel =
    "3f6c0a9e51b2d4877e0c1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f";

const std::string kAnfang = "var set Ch-1.intern<.passwort> 5\ncreate\nshow\n";

// Nozzle 4 of track 1 written with key 10.
std::string Wert(const std::string& wert) {
    return "click SollwertBahn1 63\nmask type " + wert + "\nmask enter\nkey 10\n";
}

// One limits edit at level 5 of the input given.
std::string Grenzen(const std::string& eingabe, const std::string& werte) {
    return "key 4\nclick SollwertBahn1 " + eingabe + "\nlimits set " + werte + "\nlimits enter\n";
}

using test::Lauf;

Lauf Aenderungen(const fs::path& projekt, const std::string& argumente) {
    return test::Aufrufen(std::string("'") + TESSARO_CHANGES + "' --project '" + projekt.string() +
                          "' " + argumente + " 2>&1");
}

// What the server answers to a statement it refuses; empty when it runs it.
std::string Abgelehnt(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    std::string fehler = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? "" : PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return fehler;
}

class AenderungenAmServer : public KonsoleAmServer {
  protected:
    // A station with its title and the plant's key, running until it is ended.
    std::unique_ptr<test::LaufendeKonsole> Anlage(const std::string& name, const std::string& titel,
                                                  const std::string& einstellungen = "") {
        const fs::path p = Station(name, "Titel=" + titel + "\n" + einstellungen);
        std::ofstream(p / "changes.key") << kAnlagenschluessel << "\n";
        fs::permissions(p / "changes.key", fs::perms::owner_read | fs::perms::owner_write);
        return std::make_unique<test::LaufendeKonsole>(TESSARO_CONSOLE, p,
                                                       eigen.pfad / (name + ".out"));
    }

    // One line a record of the station, in sequence order.
    std::string Eintraege(const std::string& station) {
        return Sql(uri,
                   "SELECT string_agg(concat(seq, ' ', kind, ' ', element, '/', column_name, ' ', "
                   "value_before, ' -> ', value_after, ' ', outcome), '|' ORDER BY seq) FROM "
                   "change_record WHERE station = '" +
                       station + "'");
    }
};

TEST_F(AenderungenAmServer, EinBearbeitungszyklusLandetAufDemServerUndIstIntakt) {
    auto k = Anlage("a", "Linie 3");
    const auto zeilen =
        k->Befehle(kAnfang + Wert("12.5") + "click SollwertBahn1 63\nmask type 99\nmask enter\n" +
                   "key 11\n" + Grenzen("60", "1 80 3"));
    EXPECT_TRUE(test::Berichte(zeilen).empty()) << Json(zeilen);
    EXPECT_EQ(k->Ende(), 0) << k->Fehler();

    // The discarded change never reached the machine, so it is no record.
    EXPECT_EQ(Eintraege("Linie 3"),
              "1 value track 1 nozzle 4/ 31 -> 12.5 written|"
              "2 action /  -> 1 written|"
              "3 limit 0/Max 400.0 -> 80.0 written|"
              "4 limit 0/Min 0.0 -> 1.0 written|"
              "5 limit 0/Pass 0 -> 3 written");
    const fs::path p = eigen.pfad / "a";
    EXPECT_FALSE(fs::exists(p / "changes.db"));
    EXPECT_FALSE(fs::exists(p / "changes.anchor"));
    EXPECT_TRUE(fs::exists(p / "changes.server.anchor"));

    const Lauf pruefung = Aenderungen(p, "verify");
    EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe;
    EXPECT_NE(pruefung.ausgabe.find("(table change_record): intact, 5 records in the chain of 1 "
                                    "station"),
              std::string::npos)
        << pruefung.ausgabe;
    // Append-only for whoever goes through the server's rules.
    EXPECT_NE(Abgelehnt(uri, "UPDATE change_record SET value_after = '13' WHERE seq = 1")
                  .find("append-only"),
              std::string::npos);
    EXPECT_NE(Abgelehnt(uri, "DELETE FROM change_record").find("append-only"), std::string::npos);
}

TEST_F(AenderungenAmServer, ZweiStationenFuehrenJedeIhreKetteUndBeideSindIntakt) {
    auto a = Anlage("a", "Linie 1");
    auto b = Anlage("b", "Linie 2");
    // Their records interleave on the server. The second station's limits edit writes back the
    // row the first changed after it read it: the first's edit stands, and is no record of the
    // second's.
    a->Befehle(kAnfang + Wert("12.5"));
    b->Befehle(kAnfang + Wert("13.5"));
    a->Befehle(Grenzen("60", "1 80 3"));
    b->Befehle(Grenzen("61", "2 90 4"));
    EXPECT_EQ(a->Ende(), 0) << a->Fehler();
    EXPECT_EQ(b->Ende(), 0) << b->Fehler();
    for (const char* station : {"Linie 1", "Linie 2"})
        EXPECT_EQ(Sql(uri, std::string("SELECT string_agg(seq::text, ',' ORDER BY seq) FROM "
                                       "change_record WHERE station = '") +
                               station + "'"),
                  "1,2,3,4,5")
            << station << ": " << Eintraege(station);
    EXPECT_EQ(Zeile(0), "1 80 3");

    for (const char* name : {"a", "b"}) {
        const Lauf pruefung = Aenderungen(eigen.pfad / name, "verify");
        EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe;
        EXPECT_NE(pruefung.ausgabe.find("intact, 10 records in the chains of 2 stations"),
                  std::string::npos)
            << pruefung.ausgabe;
    }

    // Every station's records, by time; or one station's.
    auto liste = [&](const std::string& argumente) {
        const Lauf lauf = Aenderungen(eigen.pfad / "a", "list --json " + argumente);
        EXPECT_EQ(lauf.status, 0) << lauf.ausgabe;
        std::vector<Json> j;
        std::istringstream zeilen(lauf.ausgabe);
        for (std::string z; std::getline(zeilen, z);) j.push_back(Json::parse(z));
        return j;
    };
    const std::vector<Json> alle = liste("");
    ASSERT_EQ(alle.size(), 10u);
    for (size_t i = 1; i < alle.size(); ++i)
        EXPECT_LE(alle[i - 1]["time"].get<std::string>(), alle[i]["time"].get<std::string>());
    EXPECT_EQ(alle.front()["station"], "Linie 1");
    EXPECT_EQ(alle.back()["station"], "Linie 2");
    const std::vector<Json> zweite = liste("--station 'Linie 2'");
    ASSERT_EQ(zweite.size(), 5u);
    for (size_t i = 0; i < zweite.size(); ++i) {
        EXPECT_EQ(zweite[i]["station"], "Linie 2");
        EXPECT_EQ(zweite[i]["seq"], i + 1);
    }
}

// With records required, the second station's intent for the row the first changed is followed
// by what became of it: nothing, the first's value stands.
TEST_F(AenderungenAmServer, EinStehengebliebenerWertSchliesstSeineAbsichtAb) {
    auto a = Anlage("a", "Linie 1");
    auto b = Anlage("b", "Linie 2", "Aenderungsprotokoll=pflicht\n");
    a->Befehle(kAnfang);
    b->Befehle(kAnfang);
    a->Befehle(Grenzen("60", "1 80 3"));
    b->Befehle(Grenzen("61", "2 90 4"));
    EXPECT_EQ(a->Ende(), 0) << a->Fehler();
    EXPECT_EQ(b->Ende(), 0) << b->Fehler();
    EXPECT_EQ(Zeile(0), "1 80 3");
    const std::string zweite = Eintraege("Linie 2");
    EXPECT_NE(zweite.find("limit 0/Max 80.0 -> 400.0 intent|"), std::string::npos) << zweite;
    EXPECT_NE(zweite.find("limit 0/Max 80.0 -> 400.0 not written: the row keeps the value "
                          "written elsewhere"),
              std::string::npos)
        << zweite;
    EXPECT_NE(zweite.find("limit 1/Max 400.0 -> 90.0 written"), std::string::npos) << zweite;
}

// A write whose commit saved one row and found another held locked elsewhere: the saved row's
// records say written, only the other row's say failed.
TEST_F(AenderungenAmServer, EinGespeicherterSatzHeisstGeschriebenAuchWennEinAndererScheitert) {
    auto halter = std::make_unique<Sperre>(uri, 23);
    ASSERT_TRUE(halter->gehalten);
    auto k = Anlage("a", "Linie 1", "VorgabedatenbankZeitlimitMs=400\n");
    // The first edit meets the locked row; the second write carries it again, with another.
    k->Befehle(kAnfang + Grenzen("83", "19 319 1") +
               "click SollwertBahn1 84\nlimits set 20 320 1\nlimits enter\n");
    halter.reset();
    EXPECT_EQ(k->Ende(), 0) << k->Fehler();
    EXPECT_EQ(Zeile(24), "20 320 1");
    EXPECT_NE(Zeile(23), "19 319 1");
    const std::string eintraege = Eintraege("Linie 1");
    EXPECT_NE(eintraege.find("limit 24/Max 400.0 -> 320.0 written"), std::string::npos)
        << eintraege;
    EXPECT_EQ(eintraege.find("limit 24/Max 400.0 -> 320.0 failed"), std::string::npos) << eintraege;
    EXPECT_NE(eintraege.find("limit 23/Max 400.0 -> 319.0 failed 3260"), std::string::npos)
        << eintraege;
    EXPECT_EQ(eintraege.find("limit 23/Max 400.0 -> 319.0 written"), std::string::npos)
        << eintraege;
}

TEST_F(AenderungenAmServer, VerifyFindetJedeAenderungAmServerUndNenntDieStation) {
    const struct {
        const char* was;
        std::string sql;
        std::string grund;
    } faelle[] = {
        {"an edited value in the other station's chain",
         "UPDATE change_record SET value_after = '13' WHERE station = 'Linie 2' AND seq = 1",
         "broken at record 1 of station 'Linie 2': record 1 of station 'Linie 2' does not match "
         "its MAC"},
        {"a deleted record of the own chain",
         "DELETE FROM change_record WHERE station = 'Linie 1' AND seq = 2",
         "broken at record 3 of station 'Linie 1': record 3 of station 'Linie 1' follows record "
         "1: records are missing"},
        {"the other station's first record deleted",
         "DELETE FROM change_record WHERE station = 'Linie 2' AND seq = 1",
         "broken at record 2 of station 'Linie 2': record 2 of station 'Linie 2' is the first"},
        {"the own chain's end cut off",
         "DELETE FROM change_record WHERE station = 'Linie 1' AND seq >= 4",
         "broken at record 4 of station 'Linie 1': the record of station 'Linie 1' ends at "
         "record 3, the anchor names record 5"},
        {"a record moved into the other station's chain",
         "UPDATE change_record SET station = 'Linie 2', seq = 6 WHERE station = 'Linie 1' AND "
         "seq = 5",
         "broken at record 6 of station 'Linie 2': record 6 of station 'Linie 2' does not match "
         "its MAC"},
    };
    int fall = 0;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        uri = DemoDatenbank();
        const std::string a = "a" + std::to_string(++fall), b = "b" + std::to_string(fall);
        Anlage(a, "Linie 1")->Befehle(kAnfang + Wert("12.5") + Grenzen("60", "1 80 3"));
        Anlage(b, "Linie 2")->Befehle(kAnfang + Wert("13.5") + Grenzen("61", "2 90 4"));
        ASSERT_EQ(Aenderungen(eigen.pfad / a, "verify").status, 0);
        // Past the table's rules, as someone who owns the table would.
        Sql(uri, "ALTER TABLE change_record DISABLE TRIGGER USER; " + f.sql);
        const Lauf lauf = Aenderungen(eigen.pfad / a, "verify");
        EXPECT_EQ(lauf.status, 1);
        EXPECT_NE(lauf.ausgabe.find(f.grund), std::string::npos) << lauf.ausgabe;
    }
}

// The plant's key is made once, by the first station on a server that holds no records; a
// station without it beside others' records would chain under a key of its own, which no one
// could check the others with.
TEST_F(AenderungenAmServer, EinSchluesselWirdNurFuerEinenLeerenServerGemacht) {
    auto a = Starten("a", "Titel=Linie 1\n");
    EXPECT_TRUE(test::Berichte(a->Befehle(kAnfang + Wert("12.5"))).empty());
    EXPECT_EQ(a->Ende(), 0) << a->Fehler();
    EXPECT_TRUE(fs::exists(eigen.pfad / "a" / "changes.key"));
    EXPECT_EQ(Aenderungen(eigen.pfad / "a", "verify").status, 0);

    auto b = Starten("b", "Titel=Linie 2\n");
    const auto berichte = test::Berichte(b->Befehle(kAnfang + Wert("13.5")));
    EXPECT_EQ(b->Ende(), 0) << b->Fehler();
    ASSERT_FALSE(berichte.empty());
    EXPECT_EQ(berichte[0]["number"], 4100);
    EXPECT_NE(berichte[0]["description"].get<std::string>().find(
                  (eigen.pfad / "b" / "changes.key").string() +
                  ": the station key is missing beside a change record on the server that holds "
                  "records"),
              std::string::npos)
        << berichte[0];
    EXPECT_FALSE(fs::exists(eigen.pfad / "b" / "changes.key"));
    EXPECT_EQ(Sql(uri, "SELECT count(*) FROM change_record WHERE station = 'Linie 2'"), "0");
}

TEST_F(AenderungenAmServer, EinGestoppterServerIstEinEintragDerNichtGespeichertWerdenKann) {
    const struct {
        const char* modus;
        int nummer;
        const char* wertDanach;  // nozzle 4 on the machine after the write
    } faelle[] = {
        // No record, no change.
        {"pflicht", 4101, R"({"Double":12.5})"},
        // The record is lost, the change stands.
        {"an", 4100, R"({"Double":14.5})"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.modus);
        const std::string titel = std::string("Linie ") + f.modus;
        auto k = Anlage(f.modus, titel, std::string("Aenderungsprotokoll=") + f.modus + "\n");
        EXPECT_TRUE(test::Berichte(k->Befehle(kAnfang + Wert("12.5"))).empty());
        const std::string gespeichert =
            Sql(uri, "SELECT count(*) FROM change_record WHERE station = '" + titel + "'");
        EXPECT_NE(gespeichert, "0");
        server->Stoppen();
        const auto zeilen = k->Befehle(Wert("14.5") + "var get " + kDuese + "\n");
        ASSERT_TRUE(server->Starten());
        const auto berichte = test::Berichte(zeilen);
        ASSERT_FALSE(berichte.empty()) << Json(zeilen);
        EXPECT_EQ(berichte[0]["number"], f.nummer) << berichte[0];
        EXPECT_NE(berichte[0]["description"].get<std::string>().find(
                      "the change record cannot be stored: server closed the connection"),
                  std::string::npos)
            << berichte[0];
        std::string wert;
        for (const Json& z : zeilen)
            if (z.contains("Var") && z["Var"]["name"] == kDuese)
                wert = z["Var"]["value"]["Array"][3].dump();
        EXPECT_EQ(wert, f.wertDanach);
        EXPECT_EQ(k->Ende(), 0) << k->Fehler();
        // What was stored before stays, and the chain is intact.
        EXPECT_EQ(Sql(uri, "SELECT count(*) FROM change_record WHERE station = '" + titel + "'"),
                  gespeichert);
        const Lauf pruefung = Aenderungen(eigen.pfad / f.modus, "verify");
        EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe;
    }
}
#endif
#endif

#ifdef TESSARO_PRESETS
std::string Werkzeug(const std::string& befehl) {
    return test::Aufrufen(std::string("'") + TESSARO_PRESETS + "' " + befehl + " 2>&1").ausgabe;
}

TEST_F(Vorgabeserver, TheToolCopiesAFileToTheServerAndBackUnchanged) {
    const std::string name = "t" + std::to_string(++datenbanken);
    Sql(server->Uri("postgres"), "CREATE DATABASE " + name);
    const std::string leer = server->Uri(name);
    tessaro::test::EigenerOrdner o{"tessaro-pgcopy"};
    const std::string demo = std::string(TESSARO_DEMO_DIR) + "/Q42_Tessaro/Q42_Tessaro.mdb";
    const std::string zurueck = (o.pfad / "back.mdb").string();
    EXPECT_NE(Werkzeug("copy '" + demo + "' '" + leer + "'").find("copied 82 rows"),
              std::string::npos);
    EXPECT_NE(Werkzeug("copy '" + leer + "' '" + zurueck + "'").find("copied 82 rows"),
              std::string::npos);
    EXPECT_EQ(Werkzeug("export '" + zurueck + "'"), Werkzeug("export '" + demo + "'"));
    // A set on the server lands in the row, and init leaves an existing table alone.
    EXPECT_NE(Werkzeug("set '" + leer + "' 3 Max 77").find("row 3: max = 77"), std::string::npos);
    EXPECT_EQ(Sql(leer, "SELECT max FROM preset_defs WHERE id = 3"), "77");
    EXPECT_NE(Werkzeug("init '" + leer + "'").find("already has the table"), std::string::npos);
    const std::string mitPasswort = Werkzeug("list 'postgresql://op:Geheim42@localhost/p'");
    EXPECT_NE(mitPasswort.find("carries a password"), std::string::npos) << mitPasswort;
    EXPECT_EQ(mitPasswort.find("Geheim42"), std::string::npos) << mitPasswort;
}

// An import on the server updates the row of its key in the same transaction as it adds the
// others, and a row the panel could not use leaves the table as it was.
TEST_F(Vorgabeserver, TheToolImportsOntoTheServerAddingAndUpdatingRows) {
    const std::string name = "t" + std::to_string(++datenbanken);
    Sql(server->Uri("postgres"), "CREATE DATABASE " + name);
    const std::string uri = server->Uri(name);
    tessaro::test::EigenerOrdner o{"tessaro-pgimport"};
    const auto csv = [&](const std::string& file, const std::string& rows) {
        const std::string pfad = (o.pfad / file).string();
        std::ofstream(pfad)
            << "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n"
            << rows;
        return pfad;
    };
    EXPECT_NE(Werkzeug("init '" + uri + "'").find("created"), std::string::npos);
    const std::string erst = csv("first.csv",
                                 "K1,SollwertBahn1,1,0,500,10,400,1\n"
                                 "K1,SollwertBahn1,2,0,500,10,400,1\n");
    EXPECT_NE(Werkzeug("import '" + uri + "' '" + erst + "'").find("2 added, 0 updated"),
              std::string::npos);
    const std::string dann = csv("then.csv",
                                 "K1,SollwertBahn1,2,0,500,20,300,2\n"
                                 "K1,SollwertBahn1,3,0,500,10,400,1\n");
    const std::string bericht = Werkzeug("import '" + uri + "' '" + dann + "'");
    EXPECT_NE(bericht.find("1 added, 1 updated"), std::string::npos) << bericht;
    EXPECT_EQ(Sql(uri, "SELECT count(*) FROM preset_defs"), "3");
    EXPECT_EQ(Sql(uri, "SELECT max FROM preset_defs WHERE offset_or_bitno = 2"), "300");

    const std::string falsch = csv("bad.csv",
                                   "K1,SollwertBahn1,1,0,500,10,99,1\n"
                                   "K1,SollwertBahn1,4,0,500,450,400,1\n");
    const std::string abgelehnt = Werkzeug("import '" + uri + "' '" + falsch + "'");
    EXPECT_NE(abgelehnt.find("nothing was written"), std::string::npos) << abgelehnt;
    EXPECT_EQ(Sql(uri, "SELECT count(*) FROM preset_defs"), "3");
    EXPECT_EQ(Sql(uri, "SELECT max FROM preset_defs WHERE offset_or_bitno = 1"), "400");
    EXPECT_NE(Werkzeug("set '" + uri + "' 1 Min 450").find("nothing was written"),
              std::string::npos);
    const std::string leer = Werkzeug("import '" + uri + "' '" +
                                      csv("empty.csv", "K1,SollwertBahn1,5,0,500,10,,1\n") + "'");
    EXPECT_NE(leer.find("line 2, column 7 (max): no number"), std::string::npos) << leer;
    EXPECT_EQ(Sql(uri, "SELECT count(*) FROM preset_defs"), "3");
    // Its rows name no variable the panel builds, and so every input of K1 lacks its row.
    const std::string befund = Werkzeug("check '" + uri + "'");
    EXPECT_NE(befund.find("44 findings in 'postgresql:///"), std::string::npos) << befund;
}

// The check on a server reads the fields as the server engine gives them to the panel and finds
// what it finds in a file; the same rows copied into a file give the same findings.
TEST_F(Vorgabeserver, TheToolChecksTheRowsOnTheServerAsThePanelReadsThem) {
    const std::string name = "t" + std::to_string(++datenbanken);
    Sql(server->Uri("postgres"), "CREATE DATABASE " + name);
    const std::string uri = server->Uri(name);
    tessaro::test::EigenerOrdner o{"tessaro-pgcheck"};
    const std::string demo = std::string(TESSARO_DEMO_DIR) + "/Q42_Tessaro/Q42_Tessaro.mdb";
    ASSERT_NE(Werkzeug("copy '" + demo + "' '" + uri + "'").find("copied 82 rows"),
              std::string::npos);
    const auto status = [](const std::string& befehl) {
        return WEXITSTATUS(std::system(
            (std::string("'") + TESSARO_PRESETS + "' " + befehl + " >/dev/null 2>&1").c_str()));
    };
    EXPECT_EQ(status("check '" + uri + "' K1"), 0) << Werkzeug("check '" + uri + "' K1");
    const std::string duese = "'" + std::string(kDuese) + "'";
    Sql(uri,
        "UPDATE preset_defs SET min = 500 WHERE machine_type = 'K1' AND offset_or_bitno = 2 "
        "AND var_name = " +
            duese);
    Sql(uri,
        "UPDATE preset_defs SET pass = 7 WHERE machine_type = 'K1' AND offset_or_bitno = 3 "
        "AND var_name = " +
            duese);
    Sql(uri,
        "UPDATE preset_defs SET max = NULL WHERE machine_type = 'K1' AND offset_or_bitno = 4 "
        "AND var_name = " +
            duese);
    Sql(uri,
        "INSERT INTO preset_defs (machine_type, var_name, offset_or_bitno, abs_min, abs_max, "
        "min, max, pass) SELECT machine_type, var_name, offset_or_bitno, abs_min, abs_max, "
        "min, max, pass FROM preset_defs WHERE machine_type = 'K1' AND offset_or_bitno = 5 "
        "AND var_name = " +
            duese +
            "; INSERT INTO preset_defs (machine_type, var_name, "
            "offset_or_bitno, abs_min, abs_max, min, max, pass) VALUES ('K1', "
            "'Ch1.K1_T_unbekannt', "
            "0, 0, 10, 1, 5, 1)");
    const std::string befund = Werkzeug("check '" + uri + "' K1");
    for (const char* erwartet :
         {"Min 500 is above Max", "Pass 7 is above 5", "Max is NULL, which the panel cannot read",
          "as row 83, which comes later: the panel uses row 83 and never this one",
          "row 84: var_name 'Ch1.K1_T_unbekannt' is no variable the panel builds for machine K1",
          "5 findings in 'postgresql:///"})
        EXPECT_NE(befund.find(erwartet), std::string::npos) << erwartet << "\n" << befund;
    EXPECT_EQ(status("check '" + uri + "' K1"), 1);

    const std::string datei = (o.pfad / "copy.mdb").string();
    ASSERT_NE(Werkzeug("copy '" + uri + "' '" + datei + "'").find("copied 84 rows"),
              std::string::npos);
    std::string ausDatei = Werkzeug("check '" + datei + "' K1");
    ausDatei.replace(ausDatei.rfind(datei), datei.size(), postgres::Shown(uri));
    EXPECT_EQ(befund, ausDatei);
}
#endif

}  // namespace
