// Contracts of the runtime the panel runs in: the variable server, the project services and the
// language texts. Each exists once per process and is shared by every panel. A failing operation
// throws the panel's failure type.
#pragma once

#include <cstdint>
#include <string>

#include "support/Variant.h"

namespace tessaro {

class VariablenServer {
  public:
    virtual ~VariablenServer() = default;
    // The current value of a process variable; a nozzle array comes as an array from 0.
    virtual Variant Lesen(const std::string& name) = 0;
    // Stored when the call returns, in call order. The status is the server's; the panel
    // ignores it.
    virtual int16_t Schreiben(const std::string& name, const Variant& wert) = 0;
};

class ProjektDienste {
  public:
    virtual ~ProjektDienste() = default;
    // The name under which a relative name such as "Q42_Tessaro\Q42_Tessaro.ini" is opened.
    virtual std::string DateiAufloesen(const std::string& relativ) = 0;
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
