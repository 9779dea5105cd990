// The connection to the preset server with its time limits; see ServerConnection.h.
#include "ServerConnection.h"

#include <poll.h>
#include <algorithm>
#include <array>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace tessaro::postgres {

namespace {

// libpq ends its messages with a newline; cutting it off lets the text be set in the middle of a
// longer sentence. An empty text stays empty.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The option array was allocated by libpq and has to be released with its own function, not with
// delete.
struct ConninfoDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoDeleter>;

// Returns null when the text cannot be parsed, and sets error only when libpq gave a message. Only
// the options named in the text carry a value afterwards; PQconninfoParse fills in no defaults.
Conninfo Parse(const std::string& uri, std::string& error) {
    char* message = nullptr;
    Conninfo options(PQconninfoParse(uri.c_str(), &message));
    if (message) {
        error = Trimmed(message);
        // The message is a separate allocation of libpq's and is copied into error before it is
        // freed.
        PQfreemem(message);
    }
    return options;
}

}  // namespace

// rfind with position 0 tests for a prefix only, without searching the rest of the text. The test
// is case-sensitive.
bool IsServerUri(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// Returns an empty string for a usable URI, otherwise the reason it is refused. The constructor of
// ServerConnection turns such a reason into a failure before any connection is tried.
std::string UriFault(const std::string& uri) {
    // libpq would also parse the form of "host=... dbname=..."; this test keeps that form out.
    if (!IsServerUri(uri)) return "'" + uri + "' is no postgresql:// URI";
    std::string error;
    Conninfo options = Parse(uri, error);
    // libpq's message may quote the text it could not read, password and all.
    if (!options) return "the URI cannot be read as a libpq connection URI";
    // The array ends with an entry whose keyword is null. Since the parse adds no defaults, a
    // password from PGPASSWORD or the password file is not seen here, and an empty password in the
    // URI passes.
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            return "the URI carries a password; a password does not belong in a setting or on a "
                   "command line: put it in the password file (~/.pgpass or PGPASSFILE) or in "
                   "PGPASSWORD";
    return {};
}

// Builds the name of the server for messages from host, port and database alone, so user, password
// and other options stay out of it. Host db, port 5433 and database presets appear as
// db:5433/presets after the scheme.
std::string Shown(const std::string& uri) {
    std::string error;
    Conninfo options = Parse(uri, error);
    if (!options) return "postgresql://(unreadable URI)";
    std::string host, port, db;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "host") == 0) host = o->val;
        if (std::strcmp(o->keyword, "port") == 0) port = o->val;
        if (std::strcmp(o->keyword, "dbname") == 0) db = o->val;
    }
    std::string shown = "postgresql://";
    // A host that begins with a slash is the directory of a Unix socket. It cannot stand before
    // the port and path, so it is added at the end as ?host=.
    if (!host.empty() && host[0] != '/') shown += host;
    if (!port.empty()) shown += ":" + port;
    shown += "/" + db;
    if (!host.empty() && host[0] == '/') shown += "?host=" + host;
    return shown;
}

