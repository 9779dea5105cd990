// Clicks on a value, its label or its unit, and the dialogs' events.
#include "panel/Tessaro.h"
#include "support/Schritte.h"

namespace tessaro {

void Tessaro::Sollwert_MouseDown(uint8_t, int16_t) {
    Schritte s{prozess_.Meldung, "Sollwert_MouseDown"};
}
void Tessaro::SollAbstand_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::SollwertBahn1_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::SollwertBahn2_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::BeschriftungAbstand_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::BeschriftungBahn1_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::BeschriftungBahn2_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::EinheitAbstand_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::EinheitBahn1_MouseDown(int16_t, int16_t, int16_t, float, float) {}
void Tessaro::EinheitBahn2_MouseDown(int16_t, int16_t, int16_t, float, float) {}

void Tessaro::Eingabemaske_EingabeAenderung() {}
void Tessaro::Eingabemaske_Eingabefertig() {}
void Tessaro::IniEingabe_EingabeFertig() {}
void Tessaro::IniEingabe_LostFocus() {}

}  // namespace tessaro
