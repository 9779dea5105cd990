// The choice of machine link from station.ini and the command line, and the links themselves:
// the embedded machine control, or a PLC with the runtime's injected faults in front of it.
#include "tessaro/wiring/MachineLink.h"

#include <chrono>
#include <functional>
#include <map>

#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/ConfigError.h"
#if TESSARO_WITH_MODBUS
#include "tessaro/modbus/Modbus.h"
#endif

namespace tessaro::wiring {

namespace {

// A mapping names a few hundred variables; more is a wrong file under the name.
constexpr std::size_t kMappingLimit = std::size_t{1} << 20;

// The machine's variables through the watch of the link, the station's own past it: a dead
// machine then leaves the panel its layout, designation and access level.
class Routing : public VariablenServer {
  public:
    // Keeps references to both servers and owns neither, so they must outlive it. Only the test
    // for the machine's names is stored by value.
    Routing(std::function<bool(const std::string&)> machines, VariablenServer& machine,
            VariablenServer& station)
        : machines_(std::move(machines)), machine_(machine), station_(station) {}
    Variant Lesen(const std::string& name) override { return To(name).Lesen(name); }
    int16_t Schreiben(const std::string& name, const Variant& value) override {
        return To(name).Schreiben(name, value);
    }

  private:
    // Decides afresh for each call by the name alone. A name the test does not accept goes to the
    // station, so it can neither lose the link nor restore it.
    VariablenServer& To(const std::string& name) { return machines_(name) ? machine_ : station_; }
    std::function<bool(const std::string&)> machines_;
    VariablenServer& machine_;
    VariablenServer& station_;
};

// The embedded machine control is in the process; only a rehearsed fault (fail read NAME 68)
// loses it, which lets a station rehearse a lost link without a PLC. The machines' variables
// are the Ch1.… ones; the rest is the station's own state.
class EmbeddedLink : public MachineLink {
  public:
    // Both routes end at the same machine image. A name such as Ch1.Speed passes through watch_
    // first, while a name without that prefix at its very start goes to the image directly and
    // leaves the link's state alone.
    EmbeddedLink(sim::MachineImage& machine, Wanduhr& clock)
        : machine_(machine),
          watch_(machine, clock),
          routing_([](const std::string& name) { return name.rfind("Ch1.", 0) == 0; }, watch_,
                   machine) {}
    VariablenServer& Server() override { return routing_; }
    LinkWatch& Link() override { return watch_; }
    // Asks the image itself, past routing_ and watch_, so this call does not change the link's
    // state.
    std::optional<Variant> Get(const std::string& name) override { return machine_.Get(name); }
    void Set(const std::string& name, const Variant& value) override { machine_.Set(name, value); }
    std::string Description() const override {
        return "embedded machine control on " + machine_.File().string();
    }

