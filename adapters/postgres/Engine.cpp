// The panel's database engine on a PostgreSQL server: workspace 0, each opened database a use of
// the process's one connection, and result sets over PRESET_DEFS in id order whose
// bookmarks carry the row's id, its version and what it held when it was read.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "ServerConnection.h"
#include "tessaro/postgres/Postgres.h"

namespace tessaro::postgres {

namespace {

using namespace detail;

bool IsPlainName(const std::string& t) {
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
    for (char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// The table of "SELECT T.* FROM T" or "SELECT * FROM T": the only queries the panel sends, and
// the only ones whose rows a bookmark can find again.
std::optional<std::string> TableOfQuery(const std::string& query) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && std::isspace(static_cast<unsigned char>(query[i]))) ++i;
        const size_t a = i;
        while (i < query.size() && !std::isspace(static_cast<unsigned char>(query[i]))) ++i;
        if (i > a) w.push_back(query.substr(a, i - a));
    }
    if (!w.empty() && w.back() == ";") w.pop_back();
    if (!w.empty() && w.back().size() > 1 && w.back().back() == ';') w.back().pop_back();
    if (w.size() != 4 || !SameName(w[0], "SELECT") || !SameName(w[2], "FROM") || !IsPlainName(w[3]))
        return std::nullopt;
    if (w[1] != "*" && !SameName(w[1], w[3] + ".*")) return std::nullopt;
    return w[3];
}

// A value reduced to what the panel can tell apart: whole numbers (however typed) as one kind,
// other numbers by their bits, texts by a 64-bit hash. Nine bytes each in a bookmark.
struct Canon {
    char kind = 'N';
    uint64_t payload = 0;
    bool operator==(const Canon&) const = default;
};

Canon NumberCanon(double d) {
    Canon c;
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9.2e18 && d < 9.2e18) {
        c.kind = 'I';
        c.payload = static_cast<uint64_t>(static_cast<int64_t>(d));
    } else {
        c.kind = 'D';
        std::memcpy(&c.payload, &d, sizeof d);
    }
    return c;
}

Canon CanonOf(const Variant& v) {
    using T = Variant::Typ;
    Canon c;
    switch (v.typ()) {
        case T::Boolean:
            c.kind = 'I';
            c.payload = static_cast<uint64_t>(v.als<bool>() ? -1 : 0);
            break;
        case T::Integer:
        case T::Long:
            c.kind = 'I';
            c.payload = static_cast<uint64_t>(static_cast<int64_t>(CLng(v)));
            break;
        case T::Single:
        case T::Double:
            return NumberCanon(v.typ() == T::Single ? v.als<float>() : v.als<double>());
        case T::String: {
            const std::string& s = v.als<std::string>();
            // A number kept as text (a text column) is the number the panel reads from it:
            // written back as that number it is unchanged, and the row is left as it is.
            if (double d = 0; !s.empty() && ZahlAusText(s, d)) return NumberCanon(d);
            c.kind = 'S';
            uint64_t hash = 14695981039346656037ull;
            for (char ch : s) {
                hash ^= static_cast<unsigned char>(ch);
                hash *= 1099511628211ull;
            }
            c.payload = hash;
            break;
        }
        default:
            break;
    }
    return c;
}

// What a bookmark says: the row, its version (the server's xmin) and its columns as read.
struct Mark {
    int64_t id = 0;
    uint32_t version = 0;
    std::vector<Canon> cells;
};

constexpr char kTag = '\xB8';

// A bookmark's text; canonAt(i) gives its column i.
template <class CanonAt>
std::string BookmarkText(int64_t id, uint32_t version, size_t n, CanonAt canonAt) {
    std::string b(1 + 8 + 4 + 2 + 9 * n, '\0');
    b[0] = kTag;
    std::memcpy(&b[1], &id, 8);
    std::memcpy(&b[9], &version, 4);
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(&b[13], &count, 2);
    for (size_t i = 0; i < n; ++i) {
        const Canon c = canonAt(i);
        b[15 + 9 * i] = c.kind;
        std::memcpy(&b[16 + 9 * i], &c.payload, 8);
    }
    return b;
}

bool Decode(std::string_view b, Mark& m) {
    if (b.size() < 15 || b[0] != kTag) return false;
    uint16_t n = 0;
    std::memcpy(&m.id, &b[1], 8);
    std::memcpy(&m.version, &b[9], 4);
    std::memcpy(&n, &b[13], 2);
    if (b.size() != 15 + 9 * static_cast<size_t>(n)) return false;
    m.cells.resize(n);
    for (size_t i = 0; i < n; ++i) {
        m.cells[i].kind = b[15 + 9 * i];
        std::memcpy(&m.cells[i].payload, &b[16 + 9 * i], 8);
    }
    return true;
}

// What this process itself wrote into a row: the version its bookmark was read at, the
// version the write made and the columns as written. A later write from the same bookmark
// starts from there, so a station never takes its own change for another station's.
struct OwnWrite {
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<Canon> cells;
};

// A whole number of a result as the server gave it (a bigint beyond what a cell holds exactly
// stays whole); 0 where there is none.
template <class N>
N NumberAt(const PGresult* r, int i, int f) {
    N n = 0;
    const char* t = PQgetvalue(r, i, f);
    std::from_chars(t, t + PQgetlength(r, i, f), n);
    return n;
}

constexpr const char* kSavepoint = "SAVEPOINT tessaro_rows";
constexpr int kVersionsFrom = 8;  // rows whose version is read after a savepoint's rows

// A row's update sent in the write's pipeline: what it sets and what the row held, so that it
// can be sent again when a row before it failed, and what to say when it is not saved.
struct RowWrite {
    int64_t id = 0;
    uint32_t from = 0;                       // the version its bookmark was read at
    std::vector<Canon> cells;                // the row's columns as written
    std::shared_ptr<const std::string> sql;  // shared by the rows that set the same columns
    std::vector<Param> params;
    std::vector<std::pair<size_t, Canon>> set;  // the columns it sets
    std::shared_ptr<const TableInfo> info;
    size_t idColumn = 0;
    std::string what;
    std::string mark;  // the bookmark the row was read by
};

