// The preset store on SQLite: the database engine contract of the panel (bookmarks that never
// lead to another row, one transaction per write with a savepoint per row, bounded lock waits)
// and the plain access that integrator tools and the console need.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Datenbank.h"
#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro::sqlite {

// Source text of every failure this adapter raises.
inline constexpr const char* kSource = "tessaro-sqlite";
// How long a lock held by another program is waited for, in total, per opened database.
inline constexpr std::chrono::milliseconds kBusyTimeout{2000};
// The table the panel reads and writes.
inline constexpr const char* kTable = "PRESET_DEFS";

// The engine: workspace 0 opens database files shared for reading and writing. beforeOpen runs
// before a database is opened and beforeUpdate before a row is saved; either may throw a
// tessaro::Fehler to refuse (this is how a runtime injects faults).
class Engine : public DatenbankEngine {
  public:
    explicit Engine(std::function<void()> beforeOpen = {},
                    std::function<void(int64_t rowid)> beforeUpdate = {},
                    std::chrono::milliseconds busyTimeout = kBusyTimeout);
    ~Engine() override;
    // Only workspace 0 exists; any other index fails with 3265.
    Arbeitsbereich& Workspaces(int16_t index) override;

  private:
    std::unique_ptr<Arbeitsbereich> workspace_;
};

// Refuses, with a failure naming the file, what is not an SQLite database: a missing file, a
// directory, an empty file, a Microsoft Access (Jet/ACE) file, which is recognised by its
// header and answered with how to convert it, and any other file.
void CheckDatabaseFile(const std::string& file);

// A row as a caller outside the panel sees it, columns in the table's order.
struct PresetRow {
    int64_t rowid = 0;
    std::vector<std::pair<std::string, Variant>> columns;
};
// Every row of PRESET_DEFS in rowid order, values as the panel's engine delivers them
// (INTEGER as Integer or Long, REAL as Double, TEXT as String, NULL as Null). Opens the file
// read-only.
std::vector<PresetRow> ListPresetRows(const std::string& file);

// A column's value exactly as SQLite holds it (NULL, INTEGER, REAL, TEXT; a BLOB comes as
// its bytes in the text).
using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct ColumnInfo {
    std::string name;
    std::string declaredType;  // as written in the table's definition, possibly empty
    bool primaryKey = false;
};

struct RawRow {
    int64_t rowid = 0;
    std::vector<Value> values;  // in the order of Columns()
};

// An insert that the database refused: index is the position of the row in the batch.
class RowRefused : public Fehler {
  public:
    RowRefused(size_t index, const Fehler& cause)
        : Fehler(cause.Nummer(), cause.Beschreibung(), cause.Quelle()), index(index) {}
    size_t index;
};

// Plain access to a preset database for integrator tools. Every change is one transaction.
class PresetFile {
  public:
    // Creates a new database file holding an empty PRESET_DEFS (id INTEGER PRIMARY KEY first,
    // then machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass). An
    // existing file is never overwritten.
    static void Create(const std::string& file);

    // Opens an existing preset database; what CheckDatabaseFile refuses, or a file without
    // PRESET_DEFS, fails.
    explicit PresetFile(const std::string& file,
                        std::chrono::milliseconds busyTimeout = kBusyTimeout);
    ~PresetFile();
    PresetFile(const PresetFile&) = delete;
    PresetFile& operator=(const PresetFile&) = delete;

    const std::string& File() const;
    const std::vector<ColumnInfo>& Columns() const;
    // The rows in rowid order; with a machine, only those whose machine_type is exactly it.
    std::vector<RawRow> Rows(const std::optional<std::string>& machine = std::nullopt);
    // Inserts every row (values in the order of columns) in one transaction: when one row is
    // refused nothing is written, and RowRefused says which.
    void Insert(const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows);
    // Writes a batch in one transaction: a row whose rowids entry holds a rowid updates those
    // columns of that row (an identity column among them is left as it is), any other row is
    // inserted. When one row is refused, or an updated row is gone, nothing is written, and
    // RowRefused says which.
    void Write(const std::vector<std::string>& columns, const std::vector<std::vector<Value>>& rows,
               const std::vector<std::optional<int64_t>>& rowids);
    // Sets one column of the row with that rowid; a missing row fails with 3021.
    void Set(int64_t rowid, const std::string& column, const Value& value);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::sqlite