  private:
    // The members are built in the order declared here: routing_ takes a reference to watch_,
    // which must therefore stand before it.
    sim::MachineImage& machine_;
    LinkWatch watch_;
    Routing routing_;
};

#if TESSARO_WITH_MODBUS
// A commissioning engineer rehearses a fault on the PLC link with the same console commands as
// on the embedded machine control, which checks them itself.
class FaultInjection : public VariablenServer {
  public:
    FaultInjection(VariablenServer& inner, sim::Faults& faults) : inner_(inner), faults_(faults) {}
    Variant Lesen(const std::string& name) override {
        // The check comes before the PLC is asked: when it throws, nothing is sent for this call,
        // and the exception reaches the caller as a failure of the link itself would.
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

// A mapped name goes from routing_ through watch_ and faulted_ to link_; an unmapped one goes from
// routing_ straight to the station's image. Because watch_ stands in front of faulted_, a
// rehearsed fault with a link failure's number changes the link's state just as a real one does.
class PlcLink : public MachineLink {
  public:
    // The routing test captures this and looks the name up in the mapping link_ holds, at each
    // call. The object must therefore stay at its address, as must the runtime, whose machine,
    // faults and clock are used by reference.
    PlcLink(modbus::Mapping mapping, modbus::LinkSettings settings, sim::Runtime& runtime)
        : station_(runtime.machine),
          link_(std::move(mapping), std::move(settings)),
          faulted_(link_, runtime.faults),
          watch_(faulted_, runtime.clock),
          routing_([this](const std::string& name) { return link_.UsedMapping().Find(name); },
                   watch_, runtime.machine) {}
    VariablenServer& Server() override { return routing_; }
    LinkWatch& Link() override { return watch_; }
    // Mapped names are read from link_ directly, so injected faults do not apply and a failure
    // reaches the caller without being noted by watch_.
    std::optional<Variant> Get(const std::string& name) override {
        if (!link_.UsedMapping().Find(name)) return station_.Get(name);
        return link_.Lesen(name);
    }
    // Takes the same short way as Get. The number that Schreiben returns is dropped here; only an
    // exception tells the caller of a failure.
    void Set(const std::string& name, const Variant& value) override {
        if (!link_.UsedMapping().Find(name))
            station_.Set(name, value);
        else
            link_.Schreiben(name, value);
    }
    std::string Description() const override {
        return "Modbus TCP to " + link_.Peer() + ", mapping " + link_.UsedMapping().File() +
               ", the station's own variables on " + station_.File().string();
    }

  private:
    // Declaration order is construction order: faulted_ refers to link_, watch_ to faulted_ and
    // routing_ to watch_, so each must follow the one it uses.
    sim::MachineImage& station_;
    modbus::ModbusLink link_;
    FaultInjection faulted_;
    LinkWatch watch_;
    Routing routing_;
};
#endif

// An empty host or port means that the command line did not name it, and OpenMachineLink then
// turns to station.ini.
struct Choice {
    bool modbus = false;
    std::optional<std::string> host;
    std::optional<int> port;
};

// Splits the choice by hand. For modbus:[::1]:502 rest is [::1]:502, the bracket closes at 4, host
// becomes ::1 and port 502. For modbus:plc1 there is no colon in rest, so host is plc1 and port
// stays unset.
Choice FromCommandLine(std::string_view choice) {
    auto wrong = [&](const std::string& reason) {
        return ConfigError("machine link '" + std::string(choice) + "': " + reason);
    };
    const std::string usage = "expected embedded, modbus, modbus:HOST or modbus:HOST:PORT";
    Choice c;
    if (choice == "embedded") return c;
    // The size test comes before choice[6] is read, and it lets plain modbus through while modbusx
    // is refused.
    if (choice.substr(0, 6) != "modbus" || (choice.size() > 6 && choice[6] != ':'))
        throw wrong(usage);
    c.modbus = true;
    if (choice.size() == 6) return c;
    std::string_view rest = choice.substr(7);
    std::string_view host = rest, port;
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) throw wrong("the IPv6 address has no closing ']'");
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') throw wrong(usage);
        if (!after.empty()) port = after.substr(1);
        // Refused here because an empty port further down counts as none given.
        if (!after.empty() && port.empty()) throw wrong("the port after ':' is missing");
    } else if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
        if (rest.find(':', colon + 1) != std::string_view::npos)
            throw wrong("write an IPv6 address in brackets, as in modbus:[::1]:502");
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) throw wrong("the port after ':' is missing");
    }
    // Catches modbus: and modbus::502 as well as empty brackets.
    if (host.empty()) throw wrong("the host is missing");
    c.host = std::string(host);
    if (!port.empty()) {
        c.port = GanzeZahl(port, 1, 65535);
        if (!c.port) throw wrong("the port is a whole number from 1 to 65535");
    }
    return c;
}

}  // namespace

