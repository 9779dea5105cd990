// The limits dialog; see LimitsView.h.
#include "tessaro/qt/LimitsView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <tuple>

#include "support/Text.h"
#include "tessaro/qt/Look.h"

namespace tessaro::qt {

namespace {

// Rows: title, absolute limits, lower, upper, level, refusal, buttons (twice as high).
constexpr int kRows = 8;
constexpr int kTitleRow = 0, kAbsoluteRow = 1, kLowerRow = 2, kUpperRow = 3, kLevelRow = 4,
              kRefusalRow = 5, kButtonRow = 6;

QString Number(double d) {
    return FromUtf8(Beschnitten(GrenzText(d)));
}

}  // namespace

LimitsView::LimitsView(ViewContext& context, QWidget* parent)
    : ModelView(context, context.Panel().IniEingabe, parent),
      lower_(this),
      upper_(this),
      level_(this) {
    setObjectName(QStringLiteral("IniEingabe"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QLineEdit* e : {&lower_, &upper_, &level_}) {
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QObject::connect(e, &QLineEdit::textEdited, this, [this] { Fill(); });
        QObject::connect(e, &QLineEdit::returnPressed, this,
                         [this] { context_.Panel().IniEingabe.Eingeben(); });
    }
    lower_.setObjectName(QStringLiteral("LowerLimit"));
    upper_.setObjectName(QStringLiteral("UpperLimit"));
    level_.setObjectName(QStringLiteral("Level"));
    Sync();
}

int LimitsView::Row() const {
    return std::max(8, (height() - 2 * std::max(3, width() / 60)) / kRows);
}

QRect LimitsView::RowRect(int row) const {
    const int m = std::max(3, width() / 60);
    const int h = Row();
    const int span = row == kButtonRow ? 2 : 1;
    return QRect(m, m + row * h, width() - 2 * m, span * h);
}

void LimitsView::Place() {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const int h = Row();
    const QFont font = ChromeFont(h * 50 / 100, true);
    auto place = [&](QLineEdit& e, int row, bool shown) {
        const QRect r = RowRect(row);
        e.setFont(font);
        e.setGeometry(r.x() + r.width() * 55 / 100, r.y() + 2, r.width() * 45 / 100,
                      r.height() - 4);
        e.setVisible(shown);
    };
    place(lower_, kLowerRow, dialog.grenzen);
    place(upper_, kUpperRow, dialog.grenzen);
    place(level_, kLevelRow, dialog.passwort);
}

void LimitsView::Sync() {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const bool shown = FollowModel();
    Place();

    // An entry the operator is typing stays as typed; the model only normalises it.
    const IniEingabeModell::Werte& w = dialog.Daten();
    auto take = [](QLineEdit& e, const std::string& text) {
        const QString t = FromUtf8(text);
        if (e.text() == t) return;
        if (FromUtf8(MitDezimalpunkt(e.text().toStdString())) != t) e.setText(t);
    };
    take(lower_, w.EingabeMin);
    take(upper_, w.EingabeMax);
    take(level_, w.EingabeStufe);

    const bool open = shown && w.Offen;
    if (open && !wasOpen_) {
        raise();
        lower_.setFocus(Qt::OtherFocusReason);
        lower_.selectAll();
    }
    wasOpen_ = open;
    update();
}

void LimitsView::Fill() {
    context_.Panel().IniEingabe.Ausfuellen(lower_.text().toStdString(), upper_.text().toStdString(),
                                           level_.text().toStdString());
}

LimitsView::Look LimitsView::Shown() const {
    const IniEingabeModell::Werte& w = context_.Panel().IniEingabe.Daten();
    Look look;
    look.absolute = Number(w.AbsMinWert) + QStringLiteral(" \u2026 ") + Number(w.AbsMaxWert);
    look.refusal = FromUtf8(w.Hinweis);
    const QRect buttons = RowRect(kButtonRow).adjusted(0, Row() / 4, 0, 0);
    const int gap = std::max(3, width() / 50);
    const int bw = (buttons.width() - gap) / 2;
    look.escapeRect = QRect(buttons.x(), buttons.y(), bw, buttons.height());
    look.okRect = QRect(buttons.right() - bw + 1, buttons.y(), bw, buttons.height());
    return look;
}

void LimitsView::paintEvent(QPaintEvent*) {
    const IniEingabeModell& dialog = context_.Panel().IniEingabe;
    const Look look = Shown();
    const int h = Row();
    QPainter p(this);
    PaintRaised(p, rect(), palette::DialogBody);

    const QRect title = RowRect(kTitleRow);
    p.fillRect(title, palette::Band);
    p.setPen(palette::DialogLight);
    const QString heading = QStringLiteral("Limits");
    p.setFont(ChromeFont(h * 50 / 100, true));
    p.drawText(title.adjusted(h / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, heading);

    const QFont caption = ChromeFont(h * 42 / 100, true);
    auto row = [&](int r, const QString& text, const QString& value) {
        const QRect rr = RowRect(r);
        const QRect left(rr.x(), rr.y(), rr.width() * 53 / 100, rr.height());
        p.setPen(palette::DialogDark);
        p.setFont(FitFont(caption, text, left.size()));
        p.drawText(left, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (!value.isEmpty()) {
            const QRect right(rr.x() + rr.width() * 55 / 100, rr.y(), rr.width() * 45 / 100,
                              rr.height());
            p.setFont(FitFont(caption, value, right.size()));
            p.drawText(right, Qt::AlignRight | Qt::AlignVCenter, value);
        }
    };
    row(kAbsoluteRow, QStringLiteral("Absolute limits"), look.absolute);
    if (dialog.grenzen) {
        row(kLowerRow, QStringLiteral("Lower limit"), {});
        row(kUpperRow, QStringLiteral("Upper limit"), {});
    }
    if (dialog.passwort) row(kLevelRow, QStringLiteral("Access level"), {});

    if (!look.refusal.isEmpty()) {
        const QRect r = RowRect(kRefusalRow);
        p.setPen(palette::Refusal);
        p.setFont(FitFont(ChromeFont(h * 38 / 100, true), look.refusal, r.size()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, look.refusal);
    }

    for (const auto& [r, text, face] :
         {std::tuple{look.escapeRect, QStringLiteral("ESC"), palette::Escape},
          std::tuple{look.okRect, QStringLiteral("OK"), palette::Enter}}) {
        PaintRaised(p, r, face);
        p.setPen(palette::DialogDark);
        p.setFont(ChromeFont(r.height() * 40 / 100, true));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

void LimitsView::resizeEvent(QResizeEvent*) {
    Place();
}

void LimitsView::mousePressEvent(QMouseEvent* event) {
    const Look look = Shown();
    const QPoint at = event->position().toPoint();
    if (look.okRect.contains(at)) {
        Fill();
        context_.Panel().IniEingabe.Eingeben();
    } else if (look.escapeRect.contains(at)) {
        context_.Panel().IniEingabe.Abbrechen();
    }
}

void LimitsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        context_.Panel().IniEingabe.Abbrechen();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tessaro::qt
