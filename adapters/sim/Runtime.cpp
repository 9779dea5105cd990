// The embedded runtime of one project folder: its parts wired together as station.ini says, and
// its clock.
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

Runtime::Runtime(std::filesystem::path projectFolder, std::string componentName)
    : station(StationSettings::Load(projectFolder / "station.ini")),
      machine(projectFolder / "machine.vars", faults),
      services(projectFolder, faults),
      texts(projectFolder / "texts", station.language),
      container(std::move(componentName), services, faults) {
    services.permission = station.permission;
    container.twipsX = station.twipsX;
    container.twipsY = station.twipsY;
}

std::shared_ptr<FehlerMeldung> Runtime::MakeErrorComponent() {
    auto log = std::make_shared<ErrorLog>(services.Folder() / "errors.log", errorsToStderr, clock);
    // Forwarded at the time of the call, so hooks set after the component was made still hear
    // of its reports.
    log->onReport = [this](double number, const std::string& description, const std::string& source,
                           const std::string& procedure, bool first) {
        if (onReport) onReport(number, description, source, procedure, first);
    };
    log->onClose = [this] {
        if (onClose) onClose();
    };
    return log;
}

std::chrono::local_seconds SimClock::Jetzt() {
    return fixed_ ? *fixed_ : SystemUhr().Jetzt();
}

}  // namespace tessaro::sim
