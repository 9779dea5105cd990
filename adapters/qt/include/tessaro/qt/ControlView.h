// The view of one control model on the panel: a value input, a language text control or a
// label. It shows the model's state and hands a mouse click to the model, nothing more. A value
// input that can be used takes the keyboard focus by Tab, shows it with a frame of its own, and
// takes Enter or Space as a click; it is named for assistive tools by its caption and unit. A
// focus given after a tap (Qt::MouseFocusReason) shows no frame until a key is pressed on it.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTextOption>

#include "tessaro/qt/ModelView.h"

namespace tessaro::qt {

class ControlView : public ModelView {
  public:
    enum class Kind { Input, TextControl, Label };

    ControlView(ViewContext& context, Steuerelement& model, QWidget* parent);

    Kind ControlKind() const { return kind_; }
    // The focus came by keyboard, or a key was pressed since it came: the frame shows while the
    // input has the focus.
    bool KeyboardFocus() const { return keyboardFocus_; }
    // Takes the focus, with the frame or (after a tap) without it, also where it has it.
    void TakeFocus(bool withFrame);

    // What the view paints, from the model's state as it stands.
    struct Look {
        QString text;
        QFont font;  // the font the text is painted in, fitted to the room
        QColor fore, back;
        bool opaque = false;
        bool framed = false;   // an input's frame
        bool editing = false;  // the input a dialog is editing
        bool unknown = false;  // its value could not be read from the machine: "?" on hatching
        bool focused = false;  // the input has the keyboard focus and shows it
        QTextOption placement;
        QRect textRect;  // the room for the text inside the control
    };
    Look Shown() const;

    // An input's caption and unit, whose texts name it: "Nozzle 3 mm".
    void Describe(ControlView* caption, ControlView* unit);
    // Also follows whether the input can take the focus, and renames it and its input.
    void Sync() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Rename();

    Kind kind_;
    ControlView* caption_ = nullptr;
    ControlView* unit_ = nullptr;
    ControlView* describes_ = nullptr;  // the input a caption or unit names
    bool keyboardFocus_ = false;
};

// The platform's mouse button code: 1 left, 2 right, 4 middle; 0 for any other.
int16_t ButtonCode(Qt::MouseButton button);

}  // namespace tessaro::qt
