// Classic failure descriptions, so that a report reads as the operators' tools expect it.
#include "support/Fehler.h"

namespace tessaro {

std::string KlassischeBeschreibung(int32_t nummer) {
    switch (nummer) {
        case 5:
            return "Invalid procedure call or argument";
        case 6:
            return "Overflow";
        case 7:
            return "Out of memory";
        case 9:
            return "Subscript out of range";
        case 11:
            return "Division by zero";
        case 13:
            return "Type mismatch";
        case 52:
            return "Bad file name or number";
        case 53:
            return "File not found";
        case 62:
            return "Input past end of file";
        case 70:
            return "Permission denied";
        case 75:
            return "Path/File access error";
        case 76:
            return "Path not found";
        case 91:
            return "Object variable or With block variable not set";
        case 94:
            return "Invalid use of Null";
        case 340:
            return "Control array element does not exist";
        case 380:
            return "Invalid property value";
        case 438:
            return "Object doesn't support this property or method";
        case 481:
            return "Invalid picture";
        case 3021:
            return "No current record";
        case 3024:
            return "Could not find file";
        case 3167:
            return "Record is deleted";
        case 3260:
            return "Couldn't update; currently locked";
        default:
            return "Application-defined or object-defined error";
    }
}

Fehler::Fehler(int32_t nummer, std::string beschreibung, std::string quelle)
    : std::runtime_error(beschreibung),
      nummer_(nummer),
      beschreibung_(std::move(beschreibung)),
      quelle_(std::move(quelle)) {}

Fehler::Fehler(int32_t nummer) : Fehler(nummer, KlassischeBeschreibung(nummer)) {}

}  // namespace tessaro
