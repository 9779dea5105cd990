// The preset database on 350 rows: INI_Datenbank_Schreiben alone, IniSchreiben alone, and
// IniLesen followed by IniSchreiben, beside the same work done as one plain SQLite transaction
// (and the write beside a bare transaction of 350 prepared updates); the allocations per row
// that the engine makes while the panel reads; and the console's peak memory with 350 rows and
// among 35,000. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include "Presettabelle.h"
#include "Zeiten.h"
#include "panel/Tessaro.h"
#include "paramfiles/Datenbank.h"
#include "paramfiles/Prozess.h"
#include "process/Variablen.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;
using bench::Sql;

// GCC sees the replaced operators inlined into their callers and takes malloc and free for
// a mismatch with new and delete; they are the one pair everything here allocates with.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of the process is counted, so a benchmark can tell how many a step makes.
size_t gAllokationen = 0;

void* operator new(size_t groesse) {
    ++gAllokationen;
    if (void* p = std::malloc(groesse ? groesse : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kZeilen = bench::kZeilenJeMaschine;

bench::Projekt& Ordner() {
    static bench::Projekt p(1);
    return p;
}

// The same project keeping no change record: the engine's part of a write alone.
bench::Projekt& OrdnerOhneProtokoll() {
    static bench::Projekt p(1);
    static const bool aus = [] {
        std::ofstream(p.ordner / "station.ini", std::ios::app) << "Aenderungsprotokoll=aus\n";
        return true;
    }();
    (void)aus;
    return p;
}

struct Umgebung {
    wiring::Station station;
    sim::Runtime& rt = station.Runtime();
    Prozess& p = station.Process();
    explicit Umgebung(const bench::Projekt& projekt = Ordner())
        : station(wiring::StationOptions(projekt.ordner)) {
        rt.errorsToStderr = false;
    }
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

void BM_IniSchreiben(benchmark::State& state) {
    Umgebung u;
    Tessaro t(u.p, u.rt.container);
    t.UserControl_Initialize();
    t.IniLesen();
    for (auto _ : state) t.IniSchreiben();
    if (u.p.PresetAnzahl != kZeilen) state.SkipWithError("the table was not read");
    if (u.p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
}
BENCHMARK(BM_IniSchreiben)->Unit(benchmark::kMillisecond);

// The same write when every row holds a new Min, so that each row takes its statement; with
// state.range(0) 1 each row's change is a record as well (all in one durable commit).
void BM_IniSchreibenAlleGeaendert(benchmark::State& state) {
    Umgebung u(state.range(0) ? Ordner() : OrdnerOhneProtokoll());
    Tessaro t(u.p, u.rt.container);
    t.UserControl_Initialize();
    t.IniLesen();
    double schritt = 0.25;
    for (auto _ : state) {
        for (PresetDef& satz : u.p.PresetTabelle) satz.Min += schritt;
        schritt = -schritt;
        t.IniSchreiben();
    }
    if (u.p.PresetAnzahl != kZeilen) state.SkipWithError("the table was not read");
    if (u.p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
}
BENCHMARK(BM_IniSchreibenAlleGeaendert)
    ->ArgName("record")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The floor of a write: a fresh open, and 350 prepared updates of six columns by rowid in one
// transaction. SQLite leaves a row whose stored bytes would not change untouched, so a write
// of the values the rows hold commits nothing; with state.range(0) 1 every row gets a new Min,
// as in the write where each row changed.
void BM_NurUpdates(benchmark::State& state) {
    const std::string datei = OrdnerOhneProtokoll().datenbank;
    double min = 1.5;
    for (auto _ : state) {
        if (state.range(0)) min = min == 1.5 ? 1.75 : 1.5;
        sqlite3* db = nullptr;
        sqlite3_open_v2(datei.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        Sql(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* schreiben = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE PRESET_DEFS SET abs_max = ?, abs_min = ?, offset_or_bitno = ?, "
                           "Max = ?, Min = ?, Pass = ? WHERE rowid = ?",
                           -1, &schreiben, nullptr);
        for (int64_t rowid = 1; rowid <= kZeilen; ++rowid) {
            sqlite3_bind_double(schreiben, 1, 999);
            sqlite3_bind_double(schreiben, 2, 0);
            sqlite3_bind_int(schreiben, 3, static_cast<int>(rowid));
            sqlite3_bind_double(schreiben, 4, 300);
            sqlite3_bind_double(schreiben, 5, min);
            sqlite3_bind_int(schreiben, 6, 1);
            sqlite3_bind_int64(schreiben, 7, rowid);
            sqlite3_step(schreiben);
            sqlite3_reset(schreiben);
        }
        sqlite3_finalize(schreiben);
        Sql(db, "COMMIT");
        sqlite3_close(db);
    }
}
BENCHMARK(BM_NurUpdates)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The engine's allocations per row while it gives the rows as the panel reads them: the
// machine's text, a bookmark and the seven fields of each row (the name's text is the one
// allocation a row needs, as it comes back in a value of its own). What a result set costs
// once, whatever its rows (its statement, found by its first look at the rows), is measured on
// a machine without rows and taken off.
double gAllokationenJeZeile = -1;
double gAllokationenJeMenge = -1;
void BM_ZeilenLesenAllokationen(benchmark::State& state) {
    sqlite::Engine engine;
    size_t zeilen = 0, allokationen = 0, fest = 0;
    auto lesen = [&](const char* maschine, size_t& gezaehlt) {
        auto db = engine.Workspaces(0).OpenDatabase(Ordner().datenbank);
        auto rs = db->OpenRecordsetNur(kPresetAbfrage, "machine_type", maschine);
        const size_t vorher = gAllokationen;
        size_t n = 0;
        double summe = 0;
        for (; !rs->EOF_(); rs->MoveNext(), ++n) {
            summe += rs->Feld("machine_type").IstNull() ? 0 : 1;
            summe += static_cast<double>(rs->Bookmark().size());
            for (const char* spalte : {"abs_max", "abs_min", "offset_or_bitno", "Max", "Min"})
                summe += CDbl(rs->Feld(spalte));
            summe += CInt(rs->Feld("Pass"));
            const Variant name = rs->Feld("var_name");
            summe += static_cast<double>(name.als<std::string>().size());
        }
        gezaehlt = gAllokationen - vorher;
        benchmark::DoNotOptimize(summe);
        rs.reset();
        db->Close();
        return n;
    };
    for (auto _ : state) {
        zeilen = lesen("K1", allokationen);
        if (lesen("keine Maschine", fest) != 0) state.SkipWithError("the empty machine has rows");
    }
    if (zeilen != kZeilen) state.SkipWithError("the rows were not read");
    gAllokationenJeMenge = static_cast<double>(fest);
    gAllokationenJeZeile =
        (static_cast<double>(allokationen) - gAllokationenJeMenge) / static_cast<double>(zeilen);
    state.counters["allocs/row"] = gAllokationenJeZeile;
}
BENCHMARK(BM_ZeilenLesenAllokationen)->Unit(benchmark::kMicrosecond);

// The console's peak memory (resident set, KB) for creating and showing the panel on a project.
long KonsoleSpitze(const bench::Projekt& projekt) {
    const std::string skript = (projekt.ordner / "zeigen.tcon").string();
    std::ofstream(skript) << "create\nshow\n";
    std::fflush(stdout);
    const pid_t kind = fork();
    if (kind == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(TESSARO_CONSOLE, TESSARO_CONSOLE, "--project", projekt.ordner.c_str(), skript.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage nutzung{};
    if (kind < 0 || wait4(kind, &status, 0, &nutzung) != kind || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return nutzung.ru_maxrss;
}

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Zeiten zeit;
    benchmark::RunSpecifiedBenchmarks(&zeit);
    const double plain = zeit["BM_SqliteEineTransaktion"];
    for (const auto& [panel, name] :
         {std::pair{"BM_IniLesenIniSchreiben", "IniLesen + IniSchreiben:"},
          std::pair{"BM_IniDatenbankSchreiben", "INI_Datenbank_Schreiben:"}})
        if (const double t = zeit[panel]; t > 0 && plain > 0)
            std::printf("%-28s %.2f times the plain transaction\n", name, t / plain);
    const double schreiben = zeit["BM_IniSchreiben"], boden = zeit["BM_NurUpdates/changed:0"],
                 bodenGeaendert = zeit["BM_NurUpdates/changed:1"];
    if (schreiben > 0 && boden > 0)
        std::printf(
            "IniSchreiben of 350 rows: %.3f ms, floor (350 prepared updates in one "
            "transaction): %.3f ms, ratio %.2f (target: at most 1.5)\n",
            schreiben, boden, schreiben / boden);
    for (const auto& [name, text] :
         {std::pair{"BM_IniSchreibenAlleGeaendert/record:0", "without the change record"},
          std::pair{"BM_IniSchreibenAlleGeaendert/record:1", "with its 350 records"}})
        if (const double t = zeit[name]; t > 0 && bodenGeaendert > 0)
            std::printf(
                "IniSchreiben of 350 rows, each with a new Min, %s: %.3f ms, floor (the same "
                "updates, each changing its row): %.3f ms, ratio %.2f\n",
                text, t, bodenGeaendert, t / bodenGeaendert);
    if (gAllokationenJeZeile >= 0)
        std::printf(
            "engine allocations per row read: %.2f (target: at most 1), and %.0f once per "
            "result set\n",
            gAllokationenJeZeile, gAllokationenJeMenge);
    const long klein = KonsoleSpitze(Ordner());
    bench::Projekt gross(100);
    const long viel = KonsoleSpitze(gross);
    if (klein > 0 && viel > 0)
        std::printf(
            "console peak memory, create + show: %ld KB at 350 rows, %ld KB among 35,000 "
            "rows, ratio %.2f (target: at most 1.2)\n",
            klein, viel, static_cast<double>(viel) / static_cast<double>(klein));
    else
        std::printf("console peak memory: the console could not be run\n");
    benchmark::Shutdown();
    return 0;
}
