// The view of one control model on the panel: a value input, a language text control or a
// label. It shows the model's state and hands a mouse click to the model, nothing more.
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

    // What the view paints, from the model's state as it stands.
    struct Look {
        QString text;
        QFont font;  // the font the text is painted in, fitted to the room
        QColor fore, back;
        bool opaque = false;
        bool framed = false;   // an input's frame
        bool editing = false;  // the input a dialog is editing
        bool unknown = false;  // its value could not be read from the machine: "?" on hatching
        QTextOption placement;
        QRect textRect;  // the room for the text inside the control
    };
    Look Shown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    Kind kind_;
};

// The platform's mouse button code: 1 left, 2 right, 4 middle; 0 for any other.
int16_t ButtonCode(Qt::MouseButton button);

}  // namespace tessaro::qt
