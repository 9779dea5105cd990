// The preset database services: resolving the database file, reading the rows of one machine
// designation into the process's preset table, finding a record by name and element, and
// writing the table back to the rows it came from.
#pragma once

#include <cstdint>
#include <string>

#include "paramfiles/Prozess.h"
#include "platform/Container.h"
#include "platform/Datenbank.h"

namespace tessaro {

// The query whose rows the services read and write; it has no sort order.
inline constexpr const char* kPresetAbfrage = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";
// The name filter that takes every row, recognised only when written exactly so.
inline constexpr const char* kAlle = "alle";

// The process's database engine, created through Prozess::EngineErzeugen at the first call and
// kept. Fails with 429 when no engine can be created.
DatenbankEngine& DBEngine(Prozess& prozess);

// The resolved name of Datei when it is an ordinary file (not a directory, not hidden);
// otherwise a message box "File '<resolved>' can not be loaded !" and the empty text.
std::string HoleDateiNamen(Prozess& prozess, Container& container, const std::string& Datei);

// Reads the rows whose machine_type is exactly MaschinenTyp and whose var_name is exactly
// VarName (or every such row for "alle") into PresetTabelle, at most 350; sets PresetAnzahl
// and returns it. A row whose var_name or offset_or_bitno cannot be read is reported and not
// taken: it belongs to no input. Any other field that cannot be read is reported and marked in
// the record's Ungelesen.
int16_t INI_Datenbank_Einlesen(Prozess& prozess, Container& container, const std::string& Datei,
                               const std::string& MaschinenTyp, const std::string& VarName);

// Tells an engine already set up for a preset server that the rows INI_Datenbank_Einlesen
// reads for MaschinenTyp follow soon (Arbeitsbereich::Vorauslesen). Creates, opens and reports
// nothing, and a file engine is not asked; the caller lets a failure go, since the read itself
// says what is wrong.
void INI_Datenbank_Vorauslesen(Prozess& prozess, const std::string& Datei,
                               const std::string& MaschinenTyp);

// The number of the last record of PresetTabelle whose var_name equals VarName without regard
// to letter case and whose offset_or_bitno equals Offset; −1 when none does.
int16_t INI_Daten_Lesen(Prozess& prozess, const std::string& VarName, int16_t Offset);

// Writes the limits, element and level of every record (or of those whose var_name equals
// VarName without regard to letter case) back into the row its bookmark names; a field marked
// in Ungelesen is left as the row holds it.
void INI_Datenbank_Schreiben(Prozess& prozess, Container& container, const std::string& Datei,
                             const std::string& VarName);

}  // namespace tessaro
