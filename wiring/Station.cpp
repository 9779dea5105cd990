// Assembling a station from its project folder and options.
#include "tessaro/wiring/Station.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/Meldung.h"

#if TESSARO_WITH_SQLITE
#include "tessaro/sqlite/Sqlite.h"
#endif
#if TESSARO_WITH_POSTGRES
#include "tessaro/postgres/Postgres.h"
#endif

namespace tessaro::wiring {

namespace {

constexpr const char* kPresetKey = "Vorgabedatenbank";
constexpr const char* kPresetTimeKey = "VorgabedatenbankZeitlimitMs";

// Why choice cannot be the preset server; empty when it can.
std::string PresetChoiceFault(const std::string& choice) {
#if TESSARO_WITH_POSTGRES
    if (!postgres::IsServerUri(choice))
        return "give a postgresql://HOST/DATABASE URI, or nothing for the component's .mdb file";
    return postgres::UriFault(choice);
#else
    (void)choice;
    return "this build has no preset store on a server (TESSARO_WITH_POSTGRES is off)";
#endif
}

std::unique_ptr<sim::Runtime> OpenRuntime(const StationOptions& options) {
    std::unique_ptr<sim::Runtime> runtime;
    try {
        runtime = std::make_unique<sim::Runtime>(options.project, options.component);
    } catch (const sim::ConfigError& e) {
        throw ConfigError(e.what());
    }
    // The command line's choice stands in for station.ini's for this run.
    if (!options.presets.empty()) {
        if (const std::string fault = PresetChoiceFault(options.presets); !fault.empty())
            throw ConfigError("--presets: " + fault);
        runtime->station.keys[kPresetKey] = options.presets;
        runtime->station.lines.erase(kPresetKey);
    }
    return runtime;
}

// What the record's and the preset store's settings are read from: station.ini's keys and the
// project folder's names. A station takes them from its runtime; a tool that needs only the
// record takes them without the machine image, which a record does not depend on.
struct Settings {
    const sim::StationSettings& station;
    sim::ProjectServices& services;
    std::string component;
};

Settings Of(sim::Runtime& runtime) {
    return {runtime.station, runtime.services, runtime.container.EigenerDateiName()};
}

std::string StationKey(const Settings& s, const char* key) {
    const auto it = s.station.keys.find(key);
    return it == s.station.keys.end() ? std::string() : it->second;
}

ConfigError StationIniError(const Settings& s, const char* key, const std::string& reason) {
    return ConfigError((s.services.Folder() / "station.ini").string() + s.station.LineOf(key) +
                       ": [Station] " + reason);
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return std::to_string(::geteuid());
}

// The name below the project folder that file reaches, links followed and "." and ".." taken,
// so that "./errors.log" and "texts/../errors.log" are both errors.log.
std::string BelowFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
    if (error) return {};
    const std::filesystem::path reached = std::filesystem::weakly_canonical(file, error);
    if (error) return {};
    return reached.lexically_relative(root).generic_string();
}

// Why the key may not lie in keyFile: a file the station itself reads or writes would be
// overwritten by the key, or show it, or be taken for it. Empty when it may.
std::string KeyPlaceFault(const Settings& s, const std::filesystem::path& keyFile) {
    const std::filesystem::path folder = s.services.Folder();
    const std::string name = BelowFolder(folder, keyFile);
    if (name.empty()) return {};
    constexpr std::string_view kAnchor = ".anchor";
    if (name.size() >= kAnchor.size() &&
        name.compare(name.size() - kAnchor.size(), kAnchor.size(), kAnchor) == 0)
        return "ends in .anchor, the name of a key's anchor: the key and its anchor would be one "
               "file; give the key a file of its own, such as changes.key";
    std::vector<std::string> own = {"errors.log",        "station.ini",    "machine.vars",
                                    "changes.db",        "changes.db-wal", "changes.db-shm",
                                    "changes.db-journal"};
    const auto mapping = s.station.keys.find("ModbusZuordnung");
    try {
        own.push_back(BelowFolder(folder, s.services.DateiAufloesen(mapping == s.station.keys.end()
                                                                        ? std::string("modbus.map")
                                                                        : mapping->second)));
    } catch (const Fehler&) {
        // A mapping name the station cannot use is refused by the Modbus link itself.
    }
    for (const std::string& file : own)
        if (!file.empty() && name == file)
            return "is the station's own " + file +
                   "; give the key a file of its own, such as changes.key";
    for (const std::string& dir : {s.component, std::string("texts")})
        if (!dir.empty() && (name == dir || name.rfind(dir + "/", 0) == 0))
            return "lies in " + dir +
                   "/, a folder of the station itself; give the key a file of "
                   "its own, such as changes.key";
    return {};
}

std::string PresetServerOf(const Settings& s) {
    const std::string choice = StationKey(s, kPresetKey);
    if (choice.empty()) return {};
    if (const std::string fault = PresetChoiceFault(choice); !fault.empty())
        throw StationIniError(s, kPresetKey, std::string(kPresetKey) + ": " + fault);
    return choice;
}

std::chrono::milliseconds PresetTimeLimitOf(const Settings& s) {
    const std::string text = StationKey(s, kPresetTimeKey);
    if (text.empty()) return std::chrono::milliseconds(2000);
    int64_t ms = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || ms < 1 || ms > 600000)
        throw StationIniError(s, kPresetTimeKey,
                              std::string(kPresetTimeKey) +
                                  " must be a whole number of milliseconds from 1 to "
                                  "600000, not '" +
                                  text + "'");
    return std::chrono::milliseconds(ms);
}

