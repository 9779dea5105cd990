// The default error-message component: one line per report in errors.log (and on standard
// error), so a station keeps its failure history across restarts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

std::string Zeitpunkt(Wanduhr& uhr) {
    const std::chrono::local_seconds jetzt = uhr.Jetzt();
    return DatumText(jetzt) + " " + UhrzeitText(jetzt);
}

std::string Nummer(double n) {
    char text[64];
    char* ende = text;
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
        ende = std::to_chars(text, text + sizeof text, static_cast<int64_t>(n)).ptr;
    else
        ende = std::to_chars(text, text + sizeof text, n).ptr;
    return std::string(text, ende);
}

// A report must stay one line with its tab-separated fields, whatever the description holds.
std::string Feld(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return f;
}

// Opened per line in append mode: what was reported is in the file even when the station
// goes down right after. A log that cannot be written never throws into the report procedure;
// the line then goes to standard error, so it is not lost.
void Anhaengen(const std::filesystem::path& datei, const std::string& zeile, bool toStderr) {
    int fd = ::open(datei.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    bool geschrieben = false;
    int fehler = 0;
    if (fd >= 0) {
        ssize_t n = ::write(fd, zeile.data(), zeile.size());
        geschrieben = n == static_cast<ssize_t>(zeile.size());
        if (!geschrieben) fehler = n < 0 ? errno : ENOSPC;
        ::close(fd);
    } else {
        fehler = errno;
    }
    if (!geschrieben)
        std::fprintf(stderr, "tessaro-sim: writing the error log '%s' failed: %s\n", datei.c_str(),
                     std::strerror(fehler));
    if (toStderr || !geschrieben) std::fputs(zeile.c_str(), stderr);
}

}  // namespace

ErrorLog::ErrorLog(std::filesystem::path logFile, bool toStderr, Wanduhr& clock)
    : file_(std::move(logFile)), toStderr_(toStderr), clock_(clock) {}

void ErrorLog::ErrMessage(double& number, std::string& description, std::string& source,
                          std::string& procedure, bool first) {
    std::string zeile = Zeitpunkt(clock_) + "\t" + Nummer(number) + "\t" + Feld(description) +
                        "\t" + Feld(source) + "\t" + Feld(procedure) + "\t" +
                        (first ? "first" : "next") + "\n";
    Anhaengen(file_, zeile, toStderr_);
    if (onReport) onReport(number, description, source, procedure, first);
}

void ErrorLog::CloseMe() {
    Anhaengen(file_, Zeitpunkt(clock_) + "\tclosed\n", toStderr_);
    if (onClose) onClose();
}

}  // namespace tessaro::sim
