// The status line for reports; see StatusLine.h.
#include "tessaro/qt/StatusLine.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Wanduhr.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

// A list the operator can read through on a touch screen; the log holds the rest.
constexpr int kShownInList = 50;

QString Number(double n) {
    return n == static_cast<double>(static_cast<long long>(n))
               ? QString::number(static_cast<long long>(n))
               : QString::number(n);
}

}  // namespace

StatusLine::StatusLine(ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("StatusLine"));
    setFocusPolicy(Qt::NoFocus);
    hide();  // until there is something to say
}

void StatusLine::Add(double number, const QString& text, std::chrono::local_seconds when) {
    ++count_;
    Latest(Number(number) + QStringLiteral(" ") + text, when);
}

void StatusLine::Notice(const QString& text, std::chrono::local_seconds when) {
    Latest(text, when);
}

void StatusLine::Latest(const QString& text, std::chrono::local_seconds when) {
    latest_ = FromUtf8(UhrzeitText(when)) + QStringLiteral(" ") + text;
    setAccessibleName(Shown());
    show();
    raise();
    update();
}

QString StatusLine::Shown() const {
    const QString count =
        context_.StationText("Station.Meldungen", QStringLiteral("%1 Meldungen seit dem Start"))
            .arg(count_);
    return count + QStringLiteral(" \u00b7 ") + latest_;
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::Band);
    p.setPen(palette::BandText);
    const QRect room = rect().adjusted(4, 0, -4, 0);
    const QString text = Shown();
    QFont font = ChromeFont(height() * 60 / 100, false, 7);
    p.setFont(font);
    // A right-to-left language reads from the right: the line begins there and is cut where it
    // ends, at the left (ElideRight cuts the end of the text, whichever side that is).
    const bool rightToLeft = context_.RightToLeft();
    p.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(
        room, Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, room.width()));
}

void StatusLine::mousePressEvent(QMouseEvent* event) {
    event->accept();
    ShowRecent();
}

void StatusLine::ShowRecent() {
    // One list: asking again brings the open one to the front.
    if (list_ && list_->isVisible()) {
        list_->raise();
        list_->activateWindow();
        return;
    }
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("RecentReports"));
    if (context_.RightToLeft()) dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(
        context_.StationText("Station.LetzteMeldungen", QStringLiteral("Letzte Meldungen")));
    auto* layout = new QVBoxLayout(dialog);
    auto* lines = new QListWidget(dialog);
    lines->setObjectName(QStringLiteral("Lines"));
    std::vector<std::string> all = recent ? recent() : std::vector<std::string>{};
    // Newest first: the operator looks for what just happened.
    int shown = 0;
    for (auto it = all.rbegin(); it != all.rend() && shown < kShownInList; ++it, ++shown)
        lines->addItem(context_.RightToLeft() ? LeftToRightRun(FromUtf8(*it)) : FromUtf8(*it));
    if (all.empty()) lines->addItem(Shown());
    layout->addWidget(lines);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)
        ->setText(context_.StationText("Station.Schliessen", QString::fromUtf8("Schließen")));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    // Closed, it hands the keys back to the station's window (and so to the value the operator
    // was on), where no window manager does.
    QObject::connect(dialog, &QDialog::finished, this, [station = QPointer<QWidget>(window())] {
        if (station) station->activateWindow();
    });
    layout->addWidget(buttons);
    const QSize room = window()->size();
    dialog->resize(std::max(320, room.width() * 9 / 10), std::max(240, room.height() * 2 / 3));
    list_ = dialog;
    dialog->show();
}

}  // namespace tessaro::qt
