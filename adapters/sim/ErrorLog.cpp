// The default error-message component: one line per report in errors.log (and on standard
// error), so a station keeps its failure history across restarts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

std::string Timestamp(Wanduhr& clock) {
    const std::chrono::local_seconds now = clock.Jetzt();
    return DatumText(now) + " " + UhrzeitText(now);
}

std::string NumberText(double n) {
    char text[64];
    char* end = text;
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
        end = std::to_chars(text, text + sizeof text, static_cast<int64_t>(n)).ptr;
    else
        end = std::to_chars(text, text + sizeof text, n).ptr;
    return std::string(text, end);
}

// A report must stay one line with its tab-separated fields, whatever the description holds.
std::string Field(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return f;
}

// Opened per line in append mode: what was reported is in the file even when the station
// goes down right after. A log that cannot be written never throws into the report procedure;
// the line then goes to standard error, so it is not lost.
void Append(const std::filesystem::path& file, const std::string& line, bool toStderr) {
    // Never through a link (it might lead out of the project folder), and never into a FIFO or
    // a device, which could hold the station or swallow the line.
    int fd = ::open(file.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    bool written = false;
    int error = 0;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        error = EINVAL;
    }
    if (fd >= 0) {
        const off_t before = st.st_size;
        ssize_t n = ::write(fd, line.data(), line.size());
        written = n == static_cast<ssize_t>(line.size());
        if (!written) {
            error = n < 0 ? errno : ENOSPC;
            // Half a line would glue onto the next report: the log keeps whole lines only.
            if (n > 0) {
                const off_t end = ::lseek(fd, 0, SEEK_CUR);
                if (::ftruncate(fd, end >= n ? end - n : before) != 0) error = errno;
            }
        }
        ::close(fd);
    } else if (error == 0) {
        error = errno;
    }
    if (!written)
        std::fprintf(stderr, "tessaro-sim: writing the error log '%s' failed: %s\n", file.c_str(),
                     std::strerror(error));
    if (toStderr || !written) std::fputs(line.c_str(), stderr);
}

}  // namespace

ErrorLog::ErrorLog(std::filesystem::path logFile, bool toStderr, Wanduhr& clock)
    : file_(std::move(logFile)), toStderr_(toStderr), clock_(clock) {}

void ErrorLog::ErrMessage(double& number, std::string& description, std::string& source,
                          std::string& procedure, bool first) {
    std::string line = Timestamp(clock_) + "\t" + NumberText(number) + "\t" + Field(description) +
                       "\t" + Field(source) + "\t" + Field(procedure) + "\t" +
                       (first ? "first" : "next") + "\n";
    Append(file_, line, toStderr_);
    if (onReport) onReport(number, description, source, procedure, first);
}

void ErrorLog::CloseMe() {
    Append(file_, Timestamp(clock_) + "\tclosed\n", toStderr_);
    if (onClose) onClose();
}

}  // namespace tessaro::sim
