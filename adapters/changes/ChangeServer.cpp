// The change record on a PostgreSQL server: appending to a station's chain, reading every
// station's records and verifying every chain. See ChangeServer.h.
#include "tessaro/changes/ChangeServer.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "Anchor.h"

namespace tessaro::changes {

namespace {

using Clock = std::chrono::steady_clock;

// The server ends a statement at the time limit itself; the station waits a little longer
// before it gives the connection up.
constexpr std::chrono::milliseconds kGrace{250};
// Records per INSERT, far below the protocol's 65535 parameters.
constexpr size_t kRowsPerInsert = 500;

// The columns: the chain's key, then the fields of Change in their order without the station.
constexpr const char* kColumns =
    "station, seq, time, utc_offset, host, user_name, machine, access, kind, variable, "
    "element, column_name, value_before, value_after, outcome, mac";
constexpr size_t kColumnCount = 16;

// Made once per server. Two stations meeting an empty server at once would race in CREATE …
// IF NOT EXISTS, so creation holds a lock of its own (an advisory key pair no station's chain
// uses: chains lock single 64-bit keys). Append-only for every client that goes through the
// server's rules; the chain catches the others.
constexpr const char* kCreate =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(1413829491, 1);"
    "CREATE TABLE IF NOT EXISTS change_record("
    "station text NOT NULL, seq bigint NOT NULL, time text NOT NULL, utc_offset text NOT NULL, "
    "host text NOT NULL, user_name text NOT NULL, machine text NOT NULL, access text NOT NULL, "
    "kind text NOT NULL, variable text NOT NULL, element text NOT NULL, "
    "column_name text NOT NULL, value_before text NOT NULL, value_after text NOT NULL, "
    "outcome text NOT NULL, mac text NOT NULL, PRIMARY KEY (station, seq));"
    "CREATE INDEX IF NOT EXISTS change_record_time ON change_record(time COLLATE \"C\");"
    "CREATE OR REPLACE FUNCTION change_record_append_only() RETURNS trigger LANGUAGE plpgsql "
    "AS $$BEGIN RAISE EXCEPTION 'the change record is append-only'; END$$;"
    "CREATE OR REPLACE TRIGGER change_record_keep BEFORE UPDATE OR DELETE ON change_record "
    "FOR EACH ROW EXECUTE FUNCTION change_record_append_only();"
    "CREATE OR REPLACE TRIGGER change_record_stay BEFORE TRUNCATE ON change_record "
    "FOR EACH STATEMENT EXECUTE FUNCTION change_record_append_only();"
    "COMMIT";

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One connection within the time limit; any failure drops it, which ends a transaction left
// open, and the next use connects again.
class Connection {
  public:
    explicit Connection(Server server) : server_(std::move(server)) {
        if (server_.shown.empty()) server_.shown = "the change record's server";
    }
    ~Connection() { Drop(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects when there is no usable connection; true when it did.
    bool Open(const std::string& what) {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return false;
        Drop();
        const auto deadline = Clock::now() + server_.timeLimit;
        const int64_t ms = server_.timeLimit.count();
        // libpq counts whole seconds, at least 2; the deadline below keeps the milliseconds.
        const std::string seconds = std::to_string(std::max<int64_t>(2, (ms + 999) / 1000));
        const std::string options =
            "-c statement_timeout=" + std::to_string(ms) +
            " -c lock_timeout=" + std::to_string(ms) +
            " -c idle_in_transaction_session_timeout=" + std::to_string(ms * 10);
        const char* keys[] = {"connect_timeout", "options", "fallback_application_name", "dbname",
                              nullptr};
        const char* values[] = {seconds.c_str(), options.c_str(), "tessaro", server_.uri.c_str(),
                                nullptr};
        conn_ = PQconnectStartParams(keys, values, 1);
        if (!conn_) Fail(what, "out of memory");
        auto unreachable = [&](const std::string& why) {
            Fail(what, "the server cannot be reached: " +
                           (why.empty() ? Trimmed(PQerrorMessage(conn_)) : why));
        };
        if (PQstatus(conn_) == CONNECTION_BAD) unreachable({});
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED) unreachable({});
            if (!Wait(state == PGRES_POLLING_WRITING, deadline))
                unreachable("no answer within " + std::to_string(ms) + " ms");
            state = PQconnectPoll(conn_);
        }
        if (PQsetnonblocking(conn_, 1) != 0) unreachable({});
        // A notice (a shutdown under way, say) is no output of a station.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return true;
    }

