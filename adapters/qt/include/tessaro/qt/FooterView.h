// The footer with its 11 function keys: per key the picture, the text of its text number in the
// current language (the key's own text for that number where the language has one:
// "Standard.10000.11" before "Standard.10000"), its colour and whether it is enabled. A press
// goes to the footer model.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <string>

#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class FooterView : public ModelView {
  public:
    FooterView(ViewContext& context, QWidget* parent);

    // Where key 1..11 stands inside the footer.
    QRect KeyRect(int key) const;
    // The key at a point of the footer, or 0.
    int KeyAt(QPoint point) const;

    struct KeyLook {
        QString text;
        QFont font;  // fitted to the key
        QColor color;
        bool enabled = false;
        std::string pictureName;
        QImage picture;
        QFont numberFont;
        QRect pictureRect, textRect, numberRect;
    };
    KeyLook Shown(int key) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int pressed_ = 0;
};

}  // namespace tessaro::qt