RecorderOptions RecordOf(const Settings& s) {
    const auto& keys = s.station.keys;
    auto key = [&](const char* name, const char* otherwise) {
        auto it = keys.find(name);
        return it == keys.end() || it->second.empty() ? std::string(otherwise) : it->second;
    };
    RecorderOptions o;
    const std::string mode = key("Aenderungsprotokoll", "an");
    if (mode == "an")
        o.mode = RecordMode::On;
    else if (mode == "pflicht")
        o.mode = RecordMode::Required;
    else if (mode == "aus")
        o.mode = RecordMode::Off;
    else
        throw StationIniError(s, "Aenderungsprotokoll",
                              "Aenderungsprotokoll must be an, pflicht or aus, not '" + mode + "'");
#if !TESSARO_WITH_SQLITE
    o.mode = RecordMode::Off;  // a build without SQLite keeps no record
#endif
    // The record and the key lie in the project folder, like every file of the station.
    const std::string keyName = key("Aenderungsschluessel", "changes.key");
    try {
        o.keyFile = s.services.DateiAufloesen(keyName);
    } catch (const Fehler& f) {
        throw StationIniError(s, "Aenderungsschluessel",
                              "Aenderungsschluessel '" + keyName + "': " + f.Beschreibung());
    }
    if (const std::string fault = KeyPlaceFault(s, o.keyFile); !fault.empty())
        throw StationIniError(s, "Aenderungsschluessel",
                              "Aenderungsschluessel '" + keyName + "' " + fault);
    o.file = s.services.Folder() / "changes.db";
    // The record goes where the presets go: with a server, into its table.
    if (std::string uri = PresetServerOf(s); !uri.empty()) {
        o.serverTimeLimit = PresetTimeLimitOf(s);
#if TESSARO_WITH_POSTGRES
        o.serverShown = postgres::Shown(uri);
#endif
        o.server = std::move(uri);
    }
    o.station = key("Titel", "");
    o.host = HostName();
    o.user = UserName();
    return o;
}

}  // namespace

RecorderOptions ChangeRecordOf(sim::Runtime& runtime) {
    return RecordOf(Of(runtime));
}

RecorderOptions ChangeRecordOf(const std::filesystem::path& project, const std::string& component) {
    // The runtime's checks of the folder and its station.ini, without loading anything else.
    sim::StationSettings station;
    try {
        station = sim::StationSettings::OfProject(project);
    } catch (const sim::ConfigError& e) {
        throw ConfigError(e.what());
    }
    sim::Faults faults;
    sim::ProjectServices services(project, faults);
    return RecordOf({station, services, component});
}

namespace {

std::unique_ptr<ChangeRecorder> OpenRecorder(sim::Runtime& runtime) {
    return std::make_unique<ChangeRecorder>(ChangeRecordOf(runtime));
}

std::function<std::unique_ptr<DatenbankEngine>()> RecordedStore(
    std::function<std::unique_ptr<DatenbankEngine>()> store, ChangeRecorder& recorder) {
    return [store = std::move(store), &recorder]() { return RecordingEngine(store(), recorder); };
}

}  // namespace

std::string PresetServer(sim::Runtime& runtime) {
    return PresetServerOf(Of(runtime));
}

std::chrono::milliseconds PresetTimeLimit(sim::Runtime& runtime) {
    return PresetTimeLimitOf(Of(runtime));
}

std::function<std::unique_ptr<DatenbankEngine>()> PresetStore(sim::Runtime& runtime) {
    sim::Faults* faults = &runtime.faults;
    // A bad time limit is refused even while the file is chosen, before a server is.
    const std::chrono::milliseconds timeLimit = PresetTimeLimit(runtime);
#if TESSARO_WITH_POSTGRES
    if (std::string uri = PresetServer(runtime); !uri.empty()) {
        postgres::Settings settings;
        settings.uri = std::move(uri);
        settings.timeLimit = timeLimit;
        settings.beforeOpen = [faults] { faults->CheckDbOpen(); };
        settings.beforeUpdate = [faults](int64_t id) { faults->CheckDbUpdate(id); };
        return [settings]() -> std::unique_ptr<DatenbankEngine> {
            return std::make_unique<postgres::Engine>(settings);
        };
    }
#else
    (void)PresetServer(runtime);
    (void)timeLimit;
#endif
#if TESSARO_WITH_SQLITE
    return [faults]() -> std::unique_ptr<DatenbankEngine> {
        return std::make_unique<sqlite::Engine>(
            [faults] { faults->CheckDbOpen(); },
            [faults](int64_t row) { faults->CheckDbUpdate(row); });
    };
#else
    // Without a store the panel reports that it cannot create the database engine (429) at
    // its first database call, and goes on without presets.
    (void)faults;
    return nullptr;
#endif
}

Station::Station(const StationOptions& options)
    : runtime_(OpenRuntime(options)),
      machine_(OpenMachineLink(*runtime_, options.link)),
      trace_(machine_->Server()),
      recorder_(OpenRecorder(*runtime_)),
      recording_(trace_, *recorder_),
      process_(
          recording_, runtime_->services, runtime_->texts,
          [rt = runtime_.get()] { return rt->MakeErrorComponent(); },
          RecordedStore(PresetStore(*runtime_), *recorder_)) {
    // One clock for the header and the error log, so a test that sets the runtime's clock
    // sees it everywhere.
    process_.Zeitgeber = &runtime_->clock;
    process_.VorgabenAufServer = !PresetServer(*runtime_).empty();
    sim::Faults* faults = &runtime_->faults;
    recorder_->failing = [faults] { return faults->RecordFails(); };
    recorder_->report = [this](const Fehler& f) {
        double number = f.Nummer();
        std::string description = f.Beschreibung(), source = f.Quelle();
        std::string procedure = "Aenderungsprotokoll";
        ErrMessage(process_.Meldung, number, description, source, procedure);
    };
}

}  // namespace tessaro::wiring
