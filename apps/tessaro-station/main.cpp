// tessaro-station: the operator station's application. One Tessaro panel on the screen, on the
// embedded runtime of a project folder; it can also render the panel into a picture file.
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QWidget>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/wiring/Station.h"
#include "tessaro/wiring/ValueJson.h"

namespace {

std::string DefaultProject() {
    // A build tree runs on the repository's demo project, an installed station on the
    // installed one.
    if (std::filesystem::is_directory(TESSARO_SOURCE_DEMO)) return TESSARO_SOURCE_DEMO;
    return TESSARO_INSTALLED_DEMO;
}

bool HasOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == name ||
            (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '='))
            return true;
    }
    return false;
}

bool Set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Qt aborts the process when it finds no screen, so this is decided before Qt starts.
bool CanShow(int argc, char** argv) {
    const bool screenshot = HasOption(argc, argv, "--screenshot");
    const bool help = HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h");
    const bool platformChosen = HasOption(argc, argv, "-platform") ||
                                HasOption(argc, argv, "--platform") || Set("QT_QPA_PLATFORM");
    return screenshot || help || platformChosen || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

int NoDisplay() {
    std::cerr << "tessaro-station: there is no display (neither DISPLAY nor WAYLAND_DISPLAY "
                 "is set).\n"
                 "  Run the panel without a screen with the scripted operator console:\n"
                 "    tessaro-console --project DIR\n"
                 "  or render the panel into a picture:\n"
                 "    tessaro-station --screenshot FILE.png\n";
    return 1;
}

struct Options {
    std::string project = DefaultProject();
    std::string component = "Q42_Tessaro";
    std::string picture;
    std::string link;
    bool fullscreen = false;
    bool trace = false;
};

// Qt has taken its own arguments (-platform and the like) out of argv by now. Gives the exit
// status when the command line ends the program (--help, a usage error).
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    CLI::App cli{
        "Shows one Tessaro panel on the screen, on the embedded runtime of a project folder."};
    cli.add_option("--project", o.project, "the project folder")->capture_default_str();
    cli.add_option("--component", o.component, "the component name the container reports")
        ->capture_default_str();
    cli.add_flag("--fullscreen", o.fullscreen, "fill the screen");
    cli.add_flag("--trace", o.trace, "print every variable write as a JSON line");
    cli.add_option("--link", o.link,
                   "the machine link, overriding station.ini: embedded, modbus, modbus:HOST or "
                   "modbus:HOST:PORT");
    cli.add_option("--screenshot", o.picture,
                   "render the panel without a display into a PNG file and exit");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    return std::nullopt;
}

void TraceWrites(tessaro::wiring::TracingServer& trace) {
    trace.onWrite = [](const std::string& name, const tessaro::Variant& v) {
        using tessaro::wiring::Json;
        std::cout << tessaro::wiring::JsonLine(Json{
                         {"Write", Json{{"name", name}, {"value", tessaro::wiring::ValueJson(v)}}}})
                  << '\n'
                  << std::flush;
    };
}

tessaro::qt::WidgetSettings Settings(tessaro::wiring::Station& station, const Options& o) {
    const tessaro::sim::StationSettings& ini = station.Runtime().station;
    tessaro::qt::WidgetSettings settings;
    settings.componentName = o.component;
    // The station may fix its twips per pixel; otherwise they are the screen's.
    if (ini.keys.count("TwipsProPixelX")) settings.twipsX = ini.twipsX;
    if (ini.keys.count("TwipsProPixelY")) settings.twipsY = ini.twipsY;
    if (auto title = ini.keys.find("Titel"); title != ini.keys.end())
        settings.stationTitle = QString::fromStdString(title->second);
    settings.modalMessageBoxes = o.picture.empty();
    settings.faults = &station.Runtime().faults;
    return settings;
}

// The station's window: the panel centred on a dark ground.
struct Window {
    Window(tessaro::wiring::Station& station, const Options& o) {
        frame.setWindowTitle(
            QStringLiteral("Tessaro \u2013 %1")
                .arg(QString::fromStdString(std::filesystem::path(o.project).filename().string())));
        frame.setStyleSheet(QStringLiteral("QWidget#station { background: #202428; }"));
        frame.setObjectName(QStringLiteral("station"));
        auto* layout = new QGridLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new tessaro::qt::TessaroWidget(station.Process(), Settings(station, o), &frame);
        layout->addWidget(panel, 0, 0, Qt::AlignCenter);
    }
    QWidget frame;
    tessaro::qt::TessaroWidget* panel = nullptr;
};

int SaveScreenshot(Window& w, const std::string& file) {
    w.frame.show();
    QApplication::processEvents();
    // The panel is opaque; a picture without an alpha channel is a third smaller.
    const QImage image = w.panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!image.save(QString::fromStdString(file), "PNG")) {
        std::cerr << "tessaro-station: cannot write the picture '" << file << "'\n";
        return 1;
    }
    return 0;
}

int Run(Window& w, bool fullscreen) {
    if (fullscreen)
        w.frame.showFullScreen();
    else
        w.frame.show();
    w.panel->setFocus();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (!CanShow(argc, argv)) return NoDisplay();
    if (HasOption(argc, argv, "--screenshot")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (auto status = ParseOptions(argc, argv, options)) return *status;
    try {
        tessaro::wiring::Station station({options.project, options.component, options.link});
        if (options.trace) TraceWrites(station.Trace());
        Window window(station, options);
        if (!options.picture.empty()) return SaveScreenshot(window, options.picture);
        return Run(window, options.fullscreen);
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-station: " << e.what() << '\n';
        return 1;
    }
}