struct Row {
    int64_t id = 0;
    uint32_t version = 0;
    std::vector<Variant> cells;
    // Its bookmark, made when first asked for; emptied when the cells change.
    mutable std::string mark;
};

// The rows a filtered read found, kept for the connection: the next read by the same filter
// asks the server only whether the rows it finds have still these versions, and takes them
// from here when they have. A version (xmin) is the transaction that wrote that version of
// the row, and a version is never changed, only replaced: the same versions are the same rows
// holding the same values. A row changed, added, deleted or moved in or out of the filter since
// brings a version the rows kept do not have, or takes one away.
struct ShownRows {
    std::shared_ptr<const TableInfo> info;
    std::shared_ptr<std::vector<Row>> rows;
    std::string versions;  // the rows' versions in id order, as an xid[] in binary form
    std::string sql;       // the read that compares them
    // The connection they were read on: versions are compared only on that one, since another
    // server under the same name (one set up anew the same way) can hold other rows under the
    // very same versions.
    size_t connection = 0;
};

// A row found unsaved only when its answer was read.
struct Late {
    int32_t number;
    std::string text;
    std::string mark;
};

struct Shared {
    explicit Shared(Settings s)
        : settings(std::move(s)), connection(settings.uri, settings.timeLimit) {
        connection.settle = [this] { Settle(false); };
    }
    Settings settings;
    ServerConnection connection;
    std::unordered_map<int64_t, OwnWrite> own;      // committed writes
    std::unordered_map<int64_t, OwnWrite> pending;  // writes of the open transaction, answered
    bool writeLost = false;  // the connection went away during the current write
    size_t writes = 0;       // writes ended: rows looked at before one are looked at anew
    // The last rows read for each table, filter column and value (see ShownRows); a station
    // reads those of a few machines at most.
    std::unordered_map<std::string, ShownRows> shown;

    // The write's rows go to the server in one pipeline and their answers are read when the
    // write is closed (or a statement must run on its own first), so a write of many rows costs
    // about one round trip. Every row sent since the savepoint is kept: when one fails on the
    // server, the savepoint undoes the lot and the others are sent again, so they are saved.
    // The versions the rows were given are read in the same pipeline, by one statement after
    // them: a version returned by each update would cost the server more than the update.
    enum class Sent { Statement, Row, Versions, Commit };
    std::deque<std::pair<Sent, size_t>> sent;  // what the pipeline answers, in order
    std::vector<RowWrite> segment;             // the rows since the savepoint
    bool savepoint = false;                    // the savepoint is set for the rows to come
    bool savepointUsed = false;                // a savepoint was set in this transaction
    std::vector<size_t> unanswered;            // rows of segment that matched no version
    std::optional<size_t> failed;              // the first row of segment the server refused
    std::vector<Late> late;                    // rows found unsaved after their Update

    std::unordered_map<int64_t, int> flying;  // rows sent and not answered yet, by id

    bool InFlight(int64_t id) const { return flying.contains(id); }

    void Send(const std::string& sql, const std::string& what, Sent kind = Sent::Statement) {
        connection.Queue(sql, {}, what);
        sent.emplace_back(kind, 0);
    }

    bool SendRow(size_t i) {
        const bool flushed = connection.Queue(*segment[i].sql, segment[i].params, segment[i].what);
        sent.emplace_back(Sent::Row, i);
        ++flying[segment[i].id];
        return flushed;
    }

    // Sends a row's update, beginning the transaction and setting the savepoint as needed.
    void Write(RowWrite w) {
        ServerConnection& db = connection;
        if (!db.InTransaction()) {
            Send("BEGIN", w.what);
            db.Begun();
            savepointUsed = false;
        }
        if (!savepoint) {
            if (savepointUsed) Send("RELEASE SAVEPOINT tessaro_rows", w.what);
            Send(kSavepoint, w.what);
            savepoint = savepointUsed = true;
        }
        segment.push_back(std::move(w));
        // Once rows went to the server, the answers already there are taken; this also finds a
        // connection that is gone. Asking the socket for every row would cost more than the row.
        if (!SendRow(segment.size() - 1)) return;
        while (!sent.empty())
            if (auto p = db.Next(false, segment.back().what); p)
                Take(std::move(*p));
            else
                break;
    }

    void Take(Piped p) {
        const auto [kind, i] = sent.front();
        sent.pop_front();
        if (kind == Sent::Commit) {
            if (p.kind == Piped::Kind::Failed)
                failedCommit = std::make_pair(p.number, "saving the changed rows: " + p.text);
            committed = p.kind == Piped::Kind::Done;
            return;
        }
        if (kind == Sent::Statement || kind == Sent::Versions) {
            if (p.kind == Piped::Kind::Failed)
                failedStatement = std::make_pair(p.number, "saving the changed rows: " + p.text);
            if (kind == Sent::Versions && p.kind == Piped::Kind::Done) TakeVersions(*p.result);
            return;
        }
        RowWrite& w = segment[i];
        if (auto f = flying.find(w.id); f != flying.end() && --f->second == 0) flying.erase(f);
        if (p.kind == Piped::Kind::Failed) {
            if (!failed) failed = i;
            late.push_back({p.number, w.what + ": " + p.text, w.mark});
        } else if (p.kind == Piped::Kind::Done) {
            if (std::strcmp(PQcmdTuples(p.result.get()), "1") == 0) {
                // Its version comes with the versions read after the rows.
                OwnWrite o;
                o.from = w.from;
                o.cells = w.cells;
                pending[w.id] = std::move(o);
            } else {
                unanswered.push_back(i);
            }
        }
    }

    // After the rows since the savepoint, the version they were given: every row saved under
    // one savepoint carries the same one, that of the savepoint's own transaction, so it is read
    // from the first few rows (in the same transaction, which holds them). Should none of those
    // be saved, the others' versions stay unknown, and a later write from the same read looks
    // at them as another station's.
    void SendVersions(const std::string& what) {
        if (segment.empty()) return;
        const RowWrite& first = segment.front();
        std::string ids = "{";
        int n = 0;
        for (const RowWrite& w : segment) {
            if (w.info != first.info) continue;
            if (n) ids += ',';
            ids += std::to_string(w.id);
            if (++n == kVersionsFrom) break;
        }
        ids += '}';
        const std::string id = Quoted(first.info->columns[first.idColumn]);
        connection.Queue("SELECT " + id + "::text, xmin FROM " + first.info->sqlName + " WHERE " +
                             id + " = ANY ($1::bigint[])",
                         {Param{std::move(ids), 0}}, what);
        sent.emplace_back(Sent::Versions, 0);
    }

