// Checked 16-bit arithmetic: the panel's Integer overflows into a failure, never wraps.
#pragma once

#include <cstdint>

#include "support/Fehler.h"

namespace tessaro {

inline int16_t Int16Pruefen(int32_t wert) {
    if (wert < INT16_MIN || wert > INT16_MAX) throw Fehler(FehlerNr::Ueberlauf);
    return static_cast<int16_t>(wert);
}
inline int16_t Int16Plus(int16_t a, int16_t b) {
    return Int16Pruefen(int32_t{a} + b);
}
inline int16_t Int16Minus(int16_t a, int16_t b) {
    return Int16Pruefen(int32_t{a} - b);
}
inline int16_t Int16Mal(int16_t a, int16_t b) {
    return Int16Pruefen(int32_t{a} * b);
}

}  // namespace tessaro