    void Drop() noexcept {
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
    }

    // One statement with its values bound.
    Result Run(const std::string& sql, const std::vector<std::string>& params,
               const std::string& what) {
        const auto deadline = Clock::now() + server_.timeLimit + kGrace;
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const std::string& p : params) values.push_back(p.c_str());
        if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0))
            Fail(what, Trimmed(PQerrorMessage(conn_)));
        return Finish(deadline, what);
    }

    // Statements without values, one or several.
    Result Command(const std::string& sql, const std::string& what) {
        const auto deadline = Clock::now() + server_.timeLimit + kGrace;
        if (!PQsendQuery(conn_, sql.c_str())) Fail(what, Trimmed(PQerrorMessage(conn_)));
        return Finish(deadline, what);
    }

    bool HasTable(const std::string& what) {
        Result r = Run("SELECT to_regclass($1) IS NOT NULL", {kServerTable}, what);
        return PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 't';
    }

    [[noreturn]] void Fail(const std::string& what, const std::string& why) {
        Drop();
        throw ChangeError(server_.shown + ": " + what + ": " + why);
    }

  private:
    bool Wait(bool forWrite, Clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{PQsocket(conn_), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
            if (p.fd < 0) return true;  // libpq then says what is wrong
            const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) return true;
        }
    }

    [[noreturn]] void TooLong(const std::string& what) {
        Fail(what, "the server did not answer within " + std::to_string(server_.timeLimit.count()) +
                       " ms");
    }

    // Sends what is queued and waits for every result; the last one is given, the first
    // failure thrown.
    Result Finish(Clock::time_point deadline, const std::string& what) {
        for (;;) {
            const int rc = PQflush(conn_);
            if (rc == 0) break;
            if (rc < 0) Fail(what, Trimmed(PQerrorMessage(conn_)));
            if (!Wait(true, deadline)) TooLong(what);
            if (!PQconsumeInput(conn_)) Fail(what, Trimmed(PQerrorMessage(conn_)));
        }
        Result last, failed;
        for (;;) {
            while (PQisBusy(conn_)) {
                if (!Wait(false, deadline)) TooLong(what);
                if (!PQconsumeInput(conn_)) Fail(what, Trimmed(PQerrorMessage(conn_)));
            }
            Result r(PQgetResult(conn_));
            if (!r) break;
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
                if (!failed) failed = std::move(r);
            } else {
                last = std::move(r);
            }
        }
        if (failed) Fail(what, Trimmed(PQresultErrorMessage(failed.get())));
        if (PQstatus(conn_) != CONNECTION_OK) Fail(what, Trimmed(PQerrorMessage(conn_)));
        return last;
    }

    Server server_;
    PGconn* conn_ = nullptr;
};

std::string Cell(const PGresult* r, int row, int column) {
    return std::string(PQgetvalue(r, row, column),
                       static_cast<size_t>(PQgetlength(r, row, column)));
}

Change FromRow(const PGresult* r, int row) {
    Change c;
    c.station = Cell(r, row, 0);
    c.sequence = std::stoll(Cell(r, row, 1));
    int i = 2;
    for (std::string* f :
         {&c.time, &c.offset, &c.host, &c.user, &c.machine, &c.access, &c.kind, &c.variable,
          &c.element, &c.column, &c.before, &c.after, &c.outcome, &c.mac})
        *f = Cell(r, row, i++);
    return c;
}

