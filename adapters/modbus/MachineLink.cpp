// The choice of machine link from station.ini and the command line, and the small variable
// servers around the links: the trace, and the runtime's injected faults in front of a PLC.
#include "tessaro/modbus/MachineLink.h"

#include <charconv>
#include <system_error>

#include "Woerter.h"
#include "support/Fehler.h"
#include "tessaro/modbus/Modbus.h"

namespace tessaro::modbus {

// Decides whether the station talks to its embedded machine image or to a PLC over Modbus TCP, and
// hands back one MachineLink for either. OpenMachineLink lets a command line choice override
// station.ini, gathers host, port and times for the Modbus case, and loads the mapping before it
// builds the link. On the PLC path, reads and writes through Server pass the runtime's faults
// before they reach ModbusLink, while Get and Set go to ModbusLink directly. The trace reports a
// read before forwarding it, so one that fails is still seen.
Variant TracingServer::Lesen(const std::string& name) {
    if (onRead) onRead(name);
    return inner_.Lesen(name);
}

// The hook runs after the inner write, so a write that throws is not traced; one that returns is
// traced whatever its status.
int16_t TracingServer::Schreiben(const std::string& name, const Variant& value) {
    int16_t status = inner_.Schreiben(name, value);
    if (onWrite) onWrite(name, value);
    return status;
}

namespace {

// A commissioning engineer rehearses a fault on the PLC link with the same console commands as
// on the embedded machine control, which checks them itself.
class FaultInjection : public VariablenServer {
  public:
    FaultInjection(VariablenServer& inner, sim::Faults& faults) : inner_(inner), faults_(faults) {}
    Variant Lesen(const std::string& name) override {
        faults_.CheckRead(name);
        return inner_.Lesen(name);
    }
    int16_t Schreiben(const std::string& name, const Variant& value) override {
        faults_.CheckWrite(name);
        return inner_.Schreiben(name, value);
    }

  private:
    VariablenServer& inner_;
    sim::Faults& faults_;
};

class EmbeddedLink : public MachineLink {
  public:
    explicit EmbeddedLink(sim::MachineImage& machine) : machine_(machine) {}
    VariablenServer& Server() override { return machine_; }
    std::optional<Variant> Get(const std::string& name) override { return machine_.Get(name); }
    void Set(const std::string& name, const Variant& value) override { machine_.Set(name, value); }
    std::string Description() const override {
        return "embedded machine control on " + machine_.File().string();
    }

  private:
    sim::MachineImage& machine_;
};

class PlcLink : public MachineLink {
  public:
    PlcLink(Mapping mapping, LinkSettings settings, sim::Faults& faults)
        : link_(std::move(mapping), std::move(settings)), faulted_(link_, faults) {}
    VariablenServer& Server() override { return faulted_; }
    std::optional<Variant> Get(const std::string& name) override {
        // ModbusLink throws for a name without a mapping, so the mapping is asked first and such a
        // name gives an empty result. A mapped name whose read fails still throws.
        if (!link_.UsedMapping().Find(name)) return std::nullopt;
        return link_.Lesen(name);
    }
    void Set(const std::string& name, const Variant& value) override {
        link_.Schreiben(name, value);
    }
    std::string Description() const override {
        return "Modbus TCP to " + link_.Peer() + ", mapping " + link_.UsedMapping().File();
    }

