// The station's watch over its link, its reports and its screen; see StationWatch.h.
#include "StationWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "paramfiles/Prozess.h"
#include "platform/Dialogtexte.h"

namespace tessaro::station {

namespace {

// errors.log grows over the station's life; the list shows its end.
constexpr std::size_t kLogLimit = std::size_t{16} << 20;
constexpr std::size_t kRecentLines = 50;

// The station's own errors.log, as its appends reach it (O_NOFOLLOW): a link under the name
// or no ordinary file is refused, so the list never shows another file's lines.
enum class LogRead { Read, None, Refused };

LogRead ReadLogEnd(const std::filesystem::path& log, std::string& text) {
    // Without O_NONBLOCK a FIFO under the name would hold the station until someone writes.
    const int fd = ::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? LogRead::Refused : LogRead::None;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LogRead::Refused;
    }
    // Only the end: the start of a long log is of no use on the list.
    const off_t size = st.st_size;
    off_t at = size > static_cast<off_t>(kLogLimit) ? size - static_cast<off_t>(kLogLimit) : 0;
    const off_t from = at;
    char buffer[65536];
    while (text.size() < kLogLimit) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    ::close(fd);
    // Begun within a line: that line is cut, so it is left out.
    if (from > 0) {
        const size_t cut = text.find('\n');
        text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
    }
    return LogRead::Read;
}

std::vector<std::string> RecentLines(const std::filesystem::path& log, Prozess& process) {
    std::string text;
    switch (ReadLogEnd(log, text)) {
        case LogRead::None:
            return {};  // no log yet, or none to read: the status line shows what it heard
        case LogRead::Refused: {
            std::string line = TextOderErsatz(&process.Texte, "Station.MeldungenVerweigert",
                                              "%1 wird nicht gelesen: ein Verweis oder keine "
                                              "gewöhnliche Datei ist nicht das Protokoll der "
                                              "Station");
            if (const size_t at = line.find("%1"); at != std::string::npos)
                line.replace(at, 2, log.string());
            return {line};
        }
        case LogRead::Read:
            break;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > kRecentLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kRecentLines));
    return lines;
}

}  // namespace

void WatchStation(wiring::Station& station, qt::TessaroWidget& panel, bool askOnScreen) {
    sim::Runtime& rt = station.Runtime();
    wiring::MachineLink& machine = station.Machine();
    wiring::LinkWatch& link = machine.Link();

    qt::LinkHooks hooks;
    hooks.valueUnknown = [&link](const std::string& name) { return link.ValueUnknown(name); };
    hooks.probe = [&link] { return link.Probe(); };
    hooks.interval = machine.probeInterval;
    panel.WatchLink(std::move(hooks));
    link.Observe([&panel](const wiring::LinkState& s) {
        panel.SetLinkLost(s.connected ? std::nullopt : std::optional(s.since));
    });
    if (!link.State().connected) panel.SetLinkLost(link.State().since);

    rt.onReport = [&panel, &rt](double number, const std::string& description, const std::string&,
                                const std::string&,
                                bool) { panel.Report(number, description, rt.clock.Jetzt()); };
    panel.SetRecentReports([log = rt.services.Folder() / "errors.log", &station] {
        return RecentLines(log, station.Process());
    });

    // The panel runs on without its texts, showing their keys; the operator learns why.
    if (const std::string& unread = rt.texts.Unreadable(); !unread.empty()) {
        std::cerr << "tessaro-station: " << unread << '\n';
        panel.Notice(QString::fromStdString(unread), rt.clock.Jetzt());
    }

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    if (auto tooLarge = panel.TooLargeFor(screen->availableGeometry().size())) {
        std::cerr << "tessaro-station: " << tooLarge->toStdString() << '\n';
        panel.Notice(*tooLarge, rt.clock.Jetzt());
        if (askOnScreen) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tessaro"), *tooLarge,
                                        QMessageBox::Ok, panel.window());
            box->setObjectName(QStringLiteral("TooLarge"));
            // Laid out from the right for a right-to-left language, as the panel mirrors.
            if (station.Process().Arabisch) box->setLayoutDirection(Qt::RightToLeft);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }
}

}  // namespace tessaro::station
