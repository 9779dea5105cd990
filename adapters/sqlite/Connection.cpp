// Opening, checking and talking to one SQLite database file; see Connection.h.
#include "Connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace tessaro::sqlite::detail {

// Opens SQLite files, runs their transactions and turns SQLite result codes into thrown Fehler
// objects carrying a number and a text. A Connection first has the file checked without SQLite,
// then either takes over a matching handle from the shared IdleConnections or opens a new one.
// Statements stay cached by their SQL text. Changes gather in one write transaction, which Close
// commits before it parks the handle for the next opening or closes it. The handle, its statements
// and the recorded file state move together between the two classes, so one side owns them at a
// time.
std::string Description(int32_t number) {
    switch (number) {
        case FehlerNr::UngueltigerAufruf:
            return "Invalid procedure call or argument";
        case FehlerNr::KeinSpeicher:
            return "Out of memory";
        case FehlerNr::Typenkonflikt:
            return "Type mismatch";
        case FehlerNr::DateiExistiert:
            return "File already exists";
        case FehlerNr::ZugriffVerweigert:
            return "Permission denied";
        case Failure::UpdateWithoutEdit:
            return "Update or CancelUpdate without AddNew or Edit";
        case FehlerNr::KeinAktuellerDatensatz:
            return "No current record";
        case Failure::Duplicate:
            return "The changes were not successful because they would create duplicate values";
        case FehlerNr::DatenbankdateiFehlt:
            return "Could not find file";
        case Failure::ReadOnly:
            return "Cannot update. Database or object is read-only";
        case Failure::ResourcesExceeded:
            return "System resource exceeded";
        case Failure::DiskError:
            return "Disk or network error";
        case Failure::Damaged:
            return "Cannot open database; the file may be damaged";
        case Failure::CannotOpen:
            return "Cannot open the file";
        case Failure::NoSuchTable:
            return "Cannot find the input table or query";
        case Failure::InvalidQuery:
            return "Invalid SQL statement";
        case Failure::InvalidBookmark:
            return "Not a valid bookmark";
        case Failure::ChangedElsewhere:
            return "Data has changed; operation stopped";
        case FehlerNr::DatensatzGeloescht:
            return "Record is deleted";
        case Failure::NotSupported:
            return "Operation is not supported for this type of object";
        case FehlerNr::DatensatzGesperrt:
            return "Couldn't update; currently locked";
        case Failure::NotFound:
            return "Item not found in this collection";
        case Failure::ValidationRule:
            return "One or more values are prohibited by the validation rule";
        case Failure::UnknownFormat:
            return "Unrecognized database format";
        case Failure::InvalidObject:
            return "Object invalid or no longer set";
        default:
            return "Database engine error";
    }
}

void Fail(int32_t number, const std::string& detail) {
    throw Fehler(number, Description(number) + ": " + detail, kSource);
}

namespace {

// compare() clamps the length to the text, so a text shorter than the prefix simply does not
// match: "no such" against "no such table" gives false.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The low byte of an extended result code is its primary code, so the switch covers both forms.
// SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. The message matters
// only for SQLITE_ERROR, where the code alone does not tell a missing table from a missing column.
int32_t NumberFor(int rc, const std::string& message) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return FehlerNr::DatensatzGesperrt;
        case SQLITE_READONLY:
            return Failure::ReadOnly;
        case SQLITE_CANTOPEN:
            return Failure::CannotOpen;
        case SQLITE_NOTADB:
            return Failure::UnknownFormat;
        case SQLITE_CORRUPT:
            return Failure::Damaged;
        case SQLITE_FULL:
        case SQLITE_TOOBIG:
            return Failure::ResourcesExceeded;
        case SQLITE_IOERR:
            return Failure::DiskError;
        case SQLITE_NOMEM:
            return FehlerNr::KeinSpeicher;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return FehlerNr::ZugriffVerweigert;
        case SQLITE_MISMATCH:
            return FehlerNr::Typenkonflikt;
        case SQLITE_CONSTRAINT:
            // Telling a duplicate key from another broken constraint needs the full extended code,
            // which Open switches on. SQLITE_CONSTRAINT_NOTNULL, for instance, has the same low
            // byte but ends up as ValidationRule.
            return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY ||
                           rc == SQLITE_CONSTRAINT_ROWID
                       ? Failure::Duplicate
                       : Failure::ValidationRule;
        case SQLITE_ERROR:
            if (StartsWith(message, "no such table")) return Failure::NoSuchTable;
            if (StartsWith(message, "no such column")) return Failure::NotFound;
            return Failure::EngineError;
        default:
            return Failure::EngineError;
    }
}

