// The base of every view that stands for one control model on the panel's surface: it takes its
// place, size and visibility from the model, so that no view repeats how it follows them.
#pragma once

#include <QWidget>

#include "platform/Steuerelement.h"
#include "tessaro/qt/ViewContext.h"

namespace tessaro::qt {

class ModelView : public QWidget {
  public:
    ModelView(ViewContext& context, Steuerelement& model, QWidget* parent);

    Steuerelement& Model() const { return model_; }

    // Takes geometry and visibility from the model and repaints; a view with more state of its
    // own takes that as well.
    virtual void Sync();

  protected:
    // Geometry and visibility as the model holds them, in the panel's twips per pixel; returns
    // whether the model is visible.
    bool FollowModel();

    ViewContext& context_;

  private:
    Steuerelement& model_;
};

}  // namespace tessaro::qt
