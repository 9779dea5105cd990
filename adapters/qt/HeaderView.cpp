// The header band; see HeaderView.h.
#include "tessaro/qt/HeaderView.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

HeaderView::HeaderView(ViewContext& context, QWidget* parent)
    : ModelView(context, context.Panel().Header, parent) {
    setObjectName(QStringLiteral("Header"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    clock_.setInterval(1000);
    QObject::connect(&clock_, &QTimer::timeout, this, [this] { update(); });
    Sync();
}

void HeaderView::SetTitle(const QString& title) {
    title_ = title;
    update();
}

void HeaderView::SetReserve(int left, int right) {
    if (left == reserveLeft_ && right == reserveRight_) return;
    reserveLeft_ = left;
    reserveRight_ = right;
    update();
}

void HeaderView::SetLinkState(const QString& text) {
    if (text == link_) return;
    link_ = text;
    setAccessibleDescription(text);
    update();
}

HeaderView::Look HeaderView::Shown() const {
    // The time comes from the process's clock, so that a set clock shows on the screen too.
    const HeaderModell::Zeitanzeige now = context_.Panel().Header.Zeit();
    Look look;
    look.title = title_;
    look.machine = FromUtf8(context_.Panel().MaschinenBez);
    look.date = FromUtf8(now.Datum);
    look.clock = FromUtf8(now.Uhrzeit);
    look.link = link_;
    return look;
}

void HeaderView::paintEvent(QPaintEvent*) {
    const Look look = Shown();
    QPainter p(this);
    const int h = height(), w = width();
    const bool lost = !look.link.isEmpty();
    p.fillRect(rect(), lost ? palette::LinkLost : palette::Band);
    p.fillRect(0, h - 2, w, 2, palette::BandEdge);

    const int margin = std::max(4, h / 5);
    const QRect inner = rect().adjusted(margin + reserveLeft_, 0, -margin - reserveRight_, -2);

    // Title at the left, the machine in the middle, date and clock at the right: each in a
    // third of the band, so a long title never runs into the clock.
    const int third = inner.width() / 3;
    const QRect left(inner.x(), inner.y(), third, inner.height());
    const QRect middle(inner.x() + third, inner.y(), third, inner.height());
    const QRect right(inner.x() + 2 * third, inner.y(), inner.width() - 2 * third, inner.height());

    const QFont machineFont = ChromeFont(h * 34 / 100, true, 6);
    const QFontMetrics fm(machineFont);
    const int boxW = fm.horizontalAdvance(look.machine) + 2 * margin;
    const int boxH = fm.height() + margin / 2;
    const QRect box(middle.center().x() - boxW / 2, middle.center().y() - boxH / 2, boxW, boxH);

    p.setPen(palette::BandText);
    if (lost) {
        // The operator must see at once that the values are not the machine's: the words take
        // the title's place and the room up to the machine's designation.
        const QRect room(left.x(), left.y(), box.x() - margin - left.x(), left.height());
        p.setFont(FitFont(ChromeFont(h * 26 / 100, true, 6), look.link, room.size()));
        p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, look.link);
    } else {
        p.setFont(FitFont(ChromeFont(h * 30 / 100, true, 6), look.title, left.size()));
        p.drawText(left, Qt::AlignLeft | Qt::AlignVCenter, look.title);
    }

    if (!look.machine.isEmpty()) {
        p.setPen(QPen(palette::BandEdge, std::max(1, h / 50)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 3, 3);
        p.setPen(palette::BandText);
        p.setFont(machineFont);
        p.drawText(box, Qt::AlignCenter, look.machine);
    }

    const QFont clockFont = ChromeFont(h * 30 / 100, true, 6);
    const QFont dateFont = ChromeFont(h * 17 / 100, false, 6);
    const int clockH = QFontMetrics(clockFont).height();
    const int dateH = QFontMetrics(dateFont).height();
    const int top = right.y() + (right.height() - clockH - dateH) / 2;
    p.setPen(palette::BandDimText);
    p.setFont(dateFont);
    p.drawText(QRect(right.x(), top, right.width(), dateH), Qt::AlignRight | Qt::AlignVCenter,
               look.date);
    p.setPen(palette::BandText);
    p.setFont(clockFont);
    p.drawText(QRect(right.x(), top + dateH, right.width(), clockH),
               Qt::AlignRight | Qt::AlignVCenter, look.clock);
}

void HeaderView::showEvent(QShowEvent*) {
    clock_.start();
}

void HeaderView::hideEvent(QHideEvent*) {
    clock_.stop();
}

}  // namespace tessaro::qt
