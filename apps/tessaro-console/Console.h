// The scripted operator: plays host, container, operator and machine control for one panel on
// the embedded runtime, one command a line, and prints what the panel does as JSON lines.
#pragma once

#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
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

    // Runs one command line; a malformed or unknown command prints "line N: <reason>" (with a
    // script file's name, "FILE:N: <reason>") to the error stream, changes nothing and makes
    // the exit status 2.
    void Run(const std::string& line, int number, const std::string& file = {});
    // Runs every line of a stream; file names it in refusals, empty for standard input.
    void RunAll(std::istream& in, const std::string& file = {});
    int ExitStatus() const { return failed_ ? 2 : 0; }

    // The command lines the console takes, one a line with its help, as --help prints them.
    static std::string Help();

  private:
    struct Args;
    struct Command;
    static const std::vector<Command>& Commands();

    void Execute(const std::string& line);
    [[noreturn]] void Misfit(const std::vector<std::string>& words);
    void Emit(const nlohmann::ordered_json& j);
    Tessaro& PanelOrFail();
    EingabemaskeModell& Mask();
    IniEingabeModell& Limits();

    void VarSet(const Args& a);
    void VarGet(const Args& a);
    void StationPermission(const Args& a);
    void StationTwips(const Args& a);
    void StationLanguage(const Args& a);
    void FailRead(const Args& a);
    void FailWrite(const Args& a);
    void FailResolve(const Args& a);
    void FailPicture(const Args& a);
    void FailFile(const Args& a);
    void FailDbOpen(const Args& a);
    void FailDbUpdate(const Args& a);
    void FailProperty(const Args& a);
    void FailRecord(const Args& a);
    void FailClear(const Args& a);
    void Create(const Args& a);
    void Show(const Args& a);
    void Resize(const Args& a);
    void Terminate(const Args& a);
    void CallWerteLesen(const Args& a);
    void CallWerteSchreiben(const Args& a);
    void CallIniLesen(const Args& a);
    void CallIniSchreiben(const Args& a);
    void CallEingabeDarstellen(const Args& a);
    void CallFusszeileFreigabe(const Args& a);
    void CallRahmen(const Args& a);
    void Click(const Args& a);
    void Key(const Args& a);
    void MaskType(const Args& a);
    void MaskEnter(const Args& a);
    void MaskEscape(const Args& a);
    void LimitsSet(const Args& a);
    void LimitsEnter(const Args& a);
    void LimitsEscape(const Args& a);
    void LimitsFocusLost(const Args& a);
    void TraceReads(const Args& a);
    void DumpPanel(const Args& a);
    void DumpControl(const Args& a);
    void DumpControls(const Args& a);
    void DumpFooter(const Args& a);
    void DumpDialogs(const Args& a);
    void DumpPresets(const Args& a);
    void EmitDbRow(int64_t rowid, const std::vector<std::pair<std::string, Variant>>& columns);
    void DumpTable(const Args& a);
    void DumpIni(const Args& a);
    void DumpDb(const Args& a);
    void DumpAll(const Args& a);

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
