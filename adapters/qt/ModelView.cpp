// Geometry and visibility of a model's view; see ModelView.h.
#include "tessaro/qt/ModelView.h"

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

ModelView::ModelView(ViewContext& context, Steuerelement& model, QWidget* parent)
    : QWidget(parent), context_(context), model_(model) {}

void ModelView::Sync() {
    FollowModel();
    update();
}

bool ModelView::FollowModel() {
    const SteuerZustand& z = model_.Zustand();
    const QRect r =
        RectFromTwips(z.Left, z.Top, z.Width, z.Height, context_.TwipsX(), context_.TwipsY());
    if (geometry() != r) setGeometry(r);
    // isVisibleTo looks at the view's own state as if the parent were shown. isVisible would be
    // false under a hidden parent and would not tell whether the view itself had been hidden.
    if (isVisibleTo(parentWidget()) != z.Visible) setVisible(z.Visible);
    return z.Visible;
}

}  // namespace tessaro::qt
