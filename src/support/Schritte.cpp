// Reporting a failed step; see Schritte.h.
#include "support/Schritte.h"

namespace tessaro {

void Schritte::Melden(const Fehler& f) {
    double nummer = f.Nummer();
    std::string beschreibung = f.Beschreibung();
    std::string quelle = f.Quelle();
    std::string prozedur = prozedur_;
    ErrMessage(stelle_, nummer, beschreibung, quelle, prozedur);
}

}  // namespace tessaro
