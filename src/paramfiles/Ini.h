// The INI reader: loads a small text file into the process's line store and looks up entries.
// It only reads; the file's rules are its own (CR LF line ends, no comments, no escapes).
#pragma once

#include <string>

#include "paramfiles/Prozess.h"
#include "platform/Container.h"

namespace tessaro {

// True when this call read the file. MitPfad resolves the name through the project services
// first; MitMeldung shows a message when the file cannot be opened. A file of more than 5000
// lines, or one that fails while being read, is not loaded and the failure is thrown to the
// caller.
bool OpenIni(Prozess& prozess, Container& container, std::string Datei, bool MitPfad,
             bool MitMeldung);
void CloseIni(Prozess& prozess);
// The value of the entry, or the empty text when there is none.
std::string FindeIniEintrag(Prozess& prozess, Container& container, std::string Sektion,
                            std::string Eintrag, bool MitMeldung);
std::string InputIniString(Prozess& prozess, Container& container, std::string Sektion,
                           std::string Eintrag, bool MitMeldung);
bool InputIniBoolean(Prozess& prozess, Container& container, std::string Sektion,
                     std::string Eintrag, bool MitMeldung);

}  // namespace tessaro
