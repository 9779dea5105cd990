// The panel's database engine on SQLite: workspace 0, databases opened shared for reading and
// writing, and result sets over PRESET_DEFS whose bookmarks carry the row's identity.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <unordered_map>

#include "Connection.h"
#include "tessaro/sqlite/Sqlite.h"

namespace tessaro::sqlite {

namespace {

using namespace detail;

struct Hooks {
    std::function<void()> beforeOpen;
    std::function<void(int64_t)> beforeUpdate;
    std::chrono::milliseconds busyTimeout;
};

constexpr const char* kSavepoint = "tessaro_row";
constexpr const char* kBookmarkPrefix = "tessaro-sqlite 1;";
// The columns that tell which row a bookmark stands for, besides its rowid: a rowid can be
// given to another row (VACUUM, or delete and insert by another program).
constexpr const char* kIdentityColumns[] = {"machine_type", "var_name", "offset_or_bitno"};

bool IsPlainName(const std::string& t) {
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The table of "SELECT T.* FROM T" or "SELECT * FROM T": the only queries the panel sends, and
// the only ones whose rows a bookmark can find again.
std::optional<std::string> TableOfQuery(const std::string& query) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && std::isspace(static_cast<unsigned char>(query[i]))) ++i;
        size_t a = i;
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

void Encode(std::string& out, const Variant* v) {
    if (!v) {
        out += "A;";
        return;
    }
    using T = Variant::Typ;
    switch (v->typ()) {
        case T::Null:
            out += "N;";
            return;
        case T::String: {
            const std::string& s = v->als<std::string>();
            out += 'S' + std::to_string(s.size()) + ':' + s;
            return;
        }
        case T::Integer:
        case T::Long:
            out += 'L' + std::to_string(CLng(*v)) + ';';
            return;
        case T::Double: {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", v->als<double>());
            out += 'D' + std::string(buffer) + ';';
            return;
        }
        default:
            out += std::string("?") + v->TypName() + ';';
            return;
    }
}

// The element as the panel reads it (rounded into 16 bits), so that writing back what was read
// does not make the row look like another one.
void EncodeElement(std::string& out, const Variant* v) {
    if (v) {
        try {
            out += 'I' + std::to_string(CInt(*v)) + ';';
            return;
        } catch (const Fehler&) {
        }
    }
    Encode(out, v);
}

std::string Shown(const Variant* v) {
    if (!v) return "(no such column)";
    if (v->IstNull()) return "Null";
    if (v->typ() == Variant::Typ::String) return "'" + v->als<std::string>() + "'";
    return CStr(*v);
}

class Recordset : public Ergebnismenge {
  public:
    Recordset(std::shared_ptr<Connection> conn, std::string table,
              std::shared_ptr<const Hooks> hooks)
        : conn_(std::move(conn)), hooks_(std::move(hooks)), table_(std::move(table)) {
        const auto what = [&] { return "reading " + table_; };
        sqlite3_stmt* stmt = conn_->Prepare("SELECT rowid, * FROM " + Quoted(table_), what);
        StatementScope scope(stmt);
        const int n = sqlite3_column_count(stmt);
        for (int i = 1; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt, i));
        while (conn_->Step(stmt, what) == SQLITE_ROW) {
            Row row;
            row.rowid = sqlite3_column_int64(stmt, 0);
            row.values.reserve(columns_.size());
            for (int i = 1; i < n; ++i) row.values.push_back(ColumnVariant(stmt, i));
            rows_.push_back(std::move(row));
        }
        for (int k = 0; k < 3; ++k) identityColumns_[k] = FindColumn(kIdentityColumns[k]);
    }

    bool EOF_() override {
        CheckUsable();
        return pos_ >= rows_.size();
    }

    Variant Feld(const std::string& column) override {
        CheckUsable();
        const Row& row = CurrentRow("reading column '" + column + "'");
        return row.values[ColumnOrFail(column)];
    }

    std::string Bookmark() override {
        CheckUsable();
        Row& row = CurrentRow("taking a bookmark");
        return kBookmarkPrefix + std::to_string(row.rowid) + ';' + Identity(row);
    }

