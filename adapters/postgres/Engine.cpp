// The panel's database engine on a PostgreSQL server: workspace 0, each opened database a use of
// the process's one connection, and result sets over PRESET_DEFS in id order whose
// bookmarks carry the row's id, its version and what it held when it was read.
#include <cctype>
#include <cstring>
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
        case T::Double: {
            const double d = v.typ() == T::Single ? v.als<float>() : v.als<double>();
            if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9.2e18 && d < 9.2e18) {
                c.kind = 'I';
                c.payload = static_cast<uint64_t>(static_cast<int64_t>(d));
            } else {
                c.kind = 'D';
                std::memcpy(&c.payload, &d, sizeof d);
            }
            break;
        }
        case T::String: {
            const std::string& s = v.als<std::string>();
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

std::string Encode(const Mark& m) {
    std::string b(1 + 8 + 4 + 2 + 9 * m.cells.size(), '\0');
    b[0] = kTag;
    std::memcpy(&b[1], &m.id, 8);
    std::memcpy(&b[9], &m.version, 4);
    const auto n = static_cast<uint16_t>(m.cells.size());
    std::memcpy(&b[13], &n, 2);
    for (size_t i = 0; i < m.cells.size(); ++i) {
        b[15 + 9 * i] = m.cells[i].kind;
        std::memcpy(&b[16 + 9 * i], &m.cells[i].payload, 8);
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

struct Shared {
    explicit Shared(Settings s)
        : settings(std::move(s)), connection(settings.uri, settings.timeLimit) {}
    Settings settings;
    ServerConnection connection;
    std::unordered_map<int64_t, OwnWrite> own;      // committed writes
    std::unordered_map<int64_t, OwnWrite> pending;  // writes of the open transaction
    bool writeLost = false;  // the connection went away during the current write
};

constexpr int64_t kPageRows = 512;
// The identity of a row as a person finds it in the table.
constexpr const char* kKeyColumns[] = {"machine_type", "var_name", "offset_or_bitno"};

struct Row {
    int64_t id = 0;
    uint32_t version = 0;
    std::vector<Variant> cells;
};

class Recordset : public Ergebnismenge {
  public:
    Recordset(std::shared_ptr<Shared> s, const std::string& table, const std::string* filterColumn,
              const std::string* filterValue)
        : s_(std::move(s)), name_(table) {
        ServerConnection& db = s_->connection;
        info_ = db.Table(table);
        const auto id = FindColumn("id");
        if (!id)
            Fail(Failure::NotFound, "the table " + info_.sqlName + " on " + db.Server() +
                                        " has no id column to keep its rows in order (tessaro-"
                                        "presets init creates the table with one)");
        idColumn_ = *id;
        select_ = "SELECT xmin::text";
        for (const std::string& c : info_.columns) select_ += ", " + Quoted(c);
        select_ += " FROM " + info_.sqlName;
        if (filterColumn)
            if (auto f = FindColumn(*filterColumn); f && IsTextType(info_.types[*f])) {
                condition_ = Quoted(info_.columns[*f]) + " = $1";
                filter_ = *filterValue;
            }
        const std::string what = "reading " + info_.sqlName;
        if (filter_) {
            // The count and the first rows in one statement, so they agree.
            Result r = db.Run("SELECT count(*) OVER ()::text, " + select_.substr(7) + " WHERE " +
                                  condition_ + " ORDER BY " + Quoted(info_.columns[idColumn_]) +
                                  " LIMIT " + std::to_string(kPageRows),
                              {Param{*filter_, Oid::Text}}, what);
            count_ = PQntuples(r.get()) ? std::stoull(PQgetvalue(r.get(), 0, 0)) : 0;
            Take(r.get(), 1, 0);
        } else {
            Result r = db.Run("SELECT count(*)::text FROM " + info_.sqlName, {}, what);
            count_ = std::stoull(PQgetvalue(r.get(), 0, 0));
        }
    }

    bool EOF_() override {
        CheckUsable();
        return positionKnown_ && pos_ >= count_;
    }

    Variant Feld(const std::string& column) override {
        CheckUsable();
        const Row& row = Current("reading column '" + column + "'");
        return row.cells[ColumnOrFail(column)];
    }

    std::string Bookmark() override {
        CheckUsable();
        return Encode(MarkOf(Current("taking a bookmark")));
    }

    void MoveNext() override {
        CheckUsable();
        DiscardEdit();
        if (!positionKnown_) ResolvePosition();
        if (pos_ >= count_)
            Fail(FehlerNr::KeinAktuellerDatensatz, "moving to the next row: the result set of " +
                                                       info_.sqlName + " stands on no row");
        ++pos_;
    }

    void Move(int32_t offset, const std::string& start) override {
        CheckUsable();
        DiscardEdit();
        positionKnown_ = true;
        pos_ = count_;
        Mark m;
        if (!Decode(start, m))
            Fail(Failure::InvalidBookmark, "the text given is no bookmark of " + info_.sqlName +
                                               " on " + s_->connection.Server());
        // The row is looked for only when it is read or saved: a write that leaves a row as it
        // was needs nothing from the server for it.
        marked_ = std::move(m);
        markedRow_.reset();
        positionKnown_ = false;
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
            Fail(Failure::UpdateWithoutEdit,
                 "column '" + column + "' of " + info_.sqlName + " was set while no row is edited");
        const size_t index = ColumnOrFail(column);
        if (index == idColumn_)
            Fail(FehlerNr::ZugriffVerweigert,
                 "the id of a row of " + info_.sqlName + " is the server's and is not set");
        if (value.IstFeld())
            throw Fehler(
                FehlerNr::Typenkonflikt,
                "Type mismatch: column '" + info_.columns[index] + "' cannot hold an array",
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
                 "a row of " + info_.sqlName + " was saved while none is edited");
        editing_ = false;
        const Mark read = positionKnown_ ? MarkOf(Current("saving")) : *marked_;
        auto pending = std::move(pending_);
        pending_.clear();
        if (s_->settings.beforeUpdate) s_->settings.beforeUpdate(read.id);
        if (pending.empty()) return;
        Save(read, pending);
        if (positionKnown_ && InPage(pos_))
            for (const auto& [i, value] : pending) page_[pos_ - base_].cells[i] = value;
        markedRow_.reset();
    }

    void Close() override {
        CheckUsable();
        closed_ = true;
        editing_ = false;
        page_.clear();
    }

  private:
    void CheckUsable() const {
        if (closed_)
            Fail(Failure::InvalidObject, "the result set of " + info_.sqlName + " is closed");
    }

    void DiscardEdit() {
        editing_ = false;
        pending_.clear();
    }

    std::optional<size_t> FindColumn(const std::string& name) const {
        for (size_t i = 0; i < info_.columns.size(); ++i)
            if (info_.columns[i] == name) return i;
        for (size_t i = 0; i < info_.columns.size(); ++i)
            if (SameName(info_.columns[i], name)) return i;
        return std::nullopt;
    }

    size_t ColumnOrFail(const std::string& name) const {
        if (auto i = FindColumn(name)) return *i;
        Fail(Failure::NotFound,
             info_.sqlName + " on " + s_->connection.Server() + " has no column '" + name + "'");
    }

    Mark MarkOf(const Row& row) const {
        Mark m;
        m.id = row.id;
        m.version = row.version;
        for (const Variant& v : row.cells) m.cells.push_back(CanonOf(v));
        return m;
    }

    // Rows of a statement's result from its column first on: the version, then the table's
    // columns.
    void Take(const PGresult* r, int first, size_t base) {
        page_.clear();
        base_ = base;
        for (int i = 0; i < PQntuples(r); ++i) page_.push_back(RowOf(r, i, first));
    }

    Row RowOf(const PGresult* r, int i, int first) const {
        Row row;
        row.version = static_cast<uint32_t>(std::stoul(PQgetvalue(r, i, first)));
        for (size_t c = 0; c < info_.columns.size(); ++c) {
            const int f = first + 1 + static_cast<int>(c);
            row.cells.push_back(AsVariant(PQgetvalue(r, i, f), PQgetlength(r, i, f),
                                          PQgetisnull(r, i, f), info_.types[c]));
        }
        const Value id = AsValue(PQgetvalue(r, i, first + 1 + static_cast<int>(idColumn_)),
                                 PQgetlength(r, i, first + 1 + static_cast<int>(idColumn_)),
                                 PQgetisnull(r, i, first + 1 + static_cast<int>(idColumn_)),
                                 info_.types[idColumn_]);
        if (const auto* n = std::get_if<int64_t>(&id)) row.id = *n;
        return row;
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
    std::string IdName() const { return Quoted(info_.columns[idColumn_]); }

    bool InPage(size_t pos) const { return pos >= base_ && pos < base_ + page_.size(); }

    void Load(size_t pos) {
        if (InPage(pos)) return;
        // Walking on continues behind the last row fetched; anything else counts from the start.
        const bool next = !page_.empty() && pos == base_ + page_.size();
        const int64_t from = next ? page_.back().id : INT64_MIN;
        const int64_t skip = next ? 0 : static_cast<int64_t>(pos);
        Result r = s_->connection.Run(
            select_ + Where(IdName() + " > ?", FirstParam()) + " ORDER BY " + IdName() + " LIMIT " +
                std::to_string(kPageRows) + " OFFSET $" + std::to_string(FirstParam() + 1),
            Params({Bound(from), Bound(skip)}), "reading " + info_.sqlName);
        Take(r.get(), 0, pos);
    }

    const Row& Current(const std::string& what) {
        if (!positionKnown_) {
            if (!markedRow_) {
                Result r = s_->connection.Run(select_ + Where(IdName() + " = ?", FirstParam()),
                                              Params({Bound(marked_->id)}), what);
                if (PQntuples(r.get()) == 0)
                    Fail(FehlerNr::DatensatzGeloescht,
                         what + ": " + RowText(marked_->id) +
                             " no longer exists: it was deleted after it was read");
                markedRow_ = RowOf(r.get(), 0, 0);
            }
            return *markedRow_;
        }
        if (pos_ < count_) {
            Load(pos_);
            if (InPage(pos_)) return page_[pos_ - base_];
            Fail(FehlerNr::DatensatzGeloescht,
                 what + ": row " + std::to_string(pos_ + 1) + " of the result set of " +
                     info_.sqlName +
                     " no longer exists: rows were deleted after they were counted");
        }
        Fail(FehlerNr::KeinAktuellerDatensatz,
             what + ": the result set of " + info_.sqlName + " stands on no row");
    }

    void ResolvePosition() {
        Result r = s_->connection.Run(
            "SELECT count(*)::text FROM " + info_.sqlName + Where(IdName() + " < ?", FirstParam()),
            Params({Bound(marked_->id)}), "reading " + info_.sqlName);
        pos_ = std::stoull(PQgetvalue(r.get(), 0, 0));
        positionKnown_ = true;
        page_.clear();
    }

    std::string RowText(int64_t id) const {
        return "the row with id " + std::to_string(id) + " of " + info_.sqlName + " on " +
               s_->connection.Server();
    }

    std::string Key(const Row& row) const {
        std::string out;
        for (const char* name : kKeyColumns) {
            out += out.empty() ? "" : ", ";
            out += name;
            const auto c = FindColumn(name);
            const Variant* v = c ? &row.cells[*c] : nullptr;
            if (!v)
                out += " (no such column)";
            else if (v->IstNull())
                out += " Null";
            else if (v->typ() == Variant::Typ::String)
                out += " '" + v->als<std::string>() + "'";
            else
                out += " " + CStr(*v);
        }
        return out;
    }

    // Saves the held columns unless they are what the row held when it was read: a write
    // that changes nothing must not overwrite another station's change. The row is saved only
    // when it still is the version that was read (or that this station itself wrote since).
    void Save(const Mark& read, const std::vector<std::pair<size_t, Variant>>& pending) {
        ServerConnection& db = s_->connection;
        const std::string what = "saving " + RowText(read.id);
        if (s_->writeLost)
            Fail(Failure::ConnectionFailed,
                 what +
                     ": the connection was lost earlier in this write, so none of its rows "
                     "is saved");
        uint32_t version = read.version;
        const std::vector<Canon>* was = &read.cells;
        for (auto* own : {&s_->pending, &s_->own})
            if (auto it = own->find(read.id); it != own->end() && it->second.from == read.version) {
                version = it->second.to;
                was = &it->second.cells;
                break;
            }
        const bool sameShape = was->size() == info_.columns.size();
        bool changes = !sameShape;
        for (const auto& [i, value] : pending)
            if (sameShape && !(CanonOf(value) == (*was)[i])) changes = true;
        if (!changes) return;

        std::string sql = "UPDATE " + info_.sqlName + " SET ";
        std::vector<Param> params;
        for (const auto& [i, value] : pending) {
            params.push_back(Bound(value));
            sql += (params.size() > 1 ? ", " : "") + Quoted(info_.columns[i]) + " = $" +
                   std::to_string(params.size());
        }
        params.push_back(Bound(read.id));
        sql += " WHERE " + IdName() + " = $" + std::to_string(params.size());
        params.push_back(Param{std::to_string(version), 0});
        sql += " AND xmin = $" + std::to_string(params.size()) + "::xid RETURNING xmin::text";

        Result r;
        try {
            db.Begin(what);
            // A refused row is undone alone; the rows saved before it stay in the transaction.
            db.Command("SAVEPOINT tessaro_row", what);
            try {
                r = db.Run(sql, params, what);
            } catch (const Fehler&) {
                if (db.InTransaction())
                    db.Command("ROLLBACK TO SAVEPOINT tessaro_row; RELEASE SAVEPOINT tessaro_row",
                               what);
                throw;
            }
            db.Command("RELEASE SAVEPOINT tessaro_row", what);
        } catch (const Fehler& f) {
            if (db.TakeLostTransaction() || !db.IsOpen()) {
                s_->writeLost = true;
                s_->pending.clear();
                throw Fehler(f.Nummer(),
                             f.Beschreibung() +
                                 "; the rows saved before it in this write are not saved either",
                             f.Quelle());
            }
            throw;
        }
        if (PQntuples(r.get()) == 1) {
            OwnWrite w;
            w.from = read.version;
            w.to = static_cast<uint32_t>(std::stoul(PQgetvalue(r.get(), 0, 0)));
            w.cells = sameShape ? *was : std::vector<Canon>(info_.columns.size());
            for (const auto& [i, value] : pending) w.cells[i] = CanonOf(value);
            s_->pending[read.id] = std::move(w);
            return;
        }
        // Not saved: the row is gone, or another station changed it since it was read.
        Result now = db.Run(select_ + " WHERE " + IdName() + " = $1", {Bound(read.id)}, what);
        if (PQntuples(now.get()) == 0)
            Fail(FehlerNr::DatensatzGeloescht,
                 what + ": it no longer exists; it was deleted after it was read");
        const Row current = RowOf(now.get(), 0, 0);
        bool same = true;
        for (const auto& [i, value] : pending)
            same = same && CanonOf(value) == CanonOf(current.cells[i]);
        // The other station wrote the very values this one wanted: nothing is lost.
        if (same) return;
        Fail(Failure::ChangedElsewhere,
             "the row (" + Key(current) + ", id " + std::to_string(read.id) + ") of " +
                 info_.sqlName +
                 " was not saved: it was changed at another station; show the "
                 "panel again to read it");
    }

    std::shared_ptr<Shared> s_;
    std::string name_;
    TableInfo info_;
    size_t idColumn_ = 0;
    std::string select_;
    std::string condition_;
    std::optional<std::string> filter_;
    size_t count_ = 0;
    size_t pos_ = 0;
    bool positionKnown_ = true;
    std::vector<Row> page_;
    size_t base_ = 0;
    std::optional<Mark> marked_;
    std::optional<Row> markedRow_;
    bool closed_ = false;
    bool editing_ = false;
    std::vector<std::pair<size_t, Variant>> pending_;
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
        if (!db.InTransaction()) {
            s_->pending.clear();
            db.TakeLostTransaction();
            return;
        }
        try {
            db.Commit();
        } catch (...) {
            s_->pending.clear();
            throw;
        }
        for (auto& [id, w] : s_->pending) s_->own[id] = std::move(w);
        s_->pending.clear();
    }

    std::shared_ptr<Shared> s_;
    bool closed_ = false;
};

class Workspace : public Arbeitsbereich {
  public:
    explicit Workspace(Settings settings) : settings_(std::move(settings)) {}

    // The name is the component's file name, which a server does not use.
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