    void TakeVersions(const PGresult& r) {
        uint32_t version = 0;
        for (int i = 0; i < PQntuples(&r) && !version; ++i)
            if (auto it = pending.find(NumberAt<int64_t>(&r, i, 0));
                it != pending.end() && !it->second.to)
                version = NumberAt<uint32_t>(&r, i, 1);
        if (!version) return;
        for (const RowWrite& w : segment)
            if (auto it = pending.find(w.id);
                it != pending.end() && !it->second.to && it->second.from == w.from)
                it->second.to = version;
    }

    // Reads every answer of the pipeline; with commit, the transaction is committed at its
    // end. A row the server refused is reported, and the rows beside it are sent again.
    void Settle(bool commit) {
        ServerConnection& db = connection;
        const std::string what = "saving the changed rows";
        try {
            for (;;) {
                SendVersions(what);
                if (commit) Send("COMMIT", what, Sent::Commit);
                committed = false;
                Sync(what);
                if (failedStatement) GiveUp(*failedStatement);
                if (!failed) break;
                // Undo the rows since the savepoint and send them again without the refused one.
                std::vector<RowWrite> again;
                for (size_t k = 0; k < segment.size(); ++k) {
                    if (k == *failed) continue;
                    if (auto it = pending.find(segment[k].id);
                        it != pending.end() && it->second.from == segment[k].from)
                        pending.erase(it);
                    again.push_back(std::move(segment[k]));
                }
                segment = std::move(again);
                failed.reset();
                unanswered.clear();
                Send("ROLLBACK TO SAVEPOINT tessaro_rows", what);
                for (size_t k = 0; k < segment.size(); ++k) SendRow(k);
            }
            if (failedCommit) GiveUp(*failedCommit);
            db.LeavePipeline();
        } catch (...) {
            if (!db.IsOpen()) Reset();
            throw;
        }
        // A version the first rows could not tell stays unknown: a later write looks at its
        // row as at another station's.
        std::erase_if(pending, [](const auto& p) { return !p.second.to; });
        // A row that matched no version was changed or deleted since its row was looked at.
        std::vector<RowWrite> unsaved;
        for (size_t k : unanswered) unsaved.push_back(std::move(segment[k]));
        unanswered.clear();
        segment.clear();
        savepoint = false;
        if (commit && committed) db.Ended();
        for (const RowWrite& w : unsaved) Unsaved(w);
    }

    [[noreturn]] void GiveUp(const std::pair<int32_t, std::string>& failure) {
        const auto [number, text] = failure;
        Abandon();
        Fail(number, text +
                         "; the transaction was rolled back, so none of the rows changed in "
                         "this write is saved");
    }

    void Sync(const std::string& what) {
        connection.Sync(what);
        while (auto p = connection.Next(true, what)) {
            if (p->kind == Piped::Kind::Synced) break;
            Take(std::move(*p));
        }
    }

    void Unsaved(const RowWrite& w);

    // After the transaction was given up: nothing of it is kept.
    void Abandon() {
        connection.Rollback();
        Reset();
        pending.clear();
    }

    void Reset() {
        sent.clear();
        flying.clear();
        segment.clear();
        unanswered.clear();
        failed.reset();
        failedStatement.reset();
        failedCommit.reset();
        savepoint = false;
        late.clear();
    }

    std::optional<std::pair<int32_t, std::string>> failedStatement, failedCommit;
    bool committed = false;
};

constexpr int64_t kPageRows = 512;
constexpr size_t kShownKept = 8;
// The identity of a row as a person finds it in the table.
constexpr const char* kKeyColumns[] = {"machine_type", "var_name", "offset_or_bitno"};

std::optional<size_t> FindColumn(const TableInfo& info, const std::string& name) {
    for (size_t i = 0; i < info.columns.size(); ++i)
        if (info.columns[i] == name) return i;
    for (size_t i = 0; i < info.columns.size(); ++i)
        if (SameName(info.columns[i], name)) return i;
    return std::nullopt;
}

// A row of a statement's result: the version, then the table's columns.
Row RowOf(const PGresult* r, int i, const TableInfo& info, size_t idColumn) {
    Row row;
    row.version = NumberAt<uint32_t>(r, i, 0);
    row.cells.reserve(info.columns.size());
    for (size_t c = 0; c < info.columns.size(); ++c) {
        const int f = 1 + static_cast<int>(c);
        row.cells.push_back(AsVariant(PQgetvalue(r, i, f), PQgetlength(r, i, f),
                                      PQgetisnull(r, i, f), info.types[c]));
    }
    row.id = NumberAt<int64_t>(r, i, 1 + static_cast<int>(idColumn));
    return row;
}

std::string KeyText(const TableInfo& info, const Row& row) {
    std::string out;
    for (const char* name : kKeyColumns) {
        if (!out.empty()) out.append(", ");
        out.append(name);
        const auto c = FindColumn(info, name);
        const Variant* v = c ? &row.cells[*c] : nullptr;
        if (!v)
            out += " (no such column)";
        else if (v->IstNull())
            out += " Null";
        else if (v->typ() == Variant::Typ::String)
            out.append(" '").append(v->als<std::string>()).append("'");
        else
            out.append(" ").append(CStr(*v));
    }
    return out;
}

// Whether the row holds what the write wanted for every column it sets.
bool Holds(const Row& row, const std::vector<std::pair<size_t, Canon>>& set) {
    for (const auto& [i, value] : set)
        if (!(CanonOf(row.cells[i]) == value)) return false;
    return true;
}

// The rows' versions in order as the server's binary form of an xid[]: dimensions, no Nulls,
// the element type, the length and lower bound, then each element with its length. Read so,
// the server parses no text for the comparison.
std::string XidArray(const std::vector<Row>& rows) {
    std::string a;
    a.reserve(20 + rows.size() * 8);
    const auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) a += static_cast<char>((v >> shift) & 0xFF);
    };
    put(1);
    put(0);
    put(Oid::Xid);
    put(static_cast<uint32_t>(rows.size()));
    put(1);
    for (const Row& row : rows) {
        put(4);
        put(row.version);
    }
    return a;
}

