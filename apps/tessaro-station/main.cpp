// tessaro-station: the operator station's application. One Tessaro panel on the screen, on the
// embedded runtime of a project folder; it can also render the panel into a picture file.
#include <QApplication>
#include <QImage>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ChangesView.h"
#include "StationWatch.h"
#include "StationWindow.h"
#include "tessaro/apps/CommandLine.h"
#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/wiring/DefaultProject.h"
#include "tessaro/wiring/Station.h"
#include "tessaro/wiring/ValueJson.h"

namespace {

// ---- The command line, read before Qt starts -------------------------------------------------

// The command line split into Qt's own options (for QApplication) and the station's (for the
// parser), so that --help, --version and usage errors need no display: Qt aborts the process
// when it finds no screen.
struct Arguments {
    std::vector<char*> qt;
    std::vector<char*> own;
    bool platformChosen = false;
};

Arguments Split(int argc, char** argv) {
    // QGuiApplication's and QApplication's options, with one dash or two.
    static const std::set<std::string_view> withValue = {"platform",
                                                         "platformpluginpath",
                                                         "platformtheme",
                                                         "plugin",
                                                         "qwindowgeometry",
                                                         "qwindowicon",
                                                         "qwindowtitle",
                                                         "display",
                                                         "geometry",
                                                         "style",
                                                         "stylesheet",
                                                         "session",
                                                         "title",
                                                         "icon",
                                                         "name",
                                                         "qmljsdebugger"};
    static const std::set<std::string_view> flags = {"reverse", "nograb",      "dograb",
                                                     "sync",    "widgetcount", "testability"};
    Arguments a;
    a.qt.push_back(argv[0]);
    a.own.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        std::string_view name = word;
        if (name.rfind("--", 0) == 0)
            name.remove_prefix(2);
        else if (name.rfind('-', 0) == 0)
            name.remove_prefix(1);
        else
            name = {};
        const size_t eq = name.find('=');
        const std::string_view bare = name.substr(0, eq);
        if (!name.empty() && withValue.count(bare)) {
            a.platformChosen = a.platformChosen || bare == "platform";
            a.qt.push_back(argv[i]);
            if (eq == std::string_view::npos && i + 1 < argc) a.qt.push_back(argv[++i]);
        } else if (!name.empty() && flags.count(bare)) {
            a.qt.push_back(argv[i]);
        } else {
            a.own.push_back(argv[i]);
        }
    }
    a.qt.push_back(nullptr);
    return a;
}

struct Options {
    std::string project;
    std::string component = "Q42_Tessaro";
    std::string picture;
    std::string link;
    std::string presets;
    bool fullscreen = false;
    bool trace = false;
};

// Gives the exit status when the command line ends the program (--help, --version, a usage
// error).
std::optional<int> ParseOptions(std::vector<char*>& own, Options& o) {
    CLI::App cli{
        "Shows one Tessaro panel on the screen, on the embedded runtime of a project folder. "
        "Ctrl+Q, key 11 (exit) or closing the window quits; while a change waits for key 10, "
        "the station asks first. Qt's own options (-platform NAME and the like) pass through.",
        "tessaro-station"};
    cli.add_option("--project", o.project,
                   "the project folder (default: the user's copy of the demo project, made on "
                   "first use in $XDG_DATA_HOME/tessaro/demo or ~/.local/share/tessaro/demo)");
    cli.add_option("--component", o.component, "the component name the container reports")
        ->capture_default_str();
    cli.add_flag("--fullscreen", o.fullscreen, "fill the screen");
    cli.add_flag("--trace", o.trace, "print every variable write as a JSON line");
    cli.add_option("--link", o.link,
                   "the machine link, overriding station.ini: embedded, modbus, modbus:HOST or "
                   "modbus:HOST:PORT");
    cli.add_option("--presets", o.presets,
                   "the preset store, overriding station.ini: a postgresql://HOST/DATABASE URI");
    cli.add_option("--screenshot", o.picture,
                   "render the panel without a display into a PNG file and exit");
    tessaro::apps::AddVersion(cli);
    return tessaro::apps::Parse(cli, static_cast<int>(own.size()), own.data());
}

bool Set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

bool CanShow(const Arguments& a, const Options& o) {
    return !o.picture.empty() || a.platformChosen || Set("QT_QPA_PLATFORM") || Set("DISPLAY") ||
           Set("WAYLAND_DISPLAY");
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

// ---- The station ------------------------------------------------------------------------------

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

// The panel alone, painted straight into the picture's one image. The window is shown to its
// widgets (the panel's showing, the layout) but neither to a screen nor painted into a window
// surface: with updates off until the one render, no backing store of the window's size is
// made, and there is no grab to convert. The panel is opaque; a picture without an alpha
// channel is a third smaller.
int SaveScreenshot(tessaro::station::StationWindow& w, const std::string& file) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.setUpdatesEnabled(false);
    w.show();
    QApplication::processEvents();
    w.setUpdatesEnabled(true);
    QWidget* panel = w.Panel();
    QImage image(panel->size(), QImage::Format_RGB32);
    panel->render(&image);
    if (!image.save(QString::fromStdString(file), "PNG")) {
        std::cerr << "tessaro-station: cannot write the picture '" << file << "'\n";
        return 1;
    }
    return 0;
}

int Run(tessaro::station::StationWindow& w, bool fullscreen) {
    if (fullscreen)
        w.showFullScreen();
    else
        w.show();
    w.Panel()->setFocus();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments = Split(argc, argv);
    Options options;
    if (auto status = ParseOptions(arguments.own, options)) return *status;
    if (!CanShow(arguments, options)) return NoDisplay();
    if (!options.picture.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = static_cast<int>(arguments.qt.size()) - 1;
    QApplication app(qtArgc, arguments.qt.data());
    try {
        if (options.project.empty())
            options.project =
                tessaro::wiring::UserDemoProject("tessaro-station", std::cerr).string();
        tessaro::wiring::Station station(
            {options.project, options.component, options.link, options.presets});
        if (options.trace) TraceWrites(station.Trace());
        tessaro::station::StationWindow window(
            station.Process(), Settings(station, options), station.Runtime().texts,
            QString::fromStdString(std::filesystem::path(options.project).filename().string()));
        tessaro::station::WatchStation(station, *window.Panel(), options.picture.empty());
        tessaro::station::OfferChanges(station, *window.Panel(), window);
        if (!options.picture.empty()) return SaveScreenshot(window, options.picture);
        return Run(window, options.fullscreen);
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-station: " << e.what() << '\n';
        return 1;
    }
}
