// Language texts of the project: texts/<language>.txt, one key=text a line, read anew whenever
// the language changes.
#include "Paths.h"
#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// Every text of a station in one language; more is a wrong file under the name.
constexpr std::size_t kLimit = std::size_t{16} << 20;

}  // namespace

LanguageTexts::LanguageTexts(std::filesystem::path textsFolder, std::string language)
    : folder_(std::move(textsFolder)), language_(std::move(language)) {
    Load();
}

std::string LanguageTexts::Text(const std::string& key) {
    auto it = texts_.find(key);
    return it != texts_.end() ? it->second : key;
}

void LanguageTexts::SetLanguage(const std::string& language) {
    language_ = language;
    Load();
}

void LanguageTexts::Load() {
    texts_.clear();
    unreadable_.clear();
    // A language without a file shows the keys: the operator then sees which texts are missing,
    // which is more use than a panel that refuses to start. Whoever starts the panel says so.
    const std::filesystem::path file = folder_ / (language_ + ".txt");
    auto unreadable = [&](const std::string& why) {
        unreadable_ = (folder_.filename() / (language_ + ".txt")).string() + " cannot be read (" +
                      why + "): the panel shows text keys in place of texts";
    };
    // A language name that leads out of the project folder is no language of the station.
    if (!LeadsInto(file, folder_.parent_path()))
        return unreadable("it leads out of the project folder");
    std::string content;
    try {
        content = ReadWholeFile(file, kLimit);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return unreadable("there is no such file");
        if (f.Nummer() == FehlerNr::ZugriffVerweigert)
            return unreadable("reading it is not permitted");
        return unreadable(f.Beschreibung());
    }
    std::string_view rest = content;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    size_t lineNumber = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // With CR alone at its line ends the file is one line: its first key would show the
        // whole file and every other text its key, unsaid. Such a line is not taken.
        if (line.find('\r') != std::string_view::npos) {
            if (unreadable_.empty())
                unreadable_ = (folder_.filename() / (language_ + ".txt")).string() + ":" +
                              std::to_string(lineNumber) +
                              ": a carriage return inside the line (a texts file takes LF or CR "
                              "LF line ends): the panel shows text keys in place of its texts";
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        texts_[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
}

}  // namespace tessaro::sim