    void MoveNext() override {
        CheckUsable();
        CurrentRow("moving to the next row");
        DiscardEdit();
        ++pos_;
    }

    void Move(int32_t offset, const std::string& start) override {
        CheckUsable();
        DiscardEdit();
        // A move that fails leaves no current row: whatever follows must not edit the row the
        // result set stood on before.
        pos_ = rows_.size();
        int64_t rowid = 0;
        std::string_view identity;
        if (!ParseBookmark(start, rowid, identity))
            detail::Fail(Failure::InvalidBookmark, "'" + start + "' is no bookmark of " + table_ +
                                                       " in '" + conn_->File() + "'");
        const std::optional<size_t> index = FindRow(rowid);
        if (!index)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(rowid) +
                             " no longer exists: another program deleted it after "
                             "it was read");
        Row& row = rows_[*index];
        if (Identity(row) != identity)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(rowid) +
                             " was replaced or changed by another program after "
                             "it was read; it now holds " +
                             Describe(row.values));
        const int64_t target = static_cast<int64_t>(*index) + offset;
        if (target >= 0 && target < static_cast<int64_t>(rows_.size()))
            pos_ = static_cast<size_t>(target);
    }

    void Edit() override {
        CheckUsable();
        const Row& row = CurrentRow("editing");
        DiscardEdit();
        conn_->Begin([&] { return "editing " + RowText(row.rowid); });
        editing_ = true;
    }

    void FeldSetzen(const std::string& column, const Variant& value) override {
        CheckUsable();
        if (!editing_)
            detail::Fail(Failure::UpdateWithoutEdit, "column '" + column + "' of " + table_ +
                                                         " in '" + conn_->File() +
                                                         "' was set while no row is edited");
        const size_t index = ColumnOrFail(column);
        if (value.IstFeld())
            throw Fehler(FehlerNr::Typenkonflikt,
                         "Type mismatch: column '" + columns_[index] + "' of " +
                             RowText(rows_[pos_].rowid) + " cannot hold an array",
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
            detail::Fail(Failure::UpdateWithoutEdit, "a row of " + table_ + " in '" +
                                                         conn_->File() +
                                                         "' was saved while none is edited");
        editing_ = false;
        Row& row = rows_[pos_];
        const auto what = [&] { return "saving " + RowText(row.rowid); };
        if (!savepoint_) {
            savepoint_ = conn_->Prepare(std::string("SAVEPOINT ") + kSavepoint, what);
            release_ = conn_->Prepare(std::string("RELEASE ") + kSavepoint, what);
        }
        conn_->Run(savepoint_, what);
        try {
            if (hooks_->beforeUpdate) hooks_->beforeUpdate(row.rowid);
            if (!pending_.empty()) SaveHeld(row, what);
            conn_->Run(release_, what);
        } catch (const Fehler& f) {
            pending_.clear();
            if (conn_->TransactionLost())
                throw Fehler(f.Nummer(),
                             f.Beschreibung() +
                                 "; the database ended the write, so the rows saved before it in "
                                 "this write are not saved either",
                             f.Quelle());
            conn_->RollbackTo(kSavepoint);
            throw;
        } catch (...) {
            pending_.clear();
            conn_->RollbackTo(kSavepoint);
            throw;
        }
        for (auto& [index, value] : pending_) row.values[index] = std::move(value);
        pending_.clear();
        row.identityKnown = false;
    }

    void Close() override {
        CheckUsable();
        closed_ = true;
        editing_ = false;
        rows_.clear();
    }

  private:
    struct Row {
        int64_t rowid = 0;
        std::vector<Variant> values;
        std::string identity;  // as a bookmark carries it, made when first asked for
        bool identityKnown = false;
    };

    void CheckUsable() const {
        if (closed_)
            detail::Fail(Failure::InvalidObject,
                         "the result set of " + table_ + " in '" + conn_->File() + "' is closed");
        conn_->CheckOpen();
    }

    template <class W>
    Row& CurrentRow(W&& what) {
        if (pos_ >= rows_.size())
            detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                         WhatText(std::forward<W>(what)) + ": the result set of " + table_ +
                             " in '" + conn_->File() + "' stands on no row");
        return rows_[pos_];
    }

    void DiscardEdit() {
        editing_ = false;
        pending_.clear();
    }

    // The panel asks for the same columns in the same order row after row, so the search
    // starts behind the column found last, and an exact spelling is tried before a case-blind
    // one.
    std::optional<size_t> FindColumn(const std::string& name) const {
        const size_t n = columns_.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (nextColumn_ + k) % n;
            if (columns_[i] == name) {
                nextColumn_ = i + 1;
                return i;
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (SameName(columns_[i], name)) return i;
        return std::nullopt;
    }

    size_t ColumnOrFail(const std::string& name) const {
        if (auto i = FindColumn(name)) return *i;
        detail::Fail(Failure::NotFound,
                     table_ + " in '" + conn_->File() + "' has no column '" + name + "'");
    }

    const Variant* IdentityValue(const std::vector<Variant>& values, int k) const {
        return identityColumns_[k] ? &values[*identityColumns_[k]] : nullptr;
    }

    const std::string& Identity(Row& row) const {
        if (!row.identityKnown) {
            row.identity.clear();
            Encode(row.identity, IdentityValue(row.values, 0));
            Encode(row.identity, IdentityValue(row.values, 1));
            EncodeElement(row.identity, IdentityValue(row.values, 2));
            row.identityKnown = true;
        }
        return row.identity;
    }

    std::string Describe(const std::vector<Variant>& values) const {
        std::string out;
        for (int k = 0; k < 3; ++k)
            out += (k ? ", " : "") + std::string(kIdentityColumns[k]) + " " +
                   Shown(IdentityValue(values, k));
        return out;
    }

    std::string RowText(int64_t rowid) const {
        return "row " + std::to_string(rowid) + " of " + table_ + " in '" + conn_->File() + "'";
    }

    static bool ParseBookmark(std::string_view bookmark, int64_t& rowid,
                              std::string_view& identity) {
        const std::string_view prefix = kBookmarkPrefix;
        if (bookmark.substr(0, prefix.size()) != prefix) return false;
        bookmark.remove_prefix(prefix.size());
        const size_t separator = bookmark.find(';');
        if (separator == std::string_view::npos || separator == 0) return false;
        const auto [end, error] =
            std::from_chars(bookmark.data(), bookmark.data() + separator, rowid);
        if (error != std::errc() || end != bookmark.data() + separator) return false;
        identity = bookmark.substr(separator + 1);
        return true;
    }

    std::optional<size_t> FindRow(int64_t rowid) {
        // Rows come in rowid order from a plain table; the map is only for a table whose order
        // is another.
        if (nextRow_ < rows_.size() && rows_[nextRow_].rowid == rowid) return nextRow_++;
        if (indexByRowid_.empty())
            for (size_t i = 0; i < rows_.size(); ++i) indexByRowid_.emplace(rows_[i].rowid, i);
        auto it = indexByRowid_.find(rowid);
        if (it == indexByRowid_.end()) return std::nullopt;
        nextRow_ = it->second + 1;
        return it->second;
    }

    // Saves the held columns. The row must still be the one the bookmark was checked against:
    // the write lock is held, and the identity stands in the statement's condition.
    template <class W>
    void SaveHeld(Row& row, W&& what) {
        bool same = update_ && updateColumns_.size() == pending_.size();
        for (size_t i = 0; same && i < pending_.size(); ++i)
            same = updateColumns_[i] == pending_[i].first;
        if (!same) {
            std::string sql = "UPDATE " + Quoted(table_) + " SET ";
            updateColumns_.clear();
            for (size_t i = 0; i < pending_.size(); ++i) {
                sql += (i ? ", " : "") + Quoted(columns_[pending_[i].first]) + " = ?";
                updateColumns_.push_back(pending_[i].first);
            }
            sql += " WHERE rowid = ?";
            for (int k = 0; k < 3; ++k)
                if (identityColumns_[k])
                    sql += " AND " + Quoted(columns_[*identityColumns_[k]]) + " IS ?";
            update_ = conn_->Prepare(sql, what);
        }
        StatementScope scope(update_);
        int parameter = 1;
        for (const auto& [index, value] : pending_) Bind(update_, parameter++, value);
        sqlite3_bind_int64(update_, parameter++, row.rowid);
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) Bind(update_, parameter++, row.values[*identityColumns_[k]]);
        conn_->Step(update_, what);
        if (conn_->Changes() != 1) RowNotFoundAgain(row, what);
    }

    template <class W>
    [[noreturn]] void RowNotFoundAgain(const Row& row, W&& what) {
        std::string sql;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k])
                sql += (sql.empty() ? "" : ", ") + Quoted(columns_[*identityColumns_[k]]);
        sqlite3_stmt* stmt = conn_->Prepare("SELECT " + (sql.empty() ? std::string("1") : sql) +
                                                " FROM " + Quoted(table_) + " WHERE rowid = ?",
                                            what);
        StatementScope scope(stmt);
        sqlite3_bind_int64(stmt, 1, row.rowid);
        if (conn_->Step(stmt, what) != SQLITE_ROW)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(row.rowid) +
                             " no longer exists: another program deleted it "
                             "after it was read");
        std::vector<Variant> current = row.values;
        int column = 0;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) current[*identityColumns_[k]] = ColumnVariant(stmt, column++);
        detail::Fail(FehlerNr::DatensatzGeloescht,
                     RowText(row.rowid) +
                         " was replaced or changed by another program after it "
                         "was read; it now holds " +
                         Describe(current));
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<const Hooks> hooks_;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
    std::unordered_map<int64_t, size_t> indexByRowid_;
    size_t nextRow_ = 0;
    mutable size_t nextColumn_ = 0;
    size_t pos_ = 0;
    bool closed_ = false;
    std::optional<size_t> identityColumns_[3];
    bool editing_ = false;
    std::vector<std::pair<size_t, Variant>> pending_;
    sqlite3_stmt* savepoint_ = nullptr;
    sqlite3_stmt* release_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    std::vector<size_t> updateColumns_;
};