std::string ChangedText(const TableInfo& info, const Row& row, int64_t id) {
    return "the row (" + KeyText(info, row) + ", id " + std::to_string(id) + ") of " +
           info.sqlName +
           " was not saved: it was changed at another station; show the panel again to read it";
}

void Shared::Unsaved(const RowWrite& w) {
    Result now = connection.Run("SELECT xmin, t.* FROM " + w.info->sqlName + " t WHERE " +
                                    Quoted(w.info->columns[w.idColumn]) + " = $1",
                                {Bound(w.id)}, w.what);
    if (PQntuples(now.get()) == 0) {
        late.push_back({FehlerNr::DatensatzGeloescht,
                        w.what + ": it no longer exists; it was deleted after it was read",
                        w.mark});
        return;
    }
    const Row current = RowOf(now.get(), 0, *w.info, w.idColumn);
    // The other station wrote the very values this one wanted: nothing is lost.
    if (Holds(current, w.set)) return;
    late.push_back({Failure::ChangedElsewhere, ChangedText(*w.info, current, w.id), w.mark});
}

class Recordset : public Ergebnismenge {
  public:
    Recordset(std::shared_ptr<Shared> s, const std::string& table, const std::string* filterColumn,
              const std::string* filterValue)
        : s_(std::move(s)), name_(table) {
        if (filterColumn) {
            filterColumn_ = *filterColumn;
            filterValue_ = *filterValue;
        }
        Learn();
        const std::string what = "reading " + info_->sqlName;
        if (filter_) {
            Result r = Select([&] { return FirstSql(); }, [&] { return FirstParams(); }, what);
            if (const ShownRows* shown = Shown(); shown && PQntuples(r.get()) == 0) {
                page_ = shown->rows;
                count_ = page_->size();
                return;
            }
            Take(r.get(), 0);
            if (page_->size() < static_cast<size_t>(kPageRows)) {
                count_ = page_->size();
                Remember();
                return;
            }
        }
        if (filter_) {
            Result r = s_->connection.Run(
                "SELECT count(*)::text FROM " + info_->sqlName + " WHERE " + condition_, Params({}),
                what);
            count_ = std::stoull(PQgetvalue(r.get(), 0, 0));
            return;
        }
        // The whole table is opened to write rows found by their bookmarks: the versions of its
        // first rows come with the count, in one statement, so a write of a small table asks
        // nothing more before its rows are sent.
        Result r =
            s_->connection.Run("SELECT (SELECT count(*) FROM " + info_->sqlName +
                                   ")::text, xmin, " + IdName() + " FROM " + info_->sqlName +
                                   " ORDER BY " + IdName() + " LIMIT " + std::to_string(kPageRows),
                               {}, what);
        const int n = PQntuples(r.get());
        count_ = n ? std::stoull(PQgetvalue(r.get(), 0, 0)) : 0;
        for (int i = 0; i < n; ++i) rowsNow_.push_back(VersionOf(r.get(), i, 1));
        NowRead(INT64_MIN, n, false);
    }

    bool EOF_() override {
        CheckUsable();
        return positionKnown_ && pos_ >= count_;
    }

    Variant Feld(const std::string& column) override {
        CheckUsable();
        // A row of the page read is there as it is: no text for a failure needs making.
        if (const Row* row = InPageNow()) return row->cells[ColumnOrFail(column)];
        const Row& row = Current("reading column '" + column + "'");
        return row.cells[ColumnOrFail(column)];
    }

    std::string Bookmark() override {
        CheckUsable();
        const Row* row = InPageNow();
        return Encoded(row ? *row : Current("taking a bookmark"));
    }

    void MoveNext() override {
        CheckUsable();
        DiscardEdit();
        if (!positionKnown_) ResolvePosition();
        if (pos_ >= count_)
            Fail(FehlerNr::KeinAktuellerDatensatz, "moving to the next row: the result set of " +
                                                       info_->sqlName + " stands on no row");
        ++pos_;
    }

    void Move(int32_t offset, const std::string& start) override {
        CheckUsable();
        DiscardEdit();
        positionKnown_ = true;
        pos_ = count_;
        Mark m;
        if (!Decode(start, m))
            Fail(Failure::InvalidBookmark, "the text given is no bookmark of " + info_->sqlName +
                                               " on " + s_->connection.Server());
        // The row is looked for only when it is read or saved: a write that leaves a row as it
        // was needs nothing from the server for it. Rows looked at before a write ended are
        // looked at anew.
        marked_ = std::move(m);
        positionKnown_ = false;
        if (!s_->connection.InTransaction() && nowWrite_ != s_->writes) rowsNow_.clear();
        if (offset == 0) return;
        ResolvePosition();
        const int64_t target = static_cast<int64_t>(pos_) + offset;
        pos_ = target >= 0 && target < static_cast<int64_t>(count_) ? static_cast<size_t>(target)
                                                                    : count_;
    }

    void Edit() override {
        CheckUsable();
        if (positionKnown_) Current("editing");
        DiscardEdit();
        editing_ = true;
    }

    void FeldSetzen(const std::string& column, const Variant& value) override {
        CheckUsable();
        if (!editing_)
            Fail(Failure::UpdateWithoutEdit, "column '" + column + "' of " + info_->sqlName +
                                                 " was set while no row is edited");
        const size_t index = ColumnOrFail(column);
        if (index == idColumn_)
            Fail(FehlerNr::ZugriffVerweigert,
                 "the id of a row of " + info_->sqlName + " is the server's and is not set");
        if (value.IstFeld())
            throw Fehler(
                FehlerNr::Typenkonflikt,
                "Type mismatch: column '" + info_->columns[index] + "' cannot hold an array",
                kSource);
        for (auto& [i, held] : pending_)
            if (i == index) {
                held = value;
                return;
            }
        pending_.emplace_back(index, value);
    }

