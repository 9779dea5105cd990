// The station's window: the panel centred on a dark ground, and how the operator leaves it.
// Ctrl+Q, footer key 11 in its exit state and closing the window quit, in a window and full
// screen alike; while a change waits for key 10 the station asks first whether to discard it.
// Ctrl+M lists the recent reports, as a tap on the status line does.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "tessaro/qt/TessaroWidget.h"

namespace tessaro {
class SprachTexte;
}

namespace tessaro::station {

class StationWindow : public QWidget {
  public:
    // texts give the question's words in the station's current language.
    StationWindow(Prozess& process, qt::WidgetSettings settings, SprachTexte& texts,
                  const QString& projectName);

    qt::TessaroWidget* Panel() const { return panel_; }
    // The question asked before a pending change is discarded, while it is shown; else null.
    QMessageBox* QuitQuestion() const {
        return question_ && question_->isVisible() ? question_.data() : nullptr;
    }
    QPushButton* DiscardAndQuitButton() const { return discard_; }
    QPushButton* StayButton() const { return stay_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool ChangePending();
    void AskBeforeQuitting();
    QString Text(const char* key, const char* fallback);

    qt::TessaroWidget* panel_ = nullptr;
    SprachTexte& texts_;
    QPointer<QMessageBox> question_;
    QPointer<QPushButton> discard_;
    QPointer<QPushButton> stay_;
    bool discardConfirmed_ = false;
};

}  // namespace tessaro::station
