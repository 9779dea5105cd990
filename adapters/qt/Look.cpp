// Colours, pixels, fonts and alignment of the panel's controls on a Qt screen; see Look.h.
#include "tessaro/qt/Look.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "support/Fehler.h"

namespace tessaro::qt {

namespace {

// Faces that stand in for a design face the station lacks. The design face is narrower than
// DejaVu Sans, so the condensed cut comes first; Arabic glyphs are in both.
const QStringList& FallbackFaces() {
    static const QStringList faces{QStringLiteral("DejaVu Sans Condensed"),
                                   QStringLiteral("DejaVu Sans")};
    return faces;
}

// FitFont stops shrinking here, so text may still overflow its room at this size.
constexpr int kSmallestPixels = 6;
// The station's sans-serif face of the header, the footer and the dialogs.
constexpr const char* kChromeFace = "Lucida Sans Unicode";

}  // namespace

// The low byte is red: 0x0000FF is pure red and 0xFF0000 pure blue. With the top bit set the
// number is no colour but an index into the system colours, held in the low byte: 0x8000000F has
// index 15 and gives the button grey. An index without a case becomes mid grey.
QColor ColorFromBgr(int32_t bgr) {
    const auto u = static_cast<uint32_t>(bgr);
    if (u & 0x80000000u) {
        switch (u & 0xFFu) {
            case 5:  // window background
                return QColor(255, 255, 255);
            case 8:   // window text
            case 18:  // button text
                return QColor(0, 0, 0);
            case 15:  // button face
                return QColor(192, 192, 192);
            default:
                return QColor(128, 128, 128);
        }
    }
    return QColor(static_cast<int>(u & 0xFFu), static_cast<int>((u >> 8) & 0xFFu),
                  static_cast<int>((u >> 16) & 0xFFu));
}

int PixelsFromTwips(float twips, float twipsPerPixel) {
    // Written as a negated comparison so that a NaN scale also ends here with 0.
    if (!(twipsPerPixel > 0) || !std::isfinite(twips)) return 0;
    const double px = std::round(static_cast<double>(twips) / twipsPerPixel);
    // The clamp comes before the cast, because converting a double outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(px, -1e6, 1e6));
}

// The edges are rounded, not the width, so controls that touch in twips touch in pixels. At 15
// twips per pixel, 0 to 100 becomes 0 to 7 and 100 to 200 becomes 7 to 13: the second is 6 wide,
// where a rounded width of 7 would reach into its neighbour.
QRect RectFromTwips(float left, float top, float width, float height, float twipsX, float twipsY) {
    const int x = PixelsFromTwips(left, twipsX);
    const int y = PixelsFromTwips(top, twipsY);
    const int r = PixelsFromTwips(left + width, twipsX);
    const int b = PixelsFromTwips(top + height, twipsY);
    return QRect(x, y, std::max(0, r - x), std::max(0, b - y));
}

QFont DesignFont(const std::string& face, double points, bool bold, float twipsY) {
    QFont font;
    QStringList faces;
    if (!face.empty()) faces << FromUtf8(face);
    faces << FallbackFaces();
    font.setFamilies(faces);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // A point is 20 twips; going through the panel's twips per pixel keeps the text in scale
    // with the geometry, whatever DPI the platform reports.
    const float perPixel = twipsY > 0 ? twipsY : 15.0f;
    // 8 points at 15 twips per pixel are 160 / 15 = 10.67, so 11 pixels.
    const double px = std::round(points * 20.0 / perPixel);
    // Qt refuses a pixel size of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::min(px, 1000.0))));
    return font;
}

// The 10 points only get DesignFont to set faces and weight; the pixel size replaces them at once.
QFont ChromeFont(int pixels, bool bold, int smallest) {
    QFont font = DesignFont(kChromeFace, 10, bold, 15);
    font.setPixelSize(std::max(smallest, pixels));
    return font;
}

void PaintRaised(QPainter& p, const QRect& r, const QColor& face, bool down) {
    const QColor& topLeft = down ? palette::DialogShadow : palette::DialogLight;
    const QColor& bottomRight = down ? palette::DialogLight : palette::DialogDark;
    p.fillRect(r, down ? palette::DialogKeyDown : face);
    p.fillRect(r.x(), r.y(), r.width(), 1, topLeft);
    p.fillRect(r.x(), r.y(), 1, r.height(), topLeft);
    // The bottom and right edges are painted last and so own the two corners they share with the
    // top and left edges. QRect's bottom() and right() are the last pixels inside, so the frame
    // stays within r.
    p.fillRect(r.x(), r.bottom(), r.width(), 1, bottomRight);
    p.fillRect(r.right(), r.y(), 1, r.height(), bottomRight);
}

// "LSU12" gives 12. Another prefix, no digits or a character that is no digit gives 0, which
// FontOf takes as no class. The limit is tested before each digit is added, so n cannot pass 10009
// and never overflows.
int PointsOfFontClass(const std::string& fontClass) {
    if (fontClass.size() < 4 || fontClass.compare(0, 3, "LSU") != 0) return 0;
    int n = 0;
    for (size_t i = 3; i < fontClass.size(); ++i) {
        const char c = fontClass[i];
        if (c < '0' || c > '9' || n > 1000) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// For a text control a usable font class beats FontSize and FontBold, and its text is bold.
// Otherwise a size that is zero, negative or not finite becomes 8 points.
QFont FontOf(const SteuerZustand& z, bool textControl, float twipsY) {
    if (textControl) {
        if (const int points = PointsOfFontClass(z.FontClass); points > 0)
            return DesignFont(z.FontName, points, true, twipsY);
    }
    const double points = std::isfinite(z.FontSize) && z.FontSize > 0 ? z.FontSize : 8.0;
    return DesignFont(z.FontName, points, z.FontBold, twipsY);
}

// The font must carry a pixel size: one set in points reports -1 and would come back unchanged.
QFont FitFont(QFont font, const QString& text, QSize room) {
    if (text.isEmpty() || room.width() <= 0 || room.height() <= 0) return font;
    while (font.pixelSize() > kSmallestPixels) {
        const QFontMetrics fm(font);
        if (fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height()) break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

QTextOption TextPlacement(int16_t alignment) {
    Qt::Alignment horizontal = Qt::AlignLeft;
    // 3 to 5 are the alignments 0 to 2 for right-to-left text, with left and right exchanged: 3
    // becomes case 0 and lands on the right, 4 becomes case 1 and lands on the left.
    bool mirrored = alignment >= 3 && alignment <= 5;
    switch (mirrored ? alignment - 3 : alignment) {
        case 1:
            horizontal = mirrored ? Qt::AlignLeft : Qt::AlignRight;
            break;
        case 2:
            horizontal = Qt::AlignHCenter;
            break;
        default:
            horizontal = mirrored ? Qt::AlignRight : Qt::AlignLeft;
            break;
    }
    // AlignAbsolute keeps Qt from exchanging left and right a second time for right-to-left text.
    QTextOption option(horizontal | Qt::AlignVCenter | Qt::AlignAbsolute);
    option.setTextDirection(mirrored ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LeftToRightRun(const QString& text) {
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE.
    return QChar(0x2066) + text + QChar(0x2069);
}

// A value CStr refuses with a Fehler shows as blank, like an empty one, so the error does not
// escape into the painting code that calls this.
QString ValueText(const Variant& value) {
    if (value.IstLeer() || value.IstNull()) return {};
    try {
        return FromUtf8(CStr(value));
    } catch (const Fehler&) {
        return {};
    }
}

}  // namespace tessaro::qt