    void Update() override {
        CheckUsable();
        if (!editing_)
            Fail(Failure::UpdateWithoutEdit,
                 "a row of " + info_->sqlName + " was saved while none is edited");
        editing_ = false;
        const Mark read = positionKnown_ ? MarkOf(Current("saving")) : *marked_;
        auto pending = std::move(pending_);
        pending_.clear();
        if (s_->settings.beforeUpdate) s_->settings.beforeUpdate(read.id);
        // A row the panel writes back as it read it is not written, and reads on as it is.
        if (pending.empty() || !Save(read, pending)) return;
        if (positionKnown_ && InPage(pos_)) Changed(PageRow(pos_ - base_), pending);
        if (!positionKnown_ && nowCells_)
            if (Row* now = FindNow(read.id)) Changed(*now, pending);
    }

    void Close() override {
        CheckUsable();
        closed_ = true;
        editing_ = false;
        page_ = std::make_shared<std::vector<Row>>();
        rowsNow_.clear();
    }

    // Sends the statement a read of the rows whose column holds value starts with, so that the
    // server works on it while the panel does its own; the read takes its result. Only for a
    // table whose columns the connection knows: nothing here waits for the server.
    static void SendAhead(std::shared_ptr<Shared> s, const std::string& table,
                          const std::string& column, const std::string& value) {
        if (!s->connection.Knows(table)) return;
        Recordset r(std::move(s), table, column, value);
        if (r.filter_) r.s_->connection.SendAhead(r.FirstSql(), r.FirstParams());
    }

  private:
    // Learns the table without reading from it.
    Recordset(std::shared_ptr<Shared> s, const std::string& table, const std::string& column,
              const std::string& value)
        : s_(std::move(s)), name_(table), filterColumn_(column), filterValue_(value) {
        Learn();
    }

    // The first page of a filtered read. The machine's rows are one page as a rule, and then
    // the page tells their count. Rows read before are sent only when their versions are no
    // longer those kept: the server compares them in the same statement, which then gives no
    // row.
    std::string FirstSql() const {
        if (const ShownRows* shown = Shown()) return shown->sql;
        return FirstSql(false);
    }

    std::string FirstSql(bool compared) const {
        std::string sql = select_ + " WHERE " + condition_;
        // The versions are gathered from a subquery that hands the rows over in id order: an
        // aggregate's own ORDER BY feeds each row through a sort of its own, which cost the
        // server more than the rest of the comparison. Were they ever gathered in another order,
        // the arrays would differ and the rows be sent whole: slower, never wrong.
        if (compared)
            sql += " AND (SELECT array_agg(v.xmin) FROM (SELECT xmin FROM " + info_->sqlName +
                   " WHERE " + condition_ + " ORDER BY " + IdName() +
                   ") v) IS DISTINCT FROM $2::xid[]";
        return sql + " ORDER BY " + IdName() + " LIMIT " + std::to_string(kPageRows);
    }

    std::vector<Param> FirstParams() const {
        const ShownRows* shown = Shown();
        if (!shown) return Params({});
        // No row has no versions: the server's array of none is Null.
        Param versions{shown->versions, Oid::XidArray, true};
        if (shown->rows->empty()) versions.text.reset();
        return Params({std::move(versions)});
    }

    void CheckUsable() const {
        if (closed_)
            Fail(Failure::InvalidObject, "the result set of " + info_->sqlName + " is closed");
    }

    void DiscardEdit() {
        editing_ = false;
        pending_.clear();
    }

    // The table's columns as the connection knows them, and the statements built on them.
    void Learn() {
        ServerConnection& db = s_->connection;
        info_ = db.SharedTable(name_);
        asked_.clear();
        nextAsked_ = 0;
        const auto id = FindColumn(*info_, "id");
        if (!id)
            Fail(Failure::NotFound, "the table " + info_->sqlName + " on " + db.Server() +
                                        " has no id column to keep its rows in order (tessaro-"
                                        "presets init creates the table with one)");
        idColumn_ = *id;
        // The table's columns as they are when the statement runs: had they changed since the
        // statement was prepared, the server refuses it, and they are read again.
        select_ = "SELECT xmin, t.* FROM " + info_->sqlName + " t";
        condition_.clear();
        filter_.reset();
        shownKey_.clear();
        if (filterColumn_)
            if (auto f = FindColumn(*info_, *filterColumn_); f && IsTextType(info_->types[*f])) {
                condition_ = Quoted(info_->columns[*f]) + " = $1";
                filter_ = filterValue_;
                // The rows kept for this read are found by the table, the condition and its value.
                shownKey_ = info_->sqlName + '\0' + condition_ + '\0' + *filter_;
            }
    }

    // Runs a select of the table's rows; a table whose columns changed since they were read is
    // read again. Twice at most: a read compared with rows kept finds the change in its own
    // statement, and the plain read that follows may have been prepared before it.
    template <class Sql, class Args>
    Result Select(Sql sql, Args args, const std::string& what) {
        for (int attempt = 0;; ++attempt) {
            try {
                // Connected first, so that the rows kept, which only this connection's answers
                // can confirm, are asked about on the connection that answers.
                s_->connection.Open();
                Result r = s_->connection.Run(sql(), args(), what);
                if (Fits(r.get())) return r;
                if (attempt == 2)
                    Fail(Failure::CallFailed, what + ": the table's columns keep changing");
            } catch (const PlanChanged&) {
                if (attempt == 2) throw;
            }
            s_->connection.ForgetTables();
            Learn();
        }
    }

    bool Fits(const PGresult* r) const {
        if (PQnfields(r) != 1 + static_cast<int>(info_->columns.size())) return false;
        for (size_t c = 0; c < info_->columns.size(); ++c)
            if (PQftype(r, 1 + static_cast<int>(c)) != info_->types[c] ||
                info_->columns[c] != PQfname(r, 1 + static_cast<int>(c)))
                return false;
        return true;
    }

    // The rows this connection read last by the same filter, while the table's columns are
    // still those they were read with.
    const ShownRows* Shown() const {
        if (!filter_) return nullptr;
        const auto it = s_->shown.find(shownKey_);
        if (it == s_->shown.end() || it->second.connection != s_->connection.Opened())
            return nullptr;
        const TableInfo& then = *it->second.info;
        if (it->second.info != info_ &&
            (then.columns != info_->columns || then.types != info_->types))
            return nullptr;
        return &it->second;
    }