namespace detail {

namespace {

// The server ends a statement at the time limit itself, which keeps the transaction; the
// station waits a little longer before it gives the connection up.
constexpr std::chrono::milliseconds kGrace{250};

// How many statements of a pipeline are gathered before they are sent.
constexpr size_t kSendEvery = 32;

// Failure and FehlerNr numbers with a text of their own are answered here; any other number falls
// through to KlassischeBeschreibung.
std::string DescriptionOf(int32_t number) {
    switch (number) {
        case Failure::CallFailed:
            return "The server refused the statement";
        case Failure::ConnectionFailed:
            return "Connection to the server failed";
        case Failure::ChangedElsewhere:
            return "Data has changed; operation stopped";
        case Failure::TimedOut:
            return "Query timeout expired";
        case Failure::TableExists:
            return "The table already exists";
        case Failure::NoSuchTable:
            return "The table cannot be found";
        case Failure::InvalidQuery:
            return "Invalid SQL statement";
        case Failure::InvalidBookmark:
            return "Not a valid bookmark";
        case Failure::NotFound:
            return "Item not found in this collection";
        case Failure::InvalidObject:
            return "Object invalid or no longer set";
        case Failure::UpdateWithoutEdit:
            return "Update or CancelUpdate without AddNew or Edit";
        case FehlerNr::KeinAktuellerDatensatz:
            return "No current record";
        case FehlerNr::DatensatzGeloescht:
            return "Record is deleted";
        case FehlerNr::DatensatzGesperrt:
            return "Record is locked";
        default:
            return KlassischeBeschreibung(number);
    }
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1". That is at most 24 characters, so the buffer cannot run
// out.
std::string Number(double d) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

}  // namespace

// Does not return. Open, Lost, TooLong and Refused rely on the throw to end their own callers'
// work.
void Fail(int32_t number, const std::string& detail) {
    throw Fehler(number, DescriptionOf(number) + ": " + detail, kSource);
}

bool IsTextType(::Oid type) {
    return type == Oid::Text || type == Oid::Varchar || type == Oid::Bpchar || type == Oid::Name;
}

// Turns a panel value into the text form and type that SendPrepared passes on. The type becomes
// part of the prepared statement's key, so the same SQL with a Long and with a String is prepared
// twice.
Param Bound(const Variant& value) {
    using T = Variant::Typ;
    switch (value.typ()) {
        case T::Boolean:
            // True is sent as the number -1, the same number AsValue gives for a boolean column.
            return {std::to_string(value.als<bool>() ? -1 : 0), Oid::Int8};
        case T::Integer:
        case T::Long:
            return {std::to_string(CLng(value)), Oid::Int8};
        case T::Single:
            // The float is widened before it is written, so 0.1 held as a Single is sent as
            // 0.10000000149011612.
            return {Number(value.als<float>()), Oid::Float8};
        case T::Double:
            // isfinite is false for NaN as well, so both infinities and NaN end in the overflow
            // error.
            if (!std::isfinite(value.als<double>()))
                throw Fehler(FehlerNr::Ueberlauf,
                             "Overflow: the server's columns hold no infinite number", kSource);
            return {Number(value.als<double>()), Oid::Float8};
        case T::String:
            return {value.als<std::string>(), Oid::Text};
        case T::Empty:
        case T::Null:
            // A Param without text is sent as a null pointer, which libpq takes as SQL NULL.
            return {};
        default:
            // Arrays are refused before CStr is tried; the remaining types go to the server as
            // their text.
            if (value.IstFeld())
                throw Fehler(FehlerNr::Typenkonflikt,
                             "Type mismatch: a column cannot hold an array", kSource);
            return {CStr(value), Oid::Text};
    }
}

// Holds the same conversions for a Value. monostate falls through to the end and becomes NULL.
Param Bound(const Value& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) return Bound(*i);
    if (const auto* d = std::get_if<double>(&value)) return {Number(*d), Oid::Float8};
    // Type 0 leaves it to the server to infer the parameter's type from the statement, unlike a
    // String of the panel, which is declared as Text.
    if (const auto* s = std::get_if<std::string>(&value)) return {*s, 0};
    return {};
}

Param Bound(int64_t value) {
    return {std::to_string(value), Oid::Int8};
}

// Reads a cell from the server's text format. A number that cannot be represented falls out of the
// switch and is returned as its text, so the digits are not lost.
Value AsValue(const char* text, int length, bool null, ::Oid type) {
    if (null) return std::monostate{};
    const char* end = text + length;
    switch (type) {
        case Oid::Int2:
        case Oid::Int4:
        case Oid::Int8: {
            int64_t i = 0;
            // from_chars reports a value outside the range of int64_t through ec, and the break
            // then leads to the text at the end.
            if (std::from_chars(text, end, i).ec == std::errc()) return i;
            break;
        }
        case Oid::Float4:
        case Oid::Float8:
        // Numeric is read as a double, so digits beyond its precision are rounded:
        // 12345678901234567.89 becomes 12345678901234568.
        case Oid::Numeric: {
            const std::string_view t(text, static_cast<size_t>(length));
            // NaN is handed on as text and the infinities as real infinities. They are compared
            // before from_chars so that this choice does not depend on what it accepts.
            if (t == "NaN") return std::string(t);
            if (t == "Infinity") return HUGE_VAL;
            if (t == "-Infinity") return -HUGE_VAL;
            double d = 0;
            if (std::from_chars(text, end, d).ec == std::errc()) return d;
            break;
        }
        case Oid::Bool:
            // The server writes booleans as "t" or "f" in text format.
            return static_cast<int64_t>(length > 0 && text[0] == 't' ? -1 : 0);
        default:
            break;
    }
    return std::string(text, end);
}

// The panel's counterpart of AsValue: NULL becomes Variant::Null, a boolean stays a boolean, and
// an integer takes the smallest type that holds it.
Variant AsVariant(const char* text, int length, bool null, ::Oid type) {
    if (null) return Variant::Null();
    // Made straight from the text: a row of a page is many cells, each made once.
    const char* end = text + length;
    switch (type) {
        case Oid::Bool:
            return Variant(length > 0 && text[0] == 't');
        case Oid::Int2:
        case Oid::Int4:
        case Oid::Int8: {
            int64_t i = 0;
            if (std::from_chars(text, end, i).ec != std::errc()) break;
            // The type follows the value and not the column: 7 arrives as a 16-bit integer and
            // 40000 as a 32-bit one, even from the same int8 column. 3000000000 fits neither and
            // goes on as a Double.
            if (i >= INT16_MIN && i <= INT16_MAX) return Variant(static_cast<int16_t>(i));
            if (i >= INT32_MIN && i <= INT32_MAX) return Variant(static_cast<int32_t>(i));
            // The panel's values have no 64-bit integer; such a number arrives as a Double.
            return Variant(static_cast<double>(i));
        }
        case Oid::Float4:
        case Oid::Float8:
        case Oid::Numeric: {
            const std::string_view t(text, static_cast<size_t>(length));
            // Leaves the switch, so NaN reaches the panel as the text "NaN".
            if (t == "NaN") break;
            if (t == "Infinity") return Variant(HUGE_VAL);
            if (t == "-Infinity") return Variant(-HUGE_VAL);
            double d = 0;
            if (std::from_chars(text, end, d).ec == std::errc()) return Variant(d);
            break;
        }
        default:
            break;
    }
    return Variant(std::string(text, end));
}

// Makes an SQL identifier that keeps its case and may hold any character. A quote inside is
// doubled: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Folds only the ASCII letters, by adding 32 to A to Z. Bytes beyond ASCII have to be equal, so an
// umlaut in upper case does not match its lower case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// Checks the URI but opens nothing; the connection is made by Open at the first statement. shown_
// is built from uri_, since the parameter has been moved from.
ServerConnection::ServerConnection(std::string uri, std::chrono::milliseconds timeLimit)
    : uri_(std::move(uri)), shown_(postgres::Shown(uri_)), timeLimit_(timeLimit) {
    if (const std::string fault = UriFault(uri_); !fault.empty())
        Fail(Failure::ConnectionFailed, "the preset server: " + fault);
}

ServerConnection::~ServerConnection() {
    Drop();
}

// Forgets all that belonged to the server session: prepared statements, an answer still under way
// and the pipeline. Afterwards conn_ is null and Open can start afresh. It may be called without a
// connection.
void ServerConnection::Drop() noexcept {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    ahead_.reset();
    prepared_.clear();
    // Prepared takes its shortcut only while lastSql_ is set, so clearing it is enough to make
    // lastName_ and lastTypes_ unused.
    lastSql_.clear();
    tables_.clear();
    awaited_.clear();
    pipeline_ = false;
    // Records that a transaction went down with its connection. Begin, Commit and Rollback clear
    // one of the two flags at set points, so their order relative to this call matters.
    if (inTransaction_) lostTransaction_ = true;
    inTransaction_ = false;
}

// False means the deadline has passed. True means only that libpq should be called again: the
// socket is ready, or it is in an error state that libpq will report itself.
bool ServerConnection::Wait(bool forWrite, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew in each round, so a signal that interrupts poll does not lengthen the
        // wait. The cast cuts fractions off, so less than one millisecond counts as over.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{PQsocket(conn_), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        if (p.fd < 0) return true;  // libpq then says what is wrong
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0) return true;
        if (rc == 0) return false;
        // Only an interrupted poll is repeated.
        if (errno != EINTR) return true;
    }
}

