/*
 * Builds a table dialog from the station's change record and ties it to the panel's header.
 * OfferChanges sets up a button and a shortcut that share one handler, which calls ShowChanges.
 * That reads the record once while building the dialog, so an open list does not follow later
 * changes. Follow keeps the button placed as the header changes size, and Text supplies the
 * wording, with English to fall back on.
 */
#include "ChangesView.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "tessaro/changes/ChangeLog.h"
#include "tessaro/qt/HeaderView.h"
#include "tessaro/qt/Look.h"

namespace tessaro::station {

namespace {

// How many of the latest records the view lists.
constexpr size_t kRecent = 200;

// The fallback stands in for three cases: the lookup throws, the text is empty, or the key itself
// comes back, which is how a missing key shows. A gap in the language files therefore never stops
// the dialog from opening.
QString Text(Prozess& process, const char* key, const char* fallback) {
    try {
        const std::string text = process.Texte.Text(key);
        if (!text.empty() && text != key) return QString::fromStdString(text);
    } catch (const std::exception&) {
    }
    return QString::fromUtf8(fallback);
}

// Keeps the button at the header's far end, right or (right to left) left.
class Follow : public QObject {
  public:
    // The header is the parent, so it deletes this object along with itself and header_ cannot
    // dangle. Placing once here covers a header that already has its size and sends no further
    // event.
    Follow(qt::HeaderView* header, QToolButton* button, bool rightToLeft)
        : QObject(header), header_(header), button_(button), rightToLeft_(rightToLeft) {
        header->installEventFilter(this);
        Place();
    }
    // A resize event arrives after the new size is set, so Place reads current measures. Returning
    // false lets the header still handle the event itself.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) Place();
        return false;
    }

  private:
    void Place() {
        // A header 40 high gives a button of 32, and one 20 high gives 16 rather than 12.
        const int h = std::max(16, header_->height() - 8);
        button_->resize(button_->sizeHint().width(), h);
        // With a header 800 wide and a button 90 wide, x is 706: the button ends at 796, 4 short
        // of the edge. The room reserved below is then 98, the button with 4 on either side.
        const int x = rightToLeft_ ? 4 : header_->width() - button_->width() - 4;
        button_->move(x, (header_->height() - h) / 2);
        button_->raise();
        // The band's date and clock (or title) keep clear of the button.
        const int room = button_->width() + 8;
        header_->SetReserve(rightToLeft_ ? room : 0, rightToLeft_ ? 0 : room);
    }
    qt::HeaderView* header_;
    QToolButton* button_;
    bool rightToLeft_;
};

}  // namespace

