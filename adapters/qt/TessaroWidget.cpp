// The panel widget a host places; see TessaroWidget.h.
#include "tessaro/qt/TessaroWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <algorithm>

#include "platform/Wanduhr.h"
#include "process/Variablen.h"
#include "tessaro/qt/ControlView.h"
#include "tessaro/qt/FooterView.h"
#include "tessaro/qt/HeaderView.h"
#include "tessaro/qt/LimitsView.h"
#include "tessaro/qt/Look.h"
#include "tessaro/qt/MaskView.h"
#include "tessaro/qt/QtContainer.h"
#include "tessaro/qt/StatusLine.h"
#include "tessaro/qt/SurfaceView.h"
#include "tessaro/qt/ViewContext.h"

namespace tessaro::qt {

namespace {

// A view repaints whenever its model changes; the guard lets a model outlive its view.
void Follow(ModelView* view) {
    view->Model().Beobachten([guard = QPointer<ModelView>(view)](const Steuerelement&) {
        if (guard) guard->Sync();
    });
}

}  // namespace

TessaroWidget::TessaroWidget(Prozess& process, WidgetSettings settings, QWidget* parent)
    : QWidget(parent),
      container_(std::make_unique<QtContainer>(settings.componentName, process.Projekt)) {
    setObjectName(QStringLiteral("Tessaro"));
    // Reached by Tab and given the focus by the station, but not by a tap: a tap on the footer,
    // the header or the status line (which take no focus themselves) would otherwise take the
    // keys off the value the operator was on, and the next Tab would start again at the first.
    setFocusPolicy(Qt::TabFocus);
    container_->twipsX = settings.twipsX.value_or(0.0f);
    container_->twipsY = settings.twipsY.value_or(0.0f);
    container_->modalMessageBoxes = settings.modalMessageBoxes;
    container_->owner = this;
    container_->faults = settings.faults;
    container_->onMessageBox = std::move(settings.onMessageBox);

    panel_ = std::make_unique<Tessaro>(process, *container_);
    context_ = std::make_unique<ViewContext>(*panel_, *container_);
    container_->rightToLeft = [this] { return context_ && context_->RightToLeft(); };
    surface_ = new SurfaceView(*context_, this);
    BuildViews();
    header_->SetTitle(settings.stationTitle);
    container_->onDraw = [guard = QPointer<SurfaceView>(surface_)] {
        if (guard) guard->update();
    };

    QObject::connect(&probe_, &QTimer::timeout, this, [this] { Probe(); });

    panel_->UserControl_Initialize();
    KeepSize();
    header_->Sync();

    focus_ = QObject::connect(
        qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // The input that had the keyboard's focus when a dialog took it; any other move
            // of the focus forgets it, so that a later tap is not taken for the keyboard.
            auto* input = dynamic_cast<ControlView*>(old);
            const bool toDialog = now && (mask_->isAncestorOf(now) || now == mask_ ||
                                          limits_->isAncestorOf(now) || now == limits_);
            focusBefore_ = toDialog && input && input->ControlKind() == ControlView::Kind::Input &&
                                   input->KeyboardFocus()
                               ? input
                               : nullptr;
            FollowFocus(now);
        });
}

TessaroWidget::~TessaroWidget() {
    QObject::disconnect(focus_);
    panel_->UserControl_Terminate();
    // The views go before the panel whose models they show.
    delete surface_;
    surface_ = nullptr;
}

