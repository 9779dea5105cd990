// The names of the process variables the panel reads and writes, built in this one place: the
// nozzle variables of a machine designation and the panel's fixed variables.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Laufzeit.h"
#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro {

// "Ch1." + bez + "_T_duese<.m" + bez: the designation stands twice, and the prefix has no
// hyphen after "Ch1" (unlike the panel's other variables).
std::string DuesenPraefix(const std::string& bez);
// The nozzle array of both tracks, one element per track input and others the panel leaves
// alone.
std::string DuesenFeld(const std::string& bez);
// The distance of the SollAbstand input with that Index (10 or 11).
std::string Abstand(const std::string& bez, int16_t index);
// The track layout: offset and count of track 1 and of track 2, each the track's first Index
// and its number of inputs.
std::string DuesenOffset20(const std::string& bez);
std::string DuesenAnzahl30(const std::string& bez);
std::string DuesenOffset21(const std::string& bez);
std::string DuesenAnzahl31(const std::string& bez);
// The change flag, set to 1 after a confirmed write.
std::string DuesenAender(const std::string& bez);

// The designation of machine nummer: "parameter<.maschinenbez_" + nummer + ">".
std::string MaschinenBezVariable(int16_t nummer);

// The design binding of an input: "Ch-1.intern_v<.i" + feld + "_" + nummer in two digits + ">".
// Only the runtime follows these; no procedure of the panel addresses them.
std::string EingabeBindung(int16_t feld, int16_t nummer);

inline constexpr const char* VarOcxName = "Ch-1.intern<.ocxname>";
inline constexpr const char* VarAktuelleMaschine = "Ch-1.intern<.aktuelle_maschine>";
inline constexpr const char* VarPasswort = "Ch-1.intern<.passwort>";
inline constexpr const char* VarMaschinenAnzahl = "parameter<.maschinenanzahl>";
inline constexpr const char* VarAufloesung = "parameter<.aufloesung>";
inline constexpr const char* VarArabisch = "Ch-1.param_client<.arabisch>";

// A value read from variable name that cannot be used as the panel needs it: the conversion's
// failure, said with the variable and what it held, so the report tells which setting of the
// machine to mend ("Overflow: the variable 'Ch-1.intern<.passwort>' holds 70000").
Fehler MitVariable(const Fehler& f, const std::string& name, const Variant& wert);

// umrechnen(the value of variable name); a failed read fails as it is.
template <class Umrechnen>
auto Umgerechnet(VariablenServer& server, const std::string& name, Umrechnen umrechnen) {
    const Variant wert = server.Lesen(name);
    try {
        return umrechnen(wert);
    } catch (const Fehler& f) {
        throw MitVariable(f, name, wert);
    }
}

// Whether the project has more than one machine ("parameter<.maschinenanzahl>" above 1).
bool MehrereMaschinen(VariablenServer& server);

}  // namespace tessaro
