// The panel as a Qt widget that a host application places on its screen: it owns one core
// panel on the process state it is given, the Qt container and the views of every control, and
// offers the panel's seven public methods.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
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

    Tessaro& Panel() { return *panel_; }
    QtContainer& Container() { return *container_; }

    // The views, for a host that looks closer and for tests.
    SurfaceView* Surface() const { return surface_; }
    HeaderView* Header() const { return header_; }
    FooterView* Footer() const { return footer_; }
    MaskView* Mask() const { return mask_; }
    LimitsView* Limits() const { return limits_; }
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

    std::unique_ptr<QtContainer> container_;
    std::unique_ptr<Tessaro> panel_;
    std::unique_ptr<ViewContext> context_;
    SurfaceView* surface_ = nullptr;
    HeaderView* header_ = nullptr;
    FooterView* footer_ = nullptr;
    MaskView* mask_ = nullptr;
    LimitsView* limits_ = nullptr;
    std::vector<ControlView*> controls_;
    const Steuerelement* editing_ = nullptr;
    // The input the focus last left, and whether the open dialog was reached from one.
    const ControlView* focusBefore_ = nullptr;
    bool keyboardEdit_ = false;
    QMetaObject::Connection focus_;
};

}  // namespace tessaro::qt
