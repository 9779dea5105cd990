// The one reader of whole files in the embedded runtime: the project services, the process
// image, the station settings, the language texts and the pictures all read through it, so a
// file is refused, limited and reported the same way wherever it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kQuelle = "tessaro-sim";

[[noreturn]] void Lesefehler(const std::filesystem::path& datei, int fehler) {
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: reading '" + datei.string() + "' failed: " + std::strerror(fehler),
        kQuelle);
}

[[noreturn]] void ZuGross(const std::filesystem::path& datei, std::size_t limit) {
    throw Fehler(FehlerNr::DateiZugriffsfehler,
                 "Path/File access error: '" + datei.string() + "' is larger than " +
                     std::to_string(limit) + " bytes",
                 kQuelle);
}

class Offen {
  public:
    explicit Offen(int fd) : fd_(fd) {}
    ~Offen() { ::close(fd_); }
    Offen(const Offen&) = delete;
    Offen& operator=(const Offen&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& file, std::size_t limit) {
    // Without O_NONBLOCK a FIFO under the name would hold the panel until someone writes to it.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int fehler = errno;
        if (fehler == ENOENT || fehler == ENOTDIR)
            throw Fehler(FehlerNr::DateiNichtGefunden, "File not found: '" + file.string() + "'",
                         kQuelle);
        if (fehler == EACCES || fehler == EPERM)
            throw Fehler(FehlerNr::ZugriffVerweigert,
                         "Permission denied: '" + file.string() + "' may not be read", kQuelle);
        Lesefehler(file, fehler);
    }
    Offen offen(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) Lesefehler(file, errno);
    if (!S_ISREG(st.st_mode))
        throw Fehler(FehlerNr::DateiZugriffsfehler,
                     "Path/File access error: '" + file.string() + "' is no ordinary file",
                     kQuelle);
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) ZuGross(file, limit);

    std::string inhalt;
    try {
        // The size is only a hint: the file may grow while it is read, and the limit still
        // holds then.
        inhalt.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t gelesen = 0;
        while (true) {
            if (gelesen == inhalt.size()) {
                if (gelesen > limit) ZuGross(file, limit);
                inhalt.resize(gelesen + std::min<std::size_t>(limit - gelesen, 1 << 16) + 1);
            }
            ssize_t n = ::read(fd, inhalt.data() + gelesen, inhalt.size() - gelesen);
            if (n < 0) {
                if (errno == EINTR) continue;
                Lesefehler(file, errno);
            }
            if (n == 0) break;
            gelesen += static_cast<std::size_t>(n);
        }
        if (gelesen > limit) ZuGross(file, limit);
        inhalt.resize(gelesen);
    } catch (const std::bad_alloc&) {
        throw Fehler(FehlerNr::KeinSpeicher,
                     "Out of memory: no room to read '" + file.string() + "'", kQuelle);
    }
    return inhalt;
}

}  // namespace tessaro::sim
