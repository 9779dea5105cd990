// The embedded machine control's process image on machine.vars: loaded once, every write
// written through to the file atomically, the file's own text kept wherever it did not change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kQuelle = "tessaro-sim";
constexpr std::string_view kTrenner = " = ";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Thousands of variables of long texts; more is a wrong file under the name.
constexpr std::size_t kHoechstens = std::size_t{64} << 20;

[[noreturn]] void Schreibfehler(const std::filesystem::path& datei, int fehler) {
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: writing '" + datei.string() + "' failed: " + std::strerror(fehler),
        kQuelle);
}

bool AllesSchreiben(int fd, const std::string& inhalt) {
    const char* p = inhalt.data();
    size_t rest = inhalt.size();
    while (rest > 0) {
        ssize_t n = ::write(fd, p, rest);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        rest -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

MachineImage::MachineImage(std::filesystem::path file, Faults& faults)
    : file_(std::move(file)), faults_(faults) {
    std::string inhalt;
    try {
        inhalt = ReadWholeFile(file_, kHoechstens);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return;
        throw ConfigError(file_.string() + ": cannot be read: " + f.Beschreibung());
    }
    std::string_view rest = inhalt;
    if (rest.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        rest.remove_prefix(kBom.size());
    }

    std::vector<Line> zeilen;
    std::map<std::string, std::pair<size_t, Variant>> werte;
    size_t nummer = 0;
    while (!rest.empty()) {
        size_t ende = rest.find('\n');
        std::string_view zeile = rest.substr(0, ende);
        rest.remove_prefix(ende == std::string_view::npos ? rest.size() : ende + 1);
        if (!zeile.empty() && zeile.back() == '\r') {
            if (nummer == 0) crlf_ = true;
            zeile.remove_suffix(1);
        }
        ++nummer;
        auto fehler = [&](const std::string& grund) {
            return ConfigError(file_.string() + ":" + std::to_string(nummer) + ": " + grund);
        };

        std::string_view inhaltlich = OhneRaender(zeile);
        if (inhaltlich.empty() || inhaltlich.front() == '#') {
            zeilen.push_back({std::string(zeile), {}});
            continue;
        }
        // The name is everything before the last " = ", except where that " = " stands inside
        // a text value: then an earlier one is the separator, so that any text the panel
        // writes reads back.
        size_t trenner = zeile.rfind(kTrenner);
        if (trenner == std::string_view::npos) throw fehler("missing ' = ' between name and value");
        std::optional<Variant> wert;
        std::string grund;
        for (size_t t = trenner; t != std::string_view::npos;
             t = t == 0 ? std::string_view::npos : zeile.rfind(kTrenner, t - 1)) {
            try {
                wert = ParseValue(zeile.substr(t + kTrenner.size()));
                trenner = t;
                break;
            } catch (const std::invalid_argument& e) {
                if (grund.empty()) grund = e.what();
            }
        }
        std::string name(OhneRaender(zeile.substr(0, trenner)));
        if (!wert) {
            throw fehler("bad value" + (name.empty() ? std::string() : " of '" + name + "'") +
                         ": " + grund);
        }
        if (name.empty()) throw fehler("the variable has no name");
        if (auto da = werte.find(name); da != werte.end()) {
            throw fehler("'" + name + "' is defined a second time (first in line " +
                         std::to_string(da->second.first + 1) + ")");
        }
        werte.emplace(name, std::pair{zeilen.size(), std::move(*wert)});
        zeilen.push_back({std::string(zeile), name});
    }
    lines_ = std::move(zeilen);
    values_ = std::move(werte);
}

Variant MachineImage::Lesen(const std::string& name) {
    // The trace shows every attempt, also the ones an injected fault refuses.
    if (onRead) onRead(name);
    faults_.CheckRead(name);
    auto it = values_.find(name);
    if (it == values_.end()) {
        throw Fehler(
            FehlerNr::UngueltigerAufruf,
            "Invalid procedure call or argument: process variable '" + name + "' does not exist",
            kQuelle);
    }
    return it->second.second;
}

int16_t MachineImage::Schreiben(const std::string& name, const Variant& value) {
    faults_.CheckWrite(name);
    Store(name, value);
    if (onWrite) onWrite(name, value);
    return 0;
}

std::optional<Variant> MachineImage::Get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second.second;
}

void MachineImage::Set(const std::string& name, const Variant& value) {
    Store(name, value);
}

void MachineImage::Store(const std::string& name, const Variant& value) {
    // A name the file could not give back would corrupt the image at its next load.
    if (name.empty() || OhneRaender(name).size() != name.size() || name.front() == '#' ||
        name.find_first_of("\r\n") != std::string::npos) {
        throw Fehler(FehlerNr::UngueltigerAufruf,
                     "Invalid procedure call or argument: '" + name +
                         "' can not be the name of a process variable",
                     kQuelle);
    }
    std::string text;
    try {
        text = name + std::string(kTrenner) + FormatValue(value);
    } catch (const std::invalid_argument&) {
        throw Fehler(FehlerNr::Ueberlauf,
                     "Overflow: the value for process variable '" + name + "' is not finite",
                     kQuelle);
    }
    auto it = values_.find(name);
    size_t index = it != values_.end() ? it->second.first : lines_.size();
    // The file already holds an unchanged value, line and all: nothing to flush.
    if (it != values_.end() && it->second.second == value) return;

    // The whole new file first; memory changes only once it is on disk, so a failed write
    // leaves the image as the machine still has it.
    const char* zeilenende = crlf_ ? "\r\n" : "\n";
    std::string inhalt;
    inhalt.reserve(values_.size() * 64 + 64);
    if (bom_) inhalt += kBom;
    for (size_t i = 0; i < lines_.size(); ++i) {
        inhalt += i == index ? text : lines_[i].text;
        inhalt += zeilenende;
    }
    if (index == lines_.size()) inhalt += text + zeilenende;
    WriteThrough(inhalt);

    if (index == lines_.size()) {
        lines_.push_back({std::move(text), name});
        values_.emplace(name, std::pair{index, value});
    } else {
        lines_[index].text = std::move(text);
        it->second.second = value;
    }
}

void MachineImage::WriteThrough(const std::string& content) const {
    std::filesystem::path temp = file_;
    temp += ".tmp";
    // The replacement gets the permissions the image had, so an operator's chmod survives.
    mode_t modus = 0666;
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0) modus = st.st_mode & 07777;

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modus);
    if (fd < 0) Schreibfehler(file_, errno);
    bool gut = AllesSchreiben(fd, content) && ::fsync(fd) == 0;
    int fehler = errno;
    if (::close(fd) != 0 && gut) {
        gut = false;
        fehler = errno;
    }
    if (gut && ::rename(temp.c_str(), file_.c_str()) != 0) {
        gut = false;
        fehler = errno;
    }
    if (!gut) {
        ::unlink(temp.c_str());
        Schreibfehler(file_, fehler);
    }
}

}  // namespace tessaro::sim
