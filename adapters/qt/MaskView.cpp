// The input mask's keypad; see MaskView.h.
#include "tessaro/qt/MaskView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "support/Text.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

// The font made smaller until the text, wrapped at word boundaries, fits the rectangle.
QFont FitWrapped(QFont font, const QString& text, const QRect& room) {
    // The bounding box is wrapped to the room's width, so its width exceeds the room only where a
    // single word is too long; that shrinks the font too. At 7 pixels the text is returned whether
    // it fits or not.
    while (font.pixelSize() > 7) {
        const QRect need = QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, text);
        if (need.width() <= room.width() && need.height() <= room.height()) break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

}  // namespace

MaskView::MaskView(ViewContext& context, QWidget* parent)
    : ModelView(context, context.Panel().Eingabemaske, parent) {
    setObjectName(QStringLiteral("Eingabemaske"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget; PaintRaised
    // does so first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Sync();
}

void MaskView::Sync() {
    const EingabemaskeModell& mask = context_.Panel().Eingabemaske;
    const bool shown = FollowModel();
    const bool open = shown && mask.IstOffen();
    // Only the change from closed to open raises the mask and takes the focus. Sync also runs on
    // later changes of the model, which must not pull the focus back each time.
    if (open && !wasOpen_) {
        raise();
        setFocus(Qt::OtherFocusReason);
    }
    wasOpen_ = open;
    update();
}

// The margin and spacing grow with the width: 480 pixels give 10. The floor of 2 keeps gaps in a
// very narrow mask.
int MaskView::Unit() const {
    return std::max(2, width() / 48);
}

// The upper 30 percent is left to the value, the limits and the refusal. At 480 by 600 the unit is
// 10 and the keypad starts at y 180, 460 wide and 410 high.
QRect MaskView::KeypadRect() const {
    const int m = Unit();
    const int top = height() * 30 / 100;
    return QRect(m, top, width() - 2 * m, height() - top - m);
}

// Laid out anew on each call from the present size and language, so painting and hit testing agree
// without a stored layout that could go stale.
std::vector<MaskView::Key> MaskView::Keys() const {
    const KeypadWords words{context_.Text(dialogtext::MaskeLoeschen),
                            context_.Text(dialogtext::MaskeEsc),
                            context_.Text(dialogtext::MaskeOk)};
    return LayOutKeypad(KeypadRect(), Unit(), true, context_.RightToLeft(), words);
}

std::optional<MaskView::Key> MaskView::KeyFor(char code) const {
    return KeypadKeyFor(Keys(), code);
}

MaskView::Look MaskView::Shown() const {
    const EingabemaskeModell& mask = context_.Panel().Eingabemaske;
    const Steuerelement* field = mask.AktuellesFeld();
    Look look;
    look.typed = !mask.Eingabe().empty();
    // Until something is typed, the field's present value stands in the box; paintEvent tells the
    // two apart by colour through typed.
    look.value = look.typed ? FromUtf8(mask.Eingabe())
                 : field    ? ValueText(field->Zustand().Value)
                            : QString();
    if (field) {
        look.lower = FromUtf8(Beschnitten(field->Zustand().LowerLimit));
        look.upper = FromUtf8(Beschnitten(field->Zustand().UpperLimit));
    }
    look.refusal = FromUtf8(mask.Hinweis());
    // An empty limit is no bound.
    const QString none = QString::fromUtf8("\u2013");
    look.lowerCaption = context_.Text(dialogtext::MaskeMin) + QStringLiteral(" ") +
                        (look.lower.isEmpty() ? none : look.lower);
    look.upperCaption = context_.Text(dialogtext::MaskeMax) + QStringLiteral(" ") +
                        (look.upper.isEmpty() ? none : look.upper);
    look.rightToLeft = context_.RightToLeft();
    const int m = Unit();
    const int w = width() - 2 * m;
    const int h = height();
    // The three rows are stacked above the keypad; + 1 is needed because bottom() is the last row
    // inside. At 480 by 600 the value takes y 10 to 81, the limits 87 to 116 and the refusal 117
    // to 174, which leaves half a unit before the keypad at 180.
    look.valueRect = QRect(m, m, w, h * 12 / 100);
    look.limitsRect = QRect(m, look.valueRect.bottom() + 1 + m / 2, w, h * 5 / 100);
    look.refusalRect = QRect(m, look.limitsRect.bottom() + 1, w,
                             KeypadRect().y() - look.limitsRect.bottom() - 1 - m / 2);
    return look;
}

void MaskView::paintEvent(QPaintEvent*) {
    const Look look = Shown();
    QPainter p(this);
    PaintRaised(p, rect(), palette::DialogBody);

    // The value in a sunken white box, as large as the box allows.
    const QRect box = look.valueRect;
    p.fillRect(box, palette::DialogLight);
    p.fillRect(box.x(), box.y(), box.width(), 1, palette::DialogShadow);
    p.fillRect(box.x(), box.y(), 1, box.height(), palette::DialogShadow);
    const int inset = std::max(3, box.height() / 8);
    const QRect valueRoom = box.adjusted(inset, 1, -inset, -1);
    // Starts at 55 percent of the box height and shrinks only when a long value needs it.
    p.setFont(FitFont(ChromeFont(box.height() * 55 / 100, true), look.value, valueRoom.size()));
    p.setPen(look.typed ? palette::TypedValue : palette::OldValue);
    p.drawText(valueRoom, Qt::AlignRight | Qt::AlignVCenter, look.value);

    // The limits the entry is checked against, the lower one where a line of text begins.
    const QFont small = ChromeFont(look.limitsRect.height() * 70 / 100, false);
    const Qt::Alignment start =
        Qt::AlignAbsolute | (look.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment end =
        Qt::AlignAbsolute | (look.rightToLeft ? Qt::AlignLeft : Qt::AlignRight);
    p.setPen(palette::DialogDark);
    // Both captions are drawn into the same row from opposite ends; fitting each to half the width
    // keeps them apart as long as the smallest font suffices.
    const QSize half(look.limitsRect.width() / 2, look.limitsRect.height());
    p.setFont(FitFont(small, look.lowerCaption, half));
    p.drawText(look.limitsRect, start | Qt::AlignVCenter, look.lowerCaption);
    p.setFont(FitFont(small, look.upperCaption, half));
    p.drawText(look.limitsRect, end | Qt::AlignVCenter, look.upperCaption);

    if (!look.refusal.isEmpty()) {
        p.setPen(palette::Refusal);
        p.setFont(FitWrapped(ChromeFont(look.limitsRect.height() * 70 / 100, true), look.refusal,
                             look.refusalRect));
        p.setLayoutDirection(look.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(look.refusalRect, start | Qt::AlignTop | Qt::TextWordWrap, look.refusal);
        // The direction was meant for the refusal alone and would otherwise carry over into
        // PaintKeypad, which uses the same painter.
        p.setLayoutDirection(Qt::LeftToRight);
    }

    PaintKeypad(p, Keys(), pressed_);
}

// Mouse and keyboard both end here. No repaint is asked for; it comes through Sync when the mask
// reports a change.
void MaskView::Press(char code) {
    EingabemaskeModell& mask = context_.Panel().Eingabemaske;
    if (code == kEnterCode)
        mask.Eingeben();
    else if (code == kEscapeCode)
        mask.Abbrechen();
    else
        mask.Taste(code);
}

void MaskView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    // 0 means the press hit no key; otherwise the keypad is painted with this key held down.
    pressed_ = KeypadCodeAt(Keys(), event->position().toPoint());
    update();
}

void MaskView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    // The code is copied and pressed_ cleared before Press, which may close the mask; no key then
    // stays drawn as held.
    const char code = pressed_;
    pressed_ = 0;
    update();
    // A key counts only if the release is on the key that was pressed, so sliding off it cancels
    // the tap.
    if (code != 0 && KeypadCodeAt(Keys(), event->position().toPoint()) == code) Press(code);
}

// Also called by TessaroWidget for keys that arrive while the focus is elsewhere. False means the
// key has no use here and the caller should pass it on.
bool MaskView::TakeKey(const QKeyEvent& event) {
    char code = 0;
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            code = kEnterCode;
            break;
        case Qt::Key_Escape:
            code = kEscapeCode;
            break;
        case Qt::Key_Backspace:
            code = '\b';
            break;
        case Qt::Key_Delete:
        case Qt::Key_C:
            code = 'C';
            break;
        case Qt::Key_Minus:
            code = '-';
            break;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            // Qt's codes for these two keys equal their ASCII characters, so the cast loses
            // nothing.
            code = Dezimalpunkt(static_cast<char>(event.key()));
            break;
        default:
            if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
                code = static_cast<char>('0' + (event.key() - Qt::Key_0));
    }
    if (code == 0) return false;
    Press(code);
    return true;
}

// An unused key goes to QWidget, which ignores it, so it travels up to TessaroWidget; that is how
// F1 to F11 reach the footer while the mask has the focus.
void MaskView::keyPressEvent(QKeyEvent* event) {
    if (TakeKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace tessaro::qt
