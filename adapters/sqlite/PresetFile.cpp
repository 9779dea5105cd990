// Plain access to a preset database for integrator tools and the console: creating one,
// listing its rows, inserting rows in one transaction and setting one column.
#include <filesystem>

#include "Connection.h"
#include "tessaro/sqlite/Sqlite.h"

namespace tessaro::sqlite {

namespace {

using namespace detail;

// Reads and changes the rows of one preset table. ListPresetRows opens a read-only connection of
// its own, while a PresetFile keeps one connection and the table's column list in Impl and uses
// both for every later call. Column names given by callers are looked up in that list before they
// go into SQL text, and values are bound as parameters. Batches prepare their statements first,
// then begin, run row by row and commit; a refused row rolls the batch back and is rethrown with
// its index. Create stands apart and works on a bare SQLite handle.
constexpr const char* kSchema =
    "CREATE TABLE PRESET_DEFS (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    machine_type TEXT,\n"
    "    var_name TEXT,\n"
    "    offset_or_bitno INTEGER,\n"
    "    abs_min REAL,\n"
    "    abs_max REAL,\n"
    "    Min REAL,\n"
    "    Max REAL,\n"
    "    Pass INTEGER\n"
    ");\n"
    // The panel asks for one machine's rows; with this index that costs what those rows cost,
    // however many machines the table holds.
    "CREATE INDEX PRESET_DEFS_machine_type ON PRESET_DEFS (machine_type)";

}  // namespace

// Asks for the rowid ahead of the star, so result column 0 is the rowid and the table's own
// columns start at 1.
std::vector<PresetRow> ListPresetRows(const std::string& file) {
    Connection c(file, true, kBusyTimeout);
    const std::string what = std::string("listing the rows of ") + kTable;
    sqlite3_stmt* stmt =
        c.Prepare(std::string("SELECT rowid, * FROM ") + Quoted(kTable) + " ORDER BY rowid", what);
    StatementScope scope(stmt);
    const int n = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    // The names are copied into strings because SQLite owns the returned pointers only as long as
    // the statement lives. Result column i has its name at names[i - 1].
    for (int i = 1; i < n; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
    std::vector<PresetRow> rows;
    while (c.Step(stmt, what) == SQLITE_ROW) {
        PresetRow row;
        row.rowid = sqlite3_column_int64(stmt, 0);
        for (int i = 1; i < n; ++i)
            row.columns.emplace_back(names[static_cast<size_t>(i - 1)],
                                     AsVariant(ColumnValue(stmt, i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The column list is read once, when the file is opened. A column that another program adds later
// is unknown to ColumnIndex and missing from Rows until a new PresetFile is made.
struct PresetFile::Impl {
    Impl(const std::string& file, std::chrono::milliseconds busyTimeout)
        : conn(file, false, busyTimeout), columns(TableColumns(conn, kTable)) {}

    // Gives the place of a column in the list, or fails when there is none. Callers then put
    // columns[index].name into their SQL, the table's own spelling, so text from outside never
    // becomes an identifier.
    size_t ColumnIndex(const std::string& name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (SameName(columns[i].name, name)) return i;
        detail::Fail(Failure::NotFound, std::string(kTable) + " in '" + conn.File() +
                                            "' has no column '" + name + "'");
    }

    // Must stay declared before columns: members are initialised in this order, and the column
    // list is read through the open connection.
    Connection conn;
    std::vector<ColumnInfo> columns;
};

void PresetFile::Create(const std::string& file) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing also counts as
    // existing and is refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        detail::Fail(FehlerNr::DateiExistiert,
                     "'" + file + "' already exists; a new database is never written over one");
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    if (rc == SQLITE_OK) {
        // One transaction, so the table and its index appear together or not at all. kSchema ends
        // without a semicolon; the one before COMMIT closes its last statement.
        const std::string sql = std::string("BEGIN; ") + kSchema + "; COMMIT";
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    }
    if (rc != SQLITE_OK) {
        // Copied before the two calls below release the memory it comes from. The message of
        // sqlite3_exec is preferred, then the connection's; without a handle only the result code
        // can be put into words.
        const std::string text = message ? message : (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // Both this and sqlite3_close accept null, so a failed open takes the same path as a
        // failed schema.
        sqlite3_free(message);
        sqlite3_close(db);
        // A file left behind would make the next Create refuse the same name. With the error code
        // passed in, a failed removal does not throw and hide the real cause.
        std::filesystem::remove(file, error);
        detail::Fail(Failure::CannotOpen, "creating '" + file + "': " + text);
    }
    if (sqlite3_close(db) != SQLITE_OK)
        detail::Fail(Failure::DiskError, "creating '" + file + "': the file could not be closed");
}

PresetFile::PresetFile(const std::string& file, std::chrono::milliseconds busyTimeout)
    : impl_(std::make_unique<Impl>(file, busyTimeout)) {}

PresetFile::~PresetFile() = default;

const std::string& PresetFile::File() const {
    return impl_->conn.File();
}

const std::vector<ColumnInfo>& PresetFile::Columns() const {
    return impl_->columns;
}

// Names the columns from the list kept in Impl instead of using a star, so values[i] belongs to
// Columns()[i]. With three columns the result holds the rowid at 0 and the values at 1 to 3.
std::vector<RawRow> PresetFile::Rows(const std::optional<std::string>& machine) {
    Connection& c = impl_->conn;
    std::string sql = "SELECT rowid";
    for (const ColumnInfo& info : impl_->columns) sql += ", " + Quoted(info.name);
    sql += std::string(" FROM ") + Quoted(kTable);
    // Only an absent machine lists everything. An empty string is still a filter, and rows whose
    // machine_type is NULL match no machine, since = is not true for NULL.
    if (machine)
        sql += " WHERE " + Quoted(impl_->columns[impl_->ColumnIndex("machine_type")].name) + " = ?";
    sql += " ORDER BY rowid";
    const std::string what = std::string("listing the rows of ") + kTable;
    sqlite3_stmt* stmt = c.Prepare(sql, what);
    StatementScope scope(stmt);
    if (machine)
        sqlite3_bind_text64(stmt, 1, machine->data(), machine->size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    std::vector<RawRow> rows;
    while (c.Step(stmt, what) == SQLITE_ROW) {
        RawRow row;
        row.rowid = sqlite3_column_int64(stmt, 0);
        for (size_t i = 0; i < impl_->columns.size(); ++i)
            row.values.push_back(ColumnValue(stmt, static_cast<int>(i + 1)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Prepares one INSERT with a placeholder for each column and runs it once per row. An unknown
// column fails while the text is being built, before a transaction exists, and so comes as a plain
// failure and not as RowRefused.
void PresetFile::Insert(const std::vector<std::string>& columns,
                        const std::vector<std::vector<Value>>& rows) {
    Connection& c = impl_->conn;
    std::string sql = std::string("INSERT INTO ") + Quoted(kTable) + " (";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + Quoted(impl_->columns[impl_->ColumnIndex(columns[i])].name);
    sql += ") VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";

    const std::string what = std::string("importing rows into ") + kTable;
    sqlite3_stmt* stmt = c.Prepare(sql, what);
    // Begun only after Prepare has succeeded, so a statement that SQLite rejects leaves no
    // transaction open.
    c.Begin(what);
    for (size_t k = 0; k < rows.size(); ++k) {
        try {
            // Lives inside the try block, so it ends before the handler rolls back. The same
            // statement serves the next row, so the scope must leave it usable.
            StatementScope scope(stmt);
            // Checked before binding, which would read past the end of a shorter row. The message
            // counts from 1 and RowRefused from 0: the first row is "row 1" with index 0.
            if (rows[k].size() != columns.size())
                detail::Fail(FehlerNr::UngueltigerAufruf,
                             "row " + std::to_string(k + 1) + " has " +
                                 std::to_string(rows[k].size()) + " values for " +
                                 std::to_string(columns.size()) + " columns");
            for (size_t i = 0; i < columns.size(); ++i)
                Bind(stmt, static_cast<int>(i + 1), rows[k][i]);
            c.Step(stmt, what);
        } catch (const Fehler& f) {
            c.Rollback();
            throw RowRefused(k, f);
        }
    }
    // Outside the try block, because a failed commit belongs to no single row.
    c.Commit();
}

// Prepares an INSERT and an UPDATE from the same columns and picks one for each row by its rowids
// entry. For the columns id, Min, Max, with id the primary key, the INSERT has three placeholders;
// the UPDATE sets Min and Max, updated holds 1 and 2, and the third placeholder takes the rowid.
void PresetFile::Write(const std::vector<std::string>& columns,
                       const std::vector<std::vector<Value>>& rows,
                       const std::vector<std::optional<int64_t>>& rowids) {
    Connection& c = impl_->conn;
    std::vector<std::string> names;
    for (const std::string& column : columns)
        names.push_back(impl_->columns[impl_->ColumnIndex(column)].name);
    std::string insert = std::string("INSERT INTO ") + Quoted(kTable) + " (";
    for (size_t i = 0; i < names.size(); ++i) insert += (i ? ", " : "") + Quoted(names[i]);
    insert += ") VALUES (";
    for (size_t i = 0; i < names.size(); ++i) insert += i ? ", ?" : "?";
    insert += ")";
    std::string update = std::string("UPDATE ") + Quoted(kTable) + " SET ";
    std::vector<size_t> updated;  // the columns an update sets, by their place in columns
    for (size_t i = 0; i < names.size(); ++i) {
        // In SQLite an INTEGER PRIMARY KEY is the rowid itself, so setting it would renumber the
        // row being updated.
        if (impl_->columns[impl_->ColumnIndex(names[i])].primaryKey) continue;
        update += (updated.empty() ? "" : ", ") + Quoted(names[i]) + " = ?";
        updated.push_back(i);
    }
    update += " WHERE rowid = ?";

    const std::string what = std::string("importing rows into ") + kTable;
    sqlite3_stmt* inserting = c.Prepare(insert, what);
    // With nothing but key columns the SET list would be empty, which is no valid SQL. The null
    // pointer makes the loop pass over rows that have a rowid.
    sqlite3_stmt* updating = updated.empty() ? nullptr : c.Prepare(update, what);
    c.Begin(what);
    for (size_t k = 0; k < rows.size(); ++k) {
        try {
            // Comes before rowids[k] is read, which a shorter rowids would put out of range.
            if (rows[k].size() != columns.size() || rowids.size() != rows.size())
                detail::Fail(FehlerNr::UngueltigerAufruf,
                             "row " + std::to_string(k + 1) + " has " +
                                 std::to_string(rows[k].size()) + " values for " +
                                 std::to_string(columns.size()) + " columns");
            if (!rowids[k]) {
                StatementScope scope(inserting);
                for (size_t i = 0; i < columns.size(); ++i)
                    Bind(inserting, static_cast<int>(i + 1), rows[k][i]);
                c.Step(inserting, what);
                continue;
            }
            if (!updating) continue;
            StatementScope scope(updating);
            // Placeholders follow updated, not columns: in the example above, placeholder 1 takes
            // rows[k][1] and placeholder 2 takes rows[k][2].
            for (size_t i = 0; i < updated.size(); ++i)
                Bind(updating, static_cast<int>(i + 1), rows[k][updated[i]]);
            sqlite3_bind_int64(updating, static_cast<int>(updated.size() + 1), *rowids[k]);
            c.Step(updating, what);
            // An UPDATE that matches no row is a success for SQLite, so the change count is what
            // reveals a missing row. Failing here undoes the whole batch.
            if (c.Changes() == 0)
                detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                             "'" + c.File() + "' has no row with id " + std::to_string(*rowids[k]));
        } catch (const Fehler& f) {
            c.Rollback();
            throw RowRefused(k, f);
        }
    }
    c.Commit();
}

// Runs a single UPDATE without Begin and Commit; SQLite gives a lone statement its own
// transaction.
void PresetFile::Set(int64_t rowid, const std::string& column, const Value& value) {
    Connection& c = impl_->conn;
    const std::string name = impl_->columns[impl_->ColumnIndex(column)].name;
    const std::string what = "setting column '" + name + "' of row " + std::to_string(rowid);
    sqlite3_stmt* stmt = c.Prepare(
        std::string("UPDATE ") + Quoted(kTable) + " SET " + Quoted(name) + " = ? WHERE rowid = ?",
        what);
    StatementScope scope(stmt);
    Bind(stmt, 1, value);
    sqlite3_bind_int64(stmt, 2, rowid);
    c.Step(stmt, what);
    // SQLite counts a matched row even when the value stays the same, so 0 means that the row does
    // not exist.
    if (c.Changes() == 0)
        detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                     "'" + c.File() + "' has no row with id " + std::to_string(rowid));
}

}  // namespace tessaro::sqlite
