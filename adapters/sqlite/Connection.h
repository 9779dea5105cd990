// One open SQLite database of the preset store: opening with the file checks, the translation
// of SQLite's errors into the panel's failures, cached statements, transactions and the bounded
// wait for locks. Internal to the adapter.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "tessaro/sqlite/Sqlite.h"

namespace tessaro::sqlite::detail {

// The failure numbers of the database engine that the operators' tools know.
namespace Failure {
inline constexpr int32_t EngineError = 3000;
inline constexpr int32_t UpdateWithoutEdit = 3020;
inline constexpr int32_t Duplicate = 3022;
inline constexpr int32_t ReadOnly = 3027;
inline constexpr int32_t ResourcesExceeded = 3035;
inline constexpr int32_t DiskError = 3043;
inline constexpr int32_t Damaged = 3049;
inline constexpr int32_t CannotOpen = 3051;
inline constexpr int32_t NoSuchTable = 3078;
inline constexpr int32_t InvalidQuery = 3129;
inline constexpr int32_t InvalidBookmark = 3159;
inline constexpr int32_t ChangedElsewhere = 3197;  // another program changed the row
inline constexpr int32_t NotSupported = 3251;
inline constexpr int32_t NotFound = 3265;
inline constexpr int32_t ValidationRule = 3317;
inline constexpr int32_t UnknownFormat = 3343;
inline constexpr int32_t InvalidObject = 3420;
}  // namespace Failure

// The engine's description of a number ("Record is deleted" for 3167).
std::string Description(int32_t number);
// A failure of this adapter: "<classic description>: <detail>".
[[noreturn]] void Fail(int32_t number, const std::string& detail);

// A value as SQLite holds it; the panel's view of it.
Value ColumnValue(sqlite3_stmt* stmt, int column);
Variant AsVariant(Value value);
Variant ColumnVariant(sqlite3_stmt* stmt, int column);
// Binds a panel value (Empty and Null as NULL, Boolean as −1/0); an array fails with 13.
void Bind(sqlite3_stmt* stmt, int parameter, const Variant& value);
void Bind(sqlite3_stmt* stmt, int parameter, const Value& value);

// An identifier quoted for SQL text; only names taken from the table itself are quoted so.
std::string Quoted(const std::string& name);
// Case-blind comparison of column names, as SQLite and the panel treat them.
bool SameName(const std::string& a, const std::string& b);

// Resets a statement and its bindings when the scope that uses it ends, so that no statement
// keeps a read lock or a stale value between two uses.
class StatementScope {
  public:
    explicit StatementScope(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~StatementScope() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
};

// What a failing step was doing, for its description: a text, or something that makes one,
// so that the path that does not fail builds no text at all.
template <class W>
std::string WhatText(W&& what) {
    if constexpr (std::is_invocable_v<W>)
        return std::forward<W>(what)();
    else
        return std::string(std::forward<W>(what));
}

// What tells one state of a database file from another: the file itself (device and inode),
// its mode and owner (through the change time), its size and its last write.
struct FileIdentity {
    uint64_t device = 0, inode = 0, mode = 0, size = 0;
    int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// The file's identity now, following links as opening it does; nothing when it cannot be
// examined.
std::optional<FileIdentity> IdentityOf(const std::string& file);

// An SQLite connection between two openings, with its prepared statements: a database opened
// again in the same process goes on with it while nobody changed the file in between, so that
// neither the opening nor the statements are paid again. It holds no lock while it waits.
class IdleConnections {
  public:
    IdleConnections() = default;
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    struct Entry {
        sqlite3* db = nullptr;
        std::unordered_map<std::string, sqlite3_stmt*> statements;
        std::string file;
        FileIdentity identity;
    };
    // The connection kept for file when the file still is what it was when it was put back;
    // one kept for another state of the file is closed.
    std::optional<Entry> Take(const std::string& file, const FileIdentity& now);
    // Keeps the connection; the one kept before is closed.
    void Put(Entry entry);

