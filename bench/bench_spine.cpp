// Creation plus showing of the headless demo panel; the same with 350 preset rows of its
// machine, alone and among 35,000 rows, beside the floor (opening the file and selecting those
// rows); and the INI reader on a 5000-line file set beside the plain cost of reading its lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "Presettabelle.h"
#include "Zeiten.h"
#include "panel/Tessaro.h"
#include "paramfiles/Ini.h"
#include "paramfiles/Prozess.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

struct Projekt {
    fs::path ordner;
    Projekt() {
        ordner =
            fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(std::random_device{}()));
        fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
        fs::remove(ordner / "errors.log");
        // A big INI file: the panel's sections stand at its end, behind 4980 lines of others.
        std::ofstream ini(ordner / "gross.ini", std::ios::binary);
        for (int i = 0; i < 4980; ++i)
            ini << (i % 20 == 0 ? "[Other" + std::to_string(i) + "]"
                                : "Key" + std::to_string(i) + "=Value " + std::to_string(i))
                << "\r\n";
        ini << "[Machine1]\r\nF1=True\r\nF2=True\r\nF3=True\r\nF7=True\r\nF10=True\r\n[Footer]\r\n"
               "F1=Standard\\F_Home.gif\r\nF2=Standard\\F_Print.gif\r\nF3=Standard\\F_Password_\r\n"
               "F7=Standard\\F_Help.gif\r\nF10=Standard\\F_Save.gif\r\n";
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

// Creating and showing the panel on a project, over and over; with zeilen, the machine's
// preset rows must all have been read.
void ErzeugenUndZeigen(benchmark::State& state, const fs::path& ordner,
                       std::optional<int> zeilen = bench::kZeilenJeMaschine) {
    wiring::Station station{wiring::StationOptions(ordner)};
    sim::Runtime& rt = station.Runtime();
    rt.errorsToStderr = false;
    Prozess& p = station.Process();
    for (auto _ : state) {
        Tessaro t(p, rt.container);
        t.UserControl_Initialize();
        t.UserControl_Show();
        benchmark::DoNotOptimize(t.Fußzeile.TasteZustand(11).Frei);
    }
    if (zeilen && p.PresetAnzahl != *zeilen) state.SkipWithError("the rows were not read");
    if (p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
}

void BM_ErzeugenUndZeigen(benchmark::State& state) {
    ErzeugenUndZeigen(state, Ordner().ordner, std::nullopt);
}
BENCHMARK(BM_ErzeugenUndZeigen)->Unit(benchmark::kMicrosecond);

bench::Projekt& Presets(int maschinen) {
    static bench::Projekt eine(1);
    static bench::Projekt hundert(100);
    return maschinen == 1 ? eine : hundert;
}

void BM_ErzeugenUndZeigen350(benchmark::State& state) {
    ErzeugenUndZeigen(state, Presets(1).ordner);
}
BENCHMARK(BM_ErzeugenUndZeigen350)->Unit(benchmark::kMicrosecond);

void BM_ErzeugenUndZeigen35000(benchmark::State& state) {
    ErzeugenUndZeigen(state, Presets(100).ordner);
}
BENCHMARK(BM_ErzeugenUndZeigen35000)->Unit(benchmark::kMicrosecond);

// The floor of showing with 350 rows: a fresh open of the file and a select of those rows,
// every column read.
void BM_OeffnenUndWaehlen350(benchmark::State& state) {
    const std::string datei = Presets(1).datenbank;
    size_t zeilen = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(datei.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, * FROM PRESET_DEFS WHERE machine_type = 'K1'", -1,
                           &stmt, nullptr);
        zeilen = 0;
        double summe = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++zeilen;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                summe += sqlite3_column_type(stmt, i) == SQLITE_TEXT
                             ? static_cast<double>(sqlite3_column_bytes(stmt, i))
                             : sqlite3_column_double(stmt, i);
        }
        benchmark::DoNotOptimize(summe);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    if (zeilen != bench::kZeilenJeMaschine) state.SkipWithError("the rows were not read");
}
BENCHMARK(BM_OeffnenUndWaehlen350)->Unit(benchmark::kMicrosecond);

// What showing asks of the INI reader: open, ten flags, the configured pictures, F3, close.
void BM_IniLadenUndSuchen(benchmark::State& state) {
    wiring::Station station{wiring::StationOptions(Ordner().ordner)};
    sim::Runtime& rt = station.Runtime();
    Prozess& p = station.Process();
    for (auto _ : state) {
        OpenIni(p, rt.container, "gross.ini", true, false);
        for (int k = 1; k <= 10; ++k) {
            std::string taste = "F";
            taste += std::to_string(k);
            if (InputIniBoolean(p, rt.container, "Machine1", taste, false))
                benchmark::DoNotOptimize(InputIniString(p, rt.container, "Footer", taste, true));
        }
        benchmark::DoNotOptimize(InputIniString(p, rt.container, "Footer", "F3", true));
        CloseIni(p);
    }
}
BENCHMARK(BM_IniLadenUndSuchen)->Unit(benchmark::kMicrosecond);

// The floor: reading the same file's lines and nothing else.
void BM_ZeilenLesen(benchmark::State& state) {
    const fs::path datei = Ordner().ordner / "gross.ini";
    for (auto _ : state) {
        std::ifstream in(datei, std::ios::binary);
        size_t n = 0;
        for (std::string zeile; std::getline(in, zeile);) n += zeile.size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ZeilenLesen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Zeiten zeit;
    benchmark::RunSpecifiedBenchmarks(&zeit);
    const double ini = zeit["BM_IniLadenUndSuchen"], roh = zeit["BM_ZeilenLesen"];
    if (ini > 0 && roh > 0)
        std::cout << "INI load and lookups / plain line read: " << ini / roh
                  << " (target: at most 3)\n";
    const double boden = zeit["BM_OeffnenUndWaehlen350"], klein = zeit["BM_ErzeugenUndZeigen350"],
                 gross = zeit["BM_ErzeugenUndZeigen35000"];
    if (boden > 0 && klein > 0)
        std::cout << "create + show at 350 rows: " << klein << " us, floor (open + select of "
                  << "350 rows): " << boden << " us, ratio " << klein / boden
                  << " (target: at most 1.5)\n";
    if (klein > 0 && gross > 0)
        std::cout << "create + show in 35,000 rows: " << gross << " us, at 350 rows: " << klein
                  << " us, ratio " << gross / klein << " (target: at most 1.2)\n";
    benchmark::Shutdown();
}
