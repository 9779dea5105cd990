// The machine link on Modbus TCP: process variables by name, placed by a mapping file on the
// holding registers and coils of a PLC, and read and written through libmodbus.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Laufzeit.h"
#include "support/Variant.h"

namespace tessaro::modbus {

// A mapping file or link address that cannot be used: "file:line: reason".
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Source text of every failure this adapter raises.
inline constexpr const char* kSource = "tessaro-modbus";

// Failure numbers of the link beyond the classic value failures (5 a name the mapping does not
// know, 6 a number or text too large for its registers, 9 an array of the wrong length, 13 a
// value of the wrong kind, 94 Null).
namespace errors {
// The request went out but no usable answer came back: no whole answer in time, the connection
// broke, or the answer was malformed or not one to the request (another unit or transaction, a
// write confirmed for other registers). Whether a write reached the PLC is then unknown.
inline constexpr int32_t kDeviceIo = 57;
// No connection to the PLC: it refused or did not accept one, or the link waits before trying
// again after such a failure. Nothing was sent.
inline constexpr int32_t kDeviceUnavailable = 68;
// The PLC answered with Modbus exception code c: the failure is kException + c (1002 for an
// address the PLC does not have).
inline constexpr int32_t kException = 1000;
}  // namespace errors

enum class Kind { HoldingRegister, Coil };
enum class ValueType { Integer, Long, Single, Double, String, Boolean };
// How 32- and 64-bit values lie in consecutive registers: the most significant 16 bits first
// (Modbus' own byte order carried on to words), or the least significant first.
enum class WordOrder { HighFirst, LowFirst };

// One line of the mapping file: where a process variable lives in the PLC.
struct MappedVariable {
    std::string name;
    int unit = 1;
    Kind kind = Kind::HoldingRegister;
    int address = 0;  // the protocol address, from 0
    ValueType type = ValueType::Integer;
    int stringRegisters = 0;   // registers of one String value (two bytes each)
    std::optional<int> count;  // element count of an array from 0; none for a single value
    WordOrder wordOrder = WordOrder::HighFirst;
    int line = 0;  // its line in the mapping file

    // Registers (for a coil: coils) of one element, and of the whole variable.
    int Width() const;
    int Elements() const { return count.value_or(1); }
    int Size() const { return Width() * Elements(); }
    int Last() const { return address + Size() - 1; }
    // "unit 1 holding registers 100..199", for failure texts.
    std::string Where() const;
    // "array of 50 Single", "String(16)", for failure texts.
    std::string TypeText() const;
};

// The mapping file of a station. Each line is a comment (#), blank, a word order or a variable:
//   wordorder high-first|low-first          the default of every unit (high-first without it)
//   wordorder UNIT high-first|low-first     the word order of one unit
//   NAME = UNIT KIND ADDRESS TYPE [COUNT]   # a comment may follow
// KIND is holding or coil, TYPE Integer, Long, Single, Double, Boolean or String(N) with N
// registers, COUNT makes it an array of that many elements. Two variables may not share a
// register or coil.
class Mapping {
  public:
    // The mapping a file's text describes; file only names it in the messages. The host reads
    // the file (through its project services, like every file of the station). Throws
    // ConfigError "file:line: reason" for a malformed line, and "file: reason" for a text that
    // names no variable.
    static Mapping Parse(std::string_view text, const std::string& file);

    const MappedVariable* Find(const std::string& name) const;
    const std::vector<MappedVariable>& Variables() const { return variables_; }
    const std::string& File() const { return file_; }

  private:
    std::string file_;
    std::vector<MappedVariable> variables_;
    std::map<std::string, size_t, std::less<>> byName_;
};

struct LinkSettings {
    std::string host;
    int port = 502;
    // For connecting and for each whole answer.
    std::chrono::milliseconds timeout{1000};
    // After a PLC could not be reached or did not answer, calls fail at once for this long
    // instead of each waiting out the timeout again; then the next call connects anew.
    std::chrono::milliseconds holdOff{2000};
};

// The variable server on a PLC. It connects on first use and again after any failure of the
// connection; a request that went out is never sent a second time, so a failed write is
// reported and left to the operator. Values are checked against their mapping before anything
// is sent, and only the registers and coils a mapping line names are ever written.
class ModbusLink : public VariablenServer {
  public:
    // Throws ConfigError when libmodbus cannot take the host and port.
    ModbusLink(Mapping mapping, LinkSettings settings);
    ~ModbusLink() override;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // An Integer for a 16-bit register, an array from 0 for a variable with a count.
    Variant Lesen(const std::string& name) override;
    // Returns 0 once the PLC confirmed every request of the write.
    int16_t Schreiben(const std::string& name, const Variant& value) override;

    const Mapping& UsedMapping() const;
    const LinkSettings& Settings() const;
    // "host:port" as failure texts name it.
    std::string Peer() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::modbus