    void Remember() {
        ShownRows shown{info_, page_, XidArray(*page_), FirstSql(true), s_->connection.Opened()};
        if (s_->shown.size() >= kShownKept) s_->shown.clear();
        s_->shown.insert_or_assign(shownKey_, std::move(shown));
    }

    // The page's row k to be changed: a page shared with the rows kept is copied first.
    Row& PageRow(size_t k) {
        if (page_.use_count() > 1) page_ = std::make_shared<std::vector<Row>>(*page_);
        return (*page_)[k];
    }

    static void Changed(Row& row, const std::vector<std::pair<size_t, Variant>>& pending) {
        for (const auto& [i, value] : pending) row.cells[i] = value;
        row.mark.clear();
    }

    const Row* InPageNow() const {
        return positionKnown_ && pos_ < count_ && InPage(pos_) ? &(*page_)[pos_ - base_] : nullptr;
    }

    // The panel asks for the same columns in the same order, row after row: the names asked
    // for are kept in that order, so a name is found by one comparison.
    size_t ColumnOrFail(const std::string& name) {
        if (nextAsked_ < asked_.size() && asked_[nextAsked_].first == name)
            return asked_[nextAsked_++].second;
        for (size_t k = 0; k < asked_.size(); ++k)
            if (asked_[k].first == name) {
                nextAsked_ = k + 1;
                return asked_[k].second;
            }
        if (auto i = FindColumn(*info_, name)) {
            asked_.emplace_back(name, *i);
            nextAsked_ = asked_.size();
            return *i;
        }
        Fail(Failure::NotFound,
             info_->sqlName + " on " + s_->connection.Server() + " has no column '" + name + "'");
    }

    // A bookmark of the row, written at once (as Encode writes its Mark).
    static const std::string& Encoded(const Row& row) {
        if (row.mark.empty())
            row.mark = BookmarkText(row.id, row.version, row.cells.size(),
                                    [&](size_t i) { return CanonOf(row.cells[i]); });
        return row.mark;
    }

    Mark MarkOf(const Row& row) const {
        Mark m;
        m.id = row.id;
        m.version = row.version;
        m.cells.reserve(row.cells.size());
        for (const Variant& v : row.cells) m.cells.push_back(CanonOf(v));
        return m;
    }

    // A row of a statement that asked for the version and the id only (from column first).
    static Row VersionOf(const PGresult* r, int i, int first) {
        return Row{NumberAt<int64_t>(r, i, first + 1), NumberAt<uint32_t>(r, i, first), {}, {}};
    }

    void Take(const PGresult* r, size_t base) {
        page_ = std::make_shared<std::vector<Row>>();
        base_ = base;
        page_->reserve(static_cast<size_t>(PQntuples(r)));
        for (int i = 0; i < PQntuples(r); ++i) page_->push_back(RowOf(r, i, *info_, idColumn_));
    }

    std::string Where(const std::string& more, int firstParam) const {
        std::string w = " WHERE ";
        if (filter_) w += condition_ + " AND ";
        std::string m = more;
        for (size_t p; (p = m.find('?')) != std::string::npos;) {
            std::string number = "$";
            number += std::to_string(firstParam++);
            m.replace(p, 1, number);
        }
        return w + m;
    }

    std::vector<Param> Params(std::vector<Param> more) const {
        std::vector<Param> p;
        if (filter_) p.push_back(Param{*filter_, Oid::Text});
        for (Param& m : more) p.push_back(std::move(m));
        return p;
    }

    int FirstParam() const { return filter_ ? 2 : 1; }
    std::string IdName() const { return Quoted(info_->columns[idColumn_]); }

    // The update of the columns set, by id and version. The panel sets the same columns row
    // after row, so the text is made once for them and shared by their rows.
    std::shared_ptr<const std::string> UpdateText(
        const std::vector<std::pair<size_t, Variant>>& pending) {
        bool same = updateText_ && updateInfo_ == info_ && updateColumns_.size() == pending.size();
        for (size_t k = 0; same && k < pending.size(); ++k)
            same = updateColumns_[k] == pending[k].first;
        if (same) return updateText_;
        updateColumns_.clear();
        std::string sql = "UPDATE " + info_->sqlName + " SET ";
        size_t n = 0;
        for (const auto& [i, value] : pending) {
            updateColumns_.push_back(i);
            if (n) sql += ", ";
            sql += Quoted(info_->columns[i]) + " = $" + std::to_string(++n);
        }
        sql += " WHERE " + IdName() + " = $" + std::to_string(++n);
        sql += " AND xmin = $" + std::to_string(++n) + "::xid";
        updateText_ = std::make_shared<const std::string>(std::move(sql));
        updateInfo_ = info_;
        return updateText_;
    }

    bool InPage(size_t pos) const { return pos >= base_ && pos < base_ + page_->size(); }

    void Load(size_t pos) {
        if (InPage(pos)) return;
        // Walking on continues behind the last row fetched; anything else counts from the start.
        const bool next = !page_->empty() && pos == base_ + page_->size();
        const int64_t from = next ? page_->back().id : INT64_MIN;
        const int64_t skip = next ? 0 : static_cast<int64_t>(pos);
        Result r = Select(
            [&] {
                return select_ + Where(IdName() + " > ?", FirstParam()) + " ORDER BY " + IdName() +
                       " LIMIT " + std::to_string(kPageRows) + " OFFSET $" +
                       std::to_string(FirstParam() + 1);
            },
            [&] {
                return Params({Bound(from), Bound(skip)});
            },
            "reading " + info_->sqlName);
        Take(r.get(), pos);
    }

    // The rows from a bookmark's row on as they are now, a page read at once: a write finds
    // the rows it saves one after the other there, and a row missing among them is deleted.
    Row* FindNow(int64_t id) {
        if (rowsNow_.empty() || id < nowFrom_ || id > nowTo_) return nullptr;
        auto it = std::lower_bound(rowsNow_.begin(), rowsNow_.end(), id,
                                   [](const Row& r, int64_t i) { return r.id < i; });
        return it != rowsNow_.end() && it->id == id ? &*it : nullptr;
    }