// The link returned refers to parts of runtime, which must outlive it. A choice on the command
// line replaces Maschinenanbindung, whose value is then not even checked; the other keys still
// apply.
std::unique_ptr<MachineLink> OpenMachineLink(sim::Runtime& runtime, std::string_view choice) {
    const std::map<std::string, std::string>& keys = runtime.station.keys;
    const std::string ini = (runtime.services.Folder() / "station.ini").string();
    auto key = [&](const char* name) -> std::optional<std::string> {
        auto it = keys.find(name);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    };
    auto wrong = [&](const char* key, const std::string& reason) {
        return ConfigError(ini + runtime.station.LineOf(key) + ": [Station] " + reason);
    };

    Choice chosen;
    if (!choice.empty()) {
        chosen = FromCommandLine(choice);
    } else if (auto kind = key("Maschinenanbindung")) {
        std::string k = KleinAscii(*kind);
        if (k == "modbus")
            chosen.modbus = true;
        else if (k != "eingebettet")
            throw wrong("Maschinenanbindung",
                        "Maschinenanbindung must be eingebettet or modbus, not '" + *kind + "'");
    }
    // The fallback serves only a missing key. A value that is present but not accepted is an error
    // that names the key and its range.
    auto number = [&](const char* name, int min, int max, int fallback) {
        auto text = key(name);
        if (!text) return fallback;
        auto n = GanzeZahl(*text, min, max);
        if (!n)
            throw wrong(name, std::string(name) + " must be a whole number from " +
                                  std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                                  *text + "'");
        return *n;
    };
    // Read before the kinds of link part, so a bad value is refused for the embedded control too.
    const std::chrono::seconds probe(number("Verbindungspruefung", 1, 3600, 5));
    if (!chosen.modbus) {
        auto link = std::make_unique<EmbeddedLink>(runtime.machine, runtime.clock);
        link->probeInterval = probe;
        return link;
    }

#if TESSARO_WITH_MODBUS
    modbus::LinkSettings settings;
    if (chosen.host)
        settings.host = *chosen.host;
    else if (auto host = key("ModbusHost"); host && !host->empty())
        settings.host = *host;
    else
        throw wrong("ModbusHost",
                    "the Modbus link needs the PLC's address: set ModbusHost, or give it on the "
                    "command line as modbus:HOST");
    // Host and port are settled separately: modbus:plc1 still takes ModbusPort, or 502 without it.
    // With a port on the command line ModbusPort is not read.
    settings.port = chosen.port ? *chosen.port : number("ModbusPort", 1, 65535, 502);
    settings.timeout = std::chrono::milliseconds(number("ModbusZeitlimitMs", 1, 600000, 1000));
    settings.holdOff = std::chrono::milliseconds(number("ModbusWartezeitMs", 0, 3600000, 2000));

    // The mapping file lies in the project folder like every other file of the station.
    const std::string name = key("ModbusZuordnung").value_or("modbus.map");
    std::string file;
    try {
        file = runtime.services.DateiAufloesen(name);
    } catch (const Fehler& f) {
        // A name that cannot be resolved is blamed on its key in station.ini; later failures
        // concern the mapping file.
        throw wrong("ModbusZuordnung", "ModbusZuordnung '" + name + "': " + f.Beschreibung());
    }
    std::string text;
    try {
        text = runtime.services.DateiLesen(file, kMappingLimit);
    } catch (const Fehler& f) {
        throw ConfigError(file + ": the Modbus mapping cannot be read: " + f.Beschreibung());
    }
    try {
        auto link = std::make_unique<PlcLink>(modbus::Mapping::Parse(text, file),
                                              std::move(settings), runtime);
        link->probeInterval = probe;
        return link;
    } catch (const modbus::ConfigError& e) {
        // Callers of this function see one type of configuration error, so the Modbus library's
        // own is turned into it with its text kept.
        throw ConfigError(e.what());
    }
#else
    // Reached only when modbus was chosen, since the embedded link has been returned above.
    throw ConfigError("the Modbus machine link: this build has none (TESSARO_WITH_MODBUS is off)");
#endif
}

}  // namespace tessaro::wiring
