// One whole editing cycle on the embedded machine control: a click on a value, the entry, enter,
// and key 10 with its eight writes through to machine.vars; once without the change record and
// once with it (one durable commit more per changed value), side by side. And verifying a change
// record of 100,000 records.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "Zeiten.h"
#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "tessaro/changes/ChangeLog.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

fs::path EigenerOrdner() {
    return fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(std::random_device{}()));
}

// state.range(0): 0 without the change record, 1 with it.
void BM_Bearbeitungszyklus(benchmark::State& state) {
    const fs::path ordner = EigenerOrdner();
    fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
    std::ofstream(ordner / "station.ini", std::ios::app)
        << (state.range(0) ? "Aenderungsprotokoll=an\n" : "Aenderungsprotokoll=aus\n");
    {
        wiring::Station station{wiring::StationOptions(ordner)};
        sim::Runtime& rt = station.Runtime();
        rt.errorsToStderr = false;
        Prozess& p = station.Process();
        Tessaro t(p, rt.container);
        t.UserControl_Initialize();
        t.TastenKonfig[10].Aktiv = true;
        t.WerteLesen();
        int runde = 0;
        for (auto _ : state) {
            t.SollwertBahn1(63).Klicken(1);
            t.Eingabemaske.Tippen(++runde % 2 ? "12.5" : "13.5");
            t.Eingabemaske.Eingeben();
            t.Fußzeile.Druecken(10);
        }
        if (p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
        if (state.range(0) && changes::ReadChanges(ordner / "changes.db").size() <
                                  static_cast<size_t>(2 * state.iterations()))
            state.SkipWithError("the change record missed records");
    }
    std::error_code egal;
    fs::remove_all(ordner, egal);
}
BENCHMARK(BM_Bearbeitungszyklus)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A record of 100,000 chained records, all but the first and the last written in one transaction as
// a long-running station would have appended them one by one.
struct GrosseAufzeichnung {
    GrosseAufzeichnung() {
        fs::create_directories(ordner);
        // The first as a station appends it, which sets the anchor; the station's record
        // then runs ahead of its anchor until the last, as after a power failure.
        {
            changes::Change erste;
            erste.kind = std::string("value");
            changes::ChangeLog(datei, schluessel).Append({erste});
        }
        const std::string key = changes::LoadOrCreateKey(schluessel);
        sqlite3* db = nullptr;
        sqlite3_open(datei.c_str(), &db);
        std::string previous;
        sqlite3_stmt* mac = nullptr;
        sqlite3_prepare_v2(db, "SELECT mac FROM changes WHERE seq = 1", -1, &mac, nullptr);
        if (sqlite3_step(mac) == SQLITE_ROW)
            previous = reinterpret_cast<const char*>(sqlite3_column_text(mac, 0));
        sqlite3_finalize(mac);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* in = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO changes VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                           &in, nullptr);
        for (int64_t i = 2; i < kAnzahl; ++i) {
            // Strings built, then moved in: GCC 12 warns falsely (-Wrestrict) on assigning
            // short literals once inlined.
            changes::Change c;
            c.sequence = i;
            c.time = std::string("2026-12-23T09:30:55.123Z");
            c.offset = std::string("+01:00");
            c.station = std::string("Linie 3");
            c.host = std::string("station-3");
            c.user = std::string("bediener");
            c.machine = std::string("K1");
            c.access = std::string("3");
            c.kind = std::string("value");
            c.variable = std::string("Ch1.K1_T_duese<.mK1_duese>");
            c.element = std::string("track 1 nozzle ");
            c.element += std::to_string(i % 30 + 1);
            c.before = std::to_string(i % 97);
            c.after = std::to_string(i % 89);
            c.outcome = std::string("written");
            c.mac = changes::Mac(key, changes::CanonicalText(c, previous));
            previous = c.mac;
            sqlite3_bind_int64(in, 1, c.sequence);
            int k = 2;
            for (const std::string* f :
                 {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access, &c.kind,
                  &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome, &c.mac})
                sqlite3_bind_text(in, k++, f->c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(in);
            sqlite3_reset(in);
        }
        sqlite3_finalize(in);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // The last one as a station appends it, which also sets the anchor.
        changes::Change letzte;
        letzte.kind = std::string("value");
        changes::ChangeLog(datei, schluessel).Append({letzte});
    }
    ~GrosseAufzeichnung() {
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }
    static constexpr int64_t kAnzahl = 100'000;
    const fs::path ordner = EigenerOrdner();
    const fs::path datei = ordner / "changes.db", schluessel = ordner / "changes.key";
};

void BM_Pruefen100000(benchmark::State& state) {
    static GrosseAufzeichnung aufzeichnung;
    for (auto _ : state) {
        changes::Verdict v = changes::Verify(aufzeichnung.datei, aufzeichnung.schluessel);
        if (!v.intact || v.records != GrosseAufzeichnung::kAnzahl)
            state.SkipWithError("the record is not intact");
    }
}
BENCHMARK(BM_Pruefen100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Zeiten zeit;
    benchmark::RunSpecifiedBenchmarks(&zeit);
    const double ohne = zeit["BM_Bearbeitungszyklus/record:0"];
    const double mit = zeit["BM_Bearbeitungszyklus/record:1"];
    if (ohne > 0 && mit > 0)
        std::cout << "key 10 with its records: " << mit << " ms, without: " << ohne << " ms, ratio "
                  << mit / ohne << " (target <= 2)\n";
    if (const double pruefen = zeit["BM_Pruefen100000"]; pruefen > 0)
        std::cout << "verify of 100,000 records: " << pruefen << " ms (target <= 1000 ms)\n";
    benchmark::Shutdown();
}
