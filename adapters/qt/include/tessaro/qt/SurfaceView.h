// The panel's own surface: its background picture and what the panel draws on it (the frame of
// Rahmen), under the views of its controls.
#pragma once

#include <QWidget>

#include "tessaro/qt/ViewContext.h"

namespace tessaro::qt {

class SurfaceView : public QWidget {
  public:
    SurfaceView(ViewContext& context, QWidget* parent);

    // The panel's size in pixels, as its surface holds it in twips.
    QSize PanelSize() const;
    // The background picture as shown; null when the panel has none.
    QImage Background() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ViewContext& context_;
};

}  // namespace tessaro::qt
