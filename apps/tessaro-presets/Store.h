// The preset table wherever it lies: an SQLite file, or a PostgreSQL server named by a
// postgresql:// URI. The tool's commands see one kind of store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/sqlite/Sqlite.h"

namespace tessaro::presets {

using sqlite::ColumnInfo;
using sqlite::RawRow;
using sqlite::Value;

// True for a place that names a server rather than a file.
bool IsServer(const std::string& place);

class Store {
  public:
    // Creates an empty PRESET_DEFS there; an existing file or table is refused.
    static void Create(const std::string& place);
    // Whether there is a preset table there to open (a file that exists; a server's table).
    static bool Exists(const std::string& place);

    // Every row as the panel's engine there gives it (in a file: SQLite's conversions; on a
    // server: the server engine's), in table order with its rowid (a server's: its id). A file
    // that is no SQLite database is refused as the panel's engine refuses it.
    static std::vector<sqlite::PresetRow> PanelRows(const std::string& place);

    explicit Store(const std::string& place);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The place as it may be shown: a file's name, a server without any password.
    const std::string& Shown() const { return shown_; }
    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    // The rows in table order, each with its rowid (a server's: its id), values in the order of
    // Columns().
    std::vector<RawRow> Rows(const std::optional<std::string>& machine = std::nullopt);
    // One transaction; a refused row throws sqlite::RowRefused with its index.
    void Insert(const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows);
    // One transaction: a row with an entry in rowids updates that row, any other is inserted;
    // a refused row, or an updated row that is gone, throws sqlite::RowRefused with its index.
    void Write(const std::vector<std::string>& columns, const std::vector<std::vector<Value>>& rows,
               const std::vector<std::optional<int64_t>>& rowids);
    void Set(int64_t id, const std::string& column, const Value& value);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string shown_;
    std::vector<ColumnInfo> columns_;
};

}  // namespace tessaro::presets
