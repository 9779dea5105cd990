// The embedded machine control's process image on machine.vars: loaded once, every write
// written through to the file atomically, the file's own text kept wherever it did not change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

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
// How long a file that lost variables must stand before it is taken (see Refresh).
constexpr int64_t kSettleMs = 2000;

[[noreturn]] void WriteFailed(const std::filesystem::path& file, int error) {
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: writing '" + file.string() + "' failed: " + std::strerror(error),
        kSource);
}

// Which file stat saw, with its size and modification time.
template <class Identity>
Identity IdentityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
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

// Stations and consoles on one project hold this lock on the image's folder from a write's look
// at the file to its rename, so that neither loses the other's line. A program that takes no
// lock (an editor) is still seen by the look. A file system without such locks is written as
// before, and a lock held beyond kWaitMs (a writer stopped midway) fails the write, said.
class WriteLock {
  public:
    using Time = std::chrono::steady_clock::time_point;
    // lockedOut: when a write last gave up waiting; within kHoldOffMs of it, one try only.
    WriteLock(const std::filesystem::path& file, std::optional<Time>& lockedOut) {
        const Time now = std::chrono::steady_clock::now();
        const int wait =
            lockedOut && now - *lockedOut < std::chrono::milliseconds(kHoldOffMs) ? 0 : kWaitMs;
        const std::filesystem::path folder =
            file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened: the write itself says why.
        if (fd_ < 0) return;
        const Time until = now + std::chrono::milliseconds(wait);
        while (true) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                lockedOut.reset();
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                Release();
                return;
            }
            if (std::chrono::steady_clock::now() >= until) {
                Release();
                lockedOut = std::chrono::steady_clock::now();
                const std::string why =
                    wait > 0 ? "another station or console of the project kept it locked for " +
                                   std::to_string(kWaitMs) + " ms"
                             : "it is still locked by another station or console of the project "
                               "(a write just before waited " +
                                   std::to_string(kWaitMs) + " ms for it)";
                throw Fehler(
                    FehlerNr::DateiZugriffsfehler,
                    "Path/File access error: writing '" + file.string() + "' failed: " + why,
                    kSource);
            }
            ::usleep(kStepMs * 1000);
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { Release(); }

  private:
    static constexpr int kStepMs = 1;
    static constexpr int kWaitMs = 2000;
    static constexpr int kHoldOffMs = 5000;
    void Release() {
        if (fd_ >= 0) ::close(fd_);  // closing gives the lock up
        fd_ = -1;
    }
    int fd_ = -1;
};

}  // namespace

MachineImage::MachineImage(std::filesystem::path file, Faults& faults)
    : file_(std::move(file)), faults_(faults) {
    // The identity is taken before the text is read: a change in between makes the next write
    // read the file again, never take the older text for the newer file.
    struct stat st {};
    const std::optional<Identity> identity =
        ::stat(file_.c_str(), &st) == 0 ? std::optional(IdentityOf<Identity>(st)) : std::nullopt;
    std::string content;
    try {
        content = ReadWholeFile(file_, kLimit);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return;
        throw ConfigError(file_.string() + ": cannot be read: " + f.Beschreibung());
    }
    image_ = Parse(content);
    identity_ = identity;
}

MachineImage::Content MachineImage::Parse(std::string_view rest) const {
    Content image;
    if (rest.substr(0, kBom.size()) == kBom) {
        image.bom = true;
        rest.remove_prefix(kBom.size());
    }

    size_t lineNumber = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            if (lineNumber == 0) image.crlf = true;
            line.remove_suffix(1);
        }
        ++lineNumber;
        auto error = [&](const std::string& reason) {
            return ConfigError(file_.string() + ":" + std::to_string(lineNumber) + ": " + reason);
        };
        // A file with CR alone at its line ends would be one line, mostly one comment, and every
        // variable of it would not exist.
        if (line.find('\r') != std::string_view::npos)
            throw error(
                "a carriage return inside the line: machine.vars takes LF or CR LF line ends");

        std::string_view trimmed = OhneRaender(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            image.lines.push_back({std::string(line), {}});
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
        if (auto earlier = image.values.find(name); earlier != image.values.end()) {
            throw error("'" + name + "' is defined a second time (first in line " +
                        std::to_string(earlier->second.first + 1) + ")");
        }
        image.values.emplace(name, std::pair{image.lines.size(), std::move(*value)});
        image.lines.push_back({std::string(line), name});
    }
    return image;
}

