// The view of a value input, a language text control or a label; see ControlView.h.
#include "tessaro/qt/ControlView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

ControlView::Kind KindOf(const Steuerelement& model) {
    if (model.Klasse() == "VarIn") return ControlView::Kind::Input;
    if (model.Klasse() == "TextIndex") return ControlView::Kind::TextControl;
    return ControlView::Kind::Label;
}

}  // namespace

int16_t ButtonCode(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}

ControlView::ControlView(ViewContext& context, Steuerelement& model, QWidget* parent)
    : ModelView(context, model, parent), kind_(KindOf(model)) {
    setObjectName(FromUtf8(model.Bezeichnung()));
    setFocusPolicy(Qt::NoFocus);
    // Transparent controls let the panel's picture show through.
    setAttribute(Qt::WA_NoSystemBackground);
    Sync();
}

ControlView::Look ControlView::Shown() const {
    const Steuerelement& model = Model();
    const SteuerZustand& z = model.Zustand();
    const Tessaro& panel = context_.Panel();
    Look look;
    switch (kind_) {
        case Kind::Input:
            look.unknown = context_.ValueUnknown(model);
            look.text = look.unknown ? QStringLiteral("?") : ValueText(z.Value);
            look.opaque = true;
            look.framed = true;
            look.focused = hasFocus() && keyboardFocus_;
            look.editing =
                (panel.Eingabemaske.IstOffen() && panel.Eingabemaske.AktuellesFeld() == &model) ||
                (panel.IniEingabe.Daten().Offen && panel.IniEingabe.Daten().Feld == &model);
            break;
        case Kind::TextControl:
            look.text = context_.Text(z.TextKey);
            look.opaque = z.BackStyle != 0;
            break;
        case Kind::Label:
            look.text = FromUtf8(z.Caption);
            look.opaque = z.BackStyle != 0;
            break;
    }
    look.fore = ColorFromBgr(z.ForeColor);
    look.back = ColorFromBgr(z.BackColor);
    look.placement = TextPlacement(z.Alignment);
    // The mark stands in the middle, where no value would stand.
    if (look.unknown) look.placement.setAlignment(Qt::AlignCenter);

    QRect room = rect();
    if (look.framed) {
        const int pad = std::max(1, height() / 16);
        room = room.adjusted(1 + pad, 1, -1 - pad, -1);
    }
    look.textRect = room;
    look.font =
        FitFont(FontOf(z, kind_ == Kind::TextControl, context_.TwipsY()), look.text, room.size());
    return look;
}

void ControlView::paintEvent(QPaintEvent*) {
    const Look look = Shown();
    QPainter p(this);
    if (look.opaque) p.fillRect(rect(), look.back);
    if (look.unknown) p.fillRect(rect(), QBrush(palette::Unknown, Qt::BDiagPattern));
    if (look.framed) {
        const int line = look.editing ? std::max(2, height() / 12) : 1;
        p.setPen(Qt::NoPen);
        p.setBrush(look.editing ? palette::Editing : palette::InputFrame);
        const QRect r = rect();
        p.drawRect(r.x(), r.y(), r.width(), line);
        p.drawRect(r.x(), r.bottom() - line + 1, r.width(), line);
        p.drawRect(r.x(), r.y(), line, r.height());
        p.drawRect(r.right() - line + 1, r.y(), line, r.height());
    }
    if (look.focused) {
        // Thick, in a colour of its own and inside the frame, so it is seen over any picture
        // and never taken for the frame of the input a dialog edits.
        const int ring = std::max(3, height() / 8);
        QPen pen(palette::Focus, ring);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(ring / 2.0, ring / 2.0, -ring / 2.0, -ring / 2.0));
    }
    if (look.text.isEmpty()) return;
    p.setFont(look.font);
    p.setPen(look.unknown ? palette::Unknown : look.fore);
    p.drawText(QRectF(look.textRect), look.text, look.placement);
}

void ControlView::Describe(ControlView* caption, ControlView* unit) {
    caption_ = caption;
    unit_ = unit;
    for (ControlView* v : {caption, unit})
        if (v) v->describes_ = this;
    Rename();
}

void ControlView::Rename() {
    if (kind_ != Kind::Input) {
        setAccessibleName(Shown().text);
        return;
    }
    QStringList parts;
    for (const ControlView* v : {caption_, unit_})
        if (v && !v->Shown().text.isEmpty()) parts << v->Shown().text;
    setAccessibleName(parts.join(QLatin1Char(' ')));
}

void ControlView::Sync() {
    const bool shown = FollowModel();
    if (kind_ == Kind::Input) {
        // Only an input the operator can use is a stop of the Tab key; a click never focuses,
        // so a finger leaves no focus frame behind.
        const bool usable = shown && Model().Zustand().Enabled;
        setFocusPolicy(usable ? Qt::TabFocus : Qt::NoFocus);
    }
    Rename();
    if (describes_) describes_->Rename();
    update();
}

void ControlView::keyPressEvent(QKeyEvent* event) {
    // The operator has taken up the keyboard: where it is on the panel is seen.
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    const int key = event->key();
    if (kind_ == Kind::Input && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        Model().Klicken(1);
        return;
    }
    ModelView::keyPressEvent(event);
}

void ControlView::TakeFocus(bool withFrame) {
    setFocus(withFrame ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    keyboardFocus_ = withFrame;
    update();
}

void ControlView::focusInEvent(QFocusEvent* event) {
    ModelView::focusInEvent(event);
    // The window's focus coming back (its activation, a closed popup) is no new arrival.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason)
        keyboardFocus_ = false;
    else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        keyboardFocus_ = true;
    update();
}

void ControlView::focusOutEvent(QFocusEvent* event) {
    ModelView::focusOutEvent(event);
    update();
}

void ControlView::mousePressEvent(QMouseEvent* event) {
    // Whether the click counts is the model's business: a disabled or hidden control refuses it.
    const int16_t button = ButtonCode(event->button());
    if (button != 0 && Model().Klicken(button))
        event->accept();
    else
        event->ignore();
}

}  // namespace tessaro::qt
