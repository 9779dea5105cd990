// The panel on a Qt screen, offscreen: from a click on a value to the mask painted, a full
// repaint of the panel, at 1280 and 800 pixels, and the station's peak resident memory on the
// demo beside a minimal Qt program's. One frame is 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>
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

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> PngGroesse(const fs::path& datei) {
    std::ifstream f(datei, std::ios::binary);
    unsigned char kopf[24] = {};
    f.read(reinterpret_cast<char*>(kopf), sizeof kopf);
    auto be32 = [&](size_t p) {
        return uint32_t{kopf[p]} << 24 | uint32_t{kopf[p + 1]} << 16 | uint32_t{kopf[p + 2]} << 8 |
               kopf[p + 3];
    };
    if (!f) return {0, 0};
    return {be32(16), be32(20)};
}

// A program's peak resident memory in kB, through the starter that holds next to none of the
// benchmark's pages; -1 when it failed.
long Spitze(const std::string& befehl) {
    FILE* rohr = popen(
        (std::string("'") + TESSARO_PEAK_MEMORY + "' " + befehl + " 2>/dev/null").c_str(), "r");
    if (!rohr) return -1;
    long kb = -1;
    if (std::fscanf(rohr, "%ld", &kb) != 1) kb = -1;
    return pclose(rohr) == 0 ? kb : -1;
}

// The station rendering the demo project once, beside the least a Qt program does for the same
// picture (a plain window of the panel's size, grabbed and saved), run in turn: their peak
// resident memory and its ratio. The station should stay at 1.3 times the minimal program.
void BM_StationSpeicher(benchmark::State& state) {
    const fs::path ordner = Projekt(1280);
    const std::string bild = (ordner / "panel.png").string();
    const std::string minimalBild = (ordner / "minimal.png").string();
    long station = 0, minimal = 0;
    for (auto _ : state) {
        const long s = Spitze(std::string("'") + TESSARO_STATION + "' --project '" +
                              ordner.string() + "' --screenshot '" + bild + "'");
        const auto [breite, hoehe] = PngGroesse(bild);
        const long m =
            Spitze(std::string("'") + TESSARO_MINIMAL_WINDOW + "' " + std::to_string(breite) + " " +
                   std::to_string(hoehe) + " '" + minimalBild + "'");
        if (s < 0 || m < 0 || breite == 0) {
            state.SkipWithError("the station or the minimal program failed");
            break;
        }
        station = std::max(station, s);
        minimal = std::max(minimal, m);
    }
    if (minimal > 0) {
        const double verhaeltnis = static_cast<double>(station) / static_cast<double>(minimal);
        state.counters["Station_MB"] = static_cast<double>(station) / 1024;
        state.counters["MinimalQt_MB"] = static_cast<double>(minimal) / 1024;
        state.counters["Ratio"] = verhaeltnis;
        state.SetLabel(verhaeltnis <= 1.3 ? "within 1.3x the minimal Qt program"
                                          : "ABOVE 1.3x the minimal Qt program");
    }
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
