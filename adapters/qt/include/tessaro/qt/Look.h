// How the panel's model values look on a Qt screen: platform colours, twips as pixels, the
// design fonts with their fallback, the text alignment codes, and the one palette and font of
// the panel's own chrome (header, footer keys, dialogs, input frames).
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
#include "support/Variant.h"

class QPainter;

namespace tessaro::qt {

// The colours of the chrome, in one place so that every view agrees.
namespace palette {
inline constexpr QColor Surface{192, 192, 192};  // the panel where it has no picture
inline constexpr QColor InputFrame{110, 110, 110};
inline constexpr QColor Editing{24, 64, 140};  // the frame of the input a dialog edits
inline constexpr QColor Focus{255, 140, 0};    // the frame of the input with the keyboard focus
inline constexpr QColor Band{58, 66, 82};      // the header, and a dialog's title
inline constexpr QColor BandEdge{132, 142, 160};
inline constexpr QColor BandText{255, 255, 255};
inline constexpr QColor BandDimText{200, 208, 222};
inline constexpr QColor FooterBand{150, 150, 150};
inline constexpr QColor FooterLight{250, 250, 250};
inline constexpr QColor FooterShadow{96, 96, 96};
inline constexpr QColor FooterDark{40, 40, 40};
inline constexpr QColor KeyText{0, 0, 0};
inline constexpr QColor KeyDisabledText{118, 118, 118};
inline constexpr QColor DialogBody{212, 212, 208};
inline constexpr QColor DialogLight{255, 255, 255};
inline constexpr QColor DialogShadow{120, 120, 120};
inline constexpr QColor DialogDark{50, 50, 50};
inline constexpr QColor DialogKey{236, 236, 232};
inline constexpr QColor DialogKeyDown{190, 190, 186};
inline constexpr QColor Enter{206, 230, 206};
inline constexpr QColor Escape{238, 214, 206};
inline constexpr QColor Refusal{176, 0, 0};
inline constexpr QColor TypedValue{0, 0, 0};
inline constexpr QColor OldValue{128, 128, 128};  // the input's value while nothing is typed
inline constexpr QColor Unknown{150, 30, 30};     // a value that could not be read
inline constexpr QColor LinkLost{150, 24, 24};    // the header while the machine is not reached
}  // namespace palette

// The chrome's face, bold or not, at a size in pixels but never below smallest; it falls back
// like the design fonts.
QFont ChromeFont(int pixels, bool bold, int smallest = 7);
// A raised face with its light and dark edges, as a dialog and its keys show it; a key held
// down is sunken and darker.
void PaintRaised(QPainter& p, const QRect& r, const QColor& face, bool down = false);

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
// Text that reads left to right (a report, a variable's name, a time), isolated so that a
// right-to-left layout around it places it whole and leaves its own order alone.
QString LeftToRightRun(const QString& text);
// The text of a value as an input shows it; empty for Empty, Null and a value without a text.
QString ValueText(const Variant& value);

}  // namespace tessaro::qt