  private:
    static void CloseEntry(Entry& entry) noexcept;
    std::optional<Entry> idle_;
};

class Connection {
  public:
    // Checks the file (CheckDatabaseFile) and opens it; readOnly opens it so that nothing can
    // be written through this connection. With idle, a connection kept there for the same,
    // unchanged file is taken instead of opening it again, and Close gives it back.
    Connection(const std::string& file, bool readOnly, std::chrono::milliseconds busyTimeout,
               std::shared_ptr<IdleConnections> idle = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& File() const { return file_; }
    bool IsOpen() const { return db_ != nullptr; }
    // Fails with 3420 once the connection is closed.
    void CheckOpen() const;

    // A prepared statement, kept until the connection closes.
    template <class W>
    sqlite3_stmt* Prepare(const std::string& sql, W&& what) {
        CheckOpen();
        CheckSchema(what);
        if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            Fail(rc, WhatText(std::forward<W>(what)));
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }
    // Fails as a fresh connection's first statement does when it cannot read the schema.
    template <class W>
    void CheckSchema(W&& what) {
        if (!schemaUnread_) return;
        std::string message;
        if (const int rc = ReadSchema(message); rc != SQLITE_OK)
            Fail(rc, WhatText(std::forward<W>(what)), std::move(message));
    }
    // A caller whose next step reads the table under a shared lock, and fails where reading
    // the schema would, reads it with that step; true when it was still to be read.
    bool SchemaReadByNextStep() { return std::exchange(schemaUnread_, false); }
    // That step failed: the schema is read at the next statement.
    void SchemaStillUnread() { schemaUnread_ = true; }

    // SQLITE_ROW or SQLITE_DONE; anything else fails, naming what was being done.
    template <class W>
    int Step(sqlite3_stmt* stmt, W&& what) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
        // The message belongs to this step and is taken before the reset that frees the
        // statement for its next use.
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        Fail(rc, WhatText(std::forward<W>(what)), std::move(message));
    }
    // Runs a statement to its end and resets it.
    template <class W>
    void Run(sqlite3_stmt* stmt, W&& what) {
        Step(stmt, std::forward<W>(what));
        sqlite3_reset(stmt);
    }
    template <class W>
    void Exec(const std::string& sql, W&& what) {
        Run(Prepare(sql, what), what);
    }

    // Translates an SQLite result code into the panel's failure, naming the file; without a
    // message the connection's last one is taken.
    [[noreturn]] void Fail(int rc, const std::string& what, std::string message = {}) const;

    bool InTransaction() const { return inTransaction_; }
    // BEGIN IMMEDIATE unless a transaction is open: the write lock is taken once, at the first
    // change, and held until Commit.
    template <class W>
    void Begin(W&& what) {
        CheckOpen();
        if (inTransaction_) return;
        if (ReadOnly())
            detail::Fail(Failure::ReadOnly, WhatText(std::forward<W>(what)) + ": '" + file_ +
                                                "' can only be read (" + WhyReadOnly() + ")");
        Exec("BEGIN IMMEDIATE", what);
        inTransaction_ = true;
        ++transactions_;
    }
    // Tells one write transaction of this connection from the next.
    uint64_t TransactionNumber() const { return transactions_; }
    // The number of the write transaction committed last; 0 before any.
    uint64_t LastCommitted() const { return committed_; }
    // The write lock is held now: SQLite has not ended the transaction on its own.
    bool HoldsWriteLock() const { return inTransaction_ && db_ && !sqlite3_get_autocommit(db_); }
    // Rows changed through this connection since it was opened.
    int64_t TotalChanges() const { return sqlite3_total_changes64(db_); }
    void Commit();
    void Rollback() noexcept;
    // SQLite may end a transaction on its own after some errors (a full disk, an I/O error).
    bool TransactionLost();
    // The write's transaction was ended by the database after failure number: the close then
    // fails, so that whoever counted the rows saved before it as saved learns otherwise.
    void WriteLost(int32_t number) { lost_ = number; }
    bool ReadOnly() const;
    // Why a connection can only read, in words.
    std::string WhyReadOnly() const;
    // Undoes what happened since the savepoint and ends it; nothing to undo when the
    // transaction itself is gone.
    void RollbackTo(const char* savepoint) noexcept;
    // Rows changed by the last statement.
    int64_t Changes() const { return sqlite3_changes64(db_); }

    // Commits what is open, then closes. A commit that fails is rolled back and thrown.
    void Close();

  private:
    static int WaitForLock(void* self, int attempt);
    void Open(bool readOnly);
    // A kept connection knows the tables already; what a fresh one learns at its first
    // statement, reading the schema under a shared lock, it does here, failing alike.
    int ReadSchema(std::string& message);

    sqlite3* db_ = nullptr;
    std::shared_ptr<IdleConnections> idle_;
    std::string file_;
    std::chrono::milliseconds budget_;
    std::chrono::milliseconds waitedFor_{0};
    bool inTransaction_ = false;
    // The number of the failure after which the database itself ended this opening's write,
    // for its close to say that none of the write is saved.
    std::optional<int32_t> lost_;
    bool schemaUnread_ = false;
    uint64_t transactions_ = 0;
    uint64_t committed_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// The columns of a table in their order, from the table's definition; fails with 3078 when the
// table does not exist.
std::vector<ColumnInfo> TableColumns(Connection& c, const std::string& table);

}  // namespace tessaro::sqlite::detail