void AddRow(const Change& c, std::vector<std::string>& params) {
    params.push_back(c.station);
    params.push_back(std::to_string(c.sequence));
    for (const std::string* f :
         {&c.time, &c.offset, &c.host, &c.user, &c.machine, &c.access, &c.kind, &c.variable,
          &c.element, &c.column, &c.before, &c.after, &c.outcome, &c.mac})
        params.push_back(*f);
}

std::string InsertOf(size_t rows) {
    std::string sql = std::string("INSERT INTO change_record(") + kColumns + ") VALUES ";
    size_t n = 0;
    for (size_t row = 0; row < rows; ++row) {
        sql += row ? ",(" : "(";
        for (size_t column = 0; column < kColumnCount; ++column)
            sql += (column ? ",$" : "$") + std::to_string(++n);
        sql += ')';
    }
    return sql;
}

std::string Quoted(const std::string& station) {
    return "'" + station + "'";
}

}  // namespace

std::filesystem::path ServerAnchorFile(const std::filesystem::path& keyFile) {
    std::filesystem::path anchor = keyFile;
    anchor.replace_extension(".server.anchor");
    return anchor;
}

struct ChangeServer::Impl {
    Impl(Server server, const std::filesystem::path& keyFile, std::string station)
        : key(LoadKey(keyFile)),
          keyFile(keyFile),
          anchorFile(ServerAnchorFile(keyFile)),
          station(std::move(station)),
          db(std::move(server)) {}

    // Nothing until it is made, at the first append to a server that holds no records.
    std::optional<std::string> key;
    std::filesystem::path keyFile, anchorFile;
    // Opened once the server has answered: made before the first records' commit when the
    // station's chain holds none (both slots naming record 0, so a kill before its first
    // update leaves a lagging anchor), else after the commit.
    std::unique_ptr<detail::AnchorWriter> anchor;
    std::string station;
    Connection db;
};

ChangeServer::ChangeServer(Server server, const std::filesystem::path& keyFile, std::string station)
    : impl_(std::make_unique<Impl>(std::move(server), keyFile, std::move(station))) {}

ChangeServer::~ChangeServer() = default;

