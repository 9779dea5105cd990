// The embedded machine control's process image on machine.vars: loaded once, every write
// written through to the file atomically, the file's own text kept wherever it did not change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Paths.h"
#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kSource = "tessaro-sim";
constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Thousands of variables of long texts; more is a wrong file under the name.
constexpr std::size_t kLimit = std::size_t{64} << 20;

[[noreturn]] void WriteFailed(const std::filesystem::path& file, int error) {
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: writing '" + file.string() + "' failed: " + std::strerror(error),
        kSource);
}

bool WriteAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t rest = content.size();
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
    std::string content;
    try {
        content = ReadWholeFile(file_, kLimit);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return;
        throw ConfigError(file_.string() + ": cannot be read: " + f.Beschreibung());
    }
    std::string_view rest = content;
    if (rest.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        rest.remove_prefix(kBom.size());
    }

    std::vector<Line> lines;
    std::map<std::string, std::pair<size_t, Variant>> values;
    size_t lineNumber = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            if (lineNumber == 0) crlf_ = true;
            line.remove_suffix(1);
        }
        ++lineNumber;
        auto error = [&](const std::string& reason) {
            return ConfigError(file_.string() + ":" + std::to_string(lineNumber) + ": " + reason);
        };

        std::string_view trimmed = OhneRaender(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            lines.push_back({std::string(line), {}});
            continue;
        }
        // The name is everything before the last " = ", except where that " = " stands inside
        // a text value: then an earlier one is the separator, so that any text the panel
        // writes reads back.
        size_t separator = line.rfind(kSeparator);
        if (separator == std::string_view::npos)
            throw error("missing ' = ' between name and value");
        std::optional<Variant> value;
        std::string reason;
        for (size_t t = separator; t != std::string_view::npos;
             t = t == 0 ? std::string_view::npos : line.rfind(kSeparator, t - 1)) {
            try {
                value = ParseValue(line.substr(t + kSeparator.size()));
                separator = t;
                break;
            } catch (const std::invalid_argument& e) {
                if (reason.empty()) reason = e.what();
            }
        }
        std::string name(OhneRaender(line.substr(0, separator)));
        if (!value) {
            throw error("bad value" + (name.empty() ? std::string() : " of '" + name + "'") + ": " +
                        reason);
        }
        if (name.empty()) throw error("the variable has no name");
        if (auto earlier = values.find(name); earlier != values.end()) {
            throw error("'" + name + "' is defined a second time (first in line " +
                        std::to_string(earlier->second.first + 1) + ")");
        }
        values.emplace(name, std::pair{lines.size(), std::move(*value)});
        lines.push_back({std::string(line), name});
    }
    lines_ = std::move(lines);
    values_ = std::move(values);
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
            kSource);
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
    // A name the file could not give back would corrupt the image at its next load; a control
    // byte (a line break above all) could add or change another line.
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
    if (name.empty() || OhneRaender(name).size() != name.size() || name.front() == '#' || control) {
        throw Fehler(FehlerNr::UngueltigerAufruf,
                     "Invalid procedure call or argument: '" + name +
                         "' can not be the name of a process variable",
                     kSource);
    }
    std::string text;
    try {
        text = name + std::string(kSeparator) + FormatValue(value);
    } catch (const std::invalid_argument&) {
        throw Fehler(FehlerNr::Ueberlauf,
                     "Overflow: the value for process variable '" + name + "' is not finite",
                     kSource);
    }
    auto it = values_.find(name);
    size_t index = it != values_.end() ? it->second.first : lines_.size();
    // The file already holds an unchanged value, line and all: nothing to flush.
    if (it != values_.end() && it->second.second == value) return;

    // The whole new file first; memory changes only once it is on disk, so a failed write
    // leaves the image as the machine still has it.
    const char* lineEnd = crlf_ ? "\r\n" : "\n";
    std::string content;
    content.reserve(values_.size() * 64 + 64);
    if (bom_) content += kBom;
    for (size_t i = 0; i < lines_.size(); ++i) {
        content += i == index ? text : lines_[i].text;
        content += lineEnd;
    }
    if (index == lines_.size()) content += text + lineEnd;
    WriteThrough(content);

    if (index == lines_.size()) {
        lines_.push_back({std::move(text), name});
        values_.emplace(name, std::pair{index, value});
    } else {
        lines_[index].text = std::move(text);
        it->second.second = value;
    }
}

void MachineImage::WriteThrough(const std::string& content) const {
    // A link under the name is written through to the file it leads to, as long as that lies in
    // the image's own folder; the rename then replaces that file, not the link.
    const std::optional<std::filesystem::path> target = ReachedPath(file_);
    if (!target || !LeadsInto(*target, file_.parent_path()))
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     "Path/File access error: '" + file_.string() +
                         "' leads out of its folder and is not written",
                     kSource);
    // The replacement gets the permissions the image had, so an operator's chmod survives.
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) mode = st.st_mode & 07777;

    // A temporary name of this process and this write alone, created new (never an existing
    // file or link): two stations on one project never write into each other's file.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        std::string suffix = ".";
        suffix += std::to_string(::getpid());
        suffix += '-';
        suffix += std::to_string(counter++);
        suffix += ".tmp";
        temp = *target;
        temp += suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) WriteFailed(file_, errno);
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target->c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        WriteFailed(file_, error);
    }
}

}  // namespace tessaro::sim
