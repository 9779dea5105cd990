// The change record: what an editing cycle through the console leaves in it, what verify finds
// when it was tampered with, "pflicht" refusing a write it cannot record, and a station killed
// in the middle of key 10.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Aufruf.h"
#include "Datenbankdatei.h"
#include "EigenerOrdner.h"
#include "LaufendeKonsole.h"
#include "platform/Laufzeit.h"
#include "tessaro/changes/ChangeLog.h"
#include "tessaro/wiring/ChangeRecorder.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tessaro::changes::Change;

namespace {

using tessaro::test::Lauf;

std::string Zitiert(const std::string& s) {
    return "'" + s + "'";
}

std::string Lesen(const fs::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Aenderungsprotokoll : public ::testing::Test {
  protected:
    tessaro::test::EigenerOrdner eigen{"tessaro-changes"};
    const fs::path projekt = eigen.pfad / "project";
    void SetUp() override { eigen.DemoKopieren(projekt); }

    // ort: the project folder as the command line names it.
    Lauf Rufen(const std::string& programm, const std::string& argumente, fs::path ort = {}) {
        const fs::path fehler = eigen.pfad / "stderr.txt";
        if (ort.empty()) ort = projekt;
        const std::string befehl = Zitiert(programm) + " --project " + Zitiert(ort.string()) + " " +
                                   argumente + " 2>" + Zitiert(fehler.string());
        return tessaro::test::Aufrufen(befehl, fehler);
    }
    Lauf Konsole(const std::string& befehle, const fs::path& ort = {}) {
        std::ofstream(eigen.pfad / "in.tcon") << befehle;
        return Rufen(TESSARO_CONSOLE, Zitiert((eigen.pfad / "in.tcon").string()), ort);
    }
    Lauf Pruefen(const fs::path& ort = {}) { return Rufen(TESSARO_CHANGES, "verify", ort); }
    std::vector<Change> Eintraege() {
        return tessaro::changes::ReadChanges(projekt / "changes.db");
    }
    void Einstellen(const std::string& zeilen) {
        std::ofstream(projekt / "station.ini", std::ios::app) << zeilen;
    }
    // A console run's reports, and element 3 (nozzle 4) of the array its last `var get` printed.
    struct Ausgang {
        std::vector<Json> berichte;
        std::string duese4;
    };
    static Ausgang Auswerten(const std::string& ausgabe) {
        Ausgang a;
        std::istringstream zeilen(ausgabe);
        for (std::string z; std::getline(zeilen, z);) {
            Json j = Json::parse(z);
            if (j.contains("Report")) a.berichte.push_back(j["Report"]);
            if (j.contains("Var")) a.duese4 = j["Var"]["value"]["Array"][3].dump();
        }
        return a;
    }
    // The record as a program without the key would change it: past the triggers.
    void Faelschen(const std::string& sql) {
        tessaro::test::Datenbankdatei(projekt / "changes.db")
            .Sql("DROP TRIGGER changes_keep; DROP TRIGGER changes_stay; " + sql);
    }
};

const std::string kDuesen = "Ch1.K1_T_duese<.mK1_duese>";

// Nozzle 4 of track 1 to 12.5 with key 10, a change discarded with key 11, and at level 5 one
// limits edit.
const std::string kZyklus = std::string("var set Ch-1.intern<.passwort> 5\ncreate\nshow\n") +
                            "click SollwertBahn1 63\nmask type 12.5\nmask enter\nkey 10\n"
                            "click SollwertBahn1 63\nmask type 99\nmask enter\nkey 11\n"
                            "key 4\nclick SollwertBahn1 60\nlimits set 1 80 3\nlimits enter\n";

}  // namespace

TEST_F(Aenderungsprotokoll, EinBearbeitungszyklusHinterlaesstJedeArtVonEintrag) {
    Einstellen("Titel=Linie 3\n");
    Lauf lauf = Konsole(kZyklus);
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    const std::vector<Change> e = Eintraege();
    ASSERT_EQ(e.size(), 5u);

    // The one element the operator changed; the distances and the other elements went back
    // unchanged, and the discarded change never reached the machine.
    EXPECT_EQ(e[0].kind, "value");
    EXPECT_EQ(e[0].variable, kDuesen);
    EXPECT_EQ(e[0].element, "track 1 nozzle 4");
    EXPECT_EQ(e[0].before, "31");
    EXPECT_EQ(e[0].after, "12.5");
    EXPECT_EQ(e[0].outcome, "written");
    EXPECT_EQ(e[1].kind, "action");
    EXPECT_EQ(e[1].variable, "Ch1.K1_T_duese<.mK1_dueseaender>");

    // The limits edit: each changed column of the row.
    std::vector<std::string> spalten;
    for (size_t i = 2; i < e.size(); ++i) {
        EXPECT_EQ(e[i].kind, "limit");
        EXPECT_EQ(e[i].variable, kDuesen);
        EXPECT_EQ(e[i].element, "0");
        EXPECT_EQ(e[i].outcome, "written");
        spalten.push_back(e[i].column + " " + e[i].before + " -> " + e[i].after);
    }
    EXPECT_EQ(spalten,
              (std::vector<std::string>{"Max 400.0 -> 80.0", "Min 0.0 -> 1.0", "Pass 0 -> 3"}));

    static const std::regex zeit(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    static const std::regex versatz(R"([+-]\d\d:\d\d)");
    for (size_t i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].sequence, static_cast<int64_t>(i + 1));
        EXPECT_TRUE(std::regex_match(e[i].time, zeit)) << e[i].time;
        EXPECT_TRUE(std::regex_match(e[i].offset, versatz)) << e[i].offset;
        EXPECT_EQ(e[i].station, "Linie 3");
        EXPECT_EQ(e[i].machine, "K1");
        EXPECT_EQ(e[i].access, "5");
        EXPECT_FALSE(e[i].host.empty());
        EXPECT_FALSE(e[i].user.empty());
        EXPECT_EQ(e[i].mac.size(), 64u);
    }
    Lauf pruefung = Pruefen();
    EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe << pruefung.fehler;
    EXPECT_NE(pruefung.ausgabe.find("intact, 5 records"), std::string::npos);