  private:
    // Declared before faulted_, which keeps a reference to it: members are built in this order and
    // destroyed in reverse, so the link exists as long as the wrapper does.
    ModbusLink link_;
    FaultInjection faulted_;
};

using woerter::Klein;
using woerter::Zahl;

// What the command line settles. An empty host or port means it did not say, and OpenMachineLink
// then turns to station.ini.
struct Wahl {
    bool modbus = false;
    std::optional<std::string> host;
    std::optional<int> port;
};

Wahl AusBefehlszeile(std::string_view choice) {
    auto falsch = [&](const std::string& grund) {
        return sim::ConfigError("machine link '" + std::string(choice) + "': " + grund);
    };
    const std::string usage = "expected embedded, modbus, modbus:HOST or modbus:HOST:PORT";
    Wahl w;
    if (choice == "embedded") return w;
    if (choice.substr(0, 6) != "modbus" || (choice.size() > 6 && choice[6] != ':'))
        throw falsch(usage);
    w.modbus = true;
    if (choice.size() == 6) return w;
    std::string_view rest = choice.substr(7);
    std::string_view host = rest, port;
    // Brackets separate an IPv6 address from the port: [::1]:502 gives zu = 4, host ::1 and port
    // 502.
    if (!rest.empty() && rest.front() == '[') {
        size_t zu = rest.find(']');
        if (zu == std::string_view::npos) throw falsch("the IPv6 address has no closing ']'");
        host = rest.substr(1, zu - 1);
        std::string_view danach = rest.substr(zu + 1);
        if (!danach.empty() && danach.front() != ':') throw falsch(usage);
        if (!danach.empty()) port = danach.substr(1);
        if (!danach.empty() && port.empty()) throw falsch("the port after ':' is missing");
    } else if (size_t doppel = rest.find(':'); doppel != std::string_view::npos) {
        // A second colon means a bare IPv6 address, where the port could not be told from the last
        // group. PLC1:1502 has one colon and splits into host PLC1 and port 1502.
        if (rest.find(':', doppel + 1) != std::string_view::npos)
            throw falsch("write an IPv6 address in brackets, as in modbus:[::1]:502");
        host = rest.substr(0, doppel);
        port = rest.substr(doppel + 1);
        if (port.empty()) throw falsch("the port after ':' is missing");
    }
    if (host.empty()) throw falsch("the host is missing");
    w.host = std::string(host);
    // An empty port here means none was given, since a colon with nothing after it was refused
    // above.
    if (!port.empty()) {
        w.port = Zahl(port, 1, 65535);
        if (!w.port) throw falsch("the port is a whole number from 1 to 65535");
    }
    return w;
}

}  // namespace

std::unique_ptr<MachineLink> OpenMachineLink(sim::Runtime& runtime, std::string_view choice) {
    const std::map<std::string, std::string>& keys = runtime.station.keys;
    const std::string ini = (runtime.services.Folder() / "station.ini").string();
    auto key = [&](const char* name) -> std::optional<std::string> {
        auto it = keys.find(name);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    };
    auto falsch = [&](const std::string& grund) {
        return sim::ConfigError(ini + ": [Station] " + grund);
    };
    // A missing key gives vorgabe; a present but unusable value is refused rather than replaced by
    // it.
    auto zahl = [&](const char* name, int min, int max, int vorgabe) {
        auto text = key(name);
        if (!text) return vorgabe;
        auto z = Zahl(*text, min, max);
        if (!z)
            throw falsch(std::string(name) + " must be a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max) + ", not '" + *text + "'");
        return *z;
    };

    Wahl wahl;
    if (!choice.empty()) {
        wahl = AusBefehlszeile(choice);
    } else if (auto art = key("Maschinenanbindung")) {
        std::string k = Klein(*art);
        if (k == "modbus")
            wahl.modbus = true;
        else if (k != "eingebettet")
            throw falsch("Maschinenanbindung must be eingebettet or modbus, not '" + *art + "'");
    }
    // Returned before the Modbus keys are read, so mistakes in those do not stop an embedded
    // station.
    if (!wahl.modbus) return std::make_unique<EmbeddedLink>(runtime.machine);

    LinkSettings settings;
    if (wahl.host)
        settings.host = *wahl.host;
    else if (auto host = key("ModbusHost"); host && !host->empty())
        settings.host = *host;
    else
        throw falsch(
            "the Modbus link needs the PLC's address: set ModbusHost, or give it on the "
            "command line as modbus:HOST");
    // A port from the command line wins, and ModbusPort is then not even checked. With modbus:HOST
    // alone, the port still comes from station.ini or is 502.
    settings.port = wahl.port ? *wahl.port : zahl("ModbusPort", 1, 65535, 502);
    settings.timeout = std::chrono::milliseconds(zahl("ModbusZeitlimitMs", 1, 600000, 1000));
    // 0 is allowed here: after a failed connect the next call then tries again at once.
    settings.holdOff = std::chrono::milliseconds(zahl("ModbusWartezeitMs", 0, 3600000, 2000));

    // The mapping file lies in the project folder like every other file of the station.
    const std::string name = key("ModbusZuordnung").value_or("modbus.map");
    std::string file;
    try {
        file = runtime.services.DateiAufloesen(name);
    } catch (const Fehler& f) {
        throw falsch("ModbusZuordnung '" + name + "': " + f.Beschreibung());
    }
    // The link keeps a reference to runtime.faults, as the embedded one does to runtime.machine,
    // so the runtime has to outlive it.
    return std::make_unique<PlcLink>(Mapping::Load(file), std::move(settings), runtime.faults);
}

}  // namespace tessaro::modbus
