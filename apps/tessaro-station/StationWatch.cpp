// The station's watch over its link, its reports and its screen; see StationWatch.h.
#include "StationWatch.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <iostream>
#include <string>
#include <vector>

#include "support/Fehler.h"

namespace tessaro::station {

namespace {

// errors.log grows over the station's life; the list shows its end.
constexpr std::size_t kLogLimit = std::size_t{16} << 20;
constexpr std::size_t kRecentLines = 50;

std::vector<std::string> RecentLines(const std::filesystem::path& log) {
    std::string text;
    try {
        text = sim::ReadWholeFile(log, kLogLimit);
    } catch (const Fehler&) {
        return {};  // no log yet, or none to read: the status line shows what it heard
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
    panel.SetRecentReports(
        [log = rt.services.Folder() / "errors.log"] { return RecentLines(log); });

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
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }
}

}  // namespace tessaro::station
