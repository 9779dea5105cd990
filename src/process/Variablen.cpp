// Process-variable names; see Variablen.h.
#include "process/Variablen.h"

namespace tessaro {

// Builds process-variable names and words the failures of values read from them. The nozzle names
// all start with this prefix: for "A1" it is "Ch1.A1_T_duese<.mA1", and each function adds its own
// ending and the closing ">", so the prefix alone is no complete name. MehrereMaschinen reads
// through Umgerechnet, which calls MitVariable when a conversion fails.
std::string DuesenPraefix(const std::string& bez) {
    return "Ch1." + bez + "_T_duese<.m" + bez;
}

std::string DuesenFeld(const std::string& bez) {
    return DuesenPraefix(bez) + "_duese>";
}

// The index is not padded: 10 ends the name in "_dueseabst_10>".
std::string Abstand(const std::string& bez, int16_t index) {
    return DuesenPraefix(bez) + "_dueseabst_" + std::to_string(index) + ">";
}

std::string DuesenOffset20(const std::string& bez) {
    return DuesenPraefix(bez) + "_dueseoffset_20>";
}
std::string DuesenAnzahl30(const std::string& bez) {
    return DuesenPraefix(bez) + "_dueseanzahl_30>";
}
std::string DuesenOffset21(const std::string& bez) {
    return DuesenPraefix(bez) + "_dueseoffset_21>";
}
std::string DuesenAnzahl31(const std::string& bez) {
    return DuesenPraefix(bez) + "_dueseanzahl_31>";
}
std::string DuesenAender(const std::string& bez) {
    return DuesenPraefix(bez) + "_dueseaender>";
}

std::string MaschinenBezVariable(int16_t nummer) {
    return "parameter<.maschinenbez_" + std::to_string(nummer) + ">";
}

// Field 3 with number 5 gives "Ch-1.intern_v<.i3_05>", and number 12 ends in "_12>". The two
// digits hold for 0 to 99.
std::string EingabeBindung(int16_t feld, int16_t nummer) {
    return "Ch-1.intern_v<.i" + std::to_string(feld) + "_" + (nummer < 10 ? "0" : "") +
           std::to_string(nummer) + ">";
}

// Asks the server on each call; a count of 1 gives false, 2 gives true.
bool MehrereMaschinen(VariablenServer& server) {
    return Umgerechnet(server, VarMaschinenAnzahl,
                       [](const Variant& v) { return GroesserAls(v, 1); });
}

// Returns the new failure for the caller to throw, keeping number and source so that handling by
// number still works.
Fehler MitVariable(const Fehler& f, const std::string& name, const Variant& wert) {
    std::string gezeigt;
    switch (wert.typ()) {
        case Variant::Typ::Empty:
            gezeigt = "nothing (Empty)";
            break;
        case Variant::Typ::Null:
            gezeigt = "Null";
            break;
        case Variant::Typ::String:
            // The quotes tell the text "5" from the number 5 and make an empty text visible.
            gezeigt = "the text \"" + wert.als<std::string>() + "\"";
            break;
        case Variant::Typ::Array:
            gezeigt = "an array";
            break;
        default:
            gezeigt = CStr(wert);
    }
    return Fehler(f.Nummer(), f.Beschreibung() + ": the variable '" + name + "' holds " + gezeigt,
                  f.Quelle());
}

}  // namespace tessaro
