// The limits dialog: the absolute limits of a value, and entries for its lower and upper limit
// and its access level. Entries, enter and escape go to the limits dialog model, which checks
// them.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <QString>

#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class LimitsView : public ModelView {
  public:
    LimitsView(ViewContext& context, QWidget* parent);

    QLineEdit& LowerEdit() { return lower_; }
    QLineEdit& UpperEdit() { return upper_; }
    QLineEdit& LevelEdit() { return level_; }

    struct Look {
        QString absolute;  // "0 … 999"
        QString refusal;
        QRect okRect, escapeRect;
    };
    Look Shown() const;

    // Also places the entries and gives the first one the focus when the dialog opens.
    void Sync() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Place();
    // The entries as typed, handed to the model.
    void Fill();
    int Row() const;
    QRect RowRect(int row) const;

    QLineEdit lower_, upper_, level_;
    bool wasOpen_ = false;
};

}  // namespace tessaro::qt
