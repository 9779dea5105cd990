// The dialogs' touch keypad; see Keypad.h.
#include "tessaro/qt/Keypad.h"

#include <QPainter>
#include <algorithm>

#include "tessaro/qt/Look.h"

namespace tessaro::qt {

// Lays the keys on a grid of six half columns, so that rows of three keys (span 2) and rows of two
// (span 3) fit one table. The rows divide the whole pad: without escape and enter the other five
// grow taller.
std::vector<KeypadKey> LayOutKeypad(const QRect& pad, int gap, bool withEnterAndEscape,
                                    bool rightToLeft, const KeypadWords& words) {
    struct Place {
        QString label;
        char code;
        int row, col, span;  // span in halves of a column
        bool mirrored;       // changes sides in a right-to-left language
    };
    const std::vector<Place> layout = {
        {"7", '7', 0, 0, 2, false},
        {"8", '8', 0, 2, 2, false},
        {"9", '9', 0, 4, 2, false},
        {"4", '4', 1, 0, 2, false},
        {"5", '5', 1, 2, 2, false},
        {"6", '6', 1, 4, 2, false},
        {"1", '1', 2, 0, 2, false},
        {"2", '2', 2, 2, 2, false},
        {"3", '3', 2, 4, 2, false},
        {QString::fromUtf8("\u00B1"), '-', 3, 0, 2, false},
        {"0", '0', 3, 2, 2, false},
        {".", '.', 3, 4, 2, false},
        {words.clear, 'C', 4, 0, 3, true},
        {QString::fromUtf8(rightToLeft ? "\u2192" : "\u2190"), '\b', 4, 3, 3, true},
        {words.escape, kEscapeCode, 5, 0, 3, true},
        {words.enter, kEnterCode, 5, 3, 3, true},
    };
    const int rows = withEnterAndEscape ? 6 : 5, halves = 6;
    std::vector<KeypadKey> keys;
    for (const Place& k : layout) {
        if (k.row >= rows) continue;
        // In a right-to-left language a mirrored key changes places with its neighbour: clear, at
        // column 0 with span 3, goes to 6 - 0 - 3 = 3, and backspace goes from 3 to 0. The digits
        // keep their places.
        const int col = rightToLeft && k.mirrored ? halves - k.col - k.span : k.col;
        // Edges are multiplied out before dividing, so neighbours meet on the same pixel and no
        // remainder is lost: in a pad 100 wide the digit columns begin at 0, 33 and 66, and the
        // last ends at 100.
        const int x0 = pad.x() + pad.width() * col / halves;
        const int x1 = pad.x() + pad.width() * (col + k.span) / halves;
        const int y0 = pad.y() + pad.height() * k.row / rows;
        const int y1 = pad.y() + pad.height() * (k.row + 1) / rows;
        keys.push_back({k.label, k.code,
                        QRect(x0 + gap / 2, y0 + gap / 2, std::max(1, x1 - x0 - gap),
                              std::max(1, y1 - y0 - gap))});
    }
    return keys;
}

// Empty when the layout has no such key, as for enter on a pad laid out without it.
std::optional<KeypadKey> KeypadKeyFor(const std::vector<KeypadKey>& keys, char code) {
    for (const KeypadKey& k : keys)
        if (k.code == code) return k;
    return std::nullopt;
}

// Gives 0 for a point in a gap or outside the pad; the limits dialog reads 0 as no key held.
char KeypadCodeAt(const std::vector<KeypadKey>& keys, QPoint at) {
    for (const KeypadKey& k : keys)
        if (k.rect.contains(at)) return k.code;
    return 0;
}

void PaintKeypad(QPainter& p, const std::vector<KeypadKey>& keys, char pressed) {
    for (const KeypadKey& k : keys) {
        const QColor face = k.code == kEnterCode    ? palette::Enter
                            : k.code == kEscapeCode ? palette::Escape
                                                    : palette::DialogKey;
        PaintRaised(p, k.rect, face, pressed == k.code);
        p.setPen(palette::DialogDark);
        p.setFont(FitFont(ChromeFont(k.rect.height() * 40 / 100, true), k.label,
                          k.rect.adjusted(2, 2, -2, -2).size()));
        p.drawText(k.rect, Qt::AlignCenter, k.label);
    }
}

}  // namespace tessaro::qt
