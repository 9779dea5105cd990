// How the panel's model values look on a Qt screen: platform colours, twips as pixels, the
// design fonts with their fallback, and the text alignment codes.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextOption>
#include <cstdint>
#include <string>

#include "platform/Steuerelement.h"

namespace tessaro::qt {

// A colour in the platform's BGR order (0x00BBGGRR). A value with the top bit set names a
// system colour; the few the panel's controls can carry are mapped, any other becomes grey.
QColor ColorFromBgr(int32_t bgr);

// A position in twips as a whole pixel of a screen with that many twips per pixel.
int PixelsFromTwips(float twips, float twipsPerPixel);
// A control's rectangle in pixels; both edges are rounded, so neighbouring controls that touch
// in twips touch on the screen as well.
QRect RectFromTwips(float left, float top, float width, float height, float twipsX, float twipsY);

// The face of the design at a size in points, bold or not. A face that is not installed falls
// back to the station's sans-serif faces, narrow one first.
QFont DesignFont(const std::string& face, double points, bool bold, float twipsY);
// The font a control's state asks for: a text control's font class "LSU<n>" is the design face
// in bold at n points; any other control uses its own size.
QFont FontOf(const SteuerZustand& z, bool textControl, float twipsY);
// The points of a font class "LSU<n>", or 0 when it names none.
int PointsOfFontClass(const std::string& fontClass);
// The font made smaller, if need be, until the text fits the size. A fallback face can be wider
// than the design face it stands in for; a smaller glyph beats a cut-off digit.
QFont FitFont(QFont font, const QString& text, QSize room);

// An alignment code of a control: 0 left, 1 right, 2 centre; 3 to 5 the same for a
// right-to-left text, which places it mirrored (3 at the right, 4 at the left).
QTextOption TextPlacement(int16_t alignment);

QString FromUtf8(const std::string& text);

}  // namespace tessaro::qt
