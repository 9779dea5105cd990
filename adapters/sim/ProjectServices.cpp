// Project services over the project folder: relative names as the panel writes them
// ("Q42_Tessaro\Q42_Tessaro.ini") become file names under the folder, and never outside it;
// files under such names are read and told apart.
#include <algorithm>
#include <system_error>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kQuelle = "tessaro-sim";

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
            kQuelle);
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

std::string ProjectServices::Inside(const std::string& resolved) const {
    std::optional<std::string> relativ = RelativeName(resolved);
    if (!relativ)
        throw Fehler(
            FehlerNr::DateiZugriffsfehler,
            "Path/File access error: '" + resolved + "' is not a name inside the project folder",
            kQuelle);
    return *relativ;
}

std::string ProjectServices::DateiLesen(const std::string& aufgeloest, std::size_t hoechstens) {
    const std::string relativ = Inside(aufgeloest);
    std::string inhalt = ReadWholeFile(aufgeloest, hoechstens);
    // Faults are named by the relative name the panel used; a file that is missing or cannot be
    // opened fails as it really does, before the injected failure.
    faults_.CheckFile(relativ);
    return inhalt;
}

DateiArt ProjectServices::ArtVon(const std::string& aufgeloest) {
    Inside(aufgeloest);
    std::error_code fehler;
    const std::filesystem::file_status st = std::filesystem::status(aufgeloest, fehler);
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
    if (fehler == std::errc::permission_denied)
        throw Fehler(FehlerNr::ZugriffVerweigert,
                     "Permission denied: '" + aufgeloest + "' may not be examined", kQuelle);
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: '" + aufgeloest + "' cannot be examined: " + fehler.message(),
        kQuelle);
}

}  // namespace tessaro::sim
