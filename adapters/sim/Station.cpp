// station.ini of the embedded runtime: the [Station] section with the operating permission,
// the language, the screen's twips per pixel and the keys of the station's other parts; other
// sections belong to other tools.
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>

#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// A handful of settings; more is a wrong file under the name.
constexpr std::size_t kLimit = std::size_t{1} << 20;

// Every key of [Station] that a part of the station reads (the runtime here, the machine link,
// the preset store, the change record and the station's window). A key not among them would be
// ignored, so a misspelt Bedienfreigabe would leave a station open that was meant to be locked.
constexpr std::string_view kKeys[] = {
    "Bedienfreigabe",
    "Sprache",
    "TwipsProPixelX",
    "TwipsProPixelY",
    "Titel",
    "Aenderungsprotokoll",
    "Aenderungsschluessel",
    "Vorgabedatenbank",
    "VorgabedatenbankZeitlimitMs",
    "Maschinenanbindung",
    "Verbindungspruefung",
    "ModbusHost",
    "ModbusPort",
    "ModbusZeitlimitMs",
    "ModbusWartezeitMs",
    "ModbusZuordnung",
};

// The documented spelling of a key written in any letter case, as INI files on the platform
// compare their names.
std::optional<std::string_view> KnownKey(std::string_view written) {
    for (std::string_view key : kKeys)
        if (GleichOhneFall(key, written)) return key;
    return std::nullopt;
}

std::string KeyList() {
    std::string list;
    for (std::string_view key : kKeys) {
        if (!list.empty()) list += ", ";
        list += key;
    }
    return list;
}

std::optional<float> AsPositiveNumber(std::string_view s) {
    double value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || !(value > 0) ||
        value > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(value);
}

}  // namespace

StationSettings StationSettings::Load(const std::filesystem::path& file) {
    StationSettings st;
    std::string content;
    try {
        content = ReadWholeFile(file, kLimit);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return st;
        throw ConfigError(file.string() + ": cannot be read: " + f.Beschreibung());
    }

    std::istringstream lines(content);
    std::string raw;
    int lineNumber = 0;
    std::optional<std::string> section;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        auto error = [&](const std::string& reason) {
            return ConfigError(file.string() + ":" + std::to_string(lineNumber) + ": " + reason);
        };
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // With CR alone at its line ends the file would be one line, a comment as a rule, and
        // every setting in it (a lock among them) would go unread.
        if (line.find('\r') != std::string_view::npos)
            throw error(
                "a carriage return inside the line: station.ini takes LF or CR LF line ends");
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        line = OhneRaender(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            if (line.back() != ']') throw error("a section header must end with ']'");
            section = std::string(OhneRaender(line.substr(1, line.size() - 2)));
            if (section->empty()) throw error("the section header has no name");
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw error("expected 'key=value' or a [section] header, found '" + std::string(line) +
                        "'");
        std::string written(OhneRaender(line.substr(0, equals)));
        std::string value(OhneRaender(line.substr(equals + 1)));
        if (written.empty()) throw error("the key before '=' is missing");
        if (!section) throw error("'" + written + "' stands before the [Station] section header");
        if (!GleichOhneFall(*section, "Station")) continue;
        const std::optional<std::string_view> known = KnownKey(written);
        if (!known)
            throw error("unknown key '" + written + "' in [Station] (the keys are " + KeyList() +
                        ")");
        const std::string key(*known);
        if (auto earlier = st.lines.find(key); earlier != st.lines.end())
            throw error("'" + key + "' is set a second time (first in line " +
                        std::to_string(earlier->second) + ")");
        st.lines.emplace(key, lineNumber);

        if (key == "Bedienfreigabe") {
            auto p = GanzeZahl<int16_t>(value, INT16_MIN, INT16_MAX);
            if (!p)
                throw error("Bedienfreigabe must be a whole number from -32768 to 32767, not '" +
                            value + "'");
            st.permission = *p;
        } else if (key == "Sprache") {
            // The language names the text file texts/<Sprache>.txt, so it must stay a plain name.
            if (value.empty() || value == "." || value == ".." ||
                value.find_first_of("/\\") != std::string::npos)
                throw error("Sprache must be a language name such as 'de', not '" + value + "'");
            st.language = value;
        } else if (key == "TwipsProPixelX" || key == "TwipsProPixelY") {
            auto t = AsPositiveNumber(value);
            if (!t) throw error(key + " must be a positive number, not '" + value + "'");
            (key.back() == 'X' ? st.twipsX : st.twipsY) = *t;
        }
        st.keys[key] = value;
    }
    return st;
}

std::string StationSettings::LineOf(const std::string& key) const {
    const auto it = lines.find(key);
    std::string at;
    // Appended rather than ":" + ...: GCC 12 warns falsely (-Wrestrict) on that concatenation.
    if (it != lines.end()) at.append(":").append(std::to_string(it->second));
    return at;
}

}  // namespace tessaro::sim
