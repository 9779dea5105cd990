// The preset store on a PostgreSQL server: the panel's database engine contract over one
// connection kept for the process, and the plain access that integrator tools need. Many
// stations share one table; a row that another station changed after this one read it is
// never overwritten.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Datenbank.h"
#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro::postgres {

// Source text of every failure this adapter raises.
inline constexpr const char* kSource = "tessaro-postgres";
// How long connecting and each statement may take.
inline constexpr std::chrono::milliseconds kTimeLimit{2000};
// How long rows asked for ahead of their read (Arbeitsbereich::Vorauslesen) may be taken by
// it; a read later than that asks anew.
inline constexpr std::chrono::milliseconds kAheadFresh{100};
// The table the panel reads and writes (found case-blind: preset_defs as the tools create it).
inline constexpr const char* kTable = "PRESET_DEFS";

// The engine's failure numbers beyond the shared ones.
namespace Failure {
inline constexpr int32_t CallFailed = 3146;        // the server refused a statement
inline constexpr int32_t ConnectionFailed = 3151;  // the server cannot be reached
inline constexpr int32_t ChangedElsewhere = 3197;  // another station changed the row
inline constexpr int32_t TimedOut = 3234;          // connecting or a statement took too long
inline constexpr int32_t TableExists = 3010;
inline constexpr int32_t NoSuchTable = 3078;
inline constexpr int32_t InvalidQuery = 3129;
inline constexpr int32_t InvalidBookmark = 3159;
inline constexpr int32_t NotFound = 3265;
inline constexpr int32_t InvalidObject = 3420;
inline constexpr int32_t UpdateWithoutEdit = 3020;
}  // namespace Failure

// True for a text that names a server rather than a file: a postgresql:// or postgres:// URI.
bool IsServerUri(const std::string& text);
// What makes uri unusable as the preset store (not a libpq URI, or one carrying a password,
// which belongs in the password file or the environment); empty when it can be used. The text
// never repeats the password.
std::string UriFault(const std::string& uri);
// The server as it may be shown to a person: host, port and database, never a password.
std::string Shown(const std::string& uri);

struct Settings {
    std::string uri;
    std::chrono::milliseconds timeLimit = kTimeLimit;
    // Run before a database is opened and before a row is saved (with its id); either may throw
    // a tessaro::Fehler to refuse (this is how a runtime injects faults).
    std::function<void()> beforeOpen;
    std::function<void(int64_t id)> beforeUpdate;
};

// The engine: workspace 0 opens the database as a use of the process's one connection to the
// server, which is opened at the first use and again after it failed. The name the panel opens is
// not a file and is not looked at.
class Engine : public DatenbankEngine {
  public:
    explicit Engine(Settings settings);
    ~Engine() override;
    Arbeitsbereich& Workspaces(int16_t index) override;

  private:
    std::unique_ptr<Arbeitsbereich> workspace_;
};

// A column's value as the server holds it, for tools (NULL, whole number, floating point,
// anything else as its text).
using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct ColumnInfo {
    std::string name;
    std::string type;  // the server's name of the type (integer, text, double precision, …)
};

struct RawRow {
    int64_t id = 0;
    std::vector<Value> values;  // in the order of Columns(), id included
};

// A row as the panel's engine gives it, columns in the table's order.
struct PresetRow {
    int64_t id = 0;
    std::vector<std::pair<std::string, Variant>> columns;
};

// An insert that the server refused: index is the position of the row in the batch.
class RowRefused : public Fehler {
  public:
    RowRefused(size_t index, const Fehler& cause)
        : Fehler(cause.Nummer(), cause.Beschreibung(), cause.Quelle()), index(index) {}
    size_t index;
};

// Plain access to the preset table on a server for integrator tools; every change is one
// transaction.
class PresetServer {
  public:
    // Creates preset_defs (id, then machine_type, var_name, offset_or_bitno, abs_min, abs_max,
    // min, max, pass); an existing table is never replaced, and fails with 3010.
    static void Create(const std::string& uri, std::chrono::milliseconds timeLimit = kTimeLimit);

    explicit PresetServer(const std::string& uri, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~PresetServer();
    PresetServer(const PresetServer&) = delete;
    PresetServer& operator=(const PresetServer&) = delete;

    const std::string& Uri() const;
    const std::vector<ColumnInfo>& Columns() const;
    // The rows in id order; with a machine, only those whose machine_type is exactly it.
    std::vector<RawRow> Rows(const std::optional<std::string>& machine = std::nullopt);
    // Every row in id order, each value read through the engine's own conversions (integers
    // as Integer or Long, other numbers as Double, text as String, NULL as Null), as the panel
    // reads it.
    std::vector<PresetRow> PanelRows();
    // Inserts every row (values in the order of columns; id is given by the server) in one
    // transaction: when one row is refused nothing is written, and RowRefused says which.
    void Insert(const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows);
    // Writes a batch in one transaction: a row whose ids entry holds an id updates those
    // columns of that row (the id column among them is left as it is), any other row is
    // inserted. When one row is refused, or an updated row is gone, nothing is written, and
    // RowRefused says which.
    void Write(const std::vector<std::string>& columns, const std::vector<std::vector<Value>>& rows,
               const std::vector<std::optional<int64_t>>& ids);
    // Sets one column of the row with that id; a missing row fails with 3021.
    void Set(int64_t id, const std::string& column, const Value& value);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::postgres
