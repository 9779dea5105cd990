// tessaro-screenshots: the pictures of the station that the documentation shows, made on the
// offscreen platform. The station is assembled as tessaro-station assembles it (the wiring, the
// panel widget and the station's watch over its link and reports) and driven through real Qt
// events as an operator drives it: taps on values, on the keypads and on the footer keys.
//
//   tessaro-screenshots PROJECT OUTDIR LANGUAGE [--right-to-left]
//
// PROJECT is changed by the steps (its error log grows): give it a copy. The pictures are
// OUTDIR/station-<scene>-LANGUAGE.png for the scenes mask, limits, link-lost, status and
// status-list.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "StationWatch.h"
#include "support/Fehler.h"
#include "tessaro/qt/ControlView.h"
#include "tessaro/qt/FooterView.h"
#include "tessaro/qt/LimitsView.h"
#include "tessaro/qt/MaskView.h"
#include "tessaro/qt/StatusLine.h"
#include "tessaro/qt/SurfaceView.h"
#include "tessaro/qt/TessaroWidget.h"
#include "tessaro/wiring/Station.h"

namespace {

using namespace tessaro;
using namespace std::chrono;

struct Scene {
    std::filesystem::path project;
    std::string language;
    bool rightToLeft = false;
};

// The same moment in every picture, so that a picture changes only when the screen does.
constexpr local_seconds kMoment =
    local_days{year{2024} / 5 / 17} + hours{9} + minutes{30} + seconds{55};

// The three values of machine K1, as a PLC that has gone away fails them.
constexpr const char* kMachineValues[] = {"Ch1.K1_T_duese<.mK1_duese>",
                                          "Ch1.K1_T_duese<.mK1_dueseabst_10>",
                                          "Ch1.K1_T_duese<.mK1_dueseabst_11>"};

// One station on the project, laid out for an 800 x 600 touch screen, at access level 5 (which
// opens the limits dialog) in the scene's language.
class Shown {
  public:
    Shown(const Scene& scene, const std::function<void(sim::Runtime&)>& before) {
        // Each picture shows its own reports only.
        std::filesystem::remove(scene.project / "errors.log");
        station_ = std::make_unique<wiring::Station>(wiring::StationOptions{scene.project});
        sim::Runtime& rt = station_->Runtime();
        rt.errorsToStderr = false;
        rt.clock.Set(kMoment);
        rt.texts.SetLanguage(scene.language);
        rt.machine.Set("Ch-1.param_client<.arabisch>", scene.rightToLeft);
        rt.machine.Set("parameter<.aufloesung>", int16_t{800});
        rt.machine.Set("Ch-1.intern<.passwort>", int16_t{5});
        if (before) before(rt);
        qt::WidgetSettings settings;
        settings.twipsX = 15;
        settings.twipsY = 15;
        settings.modalMessageBoxes = false;
        widget_ = std::make_unique<qt::TessaroWidget>(station_->Process(), settings);
        station::WatchStation(*station_, *widget_, false);
        // At the panel's own size, as the station's window lays it out.
        widget_->resize(widget_->sizeHint());
        widget_->show();
        QApplication::processEvents();
    }
    ~Shown() {
        widget_.reset();
        station_.reset();
    }

    qt::TessaroWidget& W() { return *widget_; }
    sim::Runtime& Runtime() { return station_->Runtime(); }

    void Tap(QWidget* target, QPoint at = {}) {
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          at.isNull() ? target->rect().center() : at);
        QApplication::processEvents();
    }
    void TapValue(const Steuerelement& input) { Tap(widget_->ViewOf(input)); }
    void TapKey(int key) { Tap(widget_->Footer(), widget_->Footer()->KeyRect(key).center()); }
    void TapMask(const std::string& keys) {
        for (char c : keys)
            if (auto key = widget_->Mask()->KeyFor(c)) Tap(widget_->Mask(), key->rect.center());
    }
    void TapLimits(const std::string& keys) {
        for (char c : keys)
            if (auto key = widget_->Limits()->KeyFor(c)) Tap(widget_->Limits(), key->rect.center());
    }

    // The panel as it stands, every view painted, the open dialogs of the panel included.
    QImage Picture() {
        QApplication::processEvents();
        QWidget* panel = widget_->Surface();
        QImage image(panel->size(), QImage::Format_RGB32);
        panel->render(&image);
        return image;
    }

  private:
    std::unique_ptr<wiring::Station> station_;
    std::unique_ptr<qt::TessaroWidget> widget_;
};

bool Save(const QImage& image, const std::filesystem::path& file) {
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
        std::cerr << "tessaro-screenshots: cannot write '" << file.string() << "'\n";
        return false;
    }
    std::cout << file.string() << '\n';
    return true;
}

int Make(const Scene& scene, const std::filesystem::path& out) {
    auto name = [&](const char* what) {
        return out / ("station-" + std::string(what) + "-" + scene.language + ".png");
    };
    bool ok = true;
    {
        // The input mask on a nozzle of track 1, a new value typed on its keypad.
        Shown s(scene, {});
        s.TapValue(s.W().Panel().SollwertBahn1(63));
        s.TapMask("42.5");
        ok = Save(s.Picture(), name("mask")) && ok;
    }
    {
        // Key 4 at level 5 leads to the limits; the upper one is being typed on the keypad.
        Shown s(scene, {});
        s.TapKey(4);
        s.TapValue(s.W().Panel().SollwertBahn1(63));
        qt::LimitsView* limits = s.W().Limits();
        s.Tap(&limits->UpperEdit());
        s.TapLimits("450");
        ok = Save(s.Picture(), name("limits")) && ok;
    }
    {
        // The machine control does not answer (no connection, 68) from the start.
        Shown s(scene, [](sim::Runtime& rt) {
            for (const char* value : kMachineValues)
                rt.faults.FailRead(value, FehlerNr::GeraetNichtVerfuegbar);
        });
        ok = Save(s.Picture(), name("link-lost")) && ok;
    }
    {
        // The machine control was away at the start and answers again a minute later: the
        // values are back, and the status line keeps what was reported meanwhile.
        Shown s(scene, [](sim::Runtime& rt) {
            for (const char* value : kMachineValues)
                rt.faults.FailRead(value, FehlerNr::GeraetNichtVerfuegbar);
        });
        s.Runtime().clock.Set(kMoment + minutes{1});
        s.Runtime().faults.Clear();
        s.W().Probe();
        ok = Save(s.Picture(), name("status")) && ok;
        // A tap on the status line lists the recent reports, over the panel.
        s.Tap(s.W().Status());
        QWidget* list = s.W().Status()->RecentList();
        if (!list) {
            std::cerr << "tessaro-screenshots: the status line opened no list\n";
            return 1;
        }
        QImage picture = s.Picture();
        const QImage shown = list->grab().toImage();
        QPainter p(&picture);
        p.drawImage((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2,
                    shown);
        p.end();
        ok = Save(picture, name("status-list")) && ok;
        list->close();
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--right-to-left")) {
        std::cerr << "usage: tessaro-screenshots PROJECT OUTDIR LANGUAGE [--right-to-left]\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Scene scene{argv[1], argv[3], argc == 5};
    try {
        return Make(scene, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "tessaro-screenshots: " << e.what() << '\n';
        return 1;
    }
}
