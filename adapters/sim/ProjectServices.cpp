// Project services over the project folder: relative names as the panel writes them
// ("Q42_Tessaro\Q42_Tessaro.ini") become file names under the folder, and never outside it.
#include <algorithm>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// A name with '/' separators stays inside the folder when no ".." climbs above its start.
bool BleibtInnen(std::string_view name) {
    int tiefe = 0;
    while (true) {
        size_t ende = name.find('/');
        std::string_view teil = name.substr(0, ende);
        if (teil == "..") {
            if (--tiefe < 0) return false;
        } else if (!teil.empty() && teil != ".") {
            ++tiefe;
        }
        if (ende == std::string_view::npos) return true;
        name.remove_prefix(ende + 1);
    }
}

bool IstLaufwerk(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The folder's text without a trailing '/', so that "<folder>/<name>" has one separator; the
// root folder gives the empty text.
std::string Basis(const std::filesystem::path& ordner) {
    std::string b = ordner.string();
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

}  // namespace

ProjectServices::ProjectServices(std::filesystem::path folder, Faults& faults)
    : folder_(std::filesystem::absolute(folder).lexically_normal()), faults_(faults) {
    if (!folder_.has_filename() && folder_.has_relative_path()) folder_ = folder_.parent_path();
}

std::string ProjectServices::DateiAufloesen(const std::string& relativ) {
    faults_.CheckResolve(relativ);
    std::string name = relativ;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || IstLaufwerk(name) ||
        name.find('\0') != std::string::npos || !BleibtInnen(name)) {
        throw Fehler(
            FehlerNr::DateiZugriffsfehler,
            "Path/File access error: '" + relativ + "' is not a name inside the project folder",
            "tessaro-sim");
    }
    // The name is joined as written, not normalised: messages quote what the panel asked for.
    return Basis(folder_) + "/" + name;
}

std::optional<std::string> ProjectServices::RelativeName(const std::string& resolved) const {
    std::string praefix = Basis(folder_) + "/";
    if (resolved.size() <= praefix.size() || resolved.compare(0, praefix.size(), praefix) != 0)
        return std::nullopt;
    std::string name = resolved.substr(praefix.size());
    if (name.front() == '/' || !BleibtInnen(name)) return std::nullopt;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

}  // namespace tessaro::sim