void TessaroWidget::BuildViews() {
    Tessaro& t = *panel_;
    for (Steuerelement* s : t.Inventar()) {
        if (s == &t.Header) {
            header_ = new HeaderView(*context_, surface_);
            Follow(header_);
        } else if (s == &t.Fußzeile) {
            footer_ = new FooterView(*context_, surface_);
            Follow(footer_);
        } else if (s == &t.Eingabemaske || s == &t.IniEingabe || s == &t.Sprachwahl) {
            continue;  // the dialogs come last, above everything; the language selector is unseen
        } else {
            auto* view = new ControlView(*context_, *s, surface_);
            Follow(view);
            controls_.push_back(view);
        }
    }
    limits_ = new LimitsView(*context_, surface_);
    Follow(limits_);
    // Below the dialogs, so a dialog is never covered by a report.
    status_ = new StatusLine(*context_, surface_);
    mask_ = new MaskView(*context_, surface_);
    Follow(mask_);

    // The input a dialog edits is marked; its view learns of it from the dialog's change.
    auto editing = [this, guard = QPointer<SurfaceView>(surface_)](const Steuerelement&) {
        if (!guard) return;
        const Tessaro& p = *panel_;
        const Steuerelement* now = nullptr;
        if (p.Eingabemaske.IstOffen())
            now = p.Eingabemaske.AktuellesFeld();
        else if (p.IniEingabe.Daten().Offen)
            now = p.IniEingabe.Daten().Feld;
        if (now == editing_) return;
        for (const Steuerelement* s : {editing_, now})
            if (ControlView* v = s ? ViewOf(*s) : nullptr) v->update();
        // The operator goes on from the input the dialog edited, however the dialog was
        // closed: the keys never stay in the hidden dialog, nor land on another value. One who
        // came by touch sees no focus frame there until a key is pressed.
        ControlView* back = !now && editing_ ? ViewOf(*editing_) : nullptr;
        const bool withFrame = keyboardEdit_;
        // The dialog may take the focus before it counts as open here, or after.
        if (now && !editing_) {
            auto* focused = dynamic_cast<ControlView*>(QApplication::focusWidget());
            keyboardEdit_ = focusBefore_ != nullptr ||
                            (focused && focused->ControlKind() == ControlView::Kind::Input &&
                             focused->KeyboardFocus());
        }
        if (!now) keyboardEdit_ = false;
        editing_ = now;
        // Once the dialog has finished closing, which moves the focus on its own way.
        if (back)
            QMetaObject::invokeMethod(
                this,
                [view = QPointer<ControlView>(back), withFrame] {
                    if (view && view->isVisible()) view->TakeFocus(withFrame);
                },
                Qt::QueuedConnection);
    };
    t.Eingabemaske.Beobachten(editing);
    t.IniEingabe.Beobachten(editing);

    // Each input is named by its caption and unit, and Tab visits the inputs in their TabIndex
    // order.
    std::vector<ControlView*> inputs;
    for (const EingabeArt* art : kEingabeArten)
        for (int16_t i = art->Von; i <= art->Bis; ++i) {
            ControlView* input = ViewOf((*t.FeldNamens(art->Eingabe))(i));
            if (!input) continue;
            input->Describe(ViewOf((*t.FeldNamens(art->Beschriftung))(i)),
                            ViewOf((*t.FeldNamens(art->Einheit))(i)));
            inputs.push_back(input);
        }
    std::stable_sort(inputs.begin(), inputs.end(), [](ControlView* a, ControlView* b) {
        return a->Model().Zustand().TabIndex < b->Model().Zustand().TabIndex;
    });
    for (size_t i = 1; i < inputs.size(); ++i) QWidget::setTabOrder(inputs[i - 1], inputs[i]);
}

ControlView* TessaroWidget::ViewOf(const Steuerelement& model) const {
    for (ControlView* v : controls_)
        if (&v->Model() == &model) return v;
    return nullptr;
}

void TessaroWidget::KeepSize() {
    const QRect wanted(QPoint(0, 0), surface_->PanelSize());
    if (surface_->geometry() != wanted) surface_->setGeometry(wanted);
    PlaceStatus();
    updateGeometry();
}

void TessaroWidget::PlaceStatus() {
    // The right half just above the footer, where the panel has no inputs at any width.
    const QRect footer = footer_->geometry();
    const QSize panel = surface_->PanelSize();
    if (panel.isEmpty() || footer.isEmpty()) return;
    const int h = std::max(16, panel.height() / 32);
    status_->setGeometry(panel.width() / 2, footer.top() - h - 2, panel.width() / 2 - 4, h);
}

void TessaroWidget::WatchLink(LinkHooks hooks) {
    link_ = std::move(hooks);
    context_->valueUnknown = link_.valueUnknown;
    probe_.setInterval(static_cast<int>(link_.interval.count()));
    RepaintInputs();
}

void TessaroWidget::SetLinkLost(std::optional<std::chrono::local_seconds> since) {
    lost_ = since;
    if (since) {
        header_->SetLinkState(
            context_
                ->StationText("Station.KeineVerbindung",
                              QStringLiteral("Keine Verbindung zur Steuerung seit %1"))
                .arg(FromUtf8(UhrzeitText(*since))));
        if (link_.probe && !probe_.isActive()) probe_.start();
    } else {
        header_->SetLinkState({});
        probe_.stop();
    }
    RepaintInputs();
}

void TessaroWidget::Probe() {
    if (!lost_ || !link_.probe) return;
    if (!link_.probe()) return;
    // The link answers again (the host has cleared the mark by now). Values are read anew only
    // where nothing the operator entered would be lost.
    const Tessaro& p = *panel_;
    if (!p.WerteGeaendert && !p.Eingabemaske.IstOffen() && !p.IniEingabe.Daten().Offen)
        panel_->WerteLesen();
    if (lost_) SetLinkLost(std::nullopt);
    RepaintInputs();
}