// The closing NUL belongs to the file header, so sizeof gives exactly the 16 bytes to compare.
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

}  // namespace

// The result follows the type of the stored value, not the column's declared type, because SQLite
// may hold different types in one column. The strings are copies, since SQLite's own buffers last
// only until the next step, reset or conversion.
Value ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            // The length comes from sqlite3_column_bytes, so text with embedded NULs is kept
            // whole. It is asked for after sqlite3_column_text, as that call may convert the value
            // and change its length.
            return std::string(text ? text : "",
                               static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            // SQLite returns a null pointer for a zero-length blob; with a length of 0 this
            // becomes an empty string, not Null.
            return std::string(bytes ? bytes : "",
                               static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
        }
        default:
            return std::monostate{};
    }
}

// Picks the narrowest type that holds the integer: 300 becomes an int16_t, 40000 an int32_t
// because it exceeds 32767, and 3000000000 a double. The type can therefore differ from row to row
// within one column.
Variant AsVariant(Value value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        if (*i >= INT16_MIN && *i <= INT16_MAX) return Variant(static_cast<int16_t>(*i));
        if (*i >= INT32_MIN && *i <= INT32_MAX) return Variant(static_cast<int32_t>(*i));
        // The panel's values have no 64-bit integer; such a number arrives as a Double.
        return Variant(static_cast<double>(*i));
    }
    if (const auto* d = std::get_if<double>(&value)) return Variant(*d);
    if (auto* s = std::get_if<std::string>(&value)) return Variant(std::move(*s));
    return Variant::Null();
}

Variant ColumnVariant(sqlite3_stmt* stmt, int column) {
    return AsVariant(ColumnValue(stmt, column));
}

