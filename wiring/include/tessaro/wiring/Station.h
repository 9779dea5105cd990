// The one place that assembles a station: the embedded runtime of a project folder, the machine
// link, the tracing decorator in front of it, the preset store and the process-wide state the
// panels share. The console, the station application, the tests and the benchmarks all start
// here, so they run the same assembly an operator runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "paramfiles/Prozess.h"
#include "platform/Datenbank.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/ChangeRecorder.h"
#include "tessaro/wiring/ConfigError.h"
#include "tessaro/wiring/MachineLink.h"
#include "tessaro/wiring/TracingServer.h"

namespace tessaro::wiring {

struct StationOptions {
    StationOptions(std::filesystem::path projectFolder, std::string componentName = "Q42_Tessaro",
                   std::string linkChoice = {}, std::string presetChoice = {})
        : project(std::move(projectFolder)),
          component(std::move(componentName)),
          link(std::move(linkChoice)),
          presets(std::move(presetChoice)) {}

    std::filesystem::path project;
    std::string component = "Q42_Tessaro";
    // Overrides the machine link station.ini chooses (see OpenMachineLink); empty keeps it.
    std::string link;
    // Overrides the preset store station.ini chooses: a postgresql:// URI; empty keeps it.
    std::string presets;
};

// The preset store of the project: the component's database file, or the server that
// station.ini names ([Station] Vorgabedatenbank, VorgabedatenbankZeitlimitMs), reached through
// the engine contract, with the runtime's injected database faults (fail db open, fail db
// update). A choice that cannot be used throws ConfigError.
std::function<std::unique_ptr<DatenbankEngine>()> PresetStore(sim::Runtime& runtime);
// The preset server's URI that station.ini names, empty for the component's file; throws
// ConfigError for one that cannot be used (one carrying a password among them).
std::string PresetServer(sim::Runtime& runtime);
// How long connecting to the preset server and each statement may take.
std::chrono::milliseconds PresetTimeLimit(sim::Runtime& runtime);

// Where the project's change record and its key lie and how it is kept, as station.ini says
// ([Station] Aenderungsprotokoll, Aenderungsschluessel, Titel); throws ConfigError.
RecorderOptions ChangeRecordOf(sim::Runtime& runtime);
// The same for a tool that only reads the record: only station.ini is read, so a machine image
// that does not load keeps no one from the record. Throws ConfigError.
RecorderOptions ChangeRecordOf(const std::filesystem::path& project,
                               const std::string& component = "Q42_Tessaro");

class Station {
  public:
    // Loads station.ini and machine.vars and opens the machine link; throws ConfigError for
    // a file or choice that cannot be used, before anything is written anywhere.
    explicit Station(const StationOptions& options);
    // The parts refer to each other, so a copy would point into the original.
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    sim::Runtime& Runtime() { return *runtime_; }
    MachineLink& Machine() { return *machine_; }
    // The panel's reads and writes pass here; set its hooks to see them.
    TracingServer& Trace() { return trace_; }
    // The change record's decorators sit between the panel and the trace.
    ChangeRecorder& Recorder() { return *recorder_; }
    Prozess& Process() { return process_; }

  private:
    std::unique_ptr<sim::Runtime> runtime_;
    std::unique_ptr<MachineLink> machine_;
    TracingServer trace_;
    std::unique_ptr<ChangeRecorder> recorder_;
    RecordingServer recording_;
    Prozess process_;
};

}  // namespace tessaro::wiring
