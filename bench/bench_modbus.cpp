// Key 10 on the Modbus link against a PLC on loopback, beside the plain round trip of one request:
// its eight writes should cost at most ten round trips, the whole key with its one read about
// as many round trips as it makes requests.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ModbusPlc.h"
#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;
using Uhr = std::chrono::steady_clock;

namespace {

// One read of one register, the cheapest thing a request can do.
double Umlauf(modbus_t* ctx) {
    uint16_t r = 0;
    if (modbus_read_registers(ctx, 0, 1, &r) != 1) throw std::runtime_error("no answer");
    return r;
}

modbus_t* Verbinden(int port) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) throw std::runtime_error("cannot connect");
    return ctx;
}

// Times the writes that pass the station's trace.
struct Stoppuhr {
    explicit Stoppuhr(wiring::TracingServer& spur) {
        spur.onWriting = [this](const std::string&) { start = Uhr::now(); };
        spur.onWrite = [this](const std::string&, const Variant&) {
            sekunden += std::chrono::duration<double>(Uhr::now() - start).count();
            ++schreibvorgaenge;
        };
    }
    Uhr::time_point start;
    double sekunden = 0;
    int schreibvorgaenge = 0;
};

void BM_Umlauf(benchmark::State& state) {
    test::ModbusPlc plc;
    modbus_t* ctx = Verbinden(plc.Port());
    for (auto _ : state) benchmark::DoNotOptimize(Umlauf(ctx));
    modbus_close(ctx);
    modbus_free(ctx);
}
BENCHMARK(BM_Umlauf)->Unit(benchmark::kMicrosecond);

void BM_Taste10(benchmark::State& state) {
    const fs::path ordner =
        fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(std::random_device{}()));
    fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
    {
        test::ModbusPlc plc;
        wiring::Station station{wiring::StationOptions(
            ordner, "Q42_Tessaro", "modbus:127.0.0.1:" + std::to_string(plc.Port()))};
        sim::Runtime& rt = station.Runtime();
        rt.errorsToStderr = false;
        wiring::MachineLink* link = &station.Machine();
        // The PLC holds the demo machine.
        std::ifstream vars(ordner / "machine.vars");
        for (std::string z; std::getline(vars, z);) {
            if (z.empty() || z[0] == '#') continue;
            size_t t = z.rfind(" = ");
            link->Set(z.substr(0, t), sim::ParseValue(z.substr(t + 3)));
        }
        Stoppuhr uhr(station.Trace());
        Prozess& p = station.Process();
        Tessaro t(p, rt.container);
        t.UserControl_Initialize();
        t.UserControl_Show();

        // The round trip on a connection of its own, timed beside every key press so that both
        // meet the same load of the machine.
        modbus_t* ctx = Verbinden(plc.Port());
        constexpr int kUmlaeufe = 10;
        double umlauf = 0;
        uhr.sekunden = 0;
        uhr.schreibvorgaenge = 0;
        int runde = 0;
        double taste = 0;
        size_t anfragen = 0;
        for (auto _ : state) {
            state.PauseTiming();
            t.SollwertBahn1(63).Klicken(1);
            t.Eingabemaske.Tippen(++runde % 2 ? "12.5" : "13.5");
            t.Eingabemaske.Eingeben();
            plc.AnfragenVergessen();
            state.ResumeTiming();
            const auto b = Uhr::now();
            t.Fußzeile.Druecken(10);
            taste += std::chrono::duration<double>(Uhr::now() - b).count();
            state.PauseTiming();
            anfragen += plc.Anfragen().size();
            const auto c = Uhr::now();
            for (int i = 0; i < kUmlaeufe; ++i) benchmark::DoNotOptimize(Umlauf(ctx));
            umlauf += std::chrono::duration<double>(Uhr::now() - c).count() / kUmlaeufe;
            state.ResumeTiming();
        }
        modbus_close(ctx);
        modbus_free(ctx);
        if (p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
        const double n = static_cast<double>(state.iterations());
        umlauf /= n;
        state.counters["requests"] = static_cast<double>(anfragen) / n;
        state.counters["round_trip_us"] = umlauf * 1e6;
        state.counters["round_trips"] = taste / n / umlauf;
        state.counters["writes"] = uhr.schreibvorgaenge / n;
        state.counters["writes_round_trips"] = uhr.sekunden / n / umlauf;
    }
    std::error_code egal;
    fs::remove_all(ordner, egal);
}
BENCHMARK(BM_Taste10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