class Database : public Datenbank {
  public:
    Database(std::shared_ptr<Connection> conn, std::shared_ptr<const Hooks> hooks)
        : conn_(std::move(conn)), hooks_(std::move(hooks)) {}

    // What was written and not yet committed is committed here as well, so that a caller
    // that forgets Close loses nothing.
    ~Database() override {
        try {
            conn_->Close();
        } catch (const Fehler& f) {
            std::cerr << "tessaro-sqlite: " << f.Beschreibung() << '\n';
        }
    }

    std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& query) override {
        conn_->CheckOpen();
        const std::optional<std::string> table = TableOfQuery(query);
        if (!table)
            detail::Fail(Failure::InvalidQuery,
                         "the preset store answers only 'SELECT T.* FROM T', not '" + query + "'");
        return std::make_unique<Recordset>(conn_, *table, hooks_);
    }

    void Close() override {
        conn_->CheckOpen();
        conn_->Close();
    }

  private:
    std::shared_ptr<Connection> conn_;
    std::shared_ptr<const Hooks> hooks_;
};

class Workspace : public Arbeitsbereich {
  public:
    explicit Workspace(std::shared_ptr<const Hooks> hooks) : hooks_(std::move(hooks)) {}

    std::unique_ptr<Datenbank> OpenDatabase(const std::string& file) override {
        if (hooks_->beforeOpen) hooks_->beforeOpen();
        auto conn = std::make_shared<Connection>(file, false, hooks_->busyTimeout);
        return std::make_unique<Database>(std::move(conn), hooks_);
    }

  private:
    std::shared_ptr<const Hooks> hooks_;
};

}  // namespace

Engine::Engine(std::function<void()> beforeOpen, std::function<void(int64_t rowid)> beforeUpdate,
               std::chrono::milliseconds busyTimeout)
    : workspace_(std::make_unique<Workspace>(std::make_shared<const Hooks>(
          Hooks{std::move(beforeOpen), std::move(beforeUpdate), busyTimeout}))) {}

Engine::~Engine() = default;

Arbeitsbereich& Engine::Workspaces(int16_t index) {
    if (index != 0)
        detail::Fail(Failure::NotFound, "workspace " + std::to_string(index) +
                                            " does not exist; there is only workspace 0");
    return *workspace_;
}

}  // namespace tessaro::sqlite