// Another program may have changed the file since this image last read or wrote it (an
// integrator's editor, a second station on the project): every read and write is made on what
// the file holds now, so its lines survive and are seen. One stat a call is the whole cost when
// nothing changed. Writers of this kind also lock each other out for a write (WriteLock).
std::optional<uint32_t> MachineImage::Refresh() {
    struct stat st {};
    // A file that is gone holds nothing of anyone's: the image stands as it is.
    if (::stat(file_.c_str(), &st) != 0) return std::nullopt;
    const uint32_t mode = st.st_mode & 07777;
    if (identity_ == IdentityOf<Identity>(st)) return mode;
    // A link put in the file's place since is followed only as far as the image's own folder,
    // as at the start.
    Target("read");
    std::string now;
    try {
        now = ReadWholeFile(file_, kLimit);
    } catch (const Fehler& f) {
        if (f.Nummer() == FehlerNr::DateiNichtGefunden) return std::nullopt;
        throw;
    }
    Content read;
    try {
        read = Parse(now);
    } catch (const ConfigError& e) {
        // The other program's file stays as it made it, and this image as it was.
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     std::string("Path/File access error: ") + e.what() +
                         " (the file was changed by another program; it is left as it is)",
                     kSource);
    }
    // A program that saves the file by emptying it and writing it anew leaves it short for a
    // moment. Taken then, the panel's next write would put the short file in place and the
    // rest of that program's save would go into a file no longer under the name: a file that
    // lost variables is left alone until it has stood unchanged for kSettleMs, timed from when
    // this process first saw it (the file's own date may be anything).
    std::vector<std::string> lost;
    for (const auto& [name, _] : image_.values)
        if (!read.values.count(name)) lost.push_back(name);
    if (!lost.empty()) {
        const Identity seen = IdentityOf<Identity>(st);
        const auto now = std::chrono::steady_clock::now();
        if (!shortSeen_ || shortSeen_->first != seen) shortSeen_.emplace(seen, now);
        if (now - shortSeen_->second < std::chrono::milliseconds(kSettleMs)) {
            std::string names = lost.front();
            if (lost.size() > 1) names += " and " + std::to_string(lost.size() - 1) + " more";
            throw Fehler(FehlerNr::DateiZugriffsfehler,
                         "Path/File access error: '" + file_.string() +
                             "' was changed by another program and lacks variables it held (" +
                             names +
                             "): it is taken for a save still under way and left as it is; the "
                             "panel takes it once it has stood unchanged for " +
                             std::to_string(kSettleMs) + " ms",
                         kSource);
        }
    }
    shortSeen_.reset();
    image_ = std::move(read);
    identity_ = IdentityOf<Identity>(st);
    return mode;
}

std::filesystem::path MachineImage::Target(const char* doing) const {
    const std::optional<std::filesystem::path> target = ReachedPath(file_);
    if (!target || !LeadsInto(*target, file_.parent_path()))
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     "Path/File access error: '" + file_.string() +
                         "' leads out of its folder and is not " + doing,
                     kSource);
    return *target;
}

Variant MachineImage::Lesen(const std::string& name) {
    // The trace shows every attempt, also the ones an injected fault refuses.
    if (onRead) onRead(name);
    faults_.CheckRead(name);
    Refresh();
    auto it = image_.values.find(name);
    if (it == image_.values.end()) {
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

std::optional<Variant> MachineImage::Get(const std::string& name) {
    Refresh();
    auto it = image_.values.find(name);
    if (it == image_.values.end()) return std::nullopt;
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
    // The file already holds an unchanged value, line and all: nothing to flush, and no lock
    // to take for it (the panel writes every value it shows, changed or not).
    const auto unchanged = [&] {
        const auto it = image_.values.find(name);
        return it != image_.values.end() && it->second.second == value;
    };
    Refresh();
    if (unchanged()) return;

    const WriteLock lock(file_, lockedOut_);
    const std::optional<uint32_t> mode = Refresh();
    if (unchanged()) return;
    auto it = image_.values.find(name);
    size_t index = it != image_.values.end() ? it->second.first : image_.lines.size();

    // The whole new file first; memory changes only once it is on disk, so a failed write
    // leaves the image as the machine still has it.
    const char* lineEnd = image_.crlf ? "\r\n" : "\n";
    std::string content;
    content.reserve(image_.values.size() * 64 + 64);
    if (image_.bom) content += kBom;
    for (size_t i = 0; i < image_.lines.size(); ++i) {
        content += i == index ? text : image_.lines[i].text;
        content += lineEnd;
    }
    if (index == image_.lines.size()) content += text + lineEnd;
    identity_ = WriteThrough(content, mode);

    if (index == image_.lines.size()) {
        image_.lines.push_back({std::move(text), name});
        image_.values.emplace(name, std::pair{index, value});
    } else {
        image_.lines[index].text = std::move(text);
        it->second.second = value;
    }
}

std::optional<MachineImage::Identity> MachineImage::WriteThrough(
    const std::string& content, std::optional<uint32_t> existingMode) const {
    // A link under the name is written through to the file it leads to; the rename then
    // replaces that file, not the link.
    const std::filesystem::path target = Target("written");
    // The rename needs only the folder's permission: a file the operator made read-only would
    // be replaced all the same. A file nobody may write (chmod 444) is refused also to a
    // station that runs as root, which access() lets write anything.
    if (existingMode && (*existingMode & 0222) == 0) WriteFailed(file_, EACCES);
    if (existingMode && ::access(target.c_str(), W_OK) != 0) WriteFailed(file_, errno);
    // The replacement gets the permissions the image had, so an operator's chmod survives.
    const mode_t mode = existingMode ? static_cast<mode_t>(*existingMode) : 0666;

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
        temp = target;
        temp += suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) WriteFailed(file_, errno);
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    int error = errno;
    // The rename keeps the file as it is, so its identity now is the image's after the write.
    struct stat written {};
    std::optional<Identity> identity;
    if (ok && ::fstat(fd, &written) == 0) identity = IdentityOf<Identity>(written);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        WriteFailed(file_, error);
    }
    return identity;
}

}  // namespace tessaro::sim
