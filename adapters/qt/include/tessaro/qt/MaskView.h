// The input mask: a numeric keypad sized for touch, showing the entry or the input's value, the
// input's limits and the reason of a refused entry, its words in the station's language. Keys
// and the keyboard drive the mask model.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "tessaro/qt/Keypad.h"
#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class MaskView : public ModelView {
  public:
    MaskView(ViewContext& context, QWidget* parent);

    // One key of the keypad: what it shows and what it sends to the model.
    using Key = KeypadKey;
    std::vector<Key> Keys() const;
    // The key with that code, for a press from outside (a test, the keyboard).
    std::optional<Key> KeyFor(char code) const;

    struct Look {
        QString value;  // the entry, or the input's value while nothing is typed
        bool typed = false;
        QString lower, upper, refusal;
        QString lowerCaption, upperCaption;  // "Min 0", "Max 999"
        bool rightToLeft = false;
        QRect valueRect, limitsRect, refusalRect;
    };
    Look Shown() const;

    // Sends a key to the model as a key of the keypad.
    void Press(char code);
    // A key of the keyboard as a key of the keypad; false for a key the keypad does not have.
    bool TakeKey(const QKeyEvent& event);
    // Also raises the mask and gives it the focus when it opens.
    void Sync() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRect KeypadRect() const;
    int Unit() const;

    char pressed_ = 0;
    bool wasOpen_ = false;
};

}  // namespace tessaro::qt
