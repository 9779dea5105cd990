// The report procedure ErrMessage and its process-wide state: the count of reports and the
// error-message component, created by the first report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/FehlerMeldung.h"

namespace tessaro {

struct Meldestelle {
    // Reports made so far in the process; never reset.
    int16_t FehlerAnzahl = 0;
    std::shared_ptr<FehlerMeldung> Komponente;
    // Creates the error-message component; the runtime supplies it.
    std::function<std::shared_ptr<FehlerMeldung>()> KomponenteErzeugen;
};

// Hands one report to the error-message component, creating it at the first report. A report
// that finds no component (released at a panel's end, or it could not be created) creates one
// anew; if that fails too, the report goes to standard error, so no report is ever lost.
void ErrMessage(Meldestelle& stelle, double& nummer, std::string& beschreibung, std::string& quelle,
                std::string& prozedur);

// The end of a panel: "CloseMe" on the component if any report was made, then the reference is
// released.
void MeldungBeenden(Meldestelle& stelle);

}  // namespace tessaro