void TessaroWidget::RepaintInputs() {
    for (ControlView* v : controls_)
        if (v->ControlKind() == ControlView::Kind::Input) v->update();
}

void TessaroWidget::Report(double number, const std::string& text,
                           std::chrono::local_seconds when) {
    status_->Add(number, FromUtf8(text), when);
    // A read that found no connection may have left more values unknown.
    if (lost_) RepaintInputs();
}

void TessaroWidget::SetRecentReports(std::function<std::vector<std::string>()> recent) {
    status_->recent = std::move(recent);
}

void TessaroWidget::Notice(const QString& text, std::chrono::local_seconds when) {
    status_->Notice(text, when);
}

std::optional<QString> TessaroWidget::TooLargeFor(QSize screen) const {
    const QSize panel = surface_->PanelSize();
    if (panel.width() <= screen.width() && panel.height() <= screen.height()) return std::nullopt;
    return context_
        ->StationText("Station.ZuGross",
                      QStringLiteral("Das Panel (%1 × %2) ist größer als der Bildschirm "
                                     "(%3 × %4): %5 wählt die Breite des Panels (800, 1024 "
                                     "oder 1280)."))
        .arg(panel.width())
        .arg(panel.height())
        .arg(screen.width())
        .arg(screen.height())
        .arg(QString::fromLatin1(VarAufloesung));
}

QSize TessaroWidget::sizeHint() const {
    return surface_ ? surface_->PanelSize() : QSize();
}

QSize TessaroWidget::minimumSizeHint() const {
    return sizeHint();
}

void TessaroWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new showing of the panel.
    if (event->spontaneous()) return;
    panel_->UserControl_Show();
    KeepSize();
    header_->Sync();
}

void TessaroWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    panel_->UserControl_Resize();
    KeepSize();
}

void TessaroWidget::keyPressEvent(QKeyEvent* event) {
    // The station's function keys F1 to F11 are the footer's keys.
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // A key held down presses its footer key once: its repeats would be taken as further
        // decisions (key 11 discards, then, as exit, would quit).
        if (!event->isAutoRepeat()) panel_->Fußzeile.Druecken(key - Qt::Key_F1 + 1);
        return;
    }
    // Typing goes to an open mask even where the focus is elsewhere on the panel.
    if (mask_->isVisible() && panel_->Eingabemaske.IstOffen() && mask_->TakeKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TessaroWidget::FollowFocus(QWidget* now) {
    if (!now || !isAncestorOf(now)) return;
    Steuerelement* model = nullptr;
    for (QWidget* w = now; w && w != this; w = w->parentWidget()) {
        if (w == mask_) {
            model = &panel_->Eingabemaske;
            break;
        }
        if (w == limits_) {
            model = &panel_->IniEingabe;
            break;
        }
        if (auto* control = dynamic_cast<ControlView*>(w)) {
            model = &control->Model();
            break;
        }
    }
    Oberflaeche& surface = panel_->UserControl;
    if (surface.Fokus == model) return;
    // The container's focus is the panel's: moving it tells the control that had it, and the
    // limits dialog takes it back while it is open. It goes back to the entry the operator was
    // typing in (the dialog's focus proxy), so that a stray tap beside the dialog sends no digit
    // into another limit.
    surface.FokusSetzen(model);
    if (surface.Fokus == &panel_->IniEingabe && !limits_->isAncestorOf(now))
        limits_->setFocus(Qt::OtherFocusReason);
}

void TessaroWidget::FußzeileFreigabe(bool Freigabe) {
    panel_->FußzeileFreigabe(Freigabe);
}
void TessaroWidget::Rahmen(const Variant& X1, const Variant& Y1, const Variant& X2, int16_t Y2) {
    panel_->Rahmen(X1, Y1, X2, Y2);
}
void TessaroWidget::IniLesen() {
    panel_->IniLesen();
}
void TessaroWidget::IniSchreiben() {
    panel_->IniSchreiben();
}
void TessaroWidget::EingabeDarstellen(bool MitGruen) {
    panel_->EingabeDarstellen(MitGruen);
}
void TessaroWidget::WerteLesen() {
    panel_->WerteLesen();
}
void TessaroWidget::WerteSchreiben() {
    panel_->WerteSchreiben();
}

}  // namespace tessaro::qt
