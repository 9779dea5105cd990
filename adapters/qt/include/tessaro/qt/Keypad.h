// The touch keypad of the input mask and the limits dialog: the digits as on a calculator
// (7 8 9 on top), sign and decimal point, clear and backspace, and for the mask escape and enter
// at the bottom. In a right-to-left language the editing keys and escape and enter change
// sides; the digits keep their order, as numbers read left to right there too.
#pragma once

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace tessaro::qt {

inline constexpr char kEnterCode = '\r';
inline constexpr char kEscapeCode = '\x1b';

struct KeypadKey {
    QString label;
    // What the key sends: '0'–'9', '.', '-' for the sign, '\b', 'C', kEnterCode, kEscapeCode.
    char code;
    QRect rect;
};

struct KeypadWords {
    QString clear, escape, enter;
};

// The keys laid out in pad with gap pixels between them; escape and enter only when asked.
std::vector<KeypadKey> LayOutKeypad(const QRect& pad, int gap, bool withEnterAndEscape,
                                    bool rightToLeft, const KeypadWords& words);
std::optional<KeypadKey> KeypadKeyFor(const std::vector<KeypadKey>& keys, char code);
// The code of the key at the point, or 0.
char KeypadCodeAt(const std::vector<KeypadKey>& keys, QPoint at);
// The keys as raised faces, the one held down sunken.
void PaintKeypad(QPainter& p, const std::vector<KeypadKey>& keys, char pressed);

}  // namespace tessaro::qt
