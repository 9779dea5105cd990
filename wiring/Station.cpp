// Assembling a station from its project folder and options.
#include "tessaro/wiring/Station.h"

#if TESSARO_WITH_SQLITE
#include "tessaro/sqlite/Sqlite.h"
#endif

namespace tessaro::wiring {

namespace {

std::unique_ptr<sim::Runtime> OpenRuntime(const StationOptions& options) {
    try {
        return std::make_unique<sim::Runtime>(options.project, options.component);
    } catch (const sim::ConfigError& e) {
        throw ConfigError(e.what());
    }
}

}  // namespace

std::function<std::unique_ptr<DatenbankEngine>()> PresetStore(sim::Runtime& runtime) {
#if TESSARO_WITH_SQLITE
    sim::Faults* faults = &runtime.faults;
    return [faults]() -> std::unique_ptr<DatenbankEngine> {
        return std::make_unique<sqlite::Engine>(
            [faults] { faults->CheckDbOpen(); },
            [faults](int64_t row) { faults->CheckDbUpdate(row); });
    };
#else
    // Without a store the panel reports that it cannot create the database engine (429) at
    // its first database call, and goes on without presets.
    (void)runtime;
    return nullptr;
#endif
}

Station::Station(const StationOptions& options)
    : runtime_(OpenRuntime(options)),
      machine_(OpenMachineLink(*runtime_, options.link)),
      trace_(machine_->Server()),
      process_(
          trace_, runtime_->services, runtime_->texts,
          [rt = runtime_.get()] { return rt->MakeErrorComponent(); }, PresetStore(*runtime_)) {
    // One clock for the header and the error log, so a test that sets the runtime's clock
    // sees it everywhere.
    process_.Zeitgeber = &runtime_->clock;
}

}  // namespace tessaro::wiring
