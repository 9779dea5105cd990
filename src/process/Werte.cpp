// Reading and writing the set values of the machine control, and presenting the inputs.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

// Reading, writing and presenting the values come with the editing cycle.
void Tessaro::WerteLesen() { Schritte s{prozess_.Meldung, "WerteLesen"}; }

void Tessaro::WerteSchreiben() { Schritte s{prozess_.Meldung, "WerteSchreiben"}; }

void Tessaro::EingabeDarstellen(bool) { Schritte s{prozess_.Meldung, "EingabeDarstellen"}; }

}  // namespace tessaro