// Returns at once while the connection is in order, so each statement can call it. Otherwise the
// remains are dropped and a new connection is made without blocking, under a single deadline for
// all its steps.
void ServerConnection::Open() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
    Drop();
    const auto deadline = Clock::now() + timeLimit_;
    // The server ends a statement, a wait for a row lock and a transaction left open by a
    // station that hangs, so no other station waits behind it for long.
    // The wait for a lock ends before the statement's own limit, so a row held by another
    // station is told as that and not as a slow server.
    const std::string ms = std::to_string(timeLimit_.count());
    // With a limit of 5000 ms, a statement may run 5000 ms on the server and a transaction may lie
    // idle for 50000 ms before the server ends it.
    const std::string options =
        "-c statement_timeout=" + ms + " -c lock_timeout=" + std::to_string(LockLimitMs()) +
        " -c idle_in_transaction_session_timeout=" + std::to_string(timeLimit_.count() * 10);
    // The last argument of the call lets libpq expand the URI given as dbname. Entries standing
    // before it yield to the same keyword in the URI.
    const char* keys[] = {"options", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {options.c_str(), "tessaro", uri_.c_str(), nullptr};
    conn_ = PQconnectStartParams(keys, values, 1);
    if (!conn_) Fail(Failure::ConnectionFailed, "the preset server " + shown_ + ": out of memory");
    // PQerrorMessage points into the connection, so its text is copied before Drop frees it. The
    // lambda leaves by the exception from Fail.
    const auto failed = [&](const std::string& why) {
        const std::string message = why.empty() ? Trimmed(PQerrorMessage(conn_)) : why;
        Drop();
        Fail(Failure::ConnectionFailed,
             "the preset server " + shown_ + " cannot be reached: " + message);
    };
    if (PQstatus(conn_) == CONNECTION_BAD) failed({});
    // libpq asks for the first round to be treated as if PQconnectPoll had returned
    // PGRES_POLLING_WRITING.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) failed({});
        // Wait asks for the socket in each round, which matters because libpq may change it while
        // it tries several addresses.
        if (!Wait(state == PGRES_POLLING_WRITING, deadline))
            failed("no answer within " + ms + " ms (VorgabedatenbankZeitlimitMs)");
        state = PQconnectPoll(conn_);
    }
    // From here on a send may leave data in libpq's buffer instead of blocking; Flush or a later
    // PQflush has to push it out.
    if (PQsetnonblocking(conn_, 1) != 0) failed({});
    // The server's notices (a shutdown under way, say) are no output of a station; what
    // matters reaches the panel as a failure.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    ++opened_;
}

