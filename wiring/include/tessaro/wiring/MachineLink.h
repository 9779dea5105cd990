// The machine link a station uses: the embedded machine control or a PLC over Modbus TCP,
// chosen by station.ini or a command-line override in one place.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Laufzeit.h"
#include "support/Variant.h"
#include "tessaro/wiring/LinkWatch.h"

namespace tessaro::sim {
class Runtime;
}

namespace tessaro::wiring {

// The machine control as the application sees it.
class MachineLink {
  public:
    virtual ~MachineLink() = default;

    // What the panel reads and writes through; the runtime's injected faults (fail read,
    // fail write) apply to it on either link. On a PLC, a name the mapping names is the PLC's,
    // and every other name (the station's own state: component name, current machine, access
    // level, display parameters, designations) is served by the station's process image.
    virtual VariablenServer& Server() = 0;
    // The state of the link to the machine control, as the panel's calls and the probes find
    // it. On a PLC only the PLC's variables count: the station's own image is always there.
    virtual LinkWatch& Link() = 0;
    // How often a station probes a lost link (station.ini Verbindungspruefung, in seconds).
    std::chrono::seconds probeInterval{5};
    // The machine's side, as the console's var get and var set reach it: no injected faults,
    // no trace, routed as Server() routes. Get gives nothing for a variable the link does not
    // have; a failing machine throws tessaro::Fehler.
    virtual std::optional<Variant> Get(const std::string& name) = 0;
    virtual void Set(const std::string& name, const Variant& value) = 0;
    // "embedded machine control on /srv/station/machine.vars",
    // "Modbus TCP to 10.0.0.5:502, mapping /srv/station/modbus.map".
    virtual std::string Description() const = 0;
};

// The link station.ini's [Station] keys choose (Maschinenanbindung=eingebettet|modbus,
// ModbusHost, ModbusPort, ModbusZuordnung, ModbusZeitlimitMs, ModbusWartezeitMs; embedded by
// default; Verbindungspruefung, 1 to 3600 seconds, for either link). A non-empty choice overrides
// Maschinenanbindung and the address: "embedded", "modbus", "modbus:HOST" or "modbus:HOST:PORT"
// ("modbus:[::1]:502" for IPv6). A Modbus link loads and checks its mapping file here and connects
// on first use, so a station starts while its PLC is still off. Throws ConfigError for a bad key,
// choice or mapping file; nothing is then sent to the PLC. The link refers to runtime and must not
// outlive it.
std::unique_ptr<MachineLink> OpenMachineLink(sim::Runtime& runtime, std::string_view choice = {});

}  // namespace tessaro::wiring
