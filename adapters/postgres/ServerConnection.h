// The one connection of a process to the preset server: connecting and every statement within
// a time limit, prepared statements kept per connection, the translation of the server's
// errors into the panel's failures, and transactions. Internal to the adapter.
#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessaro/postgres/Postgres.h"

namespace tessaro::postgres::detail {

// Type numbers of the server's built-in types that the adapter reads or binds.
namespace Oid {
inline constexpr ::Oid Bool = 16;
inline constexpr ::Oid Name = 19;
inline constexpr ::Oid Int8 = 20;
inline constexpr ::Oid Int2 = 21;
inline constexpr ::Oid Int4 = 23;
inline constexpr ::Oid Text = 25;
inline constexpr ::Oid Xid = 28;
inline constexpr ::Oid Float4 = 700;
inline constexpr ::Oid Float8 = 701;
inline constexpr ::Oid Bpchar = 1042;
inline constexpr ::Oid Varchar = 1043;
inline constexpr ::Oid XidArray = 1011;
inline constexpr ::Oid Numeric = 1700;
}  // namespace Oid

bool IsTextType(::Oid type);

// "<classic description>: <detail>" with this adapter as the source.
[[noreturn]] void Fail(int32_t number, const std::string& detail);

// A bound parameter: its text form (none for NULL) and its type (0: the server infers it);
// binary: text holds the type's binary form instead, which the server reads without parsing.
struct Param {
    std::optional<std::string> text;
    ::Oid type = 0;
    bool binary = false;
};
Param Bound(const Variant& value);  // an array fails with 13
Param Bound(const Value& value);
Param Bound(int64_t value);

// A cell as the server sends it in text form, read as the panel sees it.
Variant AsVariant(const char* text, int length, bool null, ::Oid type);
Value AsValue(const char* text, int length, bool null, ::Oid type);

// An identifier quoted for SQL text.
std::string Quoted(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The table's name as the server quotes it, and its columns in their order.
struct TableInfo {
    std::string sqlName;
    std::vector<std::string> columns;
    std::vector<::Oid> types;
    std::vector<std::string> typeNames;
};

// A prepared statement the server can no longer run as prepared: the table's columns changed
// since. The statements and the tables' columns known are forgotten; a new try reads them again.
class PlanChanged : public Fehler {
  public:
    using Fehler::Fehler;
};

// The outcome of one statement sent in a pipeline, or the end of a pipeline's segment.
struct Piped {
    enum class Kind { Done, Failed, Skipped, Synced };
    Kind kind = Kind::Done;
    Result result;
    int32_t number = 0;  // Failed: the failure as the panel numbers it
    std::string text;    // Failed: what the server said
};

class ServerConnection {
  public:
    ServerConnection(std::string uri, std::chrono::milliseconds timeLimit);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Connects when there is no usable connection; fails with 3151 or 3234.
    void Open();
    bool IsOpen() const { return conn_ != nullptr; }
    // Which connection this is, counted from 1 (0: none yet). A connection opened anew may have
    // reached another server under the same name (one restored or set up again), whose
    // transaction numbers mean nothing to what the last one told.
    size_t Opened() const { return opened_; }
    // The server as a person may see it.
    const std::string& Server() const { return shown_; }

    // Runs sql with params, prepared once per connection; what names the work for a failure.
    Result Run(const std::string& sql, const std::vector<Param>& params, const std::string& what);
    // A statement without parameters and without rows (BEGIN, SAVEPOINT, …).
    void Command(const std::string& sql, const std::string& what);

    // Sends a statement whose result will be asked for soon, so that the server works on it
    // while the caller does its own: a Run of the same statement with the same values within
    // kAheadFresh takes its result; any other statement, and a second SendAhead, first reads it
    // and lets it go. Nothing is sent without an open connection, during a transaction or a
    // pipeline, or for a statement not prepared on this connection yet. A failure is left to
    // the Run that takes the result, which reports it as its own.
    void SendAhead(const std::string& sql, const std::vector<Param>& params);

    bool InTransaction() const { return inTransaction_; }
    void Begin(const std::string& what);
    // Commits; a failure rolls back and says that nothing of the transaction is saved.
    void Commit();
    void Rollback() noexcept;
    // True once, after the connection that held an open transaction was lost.
    bool TakeLostTransaction() {
        const bool lost = lostTransaction_;
        lostTransaction_ = false;
        return lost;
    }

    // The columns of a table, found by its exact name or, failing that, in lower case; kept for
    // the connection, so a read needs no statement of its own for them.
    const TableInfo& Table(const std::string& name) { return *SharedTable(name); }
    // The same, shared: kept by a reader while the connection may forget it.
    std::shared_ptr<const TableInfo> SharedTable(const std::string& name);
    bool Knows(const std::string& name) const { return tables_.contains(name); }
    void ForgetTables() { tables_.clear(); }

    // Statements sent one after the other without waiting for their results (libpq's pipeline
    // mode), prepared once per connection like those that Run sends; their results are read
    // back in order with Next. A statement run on its own meanwhile first lets the pipeline's
    // owner read every result (settle), since a pipeline's results come only in order.
    bool InPipeline() const { return pipeline_; }
    // True when this call sent what had gathered to the server, so answers may have come.
    bool Queue(const std::string& sql, const std::vector<Param>& params, const std::string& what);
    // Ends a segment: the server answers everything sent before it; after a statement failed,
    // the ones behind it up to here are skipped.
    void Sync(const std::string& what);
    // The next result in the order sent; without wait, nothing when it has not arrived yet.
    // Fails only when the connection is lost or the server does not answer in time.
    std::optional<Piped> Next(bool wait, const std::string& what);
    // Leaves pipeline mode once every result is read.
    void LeavePipeline();
    std::function<void()> settle;

    // A transaction begun or ended by statements sent in the pipeline.
    void Begun() {
        inTransaction_ = true;
        lostTransaction_ = false;
    }
    void Ended() { inTransaction_ = false; }

  private:
    // How long a statement waits for a row another station holds: three quarters of the
    // statement's limit.
    int64_t LockLimitMs() const { return std::max<int64_t>(1, timeLimit_.count() * 3 / 4); }
    // Why the server ended a statement when it was one of those limits; empty otherwise.
    std::string LimitReached(const PGresult* result) const;
    using Clock = std::chrono::steady_clock;
    void Drop() noexcept;
    bool Wait(bool forWrite, Clock::time_point deadline);
    // Waits for every result of what was sent; the last one is given.
    Result Collect(Clock::time_point deadline, const std::string& what);
    void Flush(Clock::time_point deadline, const std::string& what);
    [[noreturn]] void Lost(const std::string& what, const std::string& message);
    [[noreturn]] void TooLong(const std::string& what);
    [[noreturn]] void Refused(const PGresult* result, const std::string& what);
    // The failure number and text of a refused statement; lost when the connection is gone.
    std::pair<int32_t, std::string> Translated(const PGresult* result, const std::string& what,
                                               bool& lost);
    // The name of sql prepared with these types, preparing it first (in the pipeline: sent).
    const std::string& Prepared(const std::string& sql, const std::vector<Param>& params,
                                Clock::time_point deadline, const std::string& what);
    // Sends the statement, prepared once per connection, with its values.
    void SendPrepared(const std::string& sql, const std::vector<Param>& params,
                      Clock::time_point deadline, const std::string& what);

    bool AheadIs(const std::string& sql, const std::vector<Param>& params) const;
    // The result sent ahead, when it is that of sql with params and still fresh; otherwise it
    // is read and let go, and nothing is given.
    std::optional<Result> TakeAhead(const std::string* sql, const std::vector<Param>* params,
                                    const std::string& what);

    struct Ahead {
        std::string sql;
        std::vector<Param> params;
        Clock::time_point sent;
    };
    std::optional<Ahead> ahead_;

    std::string uri_;
    std::string shown_;
    std::chrono::milliseconds timeLimit_;
    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // statement key -> name
    size_t named_ = 0;                                       // names given on this connection
    size_t opened_ = 0;                                      // connections opened
    // The statement prepared or found last, so that a write's rows, which repeat it, find its
    // name without a key made for each; forgotten whenever prepared_ forgets anything.
    std::string lastSql_, lastName_;
    std::vector<::Oid> lastTypes_;
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>> tables_;
    // What each result still to come in the pipeline answers: a prepare (with its key), a
    // statement, or a sync.
    struct Awaited {
        char kind;
        std::string key;
    };
    std::deque<Awaited> awaited_;
    size_t unsent_ = 0;  // statements queued since the last send
    bool pipeline_ = false;
    bool inTransaction_ = false;
    bool lostTransaction_ = false;
};

}  // namespace tessaro::postgres::detail