// Drops the connection first, then throws ConnectionFailed. The message must be a copy and not
// libpq's own buffer, which Drop frees; the callers pass the result of Trimmed.
void ServerConnection::Lost(const std::string& what, const std::string& message) {
    Drop();
    Fail(Failure::ConnectionFailed, what + ": the connection to the preset server " + shown_ +
                                        " was lost (" + message +
                                        "); it is opened again at the next use");
}

// The connection is given up here because the late answer would otherwise be read as that of the
// next statement.
void ServerConnection::TooLong(const std::string& what) {
    Drop();
    Fail(Failure::TimedOut, what + ": the preset server " + shown_ + " did not answer within " +
                                std::to_string(timeLimit_.count()) +
                                " ms; the connection is opened again at the next use");
}

// The two limits the station sets on the server are said in its words, not the server's.
std::string ServerConnection::LimitReached(const PGresult* result) const {
    // The code is absent on errors that libpq raised itself; the empty answer then means that no
    // limit was the cause.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state) return {};
    if (std::strcmp(state, "57014") == 0)
        return "the server ended the statement after " + std::to_string(timeLimit_.count()) +
               " ms (VorgabedatenbankZeitlimitMs)";
    if (std::strcmp(state, "55P03") == 0)
        return "the row stayed locked by another station for " + std::to_string(LockLimitMs()) +
               " ms (within VorgabedatenbankZeitlimitMs)";
    return {};
}

// Chooses the error number from the SQLSTATE and sets lost when the connection is no longer
// usable. It neither throws nor drops anything, so Refused and Next can each act on it in their
// own way.
std::pair<int32_t, std::string> ServerConnection::Translated(const PGresult* result,
                                                             const std::string& what, bool& lost) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    const std::string message = Trimmed(PQresultErrorMessage(result));
    // Class 08 holds the connection errors; 57P01 to 57P03 tell that the server is shutting down,
    // has crashed or is not ready for connections.
    lost = !conn_ || PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 ||
           code == "57P01" || code == "57P02" || code == "57P03";
    int32_t number = Failure::CallFailed;
    // Asked before the other codes, so a time or lock limit is told in the station's words instead
    // of the server's message.
    if (const std::string limit = LimitReached(result); !limit.empty())
        return {code == "57014" ? Failure::TimedOut : FehlerNr::DatensatzGesperrt,
                what + " on " + shown_ + ": " + limit};
    // A serialization failure and a deadlock are told to the panel as a locked record, like a lock
    // wait that ran out.
    if (code == "40001" || code == "40P01") number = FehlerNr::DatensatzGesperrt;
    if (code == "42P01") number = Failure::NoSuchTable;
    if (code == "42703") number = Failure::NotFound;
    // Class 22 covers faulty data, such as text that is no number or a value out of range; 42804
    // is a mismatch of types in the statement.
    if (code.rfind("22", 0) == 0 || code == "42804") number = FehlerNr::Typenkonflikt;
    if (code == "42501") number = FehlerNr::ZugriffVerweigert;
    return {number, what + " on " + shown_ + ": " + message};
}

// Always leaves by an exception: Lost for a broken connection, PlanChanged for a stale plan, and
// Fail for the rest.
void ServerConnection::Refused(const PGresult* result, const std::string& what) {
    bool lost = false;
    auto [number, text] = Translated(result, what, lost);
    if (lost) Lost(what, Trimmed(PQresultErrorMessage(result)));
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, "0A000") == 0) {
        // "cached plan must not change result type": the table's columns changed.
        prepared_.clear();
        lastSql_.clear();
        tables_.clear();
        // A type of its own lets a caller tell this case from other refusals. With the caches
        // cleared, a further try prepares the statement anew and reads the columns again.
        throw PlanChanged(number, DescriptionOf(number) + ": " + text, kSource);
    }
    Fail(number, text);
}