    // With cells, the rows as they are; without, their ids and versions only, which is all a
    // write needs to see that its rows are still as they were read.
    const Row* Now(int64_t id, const std::string& what, bool cells) {
        if (rowsNow_.empty() || id < nowFrom_ || id > nowTo_ || (cells && !nowCells_)) {
            const std::string from = Where(IdName() + " >= ?", FirstParam()) + " ORDER BY " +
                                     IdName() + " LIMIT " + std::to_string(kPageRows);
            Result r = cells ? Select([&] { return select_ + from; },
                                      [&] { return Params({Bound(id)}); }, what)
                             : s_->connection.Run(
                                   "SELECT xmin, " + IdName() + " FROM " + info_->sqlName + from,
                                   Params({Bound(id)}), what);
            rowsNow_.clear();
            for (int i = 0; i < PQntuples(r.get()); ++i)
                rowsNow_.push_back(cells ? RowOf(r.get(), i, *info_, idColumn_)
                                         : VersionOf(r.get(), i, 0));
            NowRead(id, PQntuples(r.get()), cells);
        }
        return FindNow(id);
    }

    // rowsNow_ holds the rows from id on, as many as the statement gave.
    void NowRead(int64_t from, int rows, bool cells) {
        nowCells_ = cells;
        nowFrom_ = from;
        nowTo_ = rows < kPageRows || rowsNow_.empty() ? INT64_MAX : rowsNow_.back().id;
        nowWrite_ = s_->writes;
        // An empty page still says that the row is gone.
        if (rowsNow_.empty()) rowsNow_.push_back(Row{INT64_MIN, 0, {}, {}});
    }

    const Row& Current(const std::string& what) {
        if (!positionKnown_) {
            if (const Row* now = Now(marked_->id, what, true)) return *now;
            Fail(FehlerNr::DatensatzGeloescht,
                 what + ": " + RowText(marked_->id) +
                     " no longer exists: it was deleted after it was read");
        }
        if (pos_ < count_) {
            Load(pos_);
            if (InPage(pos_)) return (*page_)[pos_ - base_];
            Fail(FehlerNr::DatensatzGeloescht,
                 what + ": row " + std::to_string(pos_ + 1) + " of the result set of " +
                     info_->sqlName +
                     " no longer exists: rows were deleted after they were counted");
        }
        Fail(FehlerNr::KeinAktuellerDatensatz,
             what + ": the result set of " + info_->sqlName + " stands on no row");
    }

    void ResolvePosition() {
        Result r = s_->connection.Run(
            "SELECT count(*)::text FROM " + info_->sqlName + Where(IdName() + " < ?", FirstParam()),
            Params({Bound(marked_->id)}), "reading " + info_->sqlName);
        pos_ = std::stoull(PQgetvalue(r.get(), 0, 0));
        positionKnown_ = true;
        page_ = std::make_shared<std::vector<Row>>();
    }

    std::string RowText(int64_t id) const {
        std::string t = "the row with id ";
        t += std::to_string(id);
        t += " of ";
        t += info_->sqlName;
        t += " on ";
        t += s_->connection.Server();
        return t;
    }

    // Saves the held columns unless they are what the row held when it was read: a write
    // that changes nothing must not overwrite another station's change. The row is saved only
    // when it still is the version that was read (or that this station itself wrote since):
    // looked at before the update is sent, so a row changed or deleted before is reported
    // here, and made a condition of the update, so a change in between is not overwritten
    // either (and reported when the write is closed).
    // False when nothing was to be written: the row keeps what it holds.
    bool Save(const Mark& read, const std::vector<std::pair<size_t, Variant>>& pending) {
        ServerConnection& db = s_->connection;
        std::string what = "saving " + RowText(read.id);
        if (db.TakeLostTransaction()) s_->writeLost = true;
        if (s_->writeLost)
            Fail(Failure::ConnectionFailed,
                 what +
                     ": the connection was lost earlier in this write, so none of its rows "
                     "is saved");
        try {
            // The row's own update still under way, or its version, is answered first.
            if (auto it = s_->pending.find(read.id);
                s_->InFlight(read.id) || (it != s_->pending.end() && !it->second.to))
                s_->Settle(false);
            uint32_t version = read.version;
            const std::vector<Canon>* was = &read.cells;
            bool ours = false;  // written in this transaction, so no other station has it since
            for (auto* own : {&s_->pending, &s_->own})
                if (auto it = own->find(read.id);
                    it != own->end() && it->second.from == read.version) {
                    version = it->second.to;
                    was = &it->second.cells;
                    ours = own == &s_->pending;
                    break;
                }
            const bool sameShape = was->size() == info_->columns.size();
            bool changes = !sameShape;
            for (const auto& [i, value] : pending)
                if (sameShape && !(CanonOf(value) == (*was)[i])) changes = true;
            if (!changes) return false;

            RowWrite w;
            for (const auto& [i, value] : pending) w.set.emplace_back(i, CanonOf(value));
            if (!ours) {
                const Row* now = Now(read.id, what, false);
                // A row changed since is read whole, for what it holds now.
                if (now && now->version != version) now = Now(read.id, what, true);
                if (!now)
                    Fail(FehlerNr::DatensatzGeloescht,
                         what + ": it no longer exists; it was deleted after it was read");
                if (now->version != version) {
                    // The other station wrote the very values this one wanted: nothing is lost.
                    if (Holds(*now, w.set)) return true;
                    Fail(Failure::ChangedElsewhere, ChangedText(*info_, *now, read.id));
                }
            }

            for (const auto& [i, value] : pending) w.params.push_back(Bound(value));
            w.params.push_back(Bound(read.id));
            w.params.push_back(Param{std::to_string(version), 0});
            w.sql = UpdateText(pending);
            w.id = read.id;
            w.from = read.version;
            w.cells = sameShape ? *was : std::vector<Canon>(info_->columns.size());
            for (const auto& [i, value] : w.set) w.cells[i] = value;
            w.info = info_;
            w.idColumn = idColumn_;
            w.what = std::move(what);
            w.mark = BookmarkText(read.id, read.version, read.cells.size(),
                                  [&](size_t i) { return read.cells[i]; });
            s_->Write(std::move(w));
            return true;
        } catch (const Fehler& f) {
            if (db.TakeLostTransaction() || !db.IsOpen()) {
                s_->writeLost = true;
                s_->pending.clear();
                s_->Reset();
                throw Fehler(f.Nummer(),
                             f.Beschreibung() +
                                 "; the rows saved before it in this write are not saved either",
                             f.Quelle());
            }
            throw;
        }
    }

