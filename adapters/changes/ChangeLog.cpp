// The change record on an SQLite file: appending, reading and verifying the chain.
#include "tessaro/changes/ChangeLog.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Anchor.h"

namespace tessaro::changes {

namespace {

constexpr int kBusyMs = 2000;

// The columns in the order of Change, after seq.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS changes("
    "seq INTEGER PRIMARY KEY, time TEXT NOT NULL, utc_offset TEXT NOT NULL, "
    "station TEXT NOT NULL, host TEXT NOT NULL, user_name TEXT NOT NULL, "
    "machine TEXT NOT NULL, access TEXT NOT NULL, kind TEXT NOT NULL, variable TEXT NOT NULL, "
    "element TEXT NOT NULL, column_name TEXT NOT NULL, value_before TEXT NOT NULL, "
    "value_after TEXT NOT NULL, outcome TEXT NOT NULL, mac TEXT NOT NULL);"
    // Append-only for every program that goes through SQLite; the chain catches the others.
    "CREATE TRIGGER IF NOT EXISTS changes_keep BEFORE UPDATE ON changes "
    "BEGIN SELECT RAISE(ABORT, 'the change record is append-only'); END;"
    "CREATE TRIGGER IF NOT EXISTS changes_stay BEFORE DELETE ON changes "
    "BEGIN SELECT RAISE(ABORT, 'the change record is append-only'); END;";

constexpr const char* kColumns =
    "seq, time, utc_offset, station, host, user_name, machine, access, kind, variable, element, "
    "column_name, value_before, value_after, outcome, mac";

// SQLite refuses a link anywhere on the way under SQLITE_OPEN_NOFOLLOW, so the file is opened
// by its folder's real path: a project folder reached through a link is still the project's,
// while a link at the record itself (or its -wal, -shm, -journal) stays refused.
std::filesystem::path Opened(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(
        file.has_parent_path() ? file.parent_path() : std::filesystem::path("."), error);
    return error ? file : folder / file.filename();
}

// The record and the files SQLite keeps beside it are plain files or none: SQLite would open a
// FIFO under one of those names and wait for a writer for ever, holding the station with it.
void PlainFilesOnly(const std::filesystem::path& file) {
    for (const char* beside : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path name = file;
        name += beside;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        throw ChangeError(name.string() +
                          " is no plain file (a FIFO, a link or a device): the change record is "
                          "not opened through it; remove it (with the station stopped)");
    }
}

class Db {
  public:
    Db(const std::filesystem::path& file, bool write) : file_(file) {
        PlainFilesOnly(file);
        int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(Opened(file).c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK) {
            // A failed open still hands back a handle, which the destructor of an object never
            // made would not close.
            try {
                Fail("cannot be opened");
            } catch (...) {
                sqlite3_close(db_);
                throw;
            }
        }
        sqlite3_busy_timeout(db_, kBusyMs);
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* get() const { return db_; }

    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot be used");
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw ChangeError(file_.string() + ": the change record " + what + ": " +
                          (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }

  private:
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Db& db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            db.Fail("cannot be read");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    // True for a row, false at the end.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.Fail("cannot be read");
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string Text(int column) const {
        const unsigned char* t = sqlite3_column_text(stmt_, column);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }

  private:
    Db& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

Change FromRow(const Statement& s) {
    Change c;
    c.sequence = sqlite3_column_int64(s.get(), 0);
    int i = 1;
    for (std::string* f :
         {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access, &c.kind,
          &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome, &c.mac})
        *f = s.Text(i++);
    return c;
}

bool HasTable(Db& db) {
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'changes'");
    return s.Step();
}

// What names the record to whoever should mend it.
std::string Archive(const std::filesystem::path& file, const std::filesystem::path& anchorFile) {
    return "archive " + file.filename().string() + " and " + anchorFile.filename().string() +
           " and remove them to start a new record";
}

}  // namespace

struct ChangeLog::Impl {
    Impl(const std::filesystem::path& file, const std::filesystem::path& keyFile)
        : file(file), anchorFile(AnchorFile(keyFile)), db(file, true) {
        db.Exec("PRAGMA journal_mode=WAL");
        // Durable commits: in WAL mode only FULL syncs the log at every commit.
        db.Exec("PRAGMA synchronous=FULL");
        db.Exec(kCreate);
        // The file the handle holds, by what its name led to right after opening it: SQLite
        // opened it by that name a moment before and confirms it still leads there.
        if (::lstat(Opened(file).c_str(), &opened) != 0 || Moved())
            throw ChangeError(file.string() +
                              ": the change record was moved away or replaced while it was opened");
        last = std::make_unique<Statement>(
            db, "SELECT seq, mac FROM changes ORDER BY seq DESC LIMIT 1");
        macAt = std::make_unique<Statement>(db, "SELECT mac FROM changes WHERE seq = ?");
        insert = std::make_unique<Statement>(db, std::string("INSERT INTO changes(") + kColumns +
                                                     ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // A key is made only for a record that holds none: records chained on under a new key
        // would hide the old ones' evidence behind a chain that breaks at its oldest record.
        if (auto loaded = LoadKey(keyFile)) {
            key = std::move(*loaded);
        } else if (const detail::Anchor end = End(); end.sequence > 0) {
            throw ChangeError(keyFile.string() + ": the station key is missing beside " +
                              file.string() + ", which holds records up to record " +
                              std::to_string(end.sequence) +
                              "; no new key is made and nothing is appended, since records "
                              "under a new key could not be told from a forged chain; put the "
                              "station key back, or " +
                              Archive(file, anchorFile));
        } else {
            key = LoadOrCreateKey(keyFile);
        }
        if (::lstat(keyFile.c_str(), &keyAsLoaded) != 0)
            throw ChangeError(keyFile.string() +
                              ": the station key cannot be examined: " + std::strerror(errno));
        // An anchor that is no plain file is refused at once; a missing one is made at the
        // first append, when the record is known to hold no records.
        anchor = detail::AnchorWriter::Open(anchorFile);
    }

    // The record's last sequence number and MAC; 0 for none.
    detail::Anchor End() {
        detail::Anchor end;
        last->Reset();
        if (last->Step()) {
            end.sequence = sqlite3_column_int64(last->get(), 0);
            end.mac = last->Text(1);
        }
        last->Reset();
        return end;
    }

    // Why the key under its name is no longer the one this record appends under; nothing when
    // it is. Records under another key, or after the key is gone, could never be verified.
    std::optional<std::string> KeyChanged(const std::filesystem::path& keyFile) const {
        struct stat now {};
        if (::lstat(keyFile.c_str(), &now) != 0)
            return errno == ENOENT ? std::string("was removed") : std::strerror(errno);
        if (now.st_dev != keyAsLoaded.st_dev || now.st_ino != keyAsLoaded.st_ino ||
            now.st_size != keyAsLoaded.st_size ||
            now.st_mtim.tv_sec != keyAsLoaded.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != keyAsLoaded.st_mtim.tv_nsec)
            return std::string("was replaced or changed");
        return std::nullopt;
    }

    // Why the record's name no longer leads to the file the handle holds; nothing when it does.
    std::optional<std::string> Moved() {
        struct stat named {};
        if (::lstat(Opened(file).c_str(), &named) != 0)
            return errno == ENOENT ? std::string("was deleted or moved away")
                                   : std::string("cannot be checked: ") + std::strerror(errno);
        if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            return "was moved away or replaced";
        int moved = 0;
        if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
            return "cannot be checked: " + std::string(sqlite3_errmsg(db.get()));
        if (moved) return "was moved away or replaced";
        return std::nullopt;
    }

    std::filesystem::path file, anchorFile;
    // The record before the key and the anchor: a record that cannot be opened leaves neither
    // behind.
    Db db;
    struct stat opened {};
    struct stat keyAsLoaded {};
    std::unique_ptr<Statement> last, macAt, insert;
    std::string key;
    std::unique_ptr<detail::AnchorWriter> anchor;
};

ChangeLog::ChangeLog(const std::filesystem::path& file, const std::filesystem::path& keyFile)
    : file_(file), keyFile_(keyFile), impl_(std::make_unique<Impl>(file, keyFile)) {}

ChangeLog::~ChangeLog() = default;

void ChangeLog::Append(std::vector<Change> changes) {
    if (changes.empty()) return;
    // After the record was found gone from its name: what is under the name now, judged
    // against the anchor as at a start.
    if (!impl_) impl_ = std::make_unique<Impl>(file_, keyFile_);
    Impl& d = *impl_;
    // IMMEDIATE: the write lock before the last record is read, so two processes never chain
    // onto the same record.
    d.db.Exec("BEGIN IMMEDIATE");
    detail::Anchor end;
    try {
        PlainFilesOnly(d.file);
        if (const auto changed = d.KeyChanged(keyFile_))
            throw ChangeError(keyFile_.string() + ": the station key " + *changed +
                              " while the station ran; nothing more is appended, since records "
                              "under another key, or without one, could never be verified; put "
                              "the station key back and start the station again, or " +
                              Archive(d.file, d.anchorFile));
        // Appending to a file deleted or moved away would lose the records, or put them into
        // an archived copy, and move the anchor past records that are not there.
        if (const auto moved = d.Moved())
            throw ChangeError(d.file.string() + ": the change record " + *moved +
                              " while the station had it open; nothing is appended to the file "
                              "the station still holds, and the next record goes to what is then "
                              "under that name, if it agrees with the anchor");
        end = d.End();
        if (d.anchor) {
            if (const auto moved = d.anchor->Moved()) {
                d.anchor.reset();
                throw ChangeError(d.anchorFile.string() + ": " + *moved +
                                  " while the station had it open; nothing more is appended, so "
                                  "that verify can still show it; " +
                                  Archive(d.file, d.anchorFile));
            }
        } else {
            // Made now, under the write lock, and only beside a record that holds none: beside
            // records a missing anchor is evidence, and stays missing.
            d.anchor = end.sequence == 0 ? detail::AnchorWriter::OpenOrCreate(d.anchorFile)
                                         : detail::AnchorWriter::Open(d.anchorFile);
        }
        // Chaining onto a record that no longer ends where the anchor says would move the
        // anchor over the gap and leave a record that verifies: the evidence is kept instead.
        const auto macAt = [&d](int64_t sequence) -> std::optional<std::string> {
            Statement& s = *d.macAt;
            s.Reset();
            sqlite3_bind_int64(s.get(), 1, sequence);
            std::optional<std::string> mac;
            if (s.Step()) mac = s.Text(0);
            s.Reset();
            return mac;
        };
        if (const auto fault =
                detail::EndFault(d.anchor ? d.anchor->Read() : std::nullopt, end, macAt))
            throw ChangeError(
                d.file.string() + ": the change record " + *fault +
                " (records were cut off, or the record or its anchor was removed or replaced); "
                "nothing more is appended, so that verify can still show it; " +
                Archive(d.file, d.anchorFile));
        for (Change& c : changes) {
            c.sequence = ++end.sequence;
            c.mac = Mac(d.key, CanonicalText(c, end.mac));
            end.mac = c.mac;

            Statement& in = *d.insert;
            in.Reset();
            sqlite3_bind_int64(in.get(), 1, c.sequence);
            int i = 2;
            for (const std::string* f :
                 {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access, &c.kind,
                  &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome, &c.mac})
                sqlite3_bind_text(in.get(), i++, f->data(), static_cast<int>(f->size()),
                                  SQLITE_STATIC);
            if (in.Step()) d.db.Fail("cannot be written");
            in.Reset();
        }
        d.db.Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(d.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        // Found gone from its name: the handle is let go, so the next append opens what is
        // there then. Its close neither checkpoints into nor deletes what is under the name.
        if (d.Moved()) impl_.reset();
        throw;
    }
    d.anchor->Write(end);
}

std::vector<Change> ReadChanges(const std::filesystem::path& file, const Filter& filter) {
    std::vector<Change> changes;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file))) return changes;
    Db db(file, false);
    if (!HasTable(db)) return changes;
    std::string sql = std::string("SELECT ") + kColumns + " FROM changes WHERE 1";
    if (filter.since) sql += " AND time >= ?1";
    if (filter.until) sql += " AND time <= ?2";
    if (filter.machine) sql += " AND machine = ?3";
    if (filter.variable) sql += " AND variable = ?4";
    if (filter.station) sql += " AND station = ?5";
    sql += " ORDER BY seq";
    Statement s(db, sql);
    auto bind = [&](int at, const std::optional<std::string>& v) {
        if (v)
            sqlite3_bind_text(s.get(), at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
    };
    bind(1, filter.since);
    bind(2, filter.until);
    bind(3, filter.machine);
    bind(4, filter.variable);
    bind(5, filter.station);
    while (s.Step()) changes.push_back(FromRow(s));
    return changes;
}

Verdict Verify(const std::filesystem::path& file, const std::filesystem::path& keyFile) {
    // Checking never makes a key: without the station's own, no record can be checked.
    const std::optional<std::string> loaded = LoadKey(keyFile);
    if (!loaded) {
        // No record yet (a fresh project, or a station stopped before its first record): there
        // is nothing to check, and nothing broken.
        if (ReadChanges(file, {}).empty() && !detail::ReadAnchor(AnchorFile(keyFile))) {
            Verdict none;
            none.intact = true;
            return none;
        }
        throw ChangeError(keyFile.string() + ": there is no station key to check the record with");
    }
    const std::string& key = *loaded;
    const std::optional<detail::Anchor> anchor = detail::ReadAnchor(AnchorFile(keyFile));
    detail::ChainCheck chain(key, anchor);
    Verdict v;
    auto broken = [&v, &chain](int64_t at, std::string why) {
        v.intact = false;
        v.records = chain.Records();
        v.broken = at;
        v.reason = std::move(why);
        return v;
    };
    if (std::filesystem::exists(std::filesystem::symlink_status(file))) {
        Db db(file, false);
        if (HasTable(db)) {
            Statement s(db, std::string("SELECT ") + kColumns + " FROM changes ORDER BY seq");
            while (s.Step()) {
                const Change c = FromRow(s);
                if (auto why = chain.Next(c)) return broken(c.sequence, std::move(*why));
            }
        }
    }
    v.records = chain.Records();
    if (auto end = chain.End()) return broken(end->first, std::move(end->second));
    // An anchor behind the end is a crash between a commit and the anchor's update; the
    // records after it are chained all the same.
    v.intact = true;
    v.stations = v.records > 0 ? 1 : 0;
    return v;
}

}  // namespace tessaro::changes