// PQflush returns 1 while part of the data still waits in libpq's buffer; the loop goes on until
// it returns 0 or the deadline passes. On failure the connection is gone when this throws.
void ServerConnection::Flush(Clock::time_point deadline, const std::string& what) {
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0) return;
        if (rc < 0) Lost(what, Trimmed(PQerrorMessage(conn_)));
        if (!Wait(true, deadline)) TooLong(what);
        if (!PQconsumeInput(conn_)) Lost(what, Trimmed(PQerrorMessage(conn_)));
    }
}

// Reads until PQgetResult returns null, because libpq accepts no further command before that.
// Errors are held back until then, so after an ordinary refusal the connection can be used again.
Result ServerConnection::Collect(Clock::time_point deadline, const std::string& what) {
    Result last;
    Result failed;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!Wait(false, deadline)) TooLong(what);
            if (!PQconsumeInput(conn_)) Lost(what, Trimmed(PQerrorMessage(conn_)));
        }
        Result r(PQgetResult(conn_));
        if (!r) break;
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            // The first error is the one reported; any later ones are dropped.
            if (!failed) failed = std::move(r);
        } else {
            last = std::move(r);
        }
    }
    if (failed) Refused(failed.get(), what);
    if (PQstatus(conn_) != CONNECTION_OK) Lost(what, Trimmed(PQerrorMessage(conn_)));
    return last;
}

// A prepared statement's key on the connection: its text and the types of its values.
static std::string StatementKey(const std::string& sql, const std::vector<Param>& params) {
    // The zero byte keeps the types apart: types 2 and 5 give a key other than the single type 25.
    std::string key = sql;
    for (const Param& p : params) key += '\0' + std::to_string(p.type);
    return key;
}

// Returns the server-side name for this SQL and these types, preparing it if need be. Outside a
// pipeline it waits for the server's answer; inside one it only sends and leaves the answer to
// Next.
const std::string& ServerConnection::Prepared(const std::string& sql,
                                              const std::vector<Param>& params,
                                              Clock::time_point deadline, const std::string& what) {
    // A statement repeated in a row is recognised here without building a key or searching the
    // map.
    if (!lastSql_.empty() && sql == lastSql_ && params.size() == lastTypes_.size() &&
        std::equal(params.begin(), params.end(), lastTypes_.begin(),
                   [](const Param& p, ::Oid type) { return p.type == type; }))
        return lastName_;
    std::string key = StatementKey(sql, params);
    std::vector<::Oid> types;
    for (const Param& p : params) types.push_back(p.type);
    const auto remember = [&](const std::string& name) -> const std::string& {
        lastSql_ = sql;
        lastTypes_ = types;
        lastName_ = name;
        return name;
    };
    auto found = prepared_.find(key);
    if (found != prepared_.end()) return remember(found->second);
    // Names are never given twice on a connection, so one forgotten cannot clash.
    const std::string name = "tessaro_" + std::to_string(++named_);
    if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                       types.data()))
        Lost(what, Trimmed(PQerrorMessage(conn_)));
    if (pipeline_) {
        // Next has to read an answer for the preparation too. The key goes along so that a failed
        // one can be taken out of prepared_.
        awaited_.push_back({'P', key});
    } else {
        Flush(deadline, what);
        Collect(deadline, what);
    }
    // In a pipeline the name is entered before the server has confirmed it, so statements queued
    // behind it can use it already.
    return remember(prepared_.emplace(std::move(key), name).first->second);
}

// Hands the statement to libpq but does not flush or read; the callers do that. The pointers in
// values lead into params, which must stay alive until PQsendQueryPrepared has copied them.
void ServerConnection::SendPrepared(const std::string& sql, const std::vector<Param>& params,
                                    Clock::time_point deadline, const std::string& what) {
    // A statement of the panel has a handful of values; they are pointed to from the stack.
    std::array<const char*, 16> few;
    std::vector<const char*> many;
    const char** values = few.data();
    if (params.size() > few.size()) {
        many.resize(params.size());
        values = many.data();
    }
    for (size_t i = 0; i < params.size(); ++i)
        values[i] = params[i].text ? params[i].text->c_str() : nullptr;
    // A value in binary form has its length told, since it may hold zero bytes.
    std::vector<int> lengths, formats;
    // When no value is binary both vectors stay empty and null is passed, which libpq reads as all
    // text, with the lengths taken from the closing zero.
    if (std::any_of(params.begin(), params.end(), [](const Param& p) { return p.binary; }))
        for (const Param& p : params) {
            lengths.push_back(p.text ? static_cast<int>(p.text->size()) : 0);
            formats.push_back(p.binary ? 1 : 0);
        }
    const std::string& name = Prepared(sql, params, deadline, what);
    // The final 0 asks for results in text format, the form AsValue and AsVariant read.
    if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values,
                             lengths.empty() ? nullptr : lengths.data(),
                             formats.empty() ? nullptr : formats.data(), 0))
        Lost(what, Trimmed(PQerrorMessage(conn_)));
}

