// The preset database on 350 rows: INI_Datenbank_Schreiben alone, and IniLesen followed by
// IniSchreiben, each beside the same reads and updates done as one plain SQLite transaction;
// the ratios are printed at the end (the panel's target: within 1.5 times the plain one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "panel/Tessaro.h"
#include "paramfiles/Datenbank.h"
#include "paramfiles/Prozess.h"
#include "process/Variablen.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

constexpr int kZeilen = 350;

void Sql(sqlite3* db, const std::string& sql) {
    char* fehler = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &fehler) != SQLITE_OK) {
        std::fprintf(stderr, "bench_presets: %s\n", fehler ? fehler : "?");
        std::exit(1);
    }
}

// The demo project with a preset database of 350 rows of K1: the 41 inputs' keys first, then
// further elements of the nozzle array.
struct Projekt {
    fs::path ordner;
    std::string datenbank;
    Projekt() {
        ordner = fs::temp_directory_path() /
                 ("tessaro-bench-presets-" + std::to_string(std::random_device{}()));
        fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
        fs::remove(ordner / "errors.log");
        datenbank = (ordner / "Q42_Tessaro" / "Q42_Tessaro.mdb").string();
        fs::remove(datenbank);
        sqlite::PresetFile::Create(datenbank);
        sqlite3* db = nullptr;
        sqlite3_open(datenbank.c_str(), &db);
        Sql(db, "BEGIN");
        auto zeile = [&](const std::string& name, int element, int k) {
            Sql(db,
                "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, "
                "abs_max, Min, Max, Pass) VALUES ('K1', '" +
                    name + "', " + std::to_string(element) + ", 0, 999, " + std::to_string(k % 7) +
                    ".5, " + std::to_string(300 + k) + ", " + std::to_string(k % 4) + ")");
        };
        int k = 0;
        for (int16_t i : {10, 11}) zeile(Abstand("K1", i), 0, k++);
        for (int i = 0; i < 30; ++i) zeile(DuesenFeld("K1"), i, k++);
        for (int i = 40; i < 49; ++i) zeile(DuesenFeld("K1"), i, k++);
        for (int i = 49; k < kZeilen; ++i) zeile(DuesenFeld("K1"), i, k++);
        Sql(db, "COMMIT");
        sqlite3_close(db);
    }
    ~Projekt() {
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }
};

Projekt& Ordner() {
    static Projekt p;
    return p;
}

struct Umgebung {
    wiring::Station station{wiring::StationOptions(Ordner().ordner)};
    sim::Runtime& rt = station.Runtime();
    Prozess& p = station.Process();
    Umgebung() { rt.errorsToStderr = false; }
};

void BM_IniDatenbankSchreiben(benchmark::State& state) {
    Umgebung u;
    const std::string datei = "Q42_Tessaro\\Q42_Tessaro.mdb";
    if (INI_Datenbank_Einlesen(u.p, u.rt.container, datei, "K1", "alle") != kZeilen)
        state.SkipWithError("the table was not read");
    for (auto _ : state) INI_Datenbank_Schreiben(u.p, u.rt.container, datei, "alle");
    if (u.p.Meldung.FehlerAnzahl) state.SkipWithError("the services reported failures");
}
BENCHMARK(BM_IniDatenbankSchreiben)->Unit(benchmark::kMillisecond);

void BM_IniLesenIniSchreiben(benchmark::State& state) {
    Umgebung u;
    Tessaro t(u.p, u.rt.container);
    t.UserControl_Initialize();
    for (auto _ : state) {
        t.IniLesen();
        t.IniSchreiben();
    }
    if (u.p.PresetAnzahl != kZeilen) state.SkipWithError("the table was not read");
    if (u.p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
}
BENCHMARK(BM_IniLesenIniSchreiben)->Unit(benchmark::kMillisecond);

// The same reads and updates as one plain transaction: every row read, every row's six
// columns written back by rowid.
void BM_SqliteEineTransaktion(benchmark::State& state) {
    const std::string datei = Ordner().datenbank;
    struct Zeile {
        int64_t rowid;
        double werte[4];
        int ganz[2];
    };
    std::vector<Zeile> zeilen;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(datei.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        Sql(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* lesen = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, * FROM PRESET_DEFS", -1, &lesen, nullptr);
        zeilen.clear();
        while (sqlite3_step(lesen) == SQLITE_ROW)
            zeilen.push_back({sqlite3_column_int64(lesen, 0),
                              {sqlite3_column_double(lesen, 6), sqlite3_column_double(lesen, 5),
                               sqlite3_column_double(lesen, 8), sqlite3_column_double(lesen, 7)},
                              {sqlite3_column_int(lesen, 4), sqlite3_column_int(lesen, 9)}});
        sqlite3_finalize(lesen);
        sqlite3_stmt* schreiben = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE PRESET_DEFS SET abs_max = ?, abs_min = ?, offset_or_bitno = ?, "
                           "Max = ?, Min = ?, Pass = ? WHERE rowid = ?",
                           -1, &schreiben, nullptr);
        for (const Zeile& z : zeilen) {
            sqlite3_bind_double(schreiben, 1, z.werte[0]);
            sqlite3_bind_double(schreiben, 2, z.werte[1]);
            sqlite3_bind_int(schreiben, 3, z.ganz[0]);
            sqlite3_bind_double(schreiben, 4, z.werte[2]);
            sqlite3_bind_double(schreiben, 5, z.werte[3]);
            sqlite3_bind_int(schreiben, 6, z.ganz[1]);
            sqlite3_bind_int64(schreiben, 7, z.rowid);
            sqlite3_step(schreiben);
            sqlite3_reset(schreiben);
        }
        sqlite3_finalize(schreiben);
        Sql(db, "COMMIT");
        sqlite3_close(db);
    }
    if (zeilen.size() != kZeilen) state.SkipWithError("the table was not read");
}
BENCHMARK(BM_SqliteEineTransaktion)->Unit(benchmark::kMillisecond);

// Keeps every benchmark's time per iteration, so the ratios can be printed after the runs.
class Bericht : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark, else its one run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                zeiten[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> zeiten;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Bericht bericht;
    benchmark::RunSpecifiedBenchmarks(&bericht);
    const auto& z = bericht.zeiten;
    auto verhaeltnis = [&](const char* panel, const char* name) {
        auto a = z.find(panel), b = z.find("BM_SqliteEineTransaktion");
        if (a == z.end() || b == z.end() || b->second <= 0) return;
        std::printf("%-28s %.2f times the plain transaction\n", name, a->second / b->second);
    };
    verhaeltnis("BM_IniLesenIniSchreiben", "IniLesen + IniSchreiben:");
    verhaeltnis("BM_IniDatenbankSchreiben", "INI_Datenbank_Schreiben:");
    benchmark::Shutdown();
    return 0;
}
