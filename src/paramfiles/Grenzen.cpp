// Limits and presets on the inputs.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

// The preset database is not wired in yet: the inputs keep their design limits.
void Tessaro::IniLesen() { Schritte s{prozess_.Meldung, "IniLesen"}; }

void Tessaro::IniSchreiben() { Schritte s{prozess_.Meldung, "IniSchreiben"}; }

}  // namespace tessaro