void ChangeServer::Append(std::vector<Change> changes) {
    if (changes.empty()) return;
    Impl& d = *impl_;
    for (const Change& c : changes)
        if (c.station != d.station)
            throw ChangeError("a record of station " + Quoted(c.station) +
                              " does not belong in the chain of station " + Quoted(d.station));
    const std::string what = "the change record cannot be stored";
    detail::Anchor end;
    try {
        if (d.db.Open(what) && !d.db.HasTable(what)) d.db.Command(kCreate, what);
        d.db.Command("BEGIN", what);
        // The station's appends wait for each other here, so two never chain onto the same
        // record; the primary key refuses anything that gets past.
        d.db.Run("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {d.station}, what);
        const Result last = d.db.Run(
            "SELECT seq, mac FROM change_record WHERE station = $1 ORDER BY seq DESC LIMIT 1",
            {d.station}, what);
        if (PQntuples(last.get()) == 1) {
            end.sequence = std::stoll(Cell(last.get(), 0, 0));
            end.mac = Cell(last.get(), 0, 1);
        }
        // The plant's key is made once, for a server that holds no records: a station that
        // made its own beside the others' records would chain under a key they were not made
        // with.
        if (!d.key) {
            const Result any = d.db.Command("SELECT 1 FROM change_record LIMIT 1", what);
            if (PQntuples(any.get()) > 0)
                throw ChangeError(d.keyFile.string() +
                                  ": the station key is missing beside a change record on the "
                                  "server that holds records; no new key is made and nothing is "
                                  "appended: give this station the plant's key");
            d.key = LoadOrCreateKey(d.keyFile);
        }
        if (!d.anchor && end.sequence == 0)
            d.anchor = detail::AnchorWriter::OpenOrCreate(d.anchorFile);
        for (Change& c : changes) {
            c.sequence = ++end.sequence;
            c.mac = Mac(*d.key, CanonicalText(c, end.mac));
            end.mac = c.mac;
        }
        for (size_t at = 0; at < changes.size(); at += kRowsPerInsert) {
            const size_t rows = std::min(kRowsPerInsert, changes.size() - at);
            std::vector<std::string> params;
            params.reserve(rows * kColumnCount);
            for (size_t i = at; i < at + rows; ++i) AddRow(changes[i], params);
            d.db.Run(InsertOf(rows), params, what);
        }
        // A COMMIT of a transaction that failed answers ROLLBACK without an error.
        const Result done = d.db.Command("COMMIT", what);
        if (std::string(PQcmdStatus(done.get())) != "COMMIT")
            d.db.Fail(what, "the server rolled the records back");
    } catch (...) {
        d.db.Drop();
        throw;
    }
    if (!d.anchor) d.anchor = detail::AnchorWriter::OpenOrCreate(d.anchorFile);
    d.anchor->Write(end);
}

std::vector<Change> ReadChanges(const Server& server, const Filter& filter) {
    const std::string what = "the change record cannot be read";
    Connection db(server);
    db.Open(what);
    std::vector<Change> changes;
    if (!db.HasTable(what)) return changes;
    // Compared as the file compares them: byte by byte, whatever the database's collation.
    std::string sql = std::string("SELECT ") + kColumns + " FROM change_record WHERE true";
    std::vector<std::string> params;
    auto where = [&](const std::optional<std::string>& value, const char* condition) {
        if (!value) return;
        params.push_back(*value);
        sql += std::string(" AND ") + condition + std::to_string(params.size());
    };
    where(filter.since, "time COLLATE \"C\" >= $");
    where(filter.until, "time COLLATE \"C\" <= $");
    where(filter.machine, "machine = $");
    where(filter.variable, "variable = $");
    where(filter.station, "station = $");
    sql += " ORDER BY time COLLATE \"C\", station COLLATE \"C\", seq";
    const Result r = db.Run(sql, params, what);
    const int rows = PQntuples(r.get());
    changes.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) changes.push_back(FromRow(r.get(), row));
    return changes;
}

Verdict Verify(const Server& server, const std::filesystem::path& keyFile,
               const std::string& station) {
    // Checking never makes a key: without the plant's, no record can be checked.
    const std::optional<std::string> loaded = LoadKey(keyFile);
    if (!loaded)
        throw ChangeError(keyFile.string() + ": there is no station key to check the record with");
    const std::string& key = *loaded;
    const std::optional<detail::Anchor> anchor = detail::ReadAnchor(ServerAnchorFile(keyFile));
    const std::optional<detail::Anchor> none;
    const std::string what = "the change record cannot be checked";
    Connection db(server);
    db.Open(what);

    Verdict v;
    auto broken = [&v](const std::string& who, int64_t at, std::string why) {
        v.intact = false;
        v.station = who;
        v.broken = at;
        v.reason = std::move(why);
        return v;
    };
    const std::string ofOwn = " of station " + Quoted(station);
    detail::ChainCheck own(key, anchor, ofOwn);
    if (db.HasTable(what)) {
        const Result r = db.Run(std::string("SELECT ") + kColumns +
                                    " FROM change_record ORDER BY station COLLATE \"C\", seq",
                                {}, what);
        std::optional<detail::ChainCheck> other;
        std::string current;
        const int rows = PQntuples(r.get());
        for (int row = 0; row < rows; ++row) {
            const Change c = FromRow(r.get(), row);
            if (row == 0 || c.station != current) {
                current = c.station;
                ++v.stations;
                if (current != station) other.emplace(key, none, " of station " + Quoted(current));
            }
            detail::ChainCheck& chain = current == station ? own : *other;
            if (auto why = chain.Next(c)) return broken(current, c.sequence, std::move(*why));
            ++v.records;
        }
    }
    // Only the station's own chain has its end here; the others' ends are their stations'.
    if (auto end = own.End()) return broken(station, end->first, std::move(end->second));
    v.intact = true;
    return v;
}

}  // namespace tessaro::changes
