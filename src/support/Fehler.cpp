// Classic failure descriptions, so that a report reads as the operators' tools expect it.
#include "support/Fehler.h"

namespace tessaro {

// Builds the failure objects that the rest of the code throws and catches. A throw that names only
// a number goes through the one-argument constructor, which looks its text up in the switch and
// passes both on to the full constructor. A caller with its own text, or with a source other than
// KernQuelle, uses the full constructor directly. The lookup keeps no state and accepts every
// number.
std::string KlassischeBeschreibung(int32_t nummer) {
    switch (nummer) {
        case FehlerNr::UngueltigerAufruf:
            return "Invalid procedure call or argument";
        case FehlerNr::Ueberlauf:
            return "Overflow";
        case FehlerNr::KeinSpeicher:
            return "Out of memory";
        case FehlerNr::IndexAusserhalb:
            return "Subscript out of range";
        case FehlerNr::DivisionDurchNull:
            return "Division by zero";
        case FehlerNr::Typenkonflikt:
            return "Type mismatch";
        case FehlerNr::DateinameUngueltig:
            return "Bad file name or number";
        case FehlerNr::DateiNichtGefunden:
            return "File not found";
        case FehlerNr::LesenHinterDateiende:
            return "Input past end of file";
        case FehlerNr::ZugriffVerweigert:
            return "Permission denied";
        case FehlerNr::DateiZugriffsfehler:
            return "Path/File access error";
        case FehlerNr::PfadNichtGefunden:
            return "Path not found";
        case FehlerNr::ObjektNichtGesetzt:
            return "Object variable or With block variable not set";
        case FehlerNr::UngueltigeVerwendungVonNull:
            return "Invalid use of Null";
        case FehlerNr::SteuerelementFeldElementFehlt:
            return "Control array element does not exist";
        case FehlerNr::UngueltigerEigenschaftswert:
            return "Invalid property value";
        case FehlerNr::EigenschaftNichtUnterstuetzt:
            return "Object doesn't support this property or method";
        case FehlerNr::UngueltigesBild:
            return "Invalid picture";
        case FehlerNr::KeinAktuellerDatensatz:
            return "No current record";
        case FehlerNr::DatenbankdateiFehlt:
            return "Could not find file";
        case FehlerNr::DatensatzGeloescht:
            return "Record is deleted";
        case FehlerNr::DatensatzGesperrt:
            return "Couldn't update; currently locked";
        // A number without a case above, for example 57 or 429, ends here with the generic text;
        // the failure still carries its own number.
        default:
            return "Application-defined or object-defined error";
    }
}

// The base class is initialised first and takes its copy for what() while beschreibung is still
// filled; only then is the text moved into the member, so what() and Beschreibung() agree.
Fehler::Fehler(int32_t nummer, std::string beschreibung, std::string quelle)
    : std::runtime_error(beschreibung),
      nummer_(nummer),
      beschreibung_(std::move(beschreibung)),
      quelle_(std::move(quelle)) {}

// Fehler(6) thus carries 6, "Overflow" and, through the default argument, KernQuelle.
Fehler::Fehler(int32_t nummer) : Fehler(nummer, KlassischeBeschreibung(nummer)) {}

}  // namespace tessaro
