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

#include "Paths.h"
#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kSource = "tessaro-sim";

[[noreturn]] void ReadFailed(const std::filesystem::path& file, int error) {
    throw Fehler(
        FehlerNr::DateiZugriffsfehler,
        "Path/File access error: reading '" + file.string() + "' failed: " + std::strerror(error),
        kSource);
}

[[noreturn]] void TooLarge(const std::filesystem::path& file, std::size_t limit) {
    throw Fehler(FehlerNr::DateiZugriffsfehler,
                 "Path/File access error: '" + file.string() + "' is larger than " +
                     std::to_string(limit) + " bytes",
                 kSource);
}

}  // namespace

OpenedFile::OpenedFile(const std::filesystem::path& file, std::size_t limit) {
    // Without O_NONBLOCK a FIFO under the name would hold the panel until someone writes to it.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw Fehler(FehlerNr::DateiNichtGefunden, "File not found: '" + file.string() + "'",
                         kSource);
        if (error == EACCES || error == EPERM)
            throw Fehler(FehlerNr::ZugriffVerweigert,
                         "Permission denied: '" + file.string() + "' may not be read", kSource);
        ReadFailed(file, error);
    }
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) ReadFailed(file, errno);
        if (!S_ISREG(st.st_mode))
            throw Fehler(FehlerNr::DateiZugriffsfehler,
                         "Path/File access error: '" + file.string() + "' is no ordinary file",
                         kSource);
        size_ = st.st_size > 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
        if (size_ > limit) TooLarge(file, limit);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

OpenedFile::~OpenedFile() {
    ::close(fd_);
}

std::string ReadWholeFile(const std::filesystem::path& file, std::size_t limit) {
    OpenedFile opened(file, limit);
    const int fd = opened.fd();
    std::string content;
    try {
        // The size is only a hint: the file may grow while it is read, and the limit still
        // holds then.
        content.resize(static_cast<std::size_t>(opened.size()) + 1);
        std::size_t bytesRead = 0;
        while (true) {
            if (bytesRead == content.size()) {
                if (bytesRead > limit) TooLarge(file, limit);
                content.resize(bytesRead + std::min<std::size_t>(limit - bytesRead, 1 << 16) + 1);
            }
            ssize_t n = ::read(fd, content.data() + bytesRead, content.size() - bytesRead);
            if (n < 0) {
                if (errno == EINTR) continue;
                ReadFailed(file, errno);
            }
            if (n == 0) break;
            bytesRead += static_cast<std::size_t>(n);
        }
        if (bytesRead > limit) TooLarge(file, limit);
        content.resize(bytesRead);
    } catch (const std::bad_alloc&) {
        throw Fehler(FehlerNr::KeinSpeicher,
                     "Out of memory: no room to read '" + file.string() + "'", kSource);
    }
    return content;
}

}  // namespace tessaro::sim
