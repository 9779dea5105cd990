// The embedded runtime of one project folder: its parts wired together as station.ini says, and
// its clock.
#include <sys/stat.h>

#include "Paths.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// A runtime on a folder that is not there would run on with a failure at every step.
const std::filesystem::path& ExistingFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        throw ConfigError(folder.string() + ": there is no such project folder");
    if (!S_ISDIR(st.st_mode)) throw ConfigError(folder.string() + ": the project is no folder");
    return folder;
}

// A file of the project that a link leads out of the folder is refused, not read.
std::filesystem::path InProject(const std::filesystem::path& folder, const char* name) {
    std::filesystem::path file = folder / name;
    if (!LeadsInto(file, folder))
        throw ConfigError(file.string() + ": leads out of the project folder");
    return file;
}

}  // namespace

StationSettings StationSettings::OfProject(const std::filesystem::path& folder) {
    return Load(InProject(ExistingFolder(folder), "station.ini"));
}

Runtime::Runtime(std::filesystem::path projectFolder, std::string componentName)
    : station(StationSettings::OfProject(projectFolder)),
      machine(InProject(projectFolder, "machine.vars"), faults),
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