    std::shared_ptr<Shared> s_;
    std::string name_;
    std::optional<std::string> filterColumn_;
    std::string filterValue_;
    std::shared_ptr<const TableInfo> info_;
    size_t idColumn_ = 0;
    std::string select_;
    std::string condition_;
    std::optional<std::string> filter_;
    std::string shownKey_;
    size_t count_ = 0;
    size_t pos_ = 0;
    bool positionKnown_ = true;
    // Shared with the rows kept for the connection while it is as read there.
    std::shared_ptr<std::vector<Row>> page_ = std::make_shared<std::vector<Row>>();
    size_t base_ = 0;
    std::optional<Mark> marked_;
    std::vector<Row> rowsNow_;  // in id order
    bool nowCells_ = false;     // the rows of rowsNow_ hold their cells
    size_t nowWrite_ = 0;       // the writes ended before rowsNow_ was read
    int64_t nowFrom_ = 0, nowTo_ = 0;
    bool closed_ = false;
    bool editing_ = false;
    std::vector<std::pair<size_t, Variant>> pending_;
    std::vector<std::pair<std::string, size_t>> asked_;  // column names asked for, in order
    size_t nextAsked_ = 0;
    // The last update made, for the table as known then and the columns it sets.
    std::shared_ptr<const std::string> updateText_;
    std::shared_ptr<const TableInfo> updateInfo_;
    std::vector<size_t> updateColumns_;
};

class Database : public Datenbank {
  public:
    explicit Database(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

    // What was written and not yet committed is committed here as well, so that a caller
    // that forgets Close loses nothing.
    ~Database() override {
        if (closed_) return;
        try {
            Finish();
        } catch (const Fehler& f) {
            std::cerr << "tessaro-postgres: " << f.Beschreibung() << '\n';
        }
    }

    std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& query) override {
        return Open(query, nullptr, nullptr);
    }

    std::unique_ptr<Ergebnismenge> OpenRecordsetNur(const std::string& query,
                                                    const std::string& column,
                                                    const std::string& value) override {
        return Open(query, &column, &value);
    }

    void Close() override {
        CheckOpen();
        closed_ = true;
        Finish();
    }

  private:
    void CheckOpen() const {
        if (closed_)
            Fail(Failure::InvalidObject, "the database on the preset server " +
                                             s_->connection.Server() + " is already closed");
    }

    std::unique_ptr<Ergebnismenge> Open(const std::string& query, const std::string* column,
                                        const std::string* value) {
        CheckOpen();
        const std::optional<std::string> table = TableOfQuery(query);
        if (!table)
            Fail(Failure::InvalidQuery,
                 "the preset store answers only 'SELECT T.* FROM T', not '" + query + "'");
        return std::make_unique<Recordset>(s_, *table, column, value);
    }

    void Finish() {
        ServerConnection& db = s_->connection;
        s_->writeLost = false;
        ++s_->writes;
        if (!db.InTransaction()) {
            s_->pending.clear();
            s_->Reset();
            db.TakeLostTransaction();
            return;
        }
        std::vector<Late> late;
        try {
            s_->Settle(true);
            late = std::move(s_->late);
            s_->late.clear();
        } catch (const Fehler& f) {
            s_->pending.clear();
            s_->Reset();
            // The loss is told here; the next write starts on a new connection.
            db.TakeLostTransaction();
            if (db.IsOpen()) throw;
            throw Fehler(f.Nummer(),
                         f.Beschreibung() +
                             "; the transaction was lost with it, so none of the rows changed in "
                             "this write is saved",
                         f.Quelle());
        }
        for (auto& [id, w] : s_->pending) s_->own[id] = std::move(w);
        s_->pending.clear();
        // Rows found unsaved only when their answers were read; the others are saved, and the
        // failure says which rows were not, by their bookmarks.
        if (late.empty()) return;
        std::string text = late.size() == 1
                               ? late[0].text
                               : std::to_string(late.size()) + " rows of this write were not saved";
        std::vector<std::string> marks;
        for (Late& l : late) {
            if (late.size() > 1) text += "; " + l.text;
            marks.push_back(std::move(l.mark));
        }
        try {
            Fail(late[0].number, text);
        } catch (const Fehler& f) {
            throw ZeilenNichtGespeichert(f, std::move(marks));
        }
    }

    std::shared_ptr<Shared> s_;
    bool closed_ = false;
};

class Workspace : public Arbeitsbereich {
  public:
    explicit Workspace(Settings settings) : settings_(std::move(settings)) {}

    // The name is the component's file name, which a server does not use (here and below).
    void Vorauslesen(const std::string&, const std::string& query, const std::string& column,
                     const std::string& value) override {
        if (!shared_ || !shared_->connection.IsOpen()) return;
        const std::optional<std::string> table = TableOfQuery(query);
        try {
            if (table) Recordset::SendAhead(shared_, *table, column, value);
        } catch (const Fehler&) {
            // Only a hint: the read itself says what is wrong.
        }
    }

    std::unique_ptr<Datenbank> OpenDatabase(const std::string&) override {
        if (settings_.beforeOpen) settings_.beforeOpen();
        if (!shared_) shared_ = std::make_shared<Shared>(settings_);
        shared_->connection.Open();
        shared_->writeLost = false;
        shared_->pending.clear();
        return std::make_unique<Database>(shared_);
    }

  private:
    Settings settings_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace

Engine::Engine(Settings settings) : workspace_(std::make_unique<Workspace>(std::move(settings))) {}

Engine::~Engine() = default;

Arbeitsbereich& Engine::Workspaces(int16_t index) {
    if (index != 0)
        Fail(Failure::NotFound,
             "workspace " + std::to_string(index) + " does not exist; there is only workspace 0");
    return *workspace_;
}

}  // namespace tessaro::postgres
