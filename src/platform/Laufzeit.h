// Contracts of the runtime the panel runs in: the variable server, the project services and the
// language texts. Each exists once per process and is shared by every panel. A failing operation
// throws the panel's failure type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro {

// What a write of an array may throw when the machine took its first elements only (a write
// sent in parts of which a later one failed): how many, so that a record of the write can tell
// the elements written from the others.
class TeilweiseGeschrieben : public Fehler {
  public:
    TeilweiseGeschrieben(const Fehler& f, int32_t elemente)
        : Fehler(f.Nummer(), f.Beschreibung(), f.Quelle()), Elemente(elemente) {}
    int32_t Elemente;
};

class VariablenServer {
  public:
    virtual ~VariablenServer() = default;
    // The current value of a process variable; a nozzle array comes as an array from 0.
    virtual Variant Lesen(const std::string& name) = 0;
    // Stored when the call returns, in call order. The status is the server's; the panel
    // ignores it.
    virtual int16_t Schreiben(const std::string& name, const Variant& wert) = 0;
};

// What a name stands for.
enum class DateiArt { Fehlt, Datei, Ordner, Sonstige };

// The core's only way to files: it resolves a relative name first and hands the resolved name
// to the other operations. A name the services do not answer for fails with 75.
class ProjektDienste {
  public:
    virtual ~ProjektDienste() = default;
    // The name under which a relative name such as "Q42_Tessaro\Q42_Tessaro.ini" is opened.
    virtual std::string DateiAufloesen(const std::string& relativ) = 0;
    // The whole content of the file, never a part of it: a file of more than `hoechstens` bytes
    // fails with 75. 53: there is no such file; 70: reading it is not permitted; 75: any other
    // failure, also one after the file was opened; 7: no memory for it.
    virtual std::string DateiLesen(const std::string& aufgeloest, std::size_t hoechstens) = 0;
    // A name that cannot be examined fails (70, 75) rather than passing for missing.
    virtual DateiArt ArtVon(const std::string& aufgeloest) = 0;
    // The station's operating permission; 0 refuses editing.
    virtual int16_t Bedienfreigabe() = 0;
};

class SprachTexte {
  public:
    virtual ~SprachTexte() = default;
    // The text of a key such as "@Q42_Tessaro.0" in the current language; a missing key gives
    // the key itself, so the operator sees what is missing.
    virtual std::string Text(const std::string& schluessel) = 0;
};

}  // namespace tessaro
