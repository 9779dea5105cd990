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
#include <string>
#include <string_view>

#include "Json.h"
#include "panel/Prozess.h"
#include "tessaro/modbus/MachineLink.h"
#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"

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

}  // namespace

int main(int argc, char** argv) {
    // Decided before Qt starts, because Qt aborts the process when it finds no screen.
    const bool screenshot = HasOption(argc, argv, "--screenshot");
    const bool help = HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h");
    const bool platformChosen = HasOption(argc, argv, "-platform") ||
                                HasOption(argc, argv, "--platform") || Set("QT_QPA_PLATFORM");
    if (!screenshot && !help && !platformChosen && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        std::cerr << "tessaro-station: there is no display (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set).\n"
                     "  Run the panel without a screen with the scripted operator console:\n"
                     "    tessaro-console --project DIR\n"
                     "  or render the panel into a picture:\n"
                     "    tessaro-station --screenshot FILE.png\n";
        return 1;
    }
    if (screenshot) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Qt has taken its own arguments (-platform and the like) out of argv.
    CLI::App cli{
        "Shows one Tessaro panel on the screen, on the embedded runtime of a project folder."};
    std::string project = DefaultProject();
    std::string component = "Q42_Tessaro";
    std::string picture;
    std::string link;
    bool fullscreen = false, trace = false;
    cli.add_option("--project", project, "the project folder")->capture_default_str();
    cli.add_option("--component", component, "the component name the container reports")
        ->capture_default_str();
    cli.add_flag("--fullscreen", fullscreen, "fill the screen");
    cli.add_flag("--trace", trace, "print every variable write as a JSON line");
    cli.add_option("--link", link,
                   "the machine link, overriding station.ini: embedded, modbus, modbus:HOST or "
                   "modbus:HOST:PORT");
    cli.add_option("--screenshot", picture,
                   "render the panel without a display into a PNG file and exit");
    CLI11_PARSE(cli, argc, argv);

    try {
        tessaro::sim::Runtime runtime(project, component);
        // The machine control: the embedded one on the project's process image, or a PLC over
        // Modbus TCP, as station.ini or --link says; every write can be traced on either.
        std::unique_ptr<tessaro::modbus::MachineLink> machine =
            tessaro::modbus::OpenMachineLink(runtime, link);
        tessaro::modbus::TracingServer variables(machine->Server());
        tessaro::Prozess process(variables, runtime.services, runtime.texts,
                                 [&runtime] { return runtime.MakeErrorComponent(); });
        tessaro::sim::Faults* faults = &runtime.faults;
        process.EngineErzeugen = [faults]() -> std::unique_ptr<tessaro::DatenbankEngine> {
            return std::make_unique<tessaro::sqlite::Engine>(
                [faults] { faults->CheckDbOpen(); },
                [faults](int64_t row) { faults->CheckDbUpdate(row); });
        };
        if (trace)
            variables.onWrite = [](const std::string& name, const tessaro::Variant& v) {
                using tessaro::console::Json;
                std::cout << Json{{"Write",
                                   Json{{"name", name}, {"value", tessaro::console::Wert(v)}}}}
                                 .dump()
                          << '\n'
                          << std::flush;
            };

        tessaro::qt::WidgetSettings settings;
        settings.componentName = component;
        // The station may fix its twips per pixel; otherwise they are the screen's.
        if (runtime.station.keys.count("TwipsProPixelX")) settings.twipsX = runtime.station.twipsX;
        if (runtime.station.keys.count("TwipsProPixelY")) settings.twipsY = runtime.station.twipsY;
        if (auto title = runtime.station.keys.find("Titel"); title != runtime.station.keys.end())
            settings.stationTitle = QString::fromStdString(title->second);
        settings.modalMessageBoxes = picture.empty();
        settings.faults = &runtime.faults;

        QWidget window;
        window.setWindowTitle(
            QStringLiteral("Tessaro \u2013 %1")
                .arg(QString::fromStdString(std::filesystem::path(project).filename().string())));
        window.setStyleSheet(QStringLiteral("QWidget#station { background: #202428; }"));
        window.setObjectName(QStringLiteral("station"));
        auto* layout = new QGridLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new tessaro::qt::TessaroWidget(process, settings, &window);
        layout->addWidget(panel, 0, 0, Qt::AlignCenter);

        if (!picture.empty()) {
            window.show();
            QApplication::processEvents();
            // The panel is opaque; a picture without an alpha channel is a third smaller.
            const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (!image.save(QString::fromStdString(picture), "PNG")) {
                std::cerr << "tessaro-station: cannot write the picture '" << picture << "'\n";
                return 1;
            }
            return 0;
        }
        if (fullscreen)
            window.showFullScreen();
        else
            window.show();
        panel->setFocus();
        return QApplication::exec();
    } catch (const tessaro::sim::ConfigError& e) {
        std::cerr << "tessaro-station: " << e.what() << '\n';
        return 1;
    }
}