// Whether the statement sent ahead is sql with params, and recent enough to be taken.
bool ServerConnection::AheadIs(const std::string& sql, const std::vector<Param>& params) const {
    // The binary flag is compared too, since the same bytes mean something else in the other
    // format.
    const auto sameParam = [](const Param& x, const Param& y) {
        return x.text == y.text && x.type == y.type && x.binary == y.binary;
    };
    return sql == ahead_->sql && params.size() == ahead_->params.size() &&
           std::equal(params.begin(), params.end(), ahead_->params.begin(), sameParam) &&
           Clock::now() - ahead_->sent <= kAheadFresh;
}

// Sends a read whose answer Run may pick up later. It is only a hint: it opens no connection, and
// within a pipeline or a transaction it does nothing.
void ServerConnection::SendAhead(const std::string& sql, const std::vector<Param>& params) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK || pipeline_ || inTransaction_) return;
    // A statement not yet prepared would cost a round trip here, so it is left to Run.
    if (!prepared_.contains(StatementKey(sql, params))) return;
    // A read asked for before and never taken is let go, even the same one still fresh: the
    // rows a read takes are those the server held after its own hint, never an earlier one's.
    if (ahead_) {
        TakeAhead(nullptr, nullptr, "reading ahead");
        if (!conn_) return;  // found gone: the read that follows connects again
    }
    const auto sent = Clock::now();
    try {
        SendPrepared(sql, params, sent + timeLimit_ + kGrace, "reading ahead");
        // A return of 1 is accepted: what is left in the buffer is sent by TakeAhead, which
        // flushes before it collects.
        if (PQflush(conn_) < 0) return Drop();
    } catch (const Fehler&) {
        // The connection is gone; the statement that wanted the result opens it again.
        return;
    }
    ahead_ = Ahead{sql, params, sent};
}

// Takes the answer under way off the connection, which must happen before another command can be
// sent. ahead_ must be set. With null pointers, or with another statement, the answer is discarded
// and nullopt returned.
std::optional<Result> ServerConnection::TakeAhead(const std::string* sql,
                                                  const std::vector<Param>* params,
                                                  const std::string& what) {
    const bool same = sql && AheadIs(*sql, *params);
    // Moved out and reset before anything is read, so an exception below cannot leave ahead_
    // pointing to an answer already consumed.
    const Ahead a = std::move(*ahead_);
    ahead_.reset();
    // Counted from the time of sending, since the server's own limit began about then. Sent at 0
    // ms with a limit of 2000 ms, the answer is awaited until 2250 ms.
    const auto deadline = a.sent + timeLimit_ + kGrace;
    if (same) {
        Flush(deadline, what);
        return Collect(deadline, what);
    }
    try {
        // An answer asked for long ago has come as a rule; one that has not gets a short while.
        const auto drained = std::max(deadline, Clock::now() + kGrace);
        Flush(drained, what);
        Collect(drained, what);
    } catch (const Fehler&) {
        // Of no use; a connection it found gone is opened again by the statement that follows.
    }
    return std::nullopt;
}

// Runs one statement and waits for its result. A matching answer sent for by SendAhead is returned
// instead; if that was refused, its error is thrown from here.
Result ServerConnection::Run(const std::string& sql, const std::vector<Param>& params,
                             const std::string& what) {
    if (ahead_)
        if (auto taken = TakeAhead(&sql, &params, what)) return std::move(*taken);
    // settle is given from outside and gets the chance to read the pipeline's answers. If
    // pipeline_ is still set afterwards, the statement is refused, because its result could not be
    // told from theirs.
    if (pipeline_ && settle) settle();
    if (pipeline_) Fail(Failure::CallFailed, what + ": results of the pipeline are still unread");
    Open();
    const auto deadline = Clock::now() + timeLimit_ + kGrace;
    SendPrepared(sql, params, deadline, what);
    Flush(deadline, what);
    return Collect(deadline, what);
}

