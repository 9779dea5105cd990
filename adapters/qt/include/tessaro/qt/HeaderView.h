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

    struct Look {
        QString title, machine, date, clock;
    };
    Look Shown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QString title_;
    QTimer clock_;
};

}  // namespace tessaro::qt
