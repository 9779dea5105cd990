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
constexpr const char* kBookmarkKopf = "tessaro-sqlite 1;";
// The columns that tell which row a bookmark stands for, besides its rowid: a rowid can be
// given to another row (VACUUM, or delete and insert by another program).
constexpr const char* kIdentitaet[] = {"machine_type", "var_name", "offset_or_bitno"};

bool IstName(const std::string& t) {
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The table of "SELECT T.* FROM T" or "SELECT * FROM T": the only queries the panel sends, and
// the only ones whose rows a bookmark can find again.
std::optional<std::string> TabelleDerAbfrage(const std::string& abfrage) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < abfrage.size()) {
        while (i < abfrage.size() && std::isspace(static_cast<unsigned char>(abfrage[i]))) ++i;
        size_t a = i;
        while (i < abfrage.size() && !std::isspace(static_cast<unsigned char>(abfrage[i]))) ++i;
        if (i > a) w.push_back(abfrage.substr(a, i - a));
    }
    if (!w.empty() && w.back() == ";") w.pop_back();
    if (!w.empty() && w.back().size() > 1 && w.back().back() == ';') w.back().pop_back();
    if (w.size() != 4 || !SameName(w[0], "SELECT") || !SameName(w[2], "FROM") || !IstName(w[3]))
        return std::nullopt;
    if (w[1] != "*" && !SameName(w[1], w[3] + ".*")) return std::nullopt;
    return w[3];
}

void Kodieren(std::string& aus, const Variant* v) {
    if (!v) {
        aus += "A;";
        return;
    }
    using T = Variant::Typ;
    switch (v->typ()) {
        case T::Null:
            aus += "N;";
            return;
        case T::String: {
            const std::string& s = v->als<std::string>();
            aus += 'S' + std::to_string(s.size()) + ':' + s;
            return;
        }
        case T::Integer:
        case T::Long:
            aus += 'L' + std::to_string(CLng(*v)) + ';';
            return;
        case T::Double: {
            char puffer[40];
            std::snprintf(puffer, sizeof puffer, "%.17g", v->als<double>());
            aus += 'D' + std::string(puffer) + ';';
            return;
        }
        default:
            aus += std::string("?") + v->TypName() + ';';
            return;
    }
}

// The element as the panel reads it (rounded into 16 bits), so that writing back what was read
// does not make the row look like another one.
void KodierenElement(std::string& aus, const Variant* v) {
    if (v) {
        try {
            aus += 'I' + std::to_string(CInt(*v)) + ';';
            return;
        } catch (const Fehler&) {
        }
    }
    Kodieren(aus, v);
}