// Parameters count from 1, as in SQLite. Integer and Long share one storage form, so the
// distinction is not stored; AsVariant chooses the width again from the number when it is read.
void Bind(sqlite3_stmt* stmt, int parameter, const Variant& value) {
    using T = Variant::Typ;
    switch (value.typ()) {
        case T::Empty:
        case T::Null:
            sqlite3_bind_null(stmt, parameter);
            return;
        case T::Boolean:
            sqlite3_bind_int64(stmt, parameter, value.als<bool>() ? -1 : 0);
            return;
        case T::Integer:
            sqlite3_bind_int64(stmt, parameter, value.als<int16_t>());
            return;
        case T::Long:
            sqlite3_bind_int64(stmt, parameter, value.als<int32_t>());
            return;
        case T::Single:
            sqlite3_bind_double(stmt, parameter, value.als<float>());
            return;
        case T::Double:
            sqlite3_bind_double(stmt, parameter, value.als<double>());
            return;
        case T::String: {
            const std::string& s = value.als<std::string>();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's value may be
            // gone before the statement is stepped.
            sqlite3_bind_text64(stmt, parameter, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        case T::Array:
            break;
    }
    throw Fehler(FehlerNr::Typenkonflikt, "Type mismatch: an array cannot be stored in a column",
                 kSource);
}

void Bind(sqlite3_stmt* stmt, int parameter, const Value& value) {
    if (const auto* i = std::get_if<int64_t>(&value))
        sqlite3_bind_int64(stmt, parameter, *i);
    else if (const auto* d = std::get_if<double>(&value))
        sqlite3_bind_double(stmt, parameter, *d);
    else if (const auto* s = std::get_if<std::string>(&value))
        sqlite3_bind_text64(stmt, parameter, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else
        sqlite3_bind_null(stmt, parameter);
}

// Doubling an inner quote keeps it part of the identifier: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// Folds ASCII letters only, by adding 32 ('A' is 65, 'a' is 97). Bytes outside A to Z, including
// those of UTF-8 letters, must match exactly. Comparing the sizes first keeps std::equal from
// reading past the end of b.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace tessaro::sqlite::detail

namespace tessaro::sqlite {

using namespace detail;

namespace {

FileIdentity IdentityFrom(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.mode = static_cast<uint64_t>(st.st_mode);
    id.size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005. Two writes
    // within the same second can then still be told apart, as far as the file system records the
    // fraction.
    id.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// CheckDatabaseFile, giving the identity of the file it checked.
FileIdentity CheckedFile(const std::string& file) {
    if (file.empty()) Fail(FehlerNr::DatenbankdateiFehlt, "no database file name was given");
    struct stat st {};
    // stat follows links, so the database itself may be reached through one, and the identity is
    // that of the target.
    if (::stat(file.c_str(), &st) != 0)
        Fail(FehlerNr::DatenbankdateiFehlt, "'" + file + "' does not exist");
    if (!S_ISREG(st.st_mode))
        Fail(Failure::CannotOpen,
             "'" + file + "' is not a file, so it cannot be a preset database");
    // SQLite would open a FIFO under the name of a file it keeps beside the database and wait
    // for a writer for ever, holding the screen with it.
    for (const char* beside : {"-journal", "-wal", "-shm"}) {
        const std::string name = file + beside;
        struct stat side {};
        // lstat looks at the name itself, so a link is refused here even when it points to a plain
        // file. A missing side file is fine and passes.
        if (::lstat(name.c_str(), &side) == 0 && !S_ISREG(side.st_mode))
            Fail(Failure::CannotOpen, "'" + name +
                                          "' is no plain file (a FIFO, a link or a device), so "
                                          "the preset database is not opened; remove it");
    }

    char header[100] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(FehlerNr::ZugriffVerweigert, "'" + file + "' cannot be read");
    size_t bytesRead = 0;
    // read may deliver fewer bytes than asked for or be interrupted by a signal, so the loop goes
    // on until the buffer is full or nothing more comes. A file shorter than 100 bytes just leaves
    // bytesRead smaller.
    while (bytesRead < sizeof header) {
        const ssize_t n = ::read(fd, header + bytesRead, sizeof header - bytesRead);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytesRead += static_cast<size_t>(n);
    }
    ::close(fd);
    if (bytesRead == 0)
        Fail(Failure::UnknownFormat, "'" + file +
                                         "' is empty, not a preset database; create one with "
                                         "'tessaro-presets init'");
    // The marker starts at byte 4 and is 15 long, hence the minimum of 19 bytes. This test comes
    // before the SQLite one so that such a file gets the conversion advice instead of the general
    // refusal.
    if (bytesRead >= 19 && (std::memcmp(header + 4, "Standard Jet DB", 15) == 0 ||
                            std::memcmp(header + 4, "Standard ACE DB", 15) == 0))
        Fail(Failure::UnknownFormat,
             "'" + file +
                 "' is a Microsoft Access (Jet) database, which this station does not read; it "
                 "was neither opened nor changed. Convert it: export its PRESET_DEFS table to "
                 "CSV (for example with mdbtools: mdb-export '" +
                 file +
                 "' PRESET_DEFS > presets.csv), make a new database with 'tessaro-presets init "
                 "NEW.mdb', load the rows with 'tessaro-presets import NEW.mdb presets.csv' and "
                 "put NEW.mdb in its place");
    if (bytesRead < sizeof kSqliteHeader ||
        std::memcmp(header, kSqliteHeader, sizeof kSqliteHeader) != 0)
        Fail(Failure::UnknownFormat,
             "'" + file +
                 "' is not a database: it is neither an SQLite preset database nor an "
                 "Access file; it was neither opened nor changed");
    return IdentityFrom(st);
}

}  // namespace

void CheckDatabaseFile(const std::string& file) {
    CheckedFile(file);
}

}  // namespace tessaro::sqlite

namespace tessaro::sqlite::detail {

// Gives nothing instead of throwing, so that Close can fall back to really closing the connection
// when the file has vanished.
std::optional<FileIdentity> IdentityOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return IdentityFrom(st);
}

IdleConnections::~IdleConnections() {
    if (idle_) CloseEntry(*idle_);
}

// Statements are finalized first: sqlite3_close_v2 keeps a connection alive for as long as one of
// its statements exists.
void IdleConnections::CloseEntry(Entry& entry) noexcept {
    for (auto& [sql, stmt] : entry.statements) sqlite3_finalize(stmt);
    entry.statements.clear();
    sqlite3_close_v2(entry.db);
    entry.db = nullptr;
}

// Ownership of the handle and its statements passes to the caller. There is a single slot, so
// asking for another file, or for the same file in another state, closes what was kept and the
// caller opens afresh.
std::optional<IdleConnections::Entry> IdleConnections::Take(const std::string& file,
                                                            const FileIdentity& now) {
    if (!idle_) return std::nullopt;
    if (idle_->file != file || !(idle_->identity == now)) {
        CloseEntry(*idle_);
        idle_.reset();
        return std::nullopt;
    }
    std::optional<Entry> taken = std::move(idle_);
    // Moving out of an optional leaves it engaged, with the old db pointer still inside. Without
    // this reset the next Put, Take or the destructor would close the handle that was just given
    // away.
    idle_.reset();
    return taken;
}

void IdleConnections::Put(Entry entry) {
    if (idle_) CloseEntry(*idle_);
    idle_ = std::move(entry);
}

// The file is checked even when a kept handle may be reused, because the identity found by the
// check decides whether that handle still fits. A failing check throws before any handle is held.
// The wait budget and the transaction counters start anew with each Connection, also on a reused
// handle.
Connection::Connection(const std::string& file, bool readOnly,
                       std::chrono::milliseconds busyTimeout, std::shared_ptr<IdleConnections> idle)
    : idle_(std::move(idle)), file_(file), budget_(busyTimeout) {
    const FileIdentity identity = CheckedFile(file);
    if (idle_ && !readOnly) {
        if (std::optional<IdleConnections::Entry> kept = idle_->Take(file, identity)) {
            db_ = kept->db;
            statements_ = std::move(kept->statements);
            // The handler's context is the Connection object, so a reused handle must be pointed
            // at this one; Close removed the previous registration.
            sqlite3_busy_handler(db_, &Connection::WaitForLock, this);
            // Makes the next Prepare read the schema first, so that a lock or a damaged file shows
            // up there even when the wanted statement is already cached.
            schemaUnread_ = true;
            return;
        }
    }
    // Only connections that can write are kept.
    if (readOnly) idle_.reset();
    Open(readOnly);
}

void Connection::Open(bool readOnly) {
    const std::string& file = file_;
    // A file nobody may write (chmod 444) is only read, also by a station running as root,
    // whom SQLite would let write it.
    if (struct stat st{}; !readOnly && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        readOnly = true;
    // SQLITE_OPEN_CREATE is left out, so a file that disappears after the check is not replaced by
    // an empty one. SQLITE_OPEN_NOMUTEX drops SQLite's lock around the handle, so two threads must
    // not use one Connection at the same time.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The text is copied before that. The constructor is about to throw, so the destructor
        // will not run to do the closing.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        detail::Fail(NumberFor(rc, message), "opening '" + file + "': " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &Connection::WaitForLock, this);
    // The savepoint of every saved row keeps its undo pages in memory rather than in a
    // temporary file; this is a setting of the connection, not of the file.
    sqlite3_exec(db_, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
}

// Returns the code and message instead of throwing, and leaves it to CheckSchema to name the work
// in progress. schemaUnread_ is cleared only on success, so after a failure the next Prepare tries
// again.
int Connection::ReadSchema(std::string& message) {
    static const std::string kSql = "PRAGMA schema_version";
    // The lookup inserts a null entry when there is none yet, and the reference lets prepare fill
    // it in place. If prepare fails, the entry has to be erased, or a later lookup would find a
    // null statement.
    sqlite3_stmt*& stmt = statements_[kSql];
    if (!stmt) {
        const int rc = sqlite3_prepare_v3(db_, kSql.c_str(), static_cast<int>(kSql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            message = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            statements_.erase(kSql);
            return rc;
        }
    }
    const int rc = sqlite3_step(stmt);
    // The message is taken before the reset, and the reset happens on either path so that the
    // statement keeps no read lock.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    schemaUnread_ = false;
    return SQLITE_OK;
}

// What one database may wait for locks is bounded in total: once the budget is spent, every
// further locked step fails at once instead of waiting again.
int Connection::WaitForLock(void* self, int attempt) {
    auto* c = static_cast<Connection*>(self);
    if (c->budget_.count() <= 0) return 0;
    const std::chrono::milliseconds pause =
        std::min(c->budget_, std::chrono::milliseconds(attempt < 4    ? 1
                                                       : attempt < 12 ? 5
                                                                      : 25));
    sqlite3_sleep(static_cast<int>(pause.count()));
    c->budget_ -= pause;
    c->waitedFor_ += pause;
    return 1;
}

// Destroying an open Connection commits its transaction through Close; whoever wants the changes
// dropped must call Rollback first. The failure is caught because an exception leaving a
// destructor would end the process.
Connection::~Connection() {
    try {
        Close();
    } catch (const Fehler& f) {
        // Nobody is left to report to; the operator's tools see it on standard error.
        std::cerr << "tessaro-sqlite: " << f.Beschreibung() << '\n';
    }
}

void Connection::CheckOpen() const {
    if (!db_)
        detail::Fail(Failure::InvalidObject, "the database '" + file_ + "' is already closed");
}

// A caller that resets the statement before reporting must pass the message itself, as Step does,
// since later calls on the connection can replace the last one. With the file p.db, "saving the
// changed rows" becomes "saving the changed rows in 'p.db': " and the message.
void Connection::Fail(int rc, const std::string& what, std::string message) const {
    if (message.empty()) message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // A row's description names its file already ("row 3 of PRESET_DEFS in '…'").
    const std::string file = "'" + file_ + "'";
    std::string detail =
        (what.find(file) == std::string::npos ? what + " in " + file : what) + ": " + message;
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        detail += " (another program holds the lock; waited " + std::to_string(waitedFor_.count()) +
                  " ms)";
    // The qualification is needed: a plain Fail would name this member function again.
    detail::Fail(NumberFor(rc, message), detail);
}

bool Connection::ReadOnly() const {
    // sqlite3_db_readonly answers 1 for read-only, 0 for writable and -1 for an unknown database
    // name, hence the comparison with 1. A closed connection gives false.
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

std::string Connection::WhyReadOnly() const {
    struct statvfs fs {};
    if (::statvfs(file_.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return "its file system is mounted read-only";
    return "file permissions";
}

// A write recorded through WriteLost is reported before anything else, because inTransaction_ may
// already be false by then and the early return below would pass for success. Clearing lost_ makes
// the report appear once.
void Connection::Commit() {
    if (lost_) {
        const int32_t number = *lost_;
        lost_.reset();
        throw Fehler(number,
                     "the database ended the write after a row failed (see the report before), "
                     "so none of the rows changed since the database was opened is saved",
                     kSource);
    }
    if (!db_ || !inTransaction_) return;
    try {
        Exec("COMMIT", "saving the changed rows");
    } catch (const Fehler& f) {
        // A failed COMMIT, for example on a lock, can leave the transaction open. Rolling back
        // releases the write lock and makes the message below true; the new exception keeps the
        // original number.
        Rollback();
        throw Fehler(f.Nummer(),
                     f.Beschreibung() +
                         "; the transaction was rolled back, so none of the rows changed since "
                         "the database was opened is saved",
                     kSource);
    }
    inTransaction_ = false;
    // Records which Begin was saved: after the third one commits, both counters are 3. If the
    // fourth is rolled back, transactions_ is 4 and committed_ stays 3.
    committed_ = transactions_;
}

void Connection::Rollback() noexcept {
    // Autocommit is off exactly while a transaction is open. SQLite may have ended it already, and
    // a ROLLBACK without one would be an error.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

// ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE has to follow.
// The name goes into the SQL unquoted and must be a plain identifier.
void Connection::RollbackTo(const char* savepoint) noexcept {
    if (!db_ || sqlite3_get_autocommit(db_)) return;
    const std::string name = savepoint;
    sqlite3_exec(db_, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr,
                 nullptr);
}

// inTransaction_ is this object's belief, autocommit is SQLite's state; a difference means that
// SQLite ended the transaction itself. Clearing the flag lets Begin start a new one, and also
// means that a second call answers false for the same loss.
bool Connection::TransactionLost() {
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_)) {
        inTransaction_ = false;
        return true;
    }
    return false;
}

// A failed commit is held back until the handle has been released, then thrown. Calling Close
// again does nothing, because db_ is null by then.
void Connection::Close() {
    if (!db_) return;
    std::optional<Fehler> error;
    try {
        Commit();
    } catch (const Fehler& f) {
        error = f;
    }
    // A connection that ended cleanly, holds no transaction and can write is kept for the next
    // opening of the same file, with the file's state it leaves behind.
    std::optional<FileIdentity> identity;
    // The identity is taken after the commit, so it includes this connection's own write. Taken
    // earlier, it would not match at the next opening and the handle would be thrown away.
    if (!error && idle_ && sqlite3_get_autocommit(db_) && !ReadOnly()) identity = IdentityOf(file_);
    if (identity) {
        // A statement left in the middle of its rows would keep a read lock while the handle
        // waits.
        for (auto& [sql, stmt] : statements_) sqlite3_reset(stmt);
        // The handler points to this object, which may be destroyed while the handle lives on in
        // the idle store.
        sqlite3_busy_handler(db_, nullptr, nullptr);
        idle_->Put({db_, std::move(statements_), file_, *identity});
        statements_.clear();
    } else {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
        sqlite3_close_v2(db_);
    }
    // Set before the throw, so that the destructor's call of Close returns at once and does not
    // release the handle a second time.
    db_ = nullptr;
    if (error) throw *error;
}

// SQLite reports an unknown table here as no rows, not as an error, so the empty list is what
// reveals it. The statement is cached per table through Prepare.
std::vector<ColumnInfo> TableColumns(Connection& c, const std::string& table) {
    const std::string what = "reading the columns of " + table;
    sqlite3_stmt* stmt = c.Prepare("PRAGMA table_info(" + Quoted(table) + ")", what);
    std::vector<ColumnInfo> columns;
    while (c.Step(stmt, what) == SQLITE_ROW) {
        ColumnInfo info;
        info.name = std::get<std::string>(ColumnValue(stmt, 1));
        const Value type = ColumnValue(stmt, 2);
        if (const auto* text = std::get_if<std::string>(&type)) info.declaredType = *text;
        // Column 5 of table_info is the position within the primary key, counted from 1, or 0
        // outside it. In a key over two columns the values are 1 and 2, and both columns are
        // marked.
        info.primaryKey = sqlite3_column_int(stmt, 5) != 0;
        columns.push_back(std::move(info));
    }
    // The statement stays in the cache, so it is reset for its next use; when Step fails, it has
    // done this itself before throwing.
    sqlite3_reset(stmt);
    if (columns.empty())
        detail::Fail(Failure::NoSuchTable, "'" + c.File() + "' has no table " + table);
    return columns;
}

}  // namespace tessaro::sqlite::detail
