// The limits dialog: the absolute limits of a value, entries for its lower and upper limit and
// its access level, and the same touch keypad as the input mask: the entry with the focus takes
// the keys, and tapping an entry gives it the focus. Entries, enter and escape go to the limits
// dialog model, which checks them. Its words are in the station's language, and in a
// right-to-left language the dialog is laid out mirrored.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "tessaro/qt/Keypad.h"
#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class LimitsView : public ModelView {
  public:
    LimitsView(ViewContext& context, QWidget* parent);

    QLineEdit& LowerEdit() { return lower_; }
    QLineEdit& UpperEdit() { return upper_; }
    QLineEdit& LevelEdit() { return level_; }
    // The entry the keypad writes into: the one that has or last had the focus.
    QLineEdit* CurrentEdit() const { return current_; }

    struct Look {
        QString title;
        QString absolute;  // "0 … 999"
        QString absoluteCaption, lowerCaption, upperCaption, levelCaption;
        QString refusal;
        QString ok, escape;
        bool rightToLeft = false;
        QRect titleRect, absoluteRect, lowerCaptionRect, upperCaptionRect, levelCaptionRect,
            refusalRect, okRect, escapeRect, keypadRect;
    };
    Look Shown() const;

    using Key = KeypadKey;
    std::vector<Key> Keys() const;
    std::optional<Key> KeyFor(char code) const;
    // Sends a key of the keypad to the current entry (enter and escape to the dialog).
    void Press(char code);

    // Also places the entries and gives the first one the focus when the dialog opens.
    void Sync() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab moves among the entries and stays inside the dialog.
    bool focusNextPrevChild(bool next) override;

  private:
    struct Geometry {
        QRect title, absolute, lower, upper, level, refusal, buttons, keypad;
    };
    Geometry Lay() const;
    // A rectangle laid out from the left, placed from the right in a right-to-left language.
    QRect Mirrored(const QRect& r) const;
    // The caption's and the entry's part of a row.
    QRect CaptionPart(const QRect& row) const;
    QRect EntryPart(const QRect& row) const;
    void Place();
    // The entries as typed, handed to the model.
    void Fill();
    std::vector<QLineEdit*> ShownEdits();
    int Margin() const;

    QLineEdit lower_, upper_, level_;
    QLineEdit* current_ = nullptr;
    // The current entry has just been focused: the first digit typed on the keypad replaces it.
    bool fresh_ = false;
    char pressed_ = 0;
    bool wasOpen_ = false;
};

}  // namespace tessaro::qt
