// The panel's design; see Entwurf.h.
#include "panel/Entwurf.h"

#include "process/Variablen.h"
#include "support/Arithmetik.h"

namespace tessaro {

// The ranges do not overlap, so at most one family matches. An Index in a gap between them, such
// as 12 to 59 or 90 to 99, yields nullptr.
const EingabeArt* EingabeArtVon(int32_t index) {
    for (const EingabeArt* art : kEingabeArten)
        if (art->Enthaelt(index)) return art;
    return nullptr;
}

// Index 104 on track 2 gives 104 − 100 + 1 = 5.
int16_t DuesenNummer(const EingabeArt& art, int16_t index) {
    return Int16Plus(Int16Minus(index, art.Von), 1);
}

int16_t DuesenElement(int16_t index) {
    return Int16Minus(index, kBahn1.Von);
}

PresetSchluessel PresetSchluesselVon(const std::string& bez, int16_t index) {
    const EingabeArt* art = EingabeArtVon(index);
    // Only the distances leave here. An Index of no family has a null art and falls through to the
    // nozzle array, so it gets a key as well: 95 becomes element 35.
    if (art && !art->ImDuesenFeld) return {Abstand(bez, index), 0};
    return {DuesenFeld(bez), DuesenElement(index)};
}

std::string EigeneDatei(const std::string& ocxName, const std::string& rest) {
    return ocxName + "\\" + ocxName + rest;
}

std::string HintergrundBild(const std::string& ocxName, const std::string& aufloesungText) {
    return EigeneDatei(ocxName, "_Image_" + aufloesungText + ".bmp");
}

std::string LeereTaste(const std::string& aufloesungText) {
    return "Standard\\empty_" + aufloesungText + ".gif";
}

std::string MotorTaste(const std::string& aufloesungText) {
    return "Standard\\F_engine_" + aufloesungText + ".gif";
}

std::string AusgangTaste(const std::string& aufloesungText) {
    return "Standard\\F_Exit_" + aufloesungText + ".gif";
}

std::string MaschinenSymbol(const std::string& bez, const std::string& aufloesungText) {
    return "Standard\\Machinesymbol_" + bez + "_" + aufloesungText + ".gif";
}

std::string StufenTaste(const std::string& name, int16_t stufe, const std::string& aufloesungText) {
    return name + std::to_string(stufe) + "_" + aufloesungText + ".gif";
}

// Machine 2, key 10: 200 + 1000 + 10 = 1210. At machine 318 the product 31800 still fits 16 bits,
// but adding 1000 makes 32800, past 32767.
int16_t TastenText(int16_t maschinenNr, int16_t taste) {
    return Int16Plus(Int16Plus(Int16Mal(maschinenNr, 100), 1000), taste);
}

}  // namespace tessaro
