// The header band of the panel: the station's title, the machine's designation, and the date
// and clock.
#pragma once

#include <QString>
#include <QTimer>

#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class HeaderView : public ModelView {
  public:
    HeaderView(ViewContext& context, QWidget* parent);

    void SetTitle(const QString& title);
    // The machine link's state in plain words ("Keine Verbindung zur Steuerung seit 09:30:55"),
    // shown in place of the title on a warning band; empty while the link is there.
    void SetLinkState(const QString& text);
    // Room at the band's ends that widgets of the host's take (a button): what the band shows
    // stays clear of it.
    void SetReserve(int left, int right);

    struct Look {
        QString title, machine, date, clock;
        QString link;  // empty while the link is there
    };
    Look Shown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QString title_;
    QString link_;
    int reserveLeft_ = 0, reserveRight_ = 0;
    QTimer clock_;
};

}  // namespace tessaro::qt
