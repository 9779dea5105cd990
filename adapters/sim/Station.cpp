// station.ini of the embedded runtime: the [Station] section with the operating permission,
// the language and the screen's twips per pixel; other sections belong to other tools.
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <system_error>

#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// A handful of settings; more is a wrong file under the name.
constexpr std::size_t kHoechstens = std::size_t{1} << 20;

std::optional<float> AlsPositiveZahl(std::string_view s) {
    double wert = 0;
    auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
    if (s.empty() || fehler != std::errc() || ende != s.data() + s.size() || !(wert > 0) ||
        wert > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(wert);
}

}  // namespace

StationSettings StationSettings::Load(const std::filesystem::path& file) {
    StationSettings st;
    std::string inhalt;
    try {
        inhalt = ReadWholeFile(file, kHoechstens);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return st;
        throw ConfigError(file.string() + ": cannot be read: " + f.Beschreibung());
    }

    std::istringstream zeilen(inhalt);
    std::string roh;
    int nummer = 0;
    std::optional<std::string> abschnitt;
    std::map<std::string, int> gesetztIn;
    while (std::getline(zeilen, roh)) {
        ++nummer;
        auto fehler = [&](const std::string& grund) {
            return ConfigError(file.string() + ":" + std::to_string(nummer) + ": " + grund);
        };
        std::string_view zeile = roh;
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        if (nummer == 1 && zeile.substr(0, 3) == "\xEF\xBB\xBF") zeile.remove_prefix(3);
        zeile = OhneRaender(zeile);
        if (zeile.empty() || zeile.front() == ';' || zeile.front() == '#') continue;

        if (zeile.front() == '[') {
            if (zeile.back() != ']') throw fehler("a section header must end with ']'");
            abschnitt = std::string(OhneRaender(zeile.substr(1, zeile.size() - 2)));
            if (abschnitt->empty()) throw fehler("the section header has no name");
            continue;
        }
        size_t gleich = zeile.find('=');
        if (gleich == std::string_view::npos)
            throw fehler("expected 'key=value' or a [section] header, found '" +
                         std::string(zeile) + "'");
        std::string schluessel(OhneRaender(zeile.substr(0, gleich)));
        std::string wert(OhneRaender(zeile.substr(gleich + 1)));
        if (schluessel.empty()) throw fehler("the key before '=' is missing");
        if (!abschnitt)
            throw fehler("'" + schluessel + "' stands before the [Station] section header");
        if (*abschnitt != "Station") continue;
        if (auto da = gesetztIn.find(schluessel); da != gesetztIn.end())
            throw fehler("'" + schluessel + "' is set a second time (first in line " +
                         std::to_string(da->second) + ")");
        gesetztIn.emplace(schluessel, nummer);

        if (schluessel == "Bedienfreigabe") {
            auto p = GanzeZahl<int16_t>(wert, INT16_MIN, INT16_MAX);
            if (!p)
                throw fehler("Bedienfreigabe must be a whole number from -32768 to 32767, not '" +
                             wert + "'");
            st.permission = *p;
        } else if (schluessel == "Sprache") {
            // The language names the text file texts/<Sprache>.txt, so it must stay a plain name.
            if (wert.empty() || wert == "." || wert == ".." ||
                wert.find_first_of("/\\") != std::string::npos)
                throw fehler("Sprache must be a language name such as 'de', not '" + wert + "'");
            st.language = wert;
        } else if (schluessel == "TwipsProPixelX" || schluessel == "TwipsProPixelY") {
            auto t = AlsPositiveZahl(wert);
            if (!t) throw fehler(schluessel + " must be a positive number, not '" + wert + "'");
            (schluessel.back() == 'X' ? st.twipsX : st.twipsY) = *t;
        }
        st.keys[schluessel] = wert;
    }
    return st;
}

}  // namespace tessaro::sim
