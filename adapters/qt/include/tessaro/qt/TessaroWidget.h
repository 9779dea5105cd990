// The panel as a Qt widget that a host application places on its screen: it owns one core
// panel on the process state it is given, the Qt container and the views of every control, and
// offers the panel's seven public methods.
#pragma once

#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"

namespace tessaro {
class Stoerstelle;
}

namespace tessaro::qt {

class QtContainer;
class ViewContext;
class SurfaceView;
class ControlView;
class HeaderView;
class FooterView;
class MaskView;
class LimitsView;
class StatusLine;

// What a host that watches its machine link tells the panel's screen.
struct LinkHooks {
    // The last read of that process variable found no connection to the machine.
    std::function<bool(const std::string& variable)> valueUnknown;
    // One attempt to reach the lost machine; true when it answers.
    std::function<bool()> probe;
    // How often the lost machine is probed.
    std::chrono::milliseconds interval{5000};
};

struct WidgetSettings {
    std::string componentName = "Q42_Tessaro";
    // The screen's twips per pixel when not given.
    std::optional<float> twipsX, twipsY;
    // False when nobody can answer a box (rendering a screenshot): its text goes to standard
    // error.
    bool modalMessageBoxes = true;
    QString stationTitle = QStringLiteral("Tessaro");
    // Injected property failures, when the host rehearses faults.
    Stoerstelle* faults = nullptr;
    // Hears every message box (its text and title) before it is shown, from creation on.
    std::function<void(const std::string& text, const std::string& title)> onMessageBox;
};

class TessaroWidget : public QWidget {
    Q_OBJECT

  public:
    // Builds the panel and its views and creates the panel, as its container does when it is
    // placed; showing the widget shows the panel.
    explicit TessaroWidget(Prozess& process, WidgetSettings settings = {},
                           QWidget* parent = nullptr);
    ~TessaroWidget() override;

    // The panel's public methods.
    void FußzeileFreigabe(bool Freigabe);
    void Rahmen(const Variant& X1, const Variant& Y1, const Variant& X2, int16_t Y2);
    void IniLesen();
    void IniSchreiben();
    void EingabeDarstellen(bool MitGruen);
    void WerteLesen();
    void WerteSchreiben();

    // The machine link's state, from the host that watches it. While it is lost the header says
    // so with the time since when, inputs whose value could not be read show "?", and the link
    // is probed every interval; when it answers again and no change is pending (nor a dialog
    // open), the values are read again (WerteLesen).
    void WatchLink(LinkHooks hooks);
    void SetLinkLost(std::optional<std::chrono::local_seconds> since);
    bool LinkLost() const { return lost_.has_value(); }
    // One tick of the probe timer, as it fires.
    void Probe();

    // A report of the error component, for the status line.
    void Report(double number, const std::string& text, std::chrono::local_seconds when);
    // The recent lines of the error component's log, oldest first, for the status line's list.
    void SetRecentReports(std::function<std::vector<std::string>()> recent);
    // A notice of the station's own on the status line.
    void Notice(const QString& text, std::chrono::local_seconds when);

    // The words for a panel larger than the screen (a 1280 panel on 800 x 600), naming the
    // variable that chooses the panel's width; nothing when it fits.
    std::optional<QString> TooLargeFor(QSize screen) const;

    Tessaro& Panel() { return *panel_; }
    QtContainer& Container() { return *container_; }

    // The views, for a host that looks closer and for tests.
    SurfaceView* Surface() const { return surface_; }
    HeaderView* Header() const { return header_; }
    FooterView* Footer() const { return footer_; }
    MaskView* Mask() const { return mask_; }
    LimitsView* Limits() const { return limits_; }
    StatusLine* Status() const { return status_; }
    const QTimer& ProbeTimer() const { return probe_; }
    const std::vector<ControlView*>& Controls() const { return controls_; }
    ControlView* ViewOf(const Steuerelement& model) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildViews();
    // The panel keeps its scaled size at the top left, however the host sizes the widget.
    void KeepSize();
    void FollowFocus(QWidget* now);
    void PlaceStatus();
    void RepaintInputs();

    std::unique_ptr<QtContainer> container_;
    std::unique_ptr<Tessaro> panel_;
    std::unique_ptr<ViewContext> context_;
    SurfaceView* surface_ = nullptr;
    HeaderView* header_ = nullptr;
    FooterView* footer_ = nullptr;
    MaskView* mask_ = nullptr;
    LimitsView* limits_ = nullptr;
    StatusLine* status_ = nullptr;
    std::vector<ControlView*> controls_;
    LinkHooks link_;
    std::optional<std::chrono::local_seconds> lost_;
    QTimer probe_;
    const Steuerelement* editing_ = nullptr;
    // The input the focus last left, and whether the open dialog was reached from one.
    const ControlView* focusBefore_ = nullptr;
    bool keyboardEdit_ = false;
    QMetaObject::Connection focus_;
};

}  // namespace tessaro::qt