QDialog* ShowChanges(wiring::Station& station, qt::TessaroWidget& panel, QWidget* parent) {
    // One list: asking again brings the open one to the front.
    if (parent)
        for (auto* open :
             parent->findChildren<QDialog*>(QStringLiteral("changes"), Qt::FindDirectChildrenOnly))
            if (open->isVisible()) {
                // Only a visible list counts: one that was just closed can still be among the
                // children until the event loop deletes it.
                open->raise();
                open->activateWindow();
                return open;
            }
    Prozess& process = station.Process();
    const std::string machine = panel.Panel().MaschinenBez;
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The search at the top finds an open list by this name, so the two must stay the same.
    dialog->setObjectName(QStringLiteral("changes"));
    dialog->setWindowTitle(Text(process, "Aenderungen.Titel", "Changes") + " \u2013 " +
                           QString::fromStdString(machine));
    if (process.Arabisch) dialog->setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(dialog);
    table->setObjectName(QStringLiteral("changesTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QStringList headers{Text(process, "Aenderungen.Zeit", "Time"),
                              Text(process, "Aenderungen.Was", "Value"),
                              Text(process, "Aenderungen.Vorher", "Before"),
                              Text(process, "Aenderungen.Nachher", "After"),
                              Text(process, "Aenderungen.Ergebnis", "Outcome"),
                              Text(process, "Aenderungen.Stufe", "Level"),
                              Text(process, "Aenderungen.Benutzer", "User")};
    // The columns must exist before the labels are set, since labels beyond the column count are
    // dropped.
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    std::vector<changes::Change> records;
    QString problem;
    // A record that cannot be read leaves the list empty and its reason in problem; the dialog
    // still opens and shows it.
    try {
        const wiring::RecorderOptions& where = station.Recorder().Options();
        changes::Filter only;
        only.machine = machine;
        // A server holds every station's records; the view lists this station's, as its file
        // would.
        if (!where.server.empty()) only.station = where.station;
        records = wiring::ReadRecord(where, only);
    } catch (const std::exception& e) {
        problem = Text(process, "Aenderungen.Unlesbar", "The change record cannot be read:") + " " +
                  QString::fromUtf8(e.what());
    }
    // Newest first.
    const size_t shown = std::min(records.size(), kRecent);
    // Rows come first: setItem ignores a cell outside the table.
    table->setRowCount(static_cast<int>(shown));
    for (size_t row = 0; row < shown; ++row) {
        // Relies on ReadRecord giving the oldest record first. With 250 records, row 0 takes index
        // 249 and row 199 index 50.
        const changes::Change& c = records[records.size() - 1 - row];
        QString what = QString::fromStdString(c.variable);
        // Variable "Druck", element "3" and column "Soll" read "Druck (3) Soll"; empty parts are
        // left out.
        if (!c.element.empty()) what += " (" + QString::fromStdString(c.element) + ")";
        if (!c.column.empty()) what += " " + QString::fromStdString(c.column);
        // A time of 10:00:00.000Z shows as 12:00:00 where local time is two hours ahead of UTC. A
        // text that does not parse gives an empty cell.
        const QString local =
            QDateTime::fromString(QString::fromStdString(c.time), Qt::ISODateWithMs)
                .toLocalTime()
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Same order as the headers above; a new column needs an entry in both.
        const QStringList cells{local,
                                what,
                                QString::fromStdString(c.before),
                                QString::fromStdString(c.after),
                                QString::fromStdString(c.outcome),
                                QString::fromStdString(c.access),
                                QString::fromStdString(c.user)};
        // The record's data reads left to right (times, names, numbers): laid out from the
        // right, each cell keeps its own order instead of having its signs and parts reordered
        // around it.
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(static_cast<int>(row), column,
                           new QTableWidgetItem(process.Arabisch ? qt::LeftToRightRun(cells[column])
                                                                 : cells[column]));
    }
    // Measures the cells, so it has to follow the filling.
    table->resizeColumnsToContents();
    layout->addWidget(table);
    if (!problem.isEmpty() || records.empty()) {
        auto* note = new QLabel(problem.isEmpty() ? Text(process, "Aenderungen.Keine",
                                                         "No changes of this machine are recorded.")
                                                  : problem,
                                dialog);
        note->setObjectName(QStringLiteral("changesNote"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)
        ->setText(Text(process, "Aenderungen.Schliessen", "Close"));
    // Close carries the reject role, so a click arrives as rejected; close() then also triggers
    // the deletion set above.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    // Never larger than the parent: one of 1280 by 1024 gives 900 by 500, one of 640 by 480 gives
    // 640 by 480.
    dialog->resize(parent ? std::min(parent->width(), 900) : 800,
                   parent ? std::min(parent->height(), 500) : 400);
    // Closed, it hands the keys back to the station's window (and so to the value the operator
    // was on), where no window manager does.
    if (parent)
        QObject::connect(dialog, &QDialog::finished, parent,
                         [station = QPointer<QWidget>(parent->window())] {
                             // The pointer turns null if that window is destroyed before the list
                             // closes.
                             if (station) station->activateWindow();
                         });
    // show() returns at once and does not block the panel. A caller keeping the pointer must allow
    // for the dialog deleting itself.
    dialog->show();
    return dialog;
}

// The handler holds station and panel by reference, so both must live as long as window can still
// deliver a click or the shortcut.
void OfferChanges(wiring::Station& station, qt::TessaroWidget& panel, QWidget& window) {
    Prozess& process = station.Process();
    auto* button = new QToolButton(panel.Header());
    button->setObjectName(QStringLiteral("changesButton"));
    button->setText(Text(process, "Aenderungen.Knopf", "Changes"));
    button->setAccessibleName(button->text());
    button->setFocusPolicy(Qt::NoFocus);  // the panel keeps the keyboard
    // Comes after the text is set, because the first placing takes the button's width from its
    // size hint.
    new Follow(panel.Header(), button, process.Arabisch);
    auto open = [&station, &panel, &window] { ShowChanges(station, panel, &window); };
    QObject::connect(button, &QToolButton::clicked, &window, open);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
    // Works from the station's other windows too; pressed in the list itself, it just raises that
    // list.
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, open);
}

}  // namespace tessaro::station
