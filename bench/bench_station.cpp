// The panel on a Qt screen, offscreen: from a click on a value to the mask painted, a full
// repaint of the panel, at 1280 and 800 pixels, and the station's resident memory on the demo.
// One frame is 16 ms; the station should stay under 80 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "paramfiles/Prozess.h"
#include "tessaro/qt/ControlView.h"
#include "tessaro/qt/MaskView.h"
#include "tessaro/qt/SurfaceView.h"
#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

fs::path Projekt(int aufloesung) {
    const fs::path ordner =
        fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(std::random_device{}()));
    fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
    std::ifstream ein(ordner / "machine.vars");
    std::stringstream alt;
    alt << ein.rdbuf();
    ein.close();
    std::string text = alt.str();
    const std::string name = "parameter<.aufloesung> = ";
    const size_t a = text.find(name) + name.size();
    text.replace(a, text.find('\n', a) - a, std::to_string(aufloesung));
    std::ofstream(ordner / "machine.vars") << text;
    return ordner;
}

// One panel on its own copy of the demo project, shown offscreen.
struct Station {
    explicit Station(int aufloesung)
        : ordner(Projekt(aufloesung)),
          station(wiring::StationOptions(ordner)),
          rt(station.Runtime()),
          p(station.Process()) {
        rt.errorsToStderr = false;
        qt::WidgetSettings s;
        s.twipsX = s.twipsY = 15;
        s.modalMessageBoxes = false;
        w = std::make_unique<qt::TessaroWidget>(p, s);
        w->show();
        QApplication::processEvents();
        bild = QImage(w->Surface()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~Station() {
        w.reset();
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }
    void Malen(QWidget* was) {
        QPainter maler(&bild);
        was->render(&maler, was->mapTo(w->Surface(), QPoint(0, 0)));
    }

    fs::path ordner;
    wiring::Station station;
    sim::Runtime& rt;
    Prozess& p;
    std::unique_ptr<qt::TessaroWidget> w;
    QImage bild;
};

void Klicken(QWidget* ziel) {
    const QPointF mitte = QRectF(ziel->rect()).center();
    QMouseEvent druck(QEvent::MouseButtonPress, mitte, ziel->mapToGlobal(mitte), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ziel, &druck);
    QMouseEvent los(QEvent::MouseButtonRelease, mitte, ziel->mapToGlobal(mitte), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(ziel, &los);
}

double Megabytes(const char* feld) {
    std::ifstream status("/proc/self/status");
    for (std::string zeile; std::getline(status, zeile);)
        if (zeile.rfind(feld, 0) == 0) return std::stod(zeile.substr(zeile.find(':') + 1)) / 1024;
    return 0;
}

// The click goes to the input's view, the panel opens the mask, and the panel with its mask is
// painted as the screen would show it.
void BM_KlickBisMaskeGemalt(benchmark::State& state) {
    Station st(static_cast<int>(state.range(0)));
    QWidget* wert = st.w->ViewOf(st.w->Panel().SollwertBahn1(63));
    for (auto _ : state) {
        Klicken(wert);
        QApplication::processEvents();
        st.Malen(st.w->Surface());
        state.PauseTiming();
        if (!st.w->Mask()->isVisible()) state.SkipWithError("the mask did not open");
        st.w->Panel().Eingabemaske.Abbrechen();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["VmRSS_MB"] = Megabytes("VmRSS");
}
BENCHMARK(BM_KlickBisMaskeGemalt)->Arg(1280)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_VollesNeuzeichnen(benchmark::State& state) {
    Station st(static_cast<int>(state.range(0)));
    for (auto _ : state) st.Malen(st.w->Surface());
}
BENCHMARK(BM_VollesNeuzeichnen)->Arg(1280)->Arg(800)->Unit(benchmark::kMillisecond);

// The station itself, rendering the demo project once: its peak resident memory.
void BM_StationSpeicher(benchmark::State& state) {
    const fs::path ordner = Projekt(1280);
    const std::string bild = (ordner / "panel.png").string();
    long spitze = 0;
    for (auto _ : state) {
        const pid_t kind = fork();
        if (kind == 0) {
            execl(TESSARO_STATION, TESSARO_STATION, "--project", ordner.c_str(), "--screenshot",
                  bild.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage verbrauch{};
        wait4(kind, &status, 0, &verbrauch);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the station failed");
        spitze = std::max(spitze, verbrauch.ru_maxrss);
    }
    state.counters["VmHWM_MB"] = static_cast<double>(spitze) / 1024;
    std::error_code egal;
    fs::remove_all(ordner, egal);
}
BENCHMARK(BM_StationSpeicher)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