// Adds a statement to the pipeline, entering that mode at the first one. Its result comes through
// Next. Returns true when this call sent a batch on to the server.
bool ServerConnection::Queue(const std::string& sql, const std::vector<Param>& params,
                             const std::string& what) {
    // libpq enters pipeline mode only on an idle connection, so an answer still under way has to
    // be read first.
    if (ahead_) TakeAhead(nullptr, nullptr, what);
    Open();
    const auto deadline = Clock::now() + timeLimit_ + kGrace;
    if (!pipeline_) {
        if (PQenterPipelineMode(conn_) != 1) Lost(what, Trimmed(PQerrorMessage(conn_)));
        pipeline_ = true;
    }
    SendPrepared(sql, params, deadline, what);
    // awaited_ keeps the order of sending: a new statement leaves 'P' and then 'S', a known one
    // only 'S'. Next matches the answers against it from the front.
    awaited_.push_back({'S', {}});
    // The statements go to the server a few at a time: it works on them while more are made,
    // and neither side pays a system call for each.
    if (++unsent_ < kSendEvery) return false;
    unsent_ = 0;
    if (PQflush(conn_) < 0) Lost(what, Trimmed(PQerrorMessage(conn_)));
    return true;
}

// Sets a point up to which the server answers everything queued. After an error it skips the
// statements before this point and resumes behind it. All that is still buffered is sent here.
void ServerConnection::Sync(const std::string& what) {
    if (!pipeline_) return;
    if (PQpipelineSync(conn_) != 1) Lost(what, Trimmed(PQerrorMessage(conn_)));
    awaited_.push_back({'Y', {}});
    unsent_ = 0;
    Flush(Clock::now() + timeLimit_ + kGrace, what);
}

// Returns the next answer of the pipeline in the order of sending. nullopt means that nothing is
// awaited or, with wait false, that nothing complete has come yet. For P, S and Y in awaited_, the
// first call passes over P and returns S, and the second returns Synced.
std::optional<Piped> ServerConnection::Next(bool wait, const std::string& what) {
    while (!awaited_.empty()) {
        // What has come already is read on without asking the socket again.
        if (PQisBusy(conn_) && !PQconsumeInput(conn_)) Lost(what, Trimmed(PQerrorMessage(conn_)));
        if (PQisBusy(conn_)) {
            if (!wait) {
                if (PQstatus(conn_) != CONNECTION_OK) Lost(what, Trimmed(PQerrorMessage(conn_)));
                return std::nullopt;
            }
            // Each result may take the time limit: a long write is no statement that hangs.
            const auto deadline = Clock::now() + timeLimit_ + kGrace;
            // The statements may still lie in libpq's buffer, and waiting for their answer would
            // then be in vain.
            Flush(deadline, what);
            while (PQisBusy(conn_)) {
                if (!Wait(false, deadline)) TooLong(what);
                if (!PQconsumeInput(conn_)) Lost(what, Trimmed(PQerrorMessage(conn_)));
            }
        }
        Result r(PQgetResult(conn_));
        // A copy, since the entry is popped below while its kind and key are still needed.
        const Awaited a = awaited_.front();
        if (!r) Lost(what, "the server's answers are out of order");
        const ExecStatusType status = PQresultStatus(r.get());
        if (a.kind == 'Y') {
            awaited_.pop_front();
            if (status != PGRES_PIPELINE_SYNC) Lost(what, "the server's answers are out of order");
            return Piped{Piped::Kind::Synced, {}, 0, {}};
        }
        // Each statement's results end with a null one.
        while (!PQisBusy(conn_))
            if (Result end(PQgetResult(conn_)); !end) break;
        awaited_.pop_front();
        Piped p;
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            bool lost = false;
            // Only the number is taken from Translated; the text is put together below without the
            // name of the operation.
            p.number = Translated(r.get(), what, lost).first;
            if (lost) Lost(what, Trimmed(PQresultErrorMessage(r.get())));
            p.kind = Piped::Kind::Failed;
            const std::string limit = LimitReached(r.get());
            p.text = !limit.empty() ? limit
                                    : "the preset server " + shown_ +
                                          " refused it: " + Trimmed(PQresultErrorMessage(r.get()));
        } else if (status == PGRES_PIPELINE_ABORTED) {
            // The server did not run this statement because one before it in the pipeline failed.
            p.kind = Piped::Kind::Skipped;
        }
        if (a.kind == 'P') {
            if (p.kind != Piped::Kind::Done) {
                // The server has no statement under this name, so a later use must prepare it
                // again. lastSql_ goes too, or the shortcut in Prepared would still return the
                // name.
                prepared_.erase(a.key);
                lastSql_.clear();
            }
            continue;
        }
        p.result = std::move(r);
        return p;
    }
    return std::nullopt;
}