std::string Zeigen(const Variant* v) {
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
        const auto was = [&] { return "reading " + table_; };
        sqlite3_stmt* stmt = conn_->Prepare("SELECT rowid, * FROM " + Quoted(table_), was);
        StatementScope scope(stmt);
        const int n = sqlite3_column_count(stmt);
        for (int i = 1; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt, i));
        while (conn_->Step(stmt, was) == SQLITE_ROW) {
            Row row;
            row.rowid = sqlite3_column_int64(stmt, 0);
            row.values.reserve(columns_.size());
            for (int i = 1; i < n; ++i) row.values.push_back(ColumnVariant(stmt, i));
            rows_.push_back(std::move(row));
        }
        for (int k = 0; k < 3; ++k) identitaet_[k] = Spalte(kIdentitaet[k]);
    }

    bool EOF_() override {
        Benutzbar();
        return pos_ >= rows_.size();
    }

    Variant Feld(const std::string& spalte) override {
        Benutzbar();
        const Row& row = Aktuell("reading column '" + spalte + "'");
        return row.values[SpalteOderFehler(spalte)];
    }

    std::string Bookmark() override {
        Benutzbar();
        Row& row = Aktuell("taking a bookmark");
        return kBookmarkKopf + std::to_string(row.rowid) + ';' + Identitaet(row);
    }

    void MoveNext() override {
        Benutzbar();
        Aktuell("moving to the next row");
        EditVerwerfen();
        ++pos_;
    }

    void Move(int32_t zeilen, const std::string& start) override {
        Benutzbar();
        EditVerwerfen();
        // A move that fails leaves no current row: whatever follows must not edit the row the
        // result set stood on before.
        pos_ = rows_.size();
        int64_t rowid = 0;
        std::string_view identitaet;
        if (!Zerlegen(start, rowid, identitaet))
            detail::Fail(Nr::UngueltigesBookmark, "'" + start + "' is no bookmark of " + table_ +
                                                      " in '" + conn_->File() + "'");
        const std::optional<size_t> index = Finden(rowid);
        if (!index)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         ZeileText(rowid) +
                             " no longer exists: another program deleted it after "
                             "it was read");
        Row& row = rows_[*index];
        if (Identitaet(row) != identitaet)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         ZeileText(rowid) +
                             " was replaced or changed by another program after "
                             "it was read; it now holds " +
                             Beschreiben(row.values));
        const int64_t ziel = static_cast<int64_t>(*index) + zeilen;
        if (ziel >= 0 && ziel < static_cast<int64_t>(rows_.size()))
            pos_ = static_cast<size_t>(ziel);
    }

    void Edit() override {
        Benutzbar();
        const Row& row = Aktuell("editing");
        EditVerwerfen();
        conn_->Begin([&] { return "editing " + ZeileText(row.rowid); });
        editing_ = true;
    }

    void FeldSetzen(const std::string& spalte, const Variant& wert) override {
        Benutzbar();
        if (!editing_)
            detail::Fail(Nr::OhneEdit, "column '" + spalte + "' of " + table_ + " in '" +
                                           conn_->File() + "' was set while no row is edited");
        const size_t index = SpalteOderFehler(spalte);
        if (wert.IstFeld())
            throw Fehler(FehlerNr::Typenkonflikt,
                         "Type mismatch: column '" + columns_[index] + "' of " +
                             ZeileText(rows_[pos_].rowid) + " cannot hold an array",
                         kQuelle);
        for (auto& [i, w] : offen_)
            if (i == index) {
                w = wert;
                return;
            }
        offen_.emplace_back(index, wert);
    }

    void Update() override {
        Benutzbar();
        if (!editing_)
            detail::Fail(Nr::OhneEdit, "a row of " + table_ + " in '" + conn_->File() +
                                           "' was saved while none is edited");
        editing_ = false;
        Row& row = rows_[pos_];
        const auto was = [&] { return "saving " + ZeileText(row.rowid); };
        if (!savepoint_) {
            savepoint_ = conn_->Prepare(std::string("SAVEPOINT ") + kSavepoint, was);
            release_ = conn_->Prepare(std::string("RELEASE ") + kSavepoint, was);
        }
        conn_->Run(savepoint_, was);
        try {
            if (hooks_->beforeUpdate) hooks_->beforeUpdate(row.rowid);
            if (!offen_.empty()) Schreiben(row, was);
            conn_->Run(release_, was);
        } catch (const Fehler& f) {
            offen_.clear();
            if (conn_->TransactionLost())
                throw Fehler(f.Nummer(),
                             f.Beschreibung() +
                                 "; the database ended the write, so the rows saved before it in "
                                 "this write are not saved either",
                             f.Quelle());
            conn_->RollbackTo(kSavepoint);
            throw;
        } catch (...) {
            offen_.clear();
            conn_->RollbackTo(kSavepoint);
            throw;
        }
        for (auto& [index, wert] : offen_) row.values[index] = std::move(wert);
        offen_.clear();
        row.identitaetBekannt = false;
    }

    void Close() override {
        Benutzbar();
        closed_ = true;
        editing_ = false;
        rows_.clear();
    }

  private:
    struct Row {
        int64_t rowid = 0;
        std::vector<Variant> values;
        std::string identitaet;  // as a bookmark carries it, made when first asked for
        bool identitaetBekannt = false;
    };

    void Benutzbar() const {
        if (closed_)
            detail::Fail(Nr::Ungueltig,
                         "the result set of " + table_ + " in '" + conn_->File() + "' is closed");
        conn_->CheckOpen();
    }

    template <class W>
    Row& Aktuell(W&& was) {
        if (pos_ >= rows_.size())
            detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                         WasText(std::forward<W>(was)) + ": the result set of " + table_ + " in '" +
                             conn_->File() + "' stands on no row");
        return rows_[pos_];
    }

    void EditVerwerfen() {
        editing_ = false;
        offen_.clear();
    }

    // The panel asks for the same columns in the same order row after row, so the search
    // starts behind the column found last, and an exact spelling is tried before a case-blind
    // one.
    std::optional<size_t> Spalte(const std::string& name) const {
        const size_t n = columns_.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (naechsteSpalte_ + k) % n;
            if (columns_[i] == name) {
                naechsteSpalte_ = i + 1;
                return i;
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (SameName(columns_[i], name)) return i;
        return std::nullopt;
    }

    size_t SpalteOderFehler(const std::string& name) const {
        if (auto i = Spalte(name)) return *i;
        detail::Fail(Nr::NichtGefunden,
                     table_ + " in '" + conn_->File() + "' has no column '" + name + "'");
    }

    const Variant* IdentitaetsWert(const std::vector<Variant>& werte, int k) const {
        return identitaet_[k] ? &werte[*identitaet_[k]] : nullptr;
    }

    const std::string& Identitaet(Row& row) const {
        if (!row.identitaetBekannt) {
            row.identitaet.clear();
            Kodieren(row.identitaet, IdentitaetsWert(row.values, 0));
            Kodieren(row.identitaet, IdentitaetsWert(row.values, 1));
            KodierenElement(row.identitaet, IdentitaetsWert(row.values, 2));
            row.identitaetBekannt = true;
        }
        return row.identitaet;
    }

    std::string Beschreiben(const std::vector<Variant>& werte) const {
        std::string aus;
        for (int k = 0; k < 3; ++k)
            aus += (k ? ", " : "") + std::string(kIdentitaet[k]) + " " +
                   Zeigen(IdentitaetsWert(werte, k));
        return aus;
    }

    std::string ZeileText(int64_t rowid) const {
        return "row " + std::to_string(rowid) + " of " + table_ + " in '" + conn_->File() + "'";
    }

    static bool Zerlegen(std::string_view bookmark, int64_t& rowid, std::string_view& identitaet) {
        const std::string_view kopf = kBookmarkKopf;
        if (bookmark.substr(0, kopf.size()) != kopf) return false;
        bookmark.remove_prefix(kopf.size());
        const size_t trenner = bookmark.find(';');
        if (trenner == std::string_view::npos || trenner == 0) return false;
        const auto [ende, fehler] =
            std::from_chars(bookmark.data(), bookmark.data() + trenner, rowid);
        if (fehler != std::errc() || ende != bookmark.data() + trenner) return false;
        identitaet = bookmark.substr(trenner + 1);
        return true;
    }

    std::optional<size_t> Finden(int64_t rowid) {
        // Rows come in rowid order from a plain table; the map is only for a table whose order
        // is another.
        if (naechsteZeile_ < rows_.size() && rows_[naechsteZeile_].rowid == rowid)
            return naechsteZeile_++;
        if (nachRowid_.empty())
            for (size_t i = 0; i < rows_.size(); ++i) nachRowid_.emplace(rows_[i].rowid, i);
        auto it = nachRowid_.find(rowid);
        if (it == nachRowid_.end()) return std::nullopt;
        naechsteZeile_ = it->second + 1;
        return it->second;
    }

    // Saves the held columns. The row must still be the one the bookmark was checked against:
    // the write lock is held, and the identity stands in the statement's condition.
    template <class W>
    void Schreiben(Row& row, W&& was) {
        bool gleich = update_ && updateSpalten_.size() == offen_.size();
        for (size_t i = 0; gleich && i < offen_.size(); ++i)
            gleich = updateSpalten_[i] == offen_[i].first;
        if (!gleich) {
            std::string sql = "UPDATE " + Quoted(table_) + " SET ";
            updateSpalten_.clear();
            for (size_t i = 0; i < offen_.size(); ++i) {
                sql += (i ? ", " : "") + Quoted(columns_[offen_[i].first]) + " = ?";
                updateSpalten_.push_back(offen_[i].first);
            }
            sql += " WHERE rowid = ?";
            for (int k = 0; k < 3; ++k)
                if (identitaet_[k]) sql += " AND " + Quoted(columns_[*identitaet_[k]]) + " IS ?";
            update_ = conn_->Prepare(sql, was);
        }
        StatementScope scope(update_);
        int parameter = 1;
        for (const auto& [index, wert] : offen_) Bind(update_, parameter++, wert);
        sqlite3_bind_int64(update_, parameter++, row.rowid);
        for (int k = 0; k < 3; ++k)
            if (identitaet_[k]) Bind(update_, parameter++, row.values[*identitaet_[k]]);
        conn_->Step(update_, was);
        if (conn_->Changes() != 1) NichtWiedergefunden(row, was);
    }

    template <class W>
    [[noreturn]] void NichtWiedergefunden(const Row& row, W&& was) {
        std::string sql;
        for (int k = 0; k < 3; ++k)
            if (identitaet_[k])
                sql += (sql.empty() ? "" : ", ") + Quoted(columns_[*identitaet_[k]]);
        sqlite3_stmt* stmt = conn_->Prepare("SELECT " + (sql.empty() ? std::string("1") : sql) +
                                                " FROM " + Quoted(table_) + " WHERE rowid = ?",
                                            was);
        StatementScope scope(stmt);
        sqlite3_bind_int64(stmt, 1, row.rowid);
        if (conn_->Step(stmt, was) != SQLITE_ROW)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         ZeileText(row.rowid) +
                             " no longer exists: another program deleted it "
                             "after it was read");
        std::vector<Variant> jetzt = row.values;
        int spalte = 0;
        for (int k = 0; k < 3; ++k)
            if (identitaet_[k]) jetzt[*identitaet_[k]] = ColumnVariant(stmt, spalte++);
        detail::Fail(FehlerNr::DatensatzGeloescht,
                     ZeileText(row.rowid) +
                         " was replaced or changed by another program after it "
                         "was read; it now holds " +
                         Beschreiben(jetzt));
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<const Hooks> hooks_;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
    std::unordered_map<int64_t, size_t> nachRowid_;
    size_t naechsteZeile_ = 0;
    mutable size_t naechsteSpalte_ = 0;
    size_t pos_ = 0;
    bool closed_ = false;
    std::optional<size_t> identitaet_[3];
    bool editing_ = false;
    std::vector<std::pair<size_t, Variant>> offen_;
    sqlite3_stmt* savepoint_ = nullptr;
    sqlite3_stmt* release_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    std::vector<size_t> updateSpalten_;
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

    std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& abfrage) override {
        conn_->CheckOpen();
        const std::optional<std::string> tabelle = TabelleDerAbfrage(abfrage);
        if (!tabelle)
            detail::Fail(
                Nr::UngueltigeAbfrage,
                "the preset store answers only 'SELECT T.* FROM T', not '" + abfrage + "'");
        return std::make_unique<Recordset>(conn_, *tabelle, hooks_);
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

    std::unique_ptr<Datenbank> OpenDatabase(const std::string& datei) override {
        if (hooks_->beforeOpen) hooks_->beforeOpen();
        auto conn = std::make_shared<Connection>(datei, false, hooks_->busyTimeout);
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
        detail::Fail(Nr::NichtGefunden, "workspace " + std::to_string(index) +
                                            " does not exist; there is only workspace 0");
    return *workspace_;
}

}  // namespace tessaro::sqlite
