// Locking and releasing the footer keys, and the keys that act inside the panel.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

void Tessaro::FußzeileFreigabe(bool) {
    Schritte s{prozess_.Meldung, "FußzeileFreigabe"};
}

void Tessaro::Fußzeile_TasteClick(int16_t) {
    Schritte s{prozess_.Meldung, "Fußzeile_TasteClick"};
}

}  // namespace tessaro