    // The key is the station user's alone.
    EXPECT_EQ(fs::status(projekt / "changes.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Aenderungsprotokoll, EineZweiteGrenzaenderungDerZeileBeginntBeiDerErsten) {
    // Without showing the panel again: the second edit starts from what the first wrote.
    Lauf lauf = Konsole(
        "var set Ch-1.intern<.passwort> 5\ncreate\nshow\nkey 4\n"
        "click SollwertBahn1 60\nlimits set 1 80 3\nlimits enter\n"
        "click SollwertBahn1 60\nlimits set 2 90 3\nlimits enter\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    std::vector<std::string> spalten;
    for (const Change& c : Eintraege())
        spalten.push_back(c.column + " " + c.before + " -> " + c.after);
    EXPECT_EQ(spalten,
              (std::vector<std::string>{"Max 400.0 -> 80.0", "Min 0.0 -> 1.0", "Pass 0 -> 3",
                                        "Max 80.0 -> 90.0", "Min 1.0 -> 2.0"}));
}

// Another program changes a row after the panel read it, then the operator edits nozzle 1's
// limits (row 3) and every row read goes back. A row the operator did not touch keeps the other
// program's value and is no record; the edited row, changed elsewhere, is refused and its
// records say so; the edited row nobody else changed is written.
TEST_F(Aenderungsprotokoll, EinFremderWertBleibtUndIstKeineAenderungDieserStation) {
    const std::string refused =
        "failed 3197: Data has changed; operation stopped: row 3 of PRESET_DEFS in '" +
        (projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb").string() +
        "' (machine_type 'K1', var_name '" + kDuesen +
        "', offset_or_bitno 0) was not saved: another program changed it since the panel read it; "
        "show the panel again to read it";
    struct Fall {
        const char* was;
        const char* sql;  // what the other program does after the show
        std::vector<std::string> eintraege;
        std::vector<std::string> zeilen;  // Max of rows 2 and 3 afterwards
    } faelle[] = {
        {"an untouched row changed",
         "UPDATE PRESET_DEFS SET Max = 80 WHERE rowid = 2",
         {"Max 400.0 -> 90.0 written", "Min 0.0 -> 1.0 written", "Pass 0 -> 3 written"},
         {"2 | 80.0 | 20.0", "3 | 90.0 | 1.0"}},
        {"the edited row changed",
         "UPDATE PRESET_DEFS SET Max = 80 WHERE rowid = 3",
         {"Max 80.0 -> 90.0 " + refused, "Min 0.0 -> 1.0 " + refused, "Pass 0 -> 3 " + refused},
         {"2 | 100.0 | 20.0", "3 | 80.0 | 0.0"}},
        {"nothing changed elsewhere",
         "SELECT 1",
         {"Max 400.0 -> 90.0 written", "Min 0.0 -> 1.0 written", "Pass 0 -> 3 written"},
         {"2 | 100.0 | 20.0", "3 | 90.0 | 1.0"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        tessaro::test::Datenbankdatei datei(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb");
        // A file of its own: the next console must not find the last one's lines.
        const std::string ausgabe = (eigen.pfad / (std::string(f.was) + ".txt")).string();
        std::vector<Json> zeilen;
        {
            tessaro::test::LaufendeKonsole k(TESSARO_CONSOLE, projekt, ausgabe);
            k.Befehle("var set Ch-1.intern<.passwort> 5\ncreate\nshow\n");
            datei.Sql(f.sql);
            zeilen = k.Befehle("key 4\nclick SollwertBahn1 60\nlimits set 1 90 3\nlimits enter\n");
            ASSERT_EQ(k.Ende(), 0);
        }
        std::vector<std::string> spalten;
        for (const Change& c : Eintraege()) {
            EXPECT_EQ(c.variable, kDuesen);
            spalten.push_back(c.column + " " + c.before + " -> " + c.after + " " + c.outcome);
        }
        EXPECT_EQ(spalten, f.eintraege);
        EXPECT_EQ(datei.Zeilen("SELECT rowid, Max, Min FROM PRESET_DEFS WHERE rowid IN (2, 3) "
                               "ORDER BY rowid"),
                  f.zeilen);
        // The refusal is the panel's one report of the write.
        size_t berichte = 0;
        for (const Json& z : zeilen)
            if (z.contains("Report")) {
                ++berichte;
                EXPECT_EQ(z["Report"]["number"], 3197) << z.dump();
            }
        EXPECT_EQ(berichte, f.eintraege.front().find("failed") != std::string::npos ? 1u : 0u);
    }
}

TEST_F(Aenderungsprotokoll, VerifyFindetJedeNachtraeglicheAenderung) {
    const struct {
        const char* was;
        std::string sql;
        std::string grund;
    } faelle[] = {
        {"an edited value", "UPDATE changes SET value_after = '13' WHERE seq = 1",
         "broken at record 1: record 1 does not match its MAC"},
        {"a deleted record", "DELETE FROM changes WHERE seq = 2",
         "broken at record 3: record 3 follows record 1"},
        {"a swapped pair",
         "UPDATE changes SET seq = -1 WHERE seq = 3; UPDATE changes SET seq = 3 WHERE seq = 4; "
         "UPDATE changes SET seq = 4 WHERE seq = -1",
         "broken at record 3: record 3 does not match its MAC"},
        {"a cut-off end", "DELETE FROM changes WHERE seq >= 4",
         "broken at record 4: the record ends at record 3, the anchor names record 5"},
        {"a recomputed MAC",
         "UPDATE changes SET outcome = 'failed 57: x', mac = "
         "'0000000000000000000000000000000000000000000000000000000000000000' "
         "WHERE seq = 5",
         "broken at record 5: record 5 does not match its MAC"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        ASSERT_EQ(Konsole(kZyklus).status, 0);
        ASSERT_EQ(Pruefen().status, 0);
        Faelschen(f.sql);
        Lauf lauf = Pruefen();
        EXPECT_EQ(lauf.status, 1);
        EXPECT_NE(lauf.ausgabe.find(f.grund), std::string::npos) << lauf.ausgabe << lauf.fehler;
    }
}

// A record whose end no longer agrees with its anchor is not appended to: chaining on and moving
// the anchor would make it verify again. The station goes on as with any record it cannot
// store, and verify still finds what it found before.
TEST_F(Aenderungsprotokoll, EinProtokollDasNichtEndetWoSeinAnkerSagtWirdNichtFortgesetzt) {
    // Another station's record of the same length, under a key of its own.
    const fs::path fremd = eigen.pfad / "fremd";
    eigen.DemoKopieren(fremd);
    ASSERT_EQ(Konsole(kZyklus, fremd).status, 0);
    tessaro::test::Datenbankdatei(fremd / "changes.db").Sql("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto entfernen = [this] {
        for (const char* name : {"changes.db", "changes.db-wal", "changes.db-shm"})
            fs::remove(projekt / name);
    };
    const struct {
        const char* was;
        std::function<void()> tun;
        std::string gefunden;  // what the refused append says it found
        std::string grund;     // what verify says, before and after
    } faelle[] = {
        {"a cut-off end", [this] { Faelschen("DELETE FROM changes WHERE seq >= 2"); },
         "the change record ends at record 1, its anchor names record 5",
         "broken at record 2: the record ends at record 1, the anchor names record 5"},
        {"changes.db deleted, the anchor kept", entfernen,
         "the change record holds no records, its anchor names record 5",
         "broken at record 1: the record ends at record 0, the anchor names record 5"},
        {"another record put in its place",
         [&] {
             entfernen();
             fs::copy_file(fremd / "changes.db", projekt / "changes.db");
         },
         "the change record ends at record 5, but not at the record its anchor names",
         "broken at record 1: record 1 does not match its MAC"},
        {"the anchor removed", [this] { fs::remove(projekt / "changes.anchor"); },
         "the change record ends at record 5, and its anchor is missing or empty",
         "the anchor beside the key is missing or empty"},
    };
    const std::string nachher = "create\nshow\n" + std::string("click SollwertBahn1 63\n") +
                                "mask type 14.5\nmask enter\nkey 10\nvar get " + kDuesen + "\n";
    const struct {
        const char* modus;
        int nummer;
        const char* wertDanach;  // nozzle 4 on the machine after the write
    } modi[] = {
        {"an", 4100, R"({"Double":14.5})"},
        // No record, no change.
        {"pflicht", 4101, R"({"Double":12.5})"},
    };
    for (const auto& f : faelle)
        for (const auto& m : modi) {
            SCOPED_TRACE(std::string(f.was) + ", " + m.modus);
            fs::remove_all(projekt);
            eigen.DemoKopieren(projekt);
            ASSERT_EQ(Konsole(kZyklus).status, 0);
            f.tun();
            const Lauf vorher = Pruefen();
            EXPECT_EQ(vorher.status, 1);
            EXPECT_NE(vorher.ausgabe.find(f.grund), std::string::npos)
                << vorher.ausgabe << vorher.fehler;
            const std::vector<Change> eintraege = Eintraege();
            const std::string anker = Lesen(projekt / "changes.anchor");

            Einstellen(std::string("Aenderungsprotokoll=") + m.modus + "\n");
            const Lauf lauf = Konsole(nachher);
            ASSERT_EQ(lauf.status, 0) << lauf.fehler;
            const auto [berichte, wert] = Auswerten(lauf.ausgabe);
            ASSERT_FALSE(berichte.empty()) << lauf.ausgabe;
            EXPECT_EQ(berichte[0]["number"], m.nummer);
            const std::string text = berichte[0]["description"];
            for (const std::string& teil :
                 {(projekt / "changes.db").string() + ": " + f.gefunden,
                  std::string("nothing more is appended, so that verify can still show it; "
                              "archive changes.db and changes.anchor and remove them to start a "
                              "new record")})
                EXPECT_NE(text.find(teil), std::string::npos) << text;
            EXPECT_EQ(wert, m.wertDanach);

            // Nothing appended, the anchor as it was, and verify says what it said.
            EXPECT_EQ(Eintraege().size(), eintraege.size());
            EXPECT_EQ(fs::exists(projekt / "changes.anchor") ? Lesen(projekt / "changes.anchor")
                                                             : std::string(),
                      anker);
            const Lauf danach = Pruefen();
            EXPECT_EQ(danach.status, 1);
            EXPECT_EQ(danach.ausgabe, vorher.ausgabe);
        }
}

// An anchor that agrees with the record's end, or lags behind it as after a crash between a
// commit and the anchor's move, is appended to.
TEST_F(Aenderungsprotokoll, EinProtokollDasEndetWoSeinAnkerSagtWirdFortgesetzt) {
    const struct {
        const char* was;
        std::function<void()> tun;
    } faelle[] = {
        {"a sound record", [] {}},
        {"an anchor one record behind",
         [this] {
             // The slot of record 5 torn: the other names record 4.
             std::fstream anker(projekt / "changes.anchor", std::ios::in | std::ios::out);
             anker.seekp(128 + 3);
             anker << "xx";
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        ASSERT_EQ(Konsole(kZyklus).status, 0);
        f.tun();
        const Lauf lauf =
            Konsole("create\nshow\nclick SollwertBahn1 63\nmask type 14.5\nmask enter\nkey 10\n");
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_EQ(lauf.ausgabe.find("\"Report\""), std::string::npos) << lauf.ausgabe;
        EXPECT_EQ(Eintraege().size(), 7u);
        const Lauf pruefung = Pruefen();
        EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe << pruefung.fehler;
        EXPECT_NE(pruefung.ausgabe.find("intact, 7 records"), std::string::npos)
            << pruefung.ausgabe;
    }
}

// The record or its anchor taken from under a running station: appending to the file it still
// holds would lose the records, or write them into an archived copy, and move the anchor past
// records that are not there. The append is refused and said; the one after it judges what is
// under the names then.
TEST_F(Aenderungsprotokoll, EinProtokollDasDerStationImLaufGenommenWirdBekommtNichtsMehr) {
    const fs::path archiv = eigen.pfad / "archive";
    const std::vector<std::string> protokoll = {"changes.db", "changes.db-wal", "changes.db-shm"};
    const struct {
        const char* was;
        std::function<void()> tun;
        // N stands for the records before it.
        std::string erste;   // the refusal of the first append after it
        std::string zweite;  // of the second; empty: appended
        std::string grund;   // what verify says then; empty: intact
    } faelle[] = {
        {"changes.db deleted",
         [&] {
             for (const std::string& name : protokoll) fs::remove(projekt / name);
         },
         (projekt / "changes.db").string() +
             ": the change record was deleted or moved away while the station had it open; "
             "nothing is appended to the file the station still holds",
         (projekt / "changes.db").string() +
             ": the change record holds no records, its anchor names record N",
         "broken at record 1: the record ends at record 0, the anchor names record N"},
        {"changes.db moved away",
         [&] {
             for (const std::string& name : protokoll) fs::rename(projekt / name, archiv / name);
         },
         (projekt / "changes.db").string() +
             ": the change record was deleted or moved away while the station had it open",
         (projekt / "changes.db").string() +
             ": the change record holds no records, its anchor names record N",
         "broken at record 1: the record ends at record 0, the anchor names record N"},
        {"changes.anchor removed", [&] { fs::remove(projekt / "changes.anchor"); },
         (projekt / "changes.anchor").string() +
             ": the anchor was removed while the station had it open; nothing more is appended",
         (projekt / "changes.db").string() +
             ": the change record ends at record N, and its anchor is missing or empty",
         "the anchor beside the key is missing or empty"},
        // The same anchor under its name again, as a new file: the second append takes it.
        {"changes.anchor replaced by a copy",
         [&] {
             fs::copy_file(projekt / "changes.anchor", archiv / "changes.anchor");
             fs::rename(archiv / "changes.anchor", projekt / "changes.anchor");
         },
         (projekt / "changes.anchor").string() +
             ": the anchor was moved away or replaced while the station had it open",
         "", ""},
    };
    const auto wert = [](int w) {
        return "click SollwertBahn1 63\nmask type " + std::to_string(w) + "\nmask enter\nkey 10\n";
    };
    // With pflicht, key 10 stores an intent and an outcome for each record; the change flag
    // after a refused array is still written, and recorded.
    const struct {
        const char* modus;
        int nummer;
        size_t eintraege;    // after the first key 10
        const char* intakt;  // what verify says when the second append was taken
    } modi[] = {{"an", 4100, 2, "intact, 4 records"}, {"pflicht", 4101, 4, "intact, 10 records"}};
    int lauf = 0;
    for (const auto& f : faelle)
        for (const auto& m : modi) {
            SCOPED_TRACE(std::string(f.was) + ", " + m.modus);
            fs::remove_all(projekt);
            fs::remove_all(archiv);
            eigen.DemoKopieren(projekt);
            fs::create_directory(archiv);
            Einstellen(std::string("Aenderungsprotokoll=") + m.modus + "\n");
            tessaro::test::LaufendeKonsole k(
                TESSARO_CONSOLE, projekt, eigen.pfad / ("aus" + std::to_string(++lauf) + ".txt"));
            ASSERT_TRUE(tessaro::test::Berichte(k.Befehle("create\nshow\n" + wert(33))).empty());
            ASSERT_EQ(Eintraege().size(), m.eintraege);
            const auto mit = [&m](std::string text) {
                if (const size_t at = text.find("record N"); at != std::string::npos)
                    text.replace(at + 7, 1, std::to_string(m.eintraege));
                return text;
            };
            const std::string anker = Lesen(projekt / "changes.anchor");
            f.tun();

            std::vector<Json> berichte = tessaro::test::Berichte(k.Befehle(wert(34)));
            ASSERT_FALSE(berichte.empty());
            EXPECT_EQ(berichte[0]["number"], m.nummer);
            EXPECT_NE(berichte[0]["description"].get<std::string>().find(mit(f.erste)),
                      std::string::npos)
                << berichte[0];
            berichte = tessaro::test::Berichte(k.Befehle(wert(35)));
            if (f.zweite.empty()) {
                EXPECT_TRUE(berichte.empty()) << Json(berichte);
            } else {
                ASSERT_FALSE(berichte.empty());
                EXPECT_EQ(berichte[0]["number"], m.nummer);
                EXPECT_NE(berichte[0]["description"].get<std::string>().find(mit(f.zweite)),
                          std::string::npos)
                    << berichte[0];
            }
            ASSERT_EQ(k.Ende(), 0) << k.Fehler();

            // A copy moved away keeps what it held when it was moved, its anchor as it was.
            if (fs::exists(archiv / "changes.db")) {
                EXPECT_EQ(tessaro::changes::ReadChanges(archiv / "changes.db").size(), m.eintraege);
                EXPECT_EQ(Lesen(projekt / "changes.anchor"), anker);
            }
            const Lauf pruefung = Pruefen();
            if (f.grund.empty()) {
                EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe << pruefung.fehler;
                EXPECT_NE(pruefung.ausgabe.find(m.intakt), std::string::npos) << pruefung.ausgabe;
            } else {
                EXPECT_EQ(pruefung.status, 1);
                EXPECT_NE(pruefung.ausgabe.find(mit(f.grund)), std::string::npos)
                    << pruefung.ausgabe << pruefung.fehler;
            }
        }
}

TEST_F(Aenderungsprotokoll, EinZerrissenerAnkerplatzLaesstDenAnderenGelten) {
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    // The slot of the last record (5, the second slot) torn as by a power failure: the first
    // slot names record 4, which the record still holds.
    {
        std::fstream anker(projekt / "changes.anchor", std::ios::in | std::ios::out);
        anker.seekp(128 + 3);
        anker << "xx";
    }
    Lauf lauf = Pruefen();
    EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
    // Both torn: the anchor says nothing any more, which is not intact.
    {
        std::fstream anker(projekt / "changes.anchor", std::ios::in | std::ios::out);
        anker.seekp(3);
        anker << "xx";
    }
    lauf = Pruefen();
    EXPECT_EQ(lauf.status, 1);
    EXPECT_NE(lauf.fehler.find("the anchor holds no readable record number"), std::string::npos)
        << lauf.fehler;
}

TEST_F(Aenderungsprotokoll, EinLeererAnkerIstNurOhneEintraegeIntakt) {
    // Made by a station whose first records never reached the file: nothing is missing.
    tessaro::changes::LoadOrCreateKey(projekt / "changes.key");
    std::ofstream(projekt / "changes.anchor").close();
    Lauf lauf = Pruefen();
    EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
    // Emptied beside records: the chain's end can no longer be checked.
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    std::ofstream(projekt / "changes.anchor", std::ios::trunc).close();
    lauf = Pruefen();
    EXPECT_EQ(lauf.status, 1);
    EXPECT_NE(lauf.ausgabe.find("the anchor beside the key is missing or empty"), std::string::npos)
        << lauf.ausgabe << lauf.fehler;
}

// A station killed between its first records' commit and the anchor's first update, or whose
// first update was torn: the anchor as it was made names no record yet, which is a lagging
// anchor like any other, so the chain is intact and goes on.
TEST_F(Aenderungsprotokoll, EinAnkerOhneSeineErsteFortschreibungHinktNurNach) {
    const struct {
        const char* was;
        std::function<void(std::string&)> tun;  // on the anchor's text after the first append
    } faelle[] = {
        // The slot of record 1 back as it was made: the same as the other one.
        {"the first update never made",
         [](std::string& a) { a.replace(128, 128, a.substr(0, 128)); }},
        {"the first update torn", [](std::string& a) { a.replace(131, 2, "xx"); }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        {
            Change c;
            c.kind = "action";
            tessaro::changes::ChangeLog(projekt / "changes.db", projekt / "changes.key")
                .Append({c});
        }
        std::string anker = Lesen(projekt / "changes.anchor");
        ASSERT_EQ(anker.size(), 256u);
        f.tun(anker);
        std::ofstream(projekt / "changes.anchor", std::ios::binary | std::ios::trunc) << anker;
        Lauf lauf = Pruefen();
        EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find("intact, 1 records"), std::string::npos) << lauf.ausgabe;

        lauf =
            Konsole("create\nshow\nclick SollwertBahn1 63\nmask type 14.5\nmask enter\nkey 10\n");
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_EQ(lauf.ausgabe.find("\"Report\""), std::string::npos) << lauf.ausgabe;
        lauf = Pruefen();
        EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find("intact, 3 records"), std::string::npos) << lauf.ausgabe;
        // The key and the anchor were put in place whole: nothing of their making is left.
        for (const auto& e : fs::directory_iterator(projekt))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

// A key lost beside records is not replaced: records chained on under a new key would make
// verify blame the oldest genuine record. The write goes on or is refused as with any record
// that cannot be stored.
TEST_F(Aenderungsprotokoll, EinVerlorenerSchluesselNebenEintraegenWirdNichtErsetzt) {
    const struct {
        const char* modus;
        int nummer;
        const char* wertDanach;  // nozzle 4 on the machine after the write
    } modi[] = {
        {"an", 4100, R"({"Double":14.5})"},
        {"pflicht", 4101, R"({"Double":12.5})"},
    };
    for (const auto& m : modi) {
        SCOPED_TRACE(m.modus);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        ASSERT_EQ(Konsole(kZyklus).status, 0);
        fs::remove(projekt / "changes.key");
        const std::string anker = Lesen(projekt / "changes.anchor");
        Einstellen(std::string("Aenderungsprotokoll=") + m.modus + "\n");
        const Lauf lauf = Konsole(
            "create\nshow\nclick SollwertBahn1 63\nmask type 14.5\nmask "
            "enter\nkey 10\nvar get " +
            kDuesen + "\n");
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        const auto [berichte, wert] = Auswerten(lauf.ausgabe);
        ASSERT_FALSE(berichte.empty()) << lauf.ausgabe;
        EXPECT_EQ(berichte[0]["number"], m.nummer);
        EXPECT_NE(berichte[0]["description"].get<std::string>().find(
                      (projekt / "changes.key").string() + ": the station key is missing beside " +
                      (projekt / "changes.db").string() + ", which holds records up to record 5"),
                  std::string::npos)
            << berichte[0];
        EXPECT_EQ(wert, m.wertDanach);
        EXPECT_FALSE(fs::exists(projekt / "changes.key"));
        EXPECT_EQ(Eintraege().size(), 5u);
        EXPECT_EQ(Lesen(projekt / "changes.anchor"), anker);
        const Lauf pruefung = Pruefen();
        EXPECT_EQ(pruefung.status, 1);
        EXPECT_NE(pruefung.fehler.find("there is no station key"), std::string::npos)
            << pruefung.fehler;
    }
}

// A FIFO under the key's or the anchor's name is refused at once instead of holding the station
// (or verify) until someone writes to it; the write itself stands.
TEST_F(Aenderungsprotokoll, EinFifoAlsSchluesselOderAnkerHaeltNichtsAn) {
    const std::string maschine = Lesen(projekt / "machine.vars");
    for (const char* name : {"changes.key", "changes.anchor"}) {
        SCOPED_TRACE(name);
        std::ofstream(projekt / "machine.vars") << maschine;
        fs::remove(projekt / "changes.key");
        fs::remove(projekt / "changes.anchor");
        ASSERT_EQ(mkfifo((projekt / name).c_str(), 0600), 0);
        Lauf lauf = Konsole(kZyklus);
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find("\"number\":4100"), std::string::npos) << lauf.ausgabe;
        EXPECT_NE(lauf.ausgabe.find((projekt / name).string() + ": the "), std::string::npos)
            << lauf.ausgabe;
        EXPECT_NE(lauf.ausgabe.find("is not a plain file"), std::string::npos) << lauf.ausgabe;
        EXPECT_NE(lauf.ausgabe.find("{\"Double\":12.5}"), std::string::npos) << lauf.ausgabe;
        lauf = Pruefen();
        EXPECT_EQ(lauf.status, 1);
        EXPECT_NE(lauf.fehler.find((projekt / name).string()), std::string::npos) << lauf.fehler;
        fs::remove(projekt / name);
    }
}

// A FIFO where SQLite keeps a file beside the record would hold the station, and the tool, for
// ever at the next opening: it is refused as a record that cannot be stored.
TEST_F(Aenderungsprotokoll, EinFifoNebenDemProtokollHaeltNichtsAn) {
    const std::string maschine = Lesen(projekt / "machine.vars");
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    for (const char* name : {"changes.db-journal", "changes.db-wal"}) {
        SCOPED_TRACE(name);
        std::ofstream(projekt / "machine.vars") << maschine;
        fs::remove(projekt / name);
        ASSERT_EQ(mkfifo((projekt / name).c_str(), 0600), 0);
        Lauf lauf = Konsole(kZyklus);
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find("\"number\":4100"), std::string::npos) << lauf.ausgabe;
        EXPECT_NE(lauf.ausgabe.find((projekt / name).string() + " is no plain file"),
                  std::string::npos)
            << lauf.ausgabe;
        EXPECT_NE(lauf.ausgabe.find("{\"Double\":12.5}"), std::string::npos) << lauf.ausgabe;
        lauf = Pruefen();
        EXPECT_EQ(lauf.status, 1);
        EXPECT_NE(lauf.fehler.find((projekt / name).string()), std::string::npos) << lauf.fehler;
        fs::remove(projekt / name);
    }
}

// A link at the record that leads nowhere (a data partition not mounted) is no empty record:
// list and verify refuse it as they refuse one that leads somewhere.
TEST_F(Aenderungsprotokoll, EinLinkInsLeereIstKeinLeeresProtokoll) {
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    fs::rename(projekt / "changes.db", eigen.pfad / "alt.db");
    fs::create_symlink("nowhere.db", projekt / "changes.db");
    for (const char* befehl : {"list", "verify"}) {
        SCOPED_TRACE(befehl);
        const Lauf lauf = Rufen(TESSARO_CHANGES, befehl);
        EXPECT_EQ(lauf.status, 1);
        EXPECT_NE(lauf.fehler.find((projekt / "changes.db").string() + " is no plain file"),
                  std::string::npos)
            << lauf.ausgabe << lauf.fehler;
    }
}

// The station key removed or replaced while the station runs: records under another key, or
// after the key is gone, could never be verified, so nothing more is appended, and said.
TEST_F(Aenderungsprotokoll, EinSchluesselDerImLaufGenommenWirdBekommtNichtsMehr) {
    const auto wert = [](int w) {
        return "click SollwertBahn1 63\nmask type " + std::to_string(w) + "\nmask enter\nkey 10\n";
    };
    const struct {
        const char* was;
        std::function<void()> tun;
        const char* gesagt;
    } faelle[] = {
        {"removed", [&] { fs::remove(projekt / "changes.key"); }, "was removed"},
        {"replaced",
         [&] {
             const fs::path neu = eigen.pfad / "neu.key";
             std::ofstream(neu) << std::string(64, 'a') << "\n";
             fs::permissions(neu, fs::perms::owner_read | fs::perms::owner_write);
             fs::rename(neu, projekt / "changes.key");
         },
         "was replaced or changed"},
    };
    int lauf = 0;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(projekt);
        eigen.DemoKopieren(projekt);
        tessaro::test::LaufendeKonsole k(TESSARO_CONSOLE, projekt,
                                         eigen.pfad / ("aus" + std::to_string(++lauf) + ".txt"));
        ASSERT_TRUE(tessaro::test::Berichte(k.Befehle("create\nshow\n" + wert(33))).empty());
        const size_t vorher = Eintraege().size();
        f.tun();
        const std::vector<Json> berichte = tessaro::test::Berichte(k.Befehle(wert(34)));
        ASSERT_FALSE(berichte.empty());
        EXPECT_EQ(berichte[0]["number"], 4100);
        EXPECT_NE(berichte[0]["description"].get<std::string>().find(
                      (projekt / "changes.key").string() + ": the station key " + f.gesagt +
                      " while the station ran; nothing more is appended"),
                  std::string::npos)
            << berichte[0];
        ASSERT_EQ(k.Ende(), 0) << k.Fehler();
        EXPECT_EQ(Eintraege().size(), vorher);
    }
}

// A project without any record yet (no key made, nothing appended) is intact with no records.
TEST_F(Aenderungsprotokoll, OhneEintraegeUndOhneSchluesselIstDasProtokollIntakt) {
    ASSERT_FALSE(fs::exists(projekt / "changes.key"));
    const Lauf pruefung = Pruefen();
    EXPECT_EQ(pruefung.status, 0) << pruefung.fehler;
    EXPECT_NE(pruefung.ausgabe.find("intact, 0 records"), std::string::npos) << pruefung.ausgabe;
}

// The project reached through a link, the folder's own or a parent's: the record is the
// project's all the same. A link at the record itself is still refused.
TEST_F(Aenderungsprotokoll, EinProjektHinterEinemLinkFuehrtSeinProtokoll) {
    fs::create_directory_symlink(projekt, eigen.pfad / "link");
    fs::create_directory_symlink(eigen.pfad, eigen.pfad / "oben");
    const std::string maschine = Lesen(projekt / "machine.vars");
    size_t eintraege = 0;
    for (const fs::path& ort : {eigen.pfad / "link", eigen.pfad / "oben" / "project"}) {
        SCOPED_TRACE(ort);
        std::ofstream(projekt / "machine.vars") << maschine;
        Lauf lauf = Konsole(kZyklus, ort);
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_EQ(lauf.ausgabe.find("\"Report\""), std::string::npos) << lauf.ausgabe;
        lauf = Pruefen(ort);
        EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find((ort / "changes.db").string() + ": intact"), std::string::npos)
            << lauf.ausgabe;
        lauf = Rufen(TESSARO_CHANGES, "list", ort);
        EXPECT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find("track 1 nozzle 4"), std::string::npos) << lauf.ausgabe;
        EXPECT_GT(Eintraege().size(), eintraege);
        eintraege = Eintraege().size();
    }

    for (const char* datei : {"changes.db", "changes.anchor", "changes.db-wal", "changes.db-shm"})
        fs::remove(projekt / datei);
    std::ofstream(projekt / "machine.vars") << maschine;
    std::ofstream(eigen.pfad / "fremd.db").close();
    fs::create_symlink(eigen.pfad / "fremd.db", projekt / "changes.db");
    Lauf lauf = Konsole(kZyklus, eigen.pfad / "link");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_NE(lauf.ausgabe.find("\"number\":4100"), std::string::npos) << lauf.ausgabe;
    EXPECT_EQ(fs::file_size(eigen.pfad / "fremd.db"), 0u);
    // The open that failed left no anchor to be taken for a tampered one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(projekt / "changes.anchor")));
}

// A key under the name of a file the station reads or writes would be overwritten, shown or
// deleted with it: refused at the start, in station.ini's words.
TEST_F(Aenderungsprotokoll, EinSchluesselUnterDemNamenEinerStationsdateiWirdAbgelehnt) {
    struct Fall {
        std::string name, grund;
    } faelle[] = {
        {"errors.log", "is the station's own errors.log"},
        {"./station.ini", "is the station's own station.ini"},
        {"texts/../machine.vars", "is the station's own machine.vars"},
        {"changes.db", "is the station's own changes.db"},
        {"changes.db-wal", "is the station's own changes.db-wal"},
        {"changes.db-shm", "is the station's own changes.db-shm"},
        {"changes.db-journal", "is the station's own changes.db-journal"},
        {"modbus.map", "is the station's own modbus.map"},
        {"x.anchor", "ends in .anchor"},
        {"Q42_Tessaro\\k.key", "lies in Q42_Tessaro/"},
        {"texts/k.key", "lies in texts/"},
    };
    const std::string station = Lesen(projekt / "station.ini");
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        std::ofstream(projekt / "station.ini")
            << station << "Aenderungsschluessel=" << f.name << "\n";
        Lauf lauf = Konsole(kZyklus);
        EXPECT_NE(lauf.status, 0);
        // The refusal points at the key's line, the last of the file.
        const std::string zeile =
            ":" + std::to_string(std::count(station.begin(), station.end(), '\n') + 1);
        EXPECT_NE(lauf.fehler.find((projekt / "station.ini").string() + zeile +
                                   ": [Station] Aenderungsschluessel '" + f.name + "' " + f.grund),
                  std::string::npos)
            << lauf.fehler;
        EXPECT_FALSE(fs::exists(projekt / "errors.log"));
        EXPECT_FALSE(fs::exists(projekt / "changes.db"));
    }
    // The mapping the station.ini names is the station's own as well.
    std::ofstream(projekt / "station.ini")
        << station << "ModbusZuordnung=Anlage.map\nAenderungsschluessel=Anlage.map\n";
    EXPECT_NE(Konsole(kZyklus).fehler.find("is the station's own Anlage.map"), std::string::npos);
}

TEST_F(Aenderungsprotokoll, EineAbgeschnitteneDateiIstNichtIntakt) {
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    // The records in the file itself, then the file cut to its first page.
    tessaro::test::Datenbankdatei(projekt / "changes.db").Sql("PRAGMA wal_checkpoint(TRUNCATE)");
    fs::resize_file(projekt / "changes.db", 4096);
    Lauf lauf = Pruefen();
    EXPECT_EQ(lauf.status, 1) << lauf.ausgabe << lauf.fehler;
}

TEST_F(Aenderungsprotokoll, PflichtVerweigertEinSchreibenDasNichtProtokolliertWerdenKann) {
    Einstellen("Aenderungsprotokoll=pflicht\n");
    Lauf lauf = Konsole(
        "fail record\ncreate\nshow\nclick SollwertBahn1 63\nmask type 12.5\nmask enter\n"
        "key 10\nvar get " +
        kDuesen + "\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    std::vector<Json> berichte, geschrieben, werte;
    std::istringstream zeilen(lauf.ausgabe);
    for (std::string z; std::getline(zeilen, z);) {
        Json j = Json::parse(z);
        if (j.contains("Report")) berichte.push_back(j["Report"]);
        if (j.contains("Write")) geschrieben.push_back(j["Write"]["name"]);
        if (j.contains("Var")) werte.push_back(j["Var"]["value"]);
    }
    // No record, no change: the nozzle array is reported as a failed write and not written.
    ASSERT_FALSE(berichte.empty());
    EXPECT_EQ(berichte[0]["number"], 4101);
    EXPECT_EQ(berichte[0]["procedure"], "WerteSchreiben");
    for (const Json& name : geschrieben) EXPECT_NE(name, kDuesen);
    ASSERT_EQ(werte.size(), 1u);
    EXPECT_EQ(werte[0]["Array"][3], Json({{"Integer", 31}}));
    EXPECT_TRUE(Eintraege().empty());
}

TEST_F(Aenderungsprotokoll, MitAnGehtDasSchreibenWeiterUndDerFehlerWirdGemeldet) {
    Lauf lauf = Konsole(
        "fail record\ncreate\nshow\nclick SollwertBahn1 63\nmask type 12.5\nmask enter\n"
        "key 10\nvar get " +
        kDuesen + "\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_NE(lauf.ausgabe.find("\"number\":4100"), std::string::npos) << lauf.ausgabe;
    EXPECT_NE(lauf.ausgabe.find("{\"Double\":12.5}"), std::string::npos) << lauf.ausgabe;
    EXPECT_TRUE(Eintraege().empty());
}

TEST_F(Aenderungsprotokoll, EinAbbruchMitKill9LaesstDieKetteIntakt) {
    // A station writing key 10 after key 10, killed while it does.
    std::string befehle = "create\nshow\n";
    for (int i = 0; i < 400; ++i)
        befehle += "click SollwertBahn1 63\nmask type " + std::to_string(10 + i % 50) +
                   "\nmask enter\nkey 10\n";
    std::ofstream(eigen.pfad / "in.tcon") << befehle;
    const pid_t kind = fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        const std::string p = projekt.string(), skript = (eigen.pfad / "in.tcon").string();
        freopen("/dev/null", "w", stdout);
        execl(TESSARO_CONSOLE, TESSARO_CONSOLE, "--project", p.c_str(), skript.c_str(), nullptr);
        _exit(127);
    }
    // Until the record holds some of its writes; a poll, not a time.
    size_t gesehen = 0;
    for (int versuch = 0; versuch < 2000 && gesehen < 40; ++versuch) {
        usleep(5000);
        try {
            gesehen = Eintraege().size();
        } catch (const tessaro::changes::ChangeError&) {
        }
    }
    kill(kind, SIGKILL);
    int status = 0;
    waitpid(kind, &status, 0);
    ASSERT_GE(gesehen, 40u);
    Lauf lauf = Pruefen();
    EXPECT_EQ(lauf.status, 0) << lauf.ausgabe << lauf.fehler;
    EXPECT_GE(Eintraege().size(), gesehen);
}

TEST_F(Aenderungsprotokoll, ListeFiltertUndExportiert) {
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    Lauf alle = Rufen(TESSARO_CHANGES, "list --machine K1 --since 2000-01-01 --json");
    ASSERT_EQ(alle.status, 0) << alle.fehler;
    std::istringstream zeilen(alle.ausgabe);
    std::vector<Json> j;
    for (std::string z; std::getline(zeilen, z);) j.push_back(Json::parse(z));
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0]["element"], "track 1 nozzle 4");
    EXPECT_EQ(Rufen(TESSARO_CHANGES, "list --machine K2").ausgabe, "");
    EXPECT_EQ(Rufen(TESSARO_CHANGES, "list --until 2000-01-01").ausgabe, "");
    EXPECT_EQ(Rufen(TESSARO_CHANGES, "list --since gestern").status, 2);

    const fs::path csv = eigen.pfad / "changes.csv";
    ASSERT_EQ(Rufen(TESSARO_CHANGES, "export --csv " + Zitiert(csv.string())).status, 0);
    std::ifstream in(csv);
    std::string kopf, erste;
    std::getline(in, kopf);
    std::getline(in, erste);
    EXPECT_EQ(kopf.rfind("seq,time,offset,station,host,user,machine,access,kind,variable", 0), 0u);
    EXPECT_EQ(erste.rfind("1,", 0), 0u);
    EXPECT_NE(erste.find(",value," + kDuesen + ",track 1 nozzle 4,,31,12.5,written,"),
              std::string::npos)
        << erste;
}

// The tool reads only what leads it to the record: a machine image that no longer loads is the
// station's fault to report, not a reason to withhold the record.
TEST_F(Aenderungsprotokoll, EinMaschinenabbildDasNichtLaedtHaeltDasWerkzeugNichtAuf) {
    ASSERT_EQ(Konsole(kZyklus).status, 0);
    std::ofstream(projekt / "machine.vars", std::ios::app) << "junk\n";
    ASSERT_NE(Konsole("create\n").status, 0);
    const fs::path csv = eigen.pfad / "changes.csv";
    const struct {
        std::string argumente;
        std::string ausgabe;
    } faelle[] = {
        {"verify", "intact, 5 records"},
        {"list --json", "\"element\":\"track 1 nozzle 4\""},
        {"export --csv " + Zitiert(csv.string()), "5 records written to"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.argumente);
        const Lauf lauf = Rufen(TESSARO_CHANGES, f.argumente);
        EXPECT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_NE(lauf.ausgabe.find(f.ausgabe), std::string::npos) << lauf.ausgabe;
        EXPECT_EQ(lauf.fehler.find("machine.vars"), std::string::npos) << lauf.fehler;
    }
}

TEST(Kette, DerKanonischeTextIstLaengeDoppelpunktInhaltJeFeld) {
    Change c;
    c.sequence = 7;
    c.time = "2026-12-23T09:30:55.123Z";
    c.offset = "+01:00";
    c.machine = "K1";
    c.kind = "value";
    c.variable = "a\nb";
    c.after = "12.5";
    c.outcome = "written";
    EXPECT_EQ(tessaro::changes::CanonicalText(c, "ab"),
              "1:7\n24:2026-12-23T09:30:55.123Z\n6:+01:00\n0:\n0:\n0:\n2:K1\n0:\n5:value\n"
              "3:a\nb\n0:\n0:\n0:\n4:12.5\n7:written\n2:ab\n");
    // RFC 4231 test case 2: HMAC-SHA-256 itself.
    EXPECT_EQ(tessaro::changes::Mac("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

namespace {

// A machine whose nozzle array takes the first 30 elements of a write and then fails, as a PLC
// that confirmed the first part of a write sent in parts.
class HalbSchreibendeMaschine : public tessaro::VariablenServer {
  public:
    tessaro::Variant Lesen(const std::string&) override { return feld; }
    int16_t Schreiben(const std::string&, const tessaro::Variant& wert) override {
        for (size_t e = 0; e < 30; ++e) feld.feld()[e] = wert.feld()[e];
        throw tessaro::TeilweiseGeschrieben(
            tessaro::Fehler(1004, "Modbus exception 4 from the PLC", "tessaro-modbus"), 30);
    }
    tessaro::Variant feld{tessaro::Variant::Feld(50, tessaro::Variant(1.0))};
};

}  // namespace

// Of an array the machine took in part, the elements it took are recorded as written, the
// others as failed.
TEST(Aenderungsaufzeichnung, VonEinemTeilweiseGeschriebenenFeldSindDieGenommenenGeschrieben) {
    tessaro::test::EigenerOrdner ordner{"tessaro-teilweise"};
    const std::string feld = "Ch1.K1_T_duese<.mK1_duese>";
    HalbSchreibendeMaschine maschine;
    tessaro::wiring::RecorderOptions optionen;
    optionen.file = ordner.pfad / "changes.db";
    optionen.keyFile = ordner.pfad / "changes.key";
    {
        tessaro::wiring::ChangeRecorder recorder(optionen);
        tessaro::wiring::RecordingServer server(maschine, recorder);
        tessaro::Variant neu = server.Lesen(feld);
        neu.feld()[3] = tessaro::Variant(12.5);   // track 1 nozzle 4: in the part taken
        neu.feld()[40] = tessaro::Variant(13.5);  // track 2 nozzle 1: in the part refused
        EXPECT_THROW(server.Schreiben(feld, neu), tessaro::TeilweiseGeschrieben);
    }
    std::string alle;
    for (const Change& c : tessaro::changes::ReadChanges(optionen.file))
        alle += c.element + ": " + c.before + " -> " + c.after + " " + c.outcome + "\n";
    EXPECT_NE(alle.find("track 1 nozzle 4: 1.0 -> 12.5 written\n"), std::string::npos) << alle;
    EXPECT_NE(alle.find("track 2 nozzle 1: 1.0 -> 13.5 failed 1004"), std::string::npos) << alle;
}

// The database itself ends a write's transaction after a row fails (here a trigger of the
// integrator's): the rows saved before it in that write are undone with it, and the record says
// so instead of counting them written.
TEST_F(Aenderungsprotokoll, EinVonDerDatenbankBeendetesSchreibenIstFuerAlleZeilenGescheitert) {
    const fs::path vorgaben = projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb";
    tessaro::test::Datenbankdatei(vorgaben).Sql(
        "CREATE TRIGGER eingefroren BEFORE UPDATE ON PRESET_DEFS WHEN new.id = 5 "
        "BEGIN SELECT RAISE(ROLLBACK, 'row 5 is frozen'); END");
    const std::vector<std::string> vorher =
        tessaro::test::Datenbankdatei(vorgaben).Zeilen("SELECT * FROM PRESET_DEFS ORDER BY id");
    // Nozzle 2 (row 5) is refused by the trigger; its edit stays with the panel, so the edit of
    // nozzle 0 (row 3) after it writes row 3 and then row 5 again, in one write.
    const Lauf lauf = Konsole(
        "var set Ch-1.intern<.passwort> 5\ncreate\nshow\nkey 4\n"
        "click SollwertBahn1 62\nlimits set 1 82 3\nlimits enter\n"
        "click SollwertBahn1 60\nlimits set 1 80 3\nlimits enter\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_NE(lauf.ausgabe.find("none of the rows changed since the database was opened is saved"),
              std::string::npos)
        << lauf.ausgabe;
    EXPECT_EQ(
        tessaro::test::Datenbankdatei(vorgaben).Zeilen("SELECT * FROM PRESET_DEFS ORDER BY id"),
        vorher);
    for (const Change& c : Eintraege())
        EXPECT_EQ(c.outcome.rfind("failed ", 0), 0u)
            << c.element << " " << c.column << " " << c.outcome;
}

// The preset file holds infinities (SQLite keeps 9e999 as one): Max of nozzle 6 (input 65) and
// abs_max of nozzle 7 (input 66). The operator types 1e400, which reads as infinity, into the
// mask and the limits dialog, mends nozzle 6's upper limit in the dialog and then writes a value
// for it with key 10. Nothing aborts the station: the entries are refused in words, and the
// mended limit is recorded from Infinity in a record that verify finds intact.
TEST_F(Aenderungsprotokoll, UnendlicheGrenzenUndEingabenBringenDieStationNichtZuFall) {
    tessaro::test::Datenbankdatei(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb")
        .Sql(
            "UPDATE PRESET_DEFS SET Max = 9e999 WHERE id = 8;"
            "UPDATE PRESET_DEFS SET abs_max = 9e999 WHERE id = 9");
    Lauf lauf = Konsole(
        "var set Ch-1.intern<.passwort> 5\ncreate\nshow\n"
        "click SollwertBahn1 65\nmask type 1e400\nmask enter\nmask type 5\nmask enter\n"
        "mask escape\n"
        "key 4\nclick SollwertBahn1 65\nlimits set 0 1e400 2\nlimits enter\n"
        "limits set 0 100 2\nlimits enter\n"
        "click SollwertBahn1 66\nlimits set 0 100 2\nlimits enter\nlimits escape\nkey 4\n"
        "click SollwertBahn1 65\nmask type 5\nmask enter\nkey 10\n");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_EQ(lauf.fehler.find("terminate"), std::string::npos) << lauf.fehler;

    std::vector<std::string> abgelehnt;
    std::istringstream zeilen(lauf.ausgabe);
    for (std::string z; std::getline(zeilen, z);) {
        const Json j = Json::parse(z);
        if (j.contains("Refused"))
            abgelehnt.push_back(j["Refused"]["dialog"].get<std::string>() + ": " +
                                j["Refused"]["text"].get<std::string>());
    }
    EXPECT_EQ(abgelehnt,
              (std::vector<std::string>{
                  "mask: '1e400' ist keine Zahl",
                  "mask: dieser Wert nimmt keine Eingabe an: seine obere Grenze 'INF' ist keine "
                  "Zahl",
                  "limits: die obere Grenze '1e400' ist keine Zahl",
                  "limits: diese Grenzen lassen sich nicht setzen: die absolute obere Grenze INF "
                  "ist keine Zahl"}));

    // The mended limit, its level, and the value the input then took.
    std::vector<std::string> eintraege;
    for (const Change& c : Eintraege())
        eintraege.push_back(c.kind + " " + c.element + " " + c.column + " " + c.before + " -> " +
                            c.after + " " + c.outcome);
    EXPECT_EQ(eintraege, (std::vector<std::string>{
                             "limit 5 Max Infinity -> 100.0 written",
                             "limit 5 Pass 1 -> 2 written",
                             "value track 1 nozzle 6  42 -> 5 written",
                             "action    -> 1 written",
                         }));
    EXPECT_EQ(tessaro::test::Datenbankdatei(projekt / "Q42_Tessaro" / "Q42_Tessaro.mdb")
                  .Zeilen("SELECT Max, abs_max FROM PRESET_DEFS WHERE id IN (8, 9) ORDER BY id"),
              (std::vector<std::string>{"100.0 | 999.0", "400.0 | inf"}));

    Lauf pruefung = Pruefen();
    EXPECT_EQ(pruefung.status, 0) << pruefung.ausgabe << pruefung.fehler;
    EXPECT_NE(pruefung.ausgabe.find("intact, 4 records"), std::string::npos) << pruefung.ausgabe;
    Lauf liste = Rufen(TESSARO_CHANGES, "list");
    EXPECT_EQ(liste.status, 0) << liste.fehler;
    EXPECT_NE(liste.ausgabe.find("Max: Infinity -> 100.0  [written]"), std::string::npos)
        << liste.ausgabe;
}
