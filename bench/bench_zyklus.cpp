// One whole editing cycle on the embedded machine control: a click on a value, the entry, enter,
// and key 10 with its eight writes through to machine.vars.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

void BM_Bearbeitungszyklus(benchmark::State& state) {
    const fs::path ordner =
        fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(std::random_device{}()));
    fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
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
    }
    std::error_code egal;
    fs::remove_all(ordner, egal);
}
BENCHMARK(BM_Bearbeitungszyklus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
