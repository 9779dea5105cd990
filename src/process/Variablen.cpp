// Process-variable names; see Variablen.h.
#include "process/Variablen.h"

namespace tessaro {

std::string DuesenPraefix(const std::string& bez) {
    return "Ch1." + bez + "_T_duese<.m" + bez;
}

std::string DuesenFeld(const std::string& bez) {
    return DuesenPraefix(bez) + "_duese>";
}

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

std::string EingabeBindung(int16_t feld, int16_t nummer) {
    return "Ch-1.intern_v<.i" + std::to_string(feld) + "_" + (nummer < 10 ? "0" : "") +
           std::to_string(nummer) + ">";
}

}  // namespace tessaro
