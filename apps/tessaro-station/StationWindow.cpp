#include "StationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <chrono>
#include <optional>
#include <string>

#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "platform/Laufzeit.h"
#include "tessaro/qt/StatusLine.h"

namespace tessaro::station {

StationWindow::StationWindow(Prozess& process, qt::WidgetSettings settings, SprachTexte& texts,
                             const QString& projectName)
    : texts_(texts) {
    setWindowTitle(QStringLiteral("Tessaro \u2013 %1").arg(projectName));
    setObjectName(QStringLiteral("station"));
    setStyleSheet(QStringLiteral("QWidget#station { background: #202428; }"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new qt::TessaroWidget(process, std::move(settings), this);
    layout->addWidget(panel_, 0, 0, Qt::AlignCenter);

    // In every window of the station, the question included, so that a full screen without a
    // title bar can always be left.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, [this] { close(); });
    // The status line's list of recent reports, for an operator without a pointer.
    auto* reports = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    reports->setContext(Qt::ApplicationShortcut);
    connect(reports, &QShortcut::activated, this, [this] { panel_->Status()->ShowRecent(); });
    // Key 11 shows "exit" while no change waits for key 10; the panel answers it only as ESC,
    // while one does. As exit it leaves the station as Ctrl+Q does, so that touch alone can end
    // a full screen too.
    FußzeileModell& footer = panel_->Panel().Fußzeile;
    // A second tap right after key 11 discarded a change (a finger bouncing, a double tap)
    // is not taken for the decision to quit.
    footer.TasteClick =
        [this, panelClick = std::move(footer.TasteClick),
         discarded = std::optional<std::chrono::steady_clock::time_point>()](int16_t key) mutable {
            const auto now = std::chrono::steady_clock::now();
            const bool escape = key == 11 && panel_->Panel().BestaetigungOffen;
            const bool exit = key == 11 && !escape &&
                              !(discarded && now - *discarded < std::chrono::milliseconds(800));
            if (panelClick) panelClick(key);
            if (escape) discarded = now;
            if (exit)
                QMetaObject::invokeMethod(
                    this, [this] { close(); }, Qt::QueuedConnection);
        };
}

// The panel's own state: a confirmed entry that key 10 has not yet written (key 11 discards
// it).
bool StationWindow::ChangePending() {
    return panel_->Panel().WerteGeaendert;
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (discardConfirmed_ || !ChangePending()) {
        if (QuitQuestion()) question_->close();
        event->accept();
        return;
    }
    event->ignore();
    AskBeforeQuitting();
}

// Window-modal and not blocking: the panel behind it stays as it is until the operator
// answers.
void StationWindow::AskBeforeQuitting() {
    if (QuitQuestion()) {
        question_->raise();
        return;
    }
    // Where the operator was: the question takes the focus from it.
    QPointer<QWidget> before = QApplication::focusWidget();
    if (before && before->window() != this) before = nullptr;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("quitQuestion"));
    box->setIcon(QMessageBox::Question);
    // A right-to-left language lays the question out from the right, as the panel mirrors.
    if (panel_->Panel().prozess().Arabisch) box->setLayoutDirection(Qt::RightToLeft);
    box->setWindowTitle(Text("Station.QuitTitle", "Quit the station"));
    box->setText(
        Text("Station.QuitQuestion", "A change has not been sent to the machine (key 10)."));
    box->setInformativeText(
        Text("Station.QuitDetail", "Discard it and quit, or stay and send or discard it?"));
    discard_ = box->addButton(Text("Station.DiscardAndQuit", "Discard and quit"),
                              QMessageBox::DestructiveRole);
    stay_ = box->addButton(Text("Station.Stay", "Stay"), QMessageBox::RejectRole);
    box->setDefaultButton(stay_);
    box->setEscapeButton(stay_);
    connect(discard_, &QPushButton::clicked, this, [this] {
        discardConfirmed_ = true;
        close();
    });
    // Staying gives the keys back to the control the operator was on (else to the panel), so
    // typing, Ctrl+Q and the footer keys work at once.
    connect(box, &QDialog::finished, this, [this, before] {
        activateWindow();
        if (before && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::OtherFocusReason);
        else
            panel_->setFocus();
    });
    question_ = box;
    box->open();
}

QString StationWindow::Text(const char* key, const char* fallback) {
    // A missing key comes back as the key itself.
    const std::string text = texts_.Text(key);
    return QString::fromStdString(text == key ? std::string(fallback) : text);
}

}  // namespace tessaro::station
