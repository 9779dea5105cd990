// The footer's keys; see FooterView.h.
#include "tessaro/qt/FooterView.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

constexpr int kKeys = FußzeileModell::kTasten;

int Gap(int height) {
    return std::max(2, height / 30);
}

}  // namespace

FooterView::FooterView(ViewContext& context, QWidget* parent)
    : ModelView(context, context.Panel().Fußzeile, parent) {
    setObjectName(QStringLiteral("Fußzeile"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Sync();
}

QRect FooterView::KeyRect(int key) const {
    if (key < 1 || key > kKeys) return {};
    const int gap = Gap(height());
    // The keys share the width evenly; the remainder is spread from the left, so the last key
    // ends at the footer's right edge.
    const int room = width() - gap * (kKeys + 1);
    const int x0 = gap + (key - 1) * (gap) + room * (key - 1) / kKeys;
    const int x1 = gap + (key - 1) * (gap) + room * key / kKeys;
    return QRect(x0, gap, std::max(0, x1 - x0), std::max(0, height() - 2 * gap));
}

int FooterView::KeyAt(QPoint point) const {
    for (int k = 1; k <= kKeys; ++k)
        if (KeyRect(k).contains(point)) return k;
    return 0;
}

FooterView::KeyLook FooterView::Shown(int key) const {
    KeyLook look;
    if (key < 1 || key > kKeys) return look;
    const FußzeileModell& footer = context_.Panel().Fußzeile;
    const FußzeileModell::Taste& t = footer.TasteZustand(key);
    const SteuerZustand& z = footer.Zustand();
    look.enabled = t.Frei && z.Enabled;
    look.color = ColorFromBgr(t.Farbe);
    // A text number can have a text of its own per key: keys 10 and 11 both carry 10000 while a
    // change waits, and one confirms while the other discards.
    if (t.TextNr != 0) {
        const std::string plain = "Standard." + std::to_string(t.TextNr);
        look.text = context_.TextOr(plain + "." + std::to_string(key), plain);
    }
    look.pictureName = t.Bilddatei;
    look.picture = context_.Picture(t.Bilddatei);

    const QRect r = KeyRect(key);
    const int pad = std::max(2, r.height() / 20);
    const QRect inner = r.adjusted(pad + 1, pad + 1, -pad - 1, -pad - 1);
    look.font = FitFont(ChromeFont(height() * 14 / 100, true, 10), look.text, inner.size());
    const int textH = look.text.isEmpty() ? 0 : QFontMetrics(look.font).height();
    look.textRect = QRect(inner.x(), inner.bottom() - textH + 1, inner.width(), textH);

    // The key's number, small in its corner, as on the station's function keyboard.
    look.numberFont = ChromeFont(height() / 9, false);
    const QFontMetrics numbers(look.numberFont);
    const int numberW = numbers.horizontalAdvance(QStringLiteral("F11"));
    look.numberRect = QRect(r.x() + pad + 1, r.y() + pad, numberW, numbers.height());

    if (!look.picture.isNull()) {
        // A picture keeps its own size unless the key is too small for it; it stays clear of
        // the number in the corner.
        const QSize room(inner.width() - 2 * numberW, inner.height() - textH - (textH ? pad : 0));
        QSize size = look.picture.size();
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        const int top = inner.y() + std::max(0, (room.height() - size.height()) / 2);
        look.pictureRect =
            QRect(inner.x() + (inner.width() - size.width()) / 2, top, size.width(), size.height());
    }
    return look;
}

void FooterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::FooterBand);
    p.fillRect(0, 0, width(), 1, palette::FooterLight);
    for (int k = 1; k <= kKeys; ++k) {
        const KeyLook look = Shown(k);
        const QRect r = KeyRect(k);
        const bool down = pressed_ == k && look.enabled;
        p.fillRect(r, look.color);
        // A raised key, sunken while it is held.
        const QColor& topLeft = down ? palette::FooterShadow : palette::FooterLight;
        const QColor& bottomRight = down ? palette::FooterLight : palette::FooterDark;
        const QColor& innerShadow = down ? look.color : palette::FooterShadow;
        p.fillRect(r.x(), r.y(), r.width(), 1, topLeft);
        p.fillRect(r.x(), r.y(), 1, r.height(), topLeft);
        p.fillRect(r.x(), r.bottom(), r.width(), 1, bottomRight);
        p.fillRect(r.right(), r.y(), 1, r.height(), bottomRight);
        p.fillRect(r.x() + 1, r.bottom() - 1, r.width() - 2, 1, innerShadow);
        p.fillRect(r.right() - 1, r.y() + 1, 1, r.height() - 2, innerShadow);

        if (!look.picture.isNull()) {
            p.setOpacity(look.enabled ? 1.0 : 0.35);
            p.drawImage(look.pictureRect.translated(down ? 1 : 0, down ? 1 : 0), look.picture);
            p.setOpacity(1.0);
        }
        if (!look.text.isEmpty()) {
            p.setFont(look.font);
            p.setPen(look.enabled ? palette::KeyText : palette::KeyDisabledText);
            p.drawText(look.textRect.translated(down ? 1 : 0, down ? 1 : 0),
                       Qt::AlignHCenter | Qt::AlignVCenter, look.text);
        }
        p.setFont(look.numberFont);
        p.setPen(look.enabled ? palette::FooterShadow : palette::KeyDisabledText.lighter(130));
        p.drawText(look.numberRect, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("F%1").arg(k));
    }
}

void FooterView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    pressed_ = KeyAt(event->position().toPoint());
    update();
}

void FooterView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    const int key = pressed_;
    pressed_ = 0;
    update();
    // A key counts when it is let go over the key it was pressed on; whether it is enabled is
    // the footer model's business.
    if (key != 0 && KeyAt(event->position().toPoint()) == key)
        context_.Panel().Fußzeile.Druecken(key);
}

}  // namespace tessaro::qt
