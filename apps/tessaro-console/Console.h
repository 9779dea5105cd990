// The scripted operator: plays host, container, operator and machine control for one panel on
// the embedded runtime, one command a line, and prints what the panel does as JSON lines.
#pragma once

#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "paramfiles/Prozess.h"
#include "panel/Tessaro.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace tessaro::console {

class Console {
  public:
    // The panel reads and writes through the station's machine link (the embedded machine
    // control or a PLC), and the Write and Read lines show those calls, whichever link carries
    // them.
    Console(wiring::Station& station, std::ostream& out, std::ostream& err);
    ~Console();

    // Runs one command line; a malformed or unknown command prints "line N: <reason>" to the
    // error stream, changes nothing and makes the exit status 2.
    void Run(const std::string& line, int number);
    // Runs every line of a stream.
    void RunAll(std::istream& in);
    int ExitStatus() const { return failed_ ? 2 : 0; }

  private:
    void Execute(const std::string& line);
    void Emit(const nlohmann::ordered_json& j);
    Tessaro& PanelOrFail();
    void Dump(const std::string& what, const std::string& rest);
    void Call(const std::string& method, const std::string& args);

    sim::Runtime& rt_;
    wiring::MachineLink& link_;
    std::ostream& out_;
    std::ostream& err_;
    wiring::TracingServer& trace_;
    Prozess& prozess_;
    std::unique_ptr<Tessaro> panel_;
    bool traceReads_ = false;
    bool failed_ = false;
};

}  // namespace tessaro::console
