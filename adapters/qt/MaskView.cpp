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

constexpr char kEnterCode = '\r';
constexpr char kEscapeCode = '\x1b';

// The font made smaller until the text, wrapped at word boundaries, fits the rectangle.
QFont FitWrapped(QFont font, const QString& text, const QRect& room) {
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
    setAttribute(Qt::WA_OpaquePaintEvent);
    Sync();
}

void MaskView::Sync() {
    const EingabemaskeModell& mask = context_.Panel().Eingabemaske;
    const bool shown = FollowModel();
    const bool open = shown && mask.IstOffen();
    if (open && !wasOpen_) {
        raise();
        setFocus(Qt::OtherFocusReason);
    }
    wasOpen_ = open;
    update();
}

int MaskView::Unit() const {
    return std::max(2, width() / 48);
}

QRect MaskView::KeypadRect() const {
    const int m = Unit();
    const int top = height() * 30 / 100;
    return QRect(m, top, width() - 2 * m, height() - top - m);
}

std::vector<MaskView::Key> MaskView::Keys() const {
    // Three columns of digits as on a telephone-free numeric keypad (7 8 9 on top), then the
    // editing keys and, at the bottom, escape and enter side by side.
    static const struct {
        const char* label;
        char code;
        int row, col, span;  // span in halves of a column
    } kLayout[] = {
        {"7", '7', 0, 0, 2},         {"8", '8', 0, 2, 2},       {"9", '9', 0, 4, 2},
        {"4", '4', 1, 0, 2},         {"5", '5', 1, 2, 2},       {"6", '6', 1, 4, 2},
        {"1", '1', 2, 0, 2},         {"2", '2', 2, 2, 2},       {"3", '3', 2, 4, 2},
        {"\u00B1", '-', 3, 0, 2},    {"0", '0', 3, 2, 2},       {".", '.', 3, 4, 2},
        {"C", 'C', 4, 0, 3},         {"\u2190", '\b', 4, 3, 3}, {"ESC", kEscapeCode, 5, 0, 3},
        {"OK", kEnterCode, 5, 3, 3},
    };
    const QRect pad = KeypadRect();
    const int gap = Unit();
    const int rows = 6, halves = 6;
    std::vector<Key> keys;
    for (const auto& k : kLayout) {
        const int x0 = pad.x() + pad.width() * k.col / halves;
        const int x1 = pad.x() + pad.width() * (k.col + k.span) / halves;
        const int y0 = pad.y() + pad.height() * k.row / rows;
        const int y1 = pad.y() + pad.height() * (k.row + 1) / rows;
        keys.push_back({QString::fromUtf8(k.label), k.code,
                        QRect(x0 + gap / 2, y0 + gap / 2, std::max(1, x1 - x0 - gap),
                              std::max(1, y1 - y0 - gap))});
    }
    return keys;
}

std::optional<MaskView::Key> MaskView::KeyFor(char code) const {
    for (const Key& k : Keys())
        if (k.code == code) return k;
    return std::nullopt;
}

MaskView::Look MaskView::Shown() const {
    const EingabemaskeModell& mask = context_.Panel().Eingabemaske;
    const Steuerelement* field = mask.AktuellesFeld();
    Look look;
    look.typed = !mask.Eingabe().empty();
    look.value = look.typed ? FromUtf8(mask.Eingabe())
                 : field    ? ValueText(field->Zustand().Value)
                            : QString();
    if (field) {
        look.lower = FromUtf8(Beschnitten(field->Zustand().LowerLimit));
        look.upper = FromUtf8(Beschnitten(field->Zustand().UpperLimit));
    }
    look.refusal = FromUtf8(mask.Hinweis());
    const int m = Unit();
    const int w = width() - 2 * m;
    const int h = height();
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
    p.setFont(FitFont(ChromeFont(box.height() * 55 / 100, true), look.value, valueRoom.size()));
    p.setPen(look.typed ? palette::TypedValue : palette::OldValue);
    p.drawText(valueRoom, Qt::AlignRight | Qt::AlignVCenter, look.value);

    // The limits the entry is checked against; an empty limit is no bound.
    const QFont small = ChromeFont(look.limitsRect.height() * 70 / 100, false);
    p.setPen(palette::DialogDark);
    const QString lower = QStringLiteral("Min ") + (look.lower.isEmpty() ? "\u2013" : look.lower);
    const QString upper = QStringLiteral("Max ") + (look.upper.isEmpty() ? "\u2013" : look.upper);
    const QSize half(look.limitsRect.width() / 2, look.limitsRect.height());
    p.setFont(FitFont(small, lower, half));
    p.drawText(look.limitsRect, Qt::AlignLeft | Qt::AlignVCenter, lower);
    p.setFont(FitFont(small, upper, half));
    p.drawText(look.limitsRect, Qt::AlignRight | Qt::AlignVCenter, upper);

    if (!look.refusal.isEmpty()) {
        p.setPen(palette::Refusal);
        p.setFont(FitWrapped(ChromeFont(look.limitsRect.height() * 70 / 100, true), look.refusal,
                             look.refusalRect));
        p.drawText(look.refusalRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, look.refusal);
    }

    for (const Key& k : Keys()) {
        const QColor face = k.code == kEnterCode    ? palette::Enter
                            : k.code == kEscapeCode ? palette::Escape
                                                    : palette::DialogKey;
        PaintRaised(p, k.rect, face, pressed_ == k.code);
        p.setPen(palette::DialogDark);
        p.setFont(FitFont(ChromeFont(k.rect.height() * 40 / 100, true), k.label,
                          k.rect.adjusted(2, 2, -2, -2).size()));
        p.drawText(k.rect, Qt::AlignCenter, k.label);
    }
}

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
    pressed_ = 0;
    for (const Key& k : Keys())
        if (k.rect.contains(event->position().toPoint())) pressed_ = k.code;
    update();
}

void MaskView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    const char code = pressed_;
    pressed_ = 0;
    update();
    if (code == 0) return;
    for (const Key& k : Keys())
        if (k.code == code && k.rect.contains(event->position().toPoint())) return Press(code);
}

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

void MaskView::keyPressEvent(QKeyEvent* event) {
    if (TakeKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace tessaro::qt
