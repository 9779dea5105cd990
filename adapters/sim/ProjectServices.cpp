// Project services over the project folder: relative names as the panel writes them
// ("Q42_Tessaro\Q42_Tessaro.ini") become file names under the folder, and never outside it;
// files under such names are read and told apart.
#include <algorithm>
#include <system_error>

#include "Paths.h"
#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kSource = "tessaro-sim";

// A name with '/' separators stays inside the folder when no ".." climbs above its start.
bool StaysInside(std::string_view name) {
    int depth = 0;
    while (true) {
        size_t end = name.find('/');
        std::string_view part = name.substr(0, end);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (end == std::string_view::npos) return true;
        name.remove_prefix(end + 1);
    }
}

bool IsDriveName(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The folder's text without a trailing '/', so that "<folder>/<name>" has one separator; the
// root folder gives the empty text.
std::string Base(const std::filesystem::path& folder) {
    std::string b = folder.string();
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

}  // namespace

ProjectServices::ProjectServices(std::filesystem::path folder, Faults& faults)
    : folder_(std::filesystem::absolute(folder).lexically_normal()), faults_(faults) {
    if (!folder_.has_filename() && folder_.has_relative_path()) folder_ = folder_.parent_path();
    world_ = std::make_shared<const FolderWorld>(folder_);
}

std::string ProjectServices::DateiAufloesen(const std::string& relativeName) {
    faults_.CheckResolve(relativeName);
    std::string name = relativeName;
    std::replace(name.begin(), name.end(), '\\', '/');
    // The name is joined as written, not normalised: messages quote what the panel asked for.
    std::string resolved = Base(folder_) + "/" + name;
    // A symbolic link on the way that leads out of the folder is refused like "..".
    if (name.empty() || name.front() == '/' || IsDriveName(name) ||
        name.find('\0') != std::string::npos || !StaysInside(name) || !world_->Holds(name)) {
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     "Path/File access error: '" + relativeName +
                         "' is not a name inside the project folder",
                     kSource);
    }
    return resolved;
}

std::optional<std::string> ProjectServices::RelativeName(const std::string& resolved) const {
    std::string prefix = Base(folder_) + "/";
    if (resolved.size() <= prefix.size() || resolved.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string name = resolved.substr(prefix.size());
    if (name.front() == '/' || !StaysInside(name)) return std::nullopt;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string ProjectServices::Inside(const std::string& resolved) const {
    std::optional<std::string> relativeName = RelativeName(resolved);
    // RelativeName took the text behind "<folder>/" for the name below the folder.
    if (!relativeName ||
        !world_->Holds(std::string_view(resolved).substr(Base(folder_).size() + 1)))
        throw Fehler(
            FehlerNr::DateiZugriffsfehler,
            "Path/File access error: '" + resolved + "' is not a name inside the project folder",
            kSource);
    return *relativeName;
}

std::string ProjectServices::DateiLesen(const std::string& resolved, std::size_t limit) {
    const std::string relativeName = Inside(resolved);
    std::string content = ReadWholeFile(resolved, limit);
    // Faults are named by the relative name the panel used; a file that is missing or cannot be
    // opened fails as it really does, before the injected failure.
    faults_.CheckFile(relativeName);
    return content;
}

DateiArt ProjectServices::ArtVon(const std::string& resolved) {
    Inside(resolved);
    std::error_code error;
    const std::filesystem::file_status st = std::filesystem::status(resolved, error);
    switch (st.type()) {
        case std::filesystem::file_type::not_found:
            return DateiArt::Fehlt;
        case std::filesystem::file_type::regular:
            return DateiArt::Datei;
        case std::filesystem::file_type::directory:
            return DateiArt::Ordner;
        case std::filesystem::file_type::none:
            break;
        default:
            return DateiArt::Sonstige;
    }
    if (error == std::errc::permission_denied)
        throw Fehler(FehlerNr::ZugriffVerweigert,
                     "Permission denied: '" + resolved + "' may not be examined", kSource);
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: '" + resolved + "' cannot be examined: " + error.message(),
        kSource);
}

}  // namespace tessaro::sim
