// Language texts of the project: texts/<language>.txt, one key=text a line, read anew whenever
// the language changes.
#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

// Every text of a station in one language; more is a wrong file under the name.
constexpr std::size_t kHoechstens = std::size_t{16} << 20;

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
    // A language without a file shows the keys: the operator then sees which texts are missing,
    // which is more use than a panel that refuses to start.
    std::string inhalt;
    try {
        inhalt = ReadWholeFile(folder_ / (language_ + ".txt"), kHoechstens);
    } catch (const Fehler&) {
        return;
    }
    std::string_view rest = inhalt;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    while (!rest.empty()) {
        size_t ende = rest.find('\n');
        std::string_view zeile = rest.substr(0, ende);
        rest.remove_prefix(ende == std::string_view::npos ? rest.size() : ende + 1);
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        if (zeile.empty() || zeile.front() == '#') continue;
        size_t gleich = zeile.find('=');
        if (gleich == std::string_view::npos) continue;
        texts_[std::string(zeile.substr(0, gleich))] = std::string(zeile.substr(gleich + 1));
    }
}

}  // namespace tessaro::sim
