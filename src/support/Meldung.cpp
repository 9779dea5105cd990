// The report procedure; see Meldung.h.
#include "support/Meldung.h"

#include <exception>
#include <iostream>

namespace tessaro {

namespace {

// Delivers failure reports to a component that is created on demand, with standard error as the
// fallback. Both procedures work on the caller's Meldestelle: ErrMessage fills Komponente and
// raises the count, MeldungBeenden closes and releases the component but leaves the count.
void AufStandardfehler(double nummer, const std::string& beschreibung, const std::string& quelle,
                       const std::string& prozedur, const char* grund) {
    std::cerr << "tessaro: report not delivered (" << grund << "): " << nummer << " "
              << beschreibung << " [" << quelle << "] in " << prozedur << '\n';
}

}  // namespace

void ErrMessage(Meldestelle& stelle, double& nummer, std::string& beschreibung, std::string& quelle,
                std::string& prozedur) {
    // Read before the count is raised below, so it is true for the first report even if delivery
    // fails.
    bool erste = stelle.FehlerAnzahl == 0;
    if (!stelle.Komponente && stelle.KomponenteErzeugen) {
        try {
            stelle.Komponente = stelle.KomponenteErzeugen();
        } catch (const std::exception&) {
            stelle.Komponente.reset();
        }
    }
    if (stelle.Komponente) {
        try {
            stelle.Komponente->ErrMessage(nummer, beschreibung, quelle, prozedur, erste);
        } catch (const std::exception& e) {
            // The component received these by reference, so the line shows the values as it left
            // them.
            AufStandardfehler(nummer, beschreibung, quelle, prozedur, e.what());
        }
    } else {
        AufStandardfehler(nummer, beschreibung, quelle, prozedur, "no error-message component");
    }
    // The count stops at its 16-bit top rather than overflowing inside the report itself.
    if (stelle.FehlerAnzahl < INT16_MAX) ++stelle.FehlerAnzahl;
}

void MeldungBeenden(Meldestelle& stelle) {
    if (stelle.FehlerAnzahl <= 0) return;
    if (stelle.Komponente) {
        try {
            stelle.Komponente->CloseMe();
        } catch (const std::exception& e) {
            std::cerr << "tessaro: CloseMe failed: " << e.what() << '\n';
        }
    }
    // Released even when CloseMe threw; a later report then creates a new component, with erste
    // false.
    stelle.Komponente.reset();
}

}  // namespace tessaro