// Does nothing while answers are awaited, since libpq refuses to leave the mode then. pipeline_
// stays set in that case, and Run and Command see it.
void ServerConnection::LeavePipeline() {
    if (!pipeline_ || !awaited_.empty()) return;
    if (PQexitPipelineMode(conn_) != 1)
        Lost("leaving the pipeline", Trimmed(PQerrorMessage(conn_)));
    pipeline_ = false;
}

// Sends text without parameters and without preparing it, which libpq does not allow in pipeline
// mode. It serves the transaction commands.
void ServerConnection::Command(const std::string& sql, const std::string& what) {
    if (ahead_) TakeAhead(nullptr, nullptr, what);
    if (pipeline_ && settle) settle();
    if (pipeline_) Fail(Failure::CallFailed, what + ": results of the pipeline are still unread");
    Open();
    const auto deadline = Clock::now() + timeLimit_ + kGrace;
    if (!PQsendQuery(conn_, sql.c_str())) Lost(what, Trimmed(PQerrorMessage(conn_)));
    Flush(deadline, what);
    Collect(deadline, what);
}

// A second call within a transaction has no effect; transactions are not nested.
void ServerConnection::Begin(const std::string& what) {
    if (inTransaction_) return;
    lostTransaction_ = false;
    Command("BEGIN", what);
    // Set only after BEGIN has succeeded, so a failed start leaves nothing to roll back.
    inTransaction_ = true;
}

void ServerConnection::Commit() {
    if (!inTransaction_) return;
    try {
        Command("COMMIT", "saving the changed rows");
        // COMMIT of a transaction that failed answers ROLLBACK without an error.
        inTransaction_ = false;
    } catch (const Fehler& f) {
        Rollback();
        lostTransaction_ = false;
        throw Fehler(f.Nummer(),
                     f.Beschreibung() +
                         "; the transaction was rolled back, so none of the rows changed in this "
                         "write is saved",
                     kSource);
    }
}

// Brings the connection back to a usable state after a failed write and throws no Fehler to its
// caller, which may be handling one already.
void ServerConnection::Rollback() noexcept {
    if (!inTransaction_) return;
    // Cleared first, so that a connection dropped during the steps below is not recorded as a lost
    // transaction.
    inTransaction_ = false;
    try {
        // What the pipeline still answers is of no use any more.
        if (pipeline_) Sync("undoing the write");
        while (Next(true, "undoing the write")) {
        }
        // Works only because the loop has emptied awaited_; Command could not send ROLLBACK while
        // the pipeline is open.
        LeavePipeline();
        Command("ROLLBACK", "undoing the write");
    } catch (const Fehler&) {
        // A connection that is gone has undone the transaction on its own.
    }
}

// Describes a table's columns from the system catalogue and caches the answer until Drop or a
// changed plan clears tables_. The shared pointer keeps a description alive for its holders beyond
// that.
std::shared_ptr<const TableInfo> ServerConnection::SharedTable(const std::string& name) {
    if (auto known = tables_.find(name); known != tables_.end()) return known->second;
    const std::string what = "reading the columns of " + name;
    // The name is looked up as written and then in lower case: Orders finds "Orders" first and
    // orders otherwise. If neither exists the comparison is with NULL and no row comes back.
    // System columns have numbers below 1 and are left out, as are dropped ones.
    Result r =
        Run("SELECT c.oid::regclass::text, a.attname, a.atttypid::int8, "
            "format_type(a.atttypid, a.atttypmod) FROM pg_class c JOIN pg_attribute a ON "
            "a.attrelid = c.oid WHERE c.oid = coalesce(to_regclass(quote_ident($1)), "
            "to_regclass(quote_ident(lower($1)))) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum",
            {Param{name, Oid::Text}}, what);
    TableInfo info;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        // The regclass text is already quoted, and given its schema where needed, so it can stand
        // in SQL as it is. It is the same in each row.
        info.sqlName = PQgetvalue(r.get(), i, 0);
        info.columns.emplace_back(PQgetvalue(r.get(), i, 1));
        info.types.push_back(static_cast<::Oid>(std::stoul(PQgetvalue(r.get(), i, 2))));
        info.typeNames.emplace_back(PQgetvalue(r.get(), i, 3));
    }
    if (info.columns.empty())
        Fail(Failure::NoSuchTable, "the preset server " + shown_ + " has no table " + name +
                                       " (tessaro-presets init URI creates it)");
    // Reached only for a table that was found. A missing one is not cached, so it is seen as soon
    // as it has been created.
    return tables_[name] = std::make_shared<const TableInfo>(std::move(info));
}

}  // namespace detail

}  // namespace tessaro::postgres
