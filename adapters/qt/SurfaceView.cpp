// The panel's surface; see SurfaceView.h.
#include "tessaro/qt/SurfaceView.h"

#include <QPainter>

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

SurfaceView::SurfaceView(ViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("UserControl"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

QSize SurfaceView::PanelSize() const {
    const Oberflaeche& s = context_.Panel().UserControl;
    return QSize(std::max(0, PixelsFromTwips(s.Width, context_.TwipsX())),
                 std::max(0, PixelsFromTwips(s.Height, context_.TwipsY())));
}

QImage SurfaceView::Background() const {
    const auto& picture = context_.Panel().UserControl.Picture;
    if (!picture) return {};
    return context_.Container().Pixels(picture->Datei);
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Where the panel has no picture, its surface shows the light grey of its controls.
    p.fillRect(rect(), palette::Surface);
    // The picture keeps its own size at the top left, as the platform shows a control's
    // picture; each screen width has a picture of its own size.
    if (const QImage picture = Background(); !picture.isNull()) p.drawImage(0, 0, picture);

    const float tx = context_.TwipsX(), ty = context_.TwipsY();
    for (const QtContainer::Shape& s : context_.Container().Shapes()) {
        const QPoint a(PixelsFromTwips(s.x1, tx), PixelsFromTwips(s.y1, ty));
        const QPoint b(PixelsFromTwips(s.x2, tx), PixelsFromTwips(s.y2, ty));
        p.setPen(QPen(ColorFromBgr(s.color), 1));
        p.setBrush(Qt::NoBrush);
        if (s.form == Form::Box)
            p.drawRect(QRect(a, b).normalized().adjusted(0, 0, -1, -1));
        else
            p.drawLine(a, b);
    }
}

}  // namespace tessaro::qt
