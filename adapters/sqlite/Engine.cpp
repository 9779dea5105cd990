// The panel's database engine on SQLite: workspace 0, databases opened shared for reading and
// writing, and result sets over PRESET_DEFS whose bookmarks carry the row's identity.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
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

// A bookmark: a tag byte, the rowid as a zig-zag varint and a 64-bit hash of the row's
// identity. For every rowid below 2^41 it is 15 bytes, which a string holds without allocating.
constexpr char kBookmarkTag = '\xB7';
// Rows fetched at a time: the rows of one machine usually come in one fetch.
constexpr int64_t kPageRows = 512;
// The text a preset row usually holds: its machine and variable name.
constexpr size_t kTextBytesPerRow = 48;
// Column names remembered as asked for; more than a table has are spellings of the same.
constexpr size_t kAskedNames = 32;

std::string Shown(const Variant* v) {
    if (!v) return "(no such column)";
    if (v->IstNull()) return "Null";
    if (v->typ() == Variant::Typ::String) return "'" + v->als<std::string>() + "'";
    return CStr(*v);
}

// One column value of a fetched row; texts and blobs lie in the page's arena.
struct Cell {
    enum Kind : uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Null;
    uint32_t length = 0;
    union {
        int64_t integer = 0;
        double real;
        size_t offset;
    };
};

// Fetched rows, row after row, each with one cell per column. The buffers are kept from fetch
// to fetch, so walking the rows allocates nothing once they have grown.
struct Page {
    size_t base = 0;            // position of the first row in the result set
    bool positionKnown = true;  // false for a row found by its bookmark
    bool underLock = false;     // fetched while this connection held the write lock
    bool identityOnly = false;  // a row found by its bookmark: its identity columns only
    std::vector<int64_t> rowids;
    std::vector<Cell> cells;
    std::string arena;

    size_t Rows() const { return rowids.size(); }
    void Clear() {
        rowids.clear();
        cells.clear();
        arena.clear();
    }
};

// FNV-1a, eight bytes at a time where it can: the machine's and the variable's names of every
// row go through it as the panel reads the rows.
void Feed(uint64_t& hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (uint64_t word = 0; i + sizeof word <= size; i += sizeof word) {
        std::memcpy(&word, bytes + i, sizeof word);
        hash ^= word;
        hash *= 1099511628211ull;
        hash ^= hash >> 32;
    }
    for (; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
}

// How a column converts what is stored into it, from its declared type as SQLite decides it.
enum class Affinity : uint8_t { Text, Numeric, Integer, Real, None };

Affinity AffinityOf(const char* declared) {
    std::string type = declared ? declared : "";
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) return Affinity::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
    if (has("BLOB") || type.empty()) return Affinity::None;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

// A column value reduced to what tells it from another: its kind, and an integer as itself, a
// real by its bits, a text or blob by a 64-bit hash of its bytes.
struct Canon {
    Cell::Kind kind = Cell::Null;
    uint64_t payload = 0;
    bool operator==(const Canon&) const = default;
};

uint64_t BytesHash(const char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    Feed(hash, &size, sizeof size);
    Feed(hash, bytes, size);
    return hash;
}

// The form of a cell; text points at its bytes where it is a text or a blob.
Canon CanonOf(const Cell& cell, const char* text) {
    Canon c;
    c.kind = cell.kind;
    switch (cell.kind) {
        case Cell::Integer:
            c.payload = static_cast<uint64_t>(cell.integer);
            break;
        case Cell::Real:
            std::memcpy(&c.payload, &cell.real, sizeof cell.real);
            break;
        case Cell::Text:
        case Cell::Blob:
            c.payload = BytesHash(text, cell.length);
            break;
        default:
            break;
    }
    return c;
}

// The form of a cell whose text, if it has one, lies in arena.
Canon CanonIn(const Cell& cell, const std::string& arena) {
    const bool bytes = cell.kind == Cell::Text || cell.kind == Cell::Blob;
    return CanonOf(cell, bytes ? arena.data() + cell.offset : nullptr);
}

// What this engine's result sets read of each row when they gave its bookmark, or what this
// engine saved into it since, per file and table. A write compares with it: a row is saved only
// where the panel changed a value from what it read, and only while nobody else changed the row
// since. The bookmark stays the row's identity alone, so that the panel's reads of the same row
// keep giving the same bookmark whatever its values; the rows read fill flat arrays that keep
// their room from one read to the next.
class ReadRows {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    struct Table {
        std::vector<std::string> columns;
        uint64_t generation = 0;           // counts the times the columns were found changed
        std::vector<int64_t> rowids;       // ascending
        std::vector<uint64_t> identities;  // the identity of the row as its bookmark carries it
        std::vector<Canon> cells;          // columns.size() a row
        size_t hint = 0;                   // the slot found last: rows are read in rowid order

        size_t Find(int64_t rowid) {
            if (hint < rowids.size() && rowids[hint] == rowid) return hint;
            if (hint + 1 < rowids.size() && rowids[hint + 1] == rowid) return ++hint;
            const auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
            if (it == rowids.end() || *it != rowid) return npos;
            return hint = static_cast<size_t>(it - rowids.begin());
        }

        // The slot of rowid, made where it has none.
        size_t Slot(int64_t rowid) {
            if (const size_t found = Find(rowid); found != npos) return found;
            const size_t n = columns.size();
            const auto at = static_cast<size_t>(
                std::lower_bound(rowids.begin(), rowids.end(), rowid) - rowids.begin());
            rowids.insert(rowids.begin() + static_cast<std::ptrdiff_t>(at), rowid);
            identities.insert(identities.begin() + static_cast<std::ptrdiff_t>(at), 0);
            cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at * n), n, Canon{});
            return hint = at;
        }

        // The row is no longer known as read.
        void Forget(int64_t rowid) {
            const size_t at = Find(rowid);
            if (at == npos) return;
            const size_t n = columns.size();
            rowids.erase(rowids.begin() + static_cast<std::ptrdiff_t>(at));
            identities.erase(identities.begin() + static_cast<std::ptrdiff_t>(at));
            cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(at * n),
                        cells.begin() + static_cast<std::ptrdiff_t>((at + 1) * n));
            hint = 0;
        }

        // A table whose columns are not those its rows were read with forgets them: their
        // values no longer line up with its columns.
        void Columns(const std::vector<std::string>& now) {
            if (now == columns) return;
            columns = now;
            ++generation;
            rowids.clear();
            identities.clear();
            cells.clear();
            hint = 0;
        }
    };

    Table& Of(const std::string& file, const std::string& table) {
        auto& tables = files_[file];
        auto it = tables.find(table);
        if (it == tables.end()) it = tables.emplace(table, std::make_unique<Table>()).first;
        return *it->second;
    }

  private:
    // Table names are case-blind, as SQLite treats them.
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                    return std::tolower(static_cast<unsigned char>(x)) <
                           std::tolower(static_cast<unsigned char>(y));
                });
        }
    };
    std::map<std::string, std::map<std::string, std::unique_ptr<Table>, NameLess>> files_;
};

// The rows one opening of a database saved, with what they hold since: once the write is
// committed they are what this engine knows of them, as if it had read them so. A write that
// is not committed leaves what was read.
struct SavedRows {
    struct Row {
        ReadRows::Table* table;
        uint64_t generation;
        uint64_t transaction;
        int64_t rowid;
        uint64_t identity;
        size_t first;  // its cells in cells; npos: what it holds is not known
    };
    std::vector<Row> rows;
    std::vector<Canon> cells;
    int64_t highest = INT64_MIN;  // the highest rowid among rows

    // What this write saved into the row, if it did.
    const Canon* Find(const ReadRows::Table& table, int64_t rowid, uint64_t identity) const {
        // The panel writes its rows in rowid order: a row beyond every one saved is none of
        // them.
        if (rows.empty() || rowid > highest) return nullptr;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (it->rowid == rowid && it->table == &table && it->identity == identity &&
                it->generation == table.generation)
                return it->first == ReadRows::npos ? nullptr : &cells[it->first];
        return nullptr;
    }

    void Clear() {
        rows.clear();
        cells.clear();
        highest = INT64_MIN;
    }

    // The rows of the transaction committed become known as they were saved.
    void Commit(uint64_t committed) {
        for (const Row& r : rows) {
            if (r.transaction != committed || r.generation != r.table->generation) continue;
            if (r.first == ReadRows::npos) {
                r.table->Forget(r.rowid);
                continue;
            }
            const size_t n = r.table->columns.size();
            const size_t slot = r.table->Slot(r.rowid);
            r.table->identities[slot] = r.identity;
            std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(r.first), n,
                        r.table->cells.begin() + static_cast<std::ptrdiff_t>(slot * n));
        }
        Clear();
    }
};

class Recordset : public Ergebnismenge {
  public:
    Recordset(std::shared_ptr<Connection> conn, std::string table,
              std::shared_ptr<const Hooks> hooks, std::shared_ptr<ReadRows> reads,
              std::shared_ptr<SavedRows> saved, const std::string* filterColumn,
              const std::string* filterValue)
        : conn_(std::move(conn)),
          hooks_(std::move(hooks)),
          reads_(std::move(reads)),
          saved_(std::move(saved)),
          table_(std::move(table)) {
        const auto what = [this] { return "reading " + table_; };
        // A result set of one machine reads the table at once (the blob test), which reads
        // the schema of a kept connection as well, with the same failure.
        const bool deferred = filterColumn && conn_->SchemaReadByNextStep();
        try {
            Open(filterColumn, filterValue, what);
        } catch (...) {
            if (deferred) conn_->SchemaStillUnread();
            throw;
        }
        if (deferred && !filtered_) conn_->CheckSchema(what);
        // Nothing is fetched yet: a write finds its rows by their bookmarks and never walks
        // the result set's own rows, and a read fetches them when it first asks.
    }

    bool EOF_() override {
        CheckUsable();
        if (!positionKnown_) return false;
        Count();
        return pos_ >= count_;
    }

    Variant Feld(const std::string& column) override {
        CheckUsable();
        size_t row = CurrentRow([&] { return "reading column '" + column + "'"; });
        if (page_.identityOnly) row = WholeRow(row);
        return VariantOf(CellAt(row, ColumnOrFail(column)));
    }

    std::string Bookmark() override {
        CheckUsable();
        size_t row = CurrentRow([] { return "taking a bookmark"; });
        // The bookmark is given for a read of the row: what it holds is what the panel read.
        if (page_.identityOnly) row = WholeRow(row);
        Remember(row);
        char buffer[24];
        size_t size = 0;
        buffer[size++] = kBookmarkTag;
        uint64_t zigzag = (static_cast<uint64_t>(page_.rowids[row]) << 1) ^
                          static_cast<uint64_t>(page_.rowids[row] >> 63);
        do {
            buffer[size++] = static_cast<char>((zigzag & 0x7f) | (zigzag > 0x7f ? 0x80 : 0));
            zigzag >>= 7;
        } while (zigzag);
        const uint64_t hash = IdentityHash(row);
        std::memcpy(buffer + size, &hash, sizeof hash);
        return std::string(buffer, size + sizeof hash);
    }

    void MoveNext() override {
        CheckUsable();
        // Moving on reads nothing: a row that another program deleted after the rows were
        // counted is reported where it is read.
        if (positionKnown_) {
            Count();
            if (pos_ >= count_)
                detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                             "moving to the next row: the result set of " + table_ + " in '" +
                                 conn_->File() + "' stands on no row");
        }
        DiscardEdit();
        if (!positionKnown_) ResolvePosition();
        ++pos_;
    }

    void Move(int32_t offset, const std::string& start) override {
        CheckUsable();
        DiscardEdit();
        // A move that fails leaves no current row: whatever follows must not edit the row the
        // result set stood on before.
        Count();
        positionKnown_ = true;
        pos_ = count_;
        int64_t rowid = 0;
        uint64_t hash = 0;
        if (!ParseBookmark(start, rowid, hash))
            detail::Fail(Failure::InvalidBookmark, "'" + start + "' is no bookmark of " + table_ +
                                                       " in '" + conn_->File() + "'");
        if (!(KnownUnderLock(rowid) ? FromKnown(rowid) : Lookup(rowid)))
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(rowid) +
                             " no longer exists: another program deleted it after "
                             "it was read");
        if (IdentityHash(0) != hash) Replaced(rowid);
        markedIdentity_ = hash;
        positionKnown_ = false;
        if (offset == 0) return;
        ResolvePosition();
        const int64_t target = static_cast<int64_t>(pos_) + offset;
        pos_ = target >= 0 && target < static_cast<int64_t>(count_) ? static_cast<size_t>(target)
                                                                    : count_;
    }

    void Edit() override {
        CheckUsable();
        const size_t row = CurrentRow([] { return "editing"; });
        DiscardEdit();
        conn_->Begin([&] { return "editing " + RowText(page_.rowids[row]); });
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
                             RowText(page_.rowids[EditedRow()]) + " cannot hold an array",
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
        const size_t row = EditedRow();
        const int64_t rowid = page_.rowids[row];
        const auto what = [&] { return "saving " + RowText(rowid); };
        // One statement saves the row, and SQLite undoes a statement that fails as a whole, so
        // a refused row leaves nothing behind while the rows saved before it stay.
        try {
            if (hooks_->beforeUpdate) hooks_->beforeUpdate(rowid);
            if (!pending_.empty()) Save(row, what);
        } catch (const Fehler& f) {
            pending_.clear();
            if (conn_->TransactionLost()) {
                saved_->Clear();
                conn_->WriteLost(f.Nummer());
                throw Fehler(f.Nummer(),
                             f.Beschreibung() +
                                 "; the database ended the write, so the rows saved before it in "
                                 "this write are not saved either",
                             f.Quelle());
            }
            throw;
        } catch (...) {
            pending_.clear();
            throw;
        }
        pending_.clear();
    }

    void Close() override {
        CheckUsable();
        closed_ = true;
        editing_ = false;
        page_ = Page();
        known_ = Page();
        knownRowInPage_ = false;
    }

  private:
    template <class W>
    void Open(const std::string* filterColumn, const std::string* filterValue, W&& what) {
        sqlite3_stmt* names = conn_->Prepare("SELECT rowid, * FROM " + Quoted(table_), what);
        const int n = sqlite3_column_count(names);
        for (int i = 1; i < n; ++i) {
            columns_.emplace_back(sqlite3_column_name(names, i));
            affinities_.push_back(AffinityOf(sqlite3_column_decltype(names, i)));
        }
        for (int k = 0; k < 3; ++k) identityColumns_[k] = FindColumn(kIdentityColumns[k]);
        // Without the column every row is given, as a caller that compares it sees every row.
        std::optional<size_t> filter;
        if (filterColumn) filter = FindColumn(*filterColumn);
        if (filter) filterValue_ = *filterValue;
        pending_.reserve(columns_.size());
        // The panel asks for every column of a row; its names are remembered from the first.
        asked_.reserve(columns_.size());
        // The blob test belongs to the result set's opening: it decides which rows it holds.
        if (filter) condition_ = Condition(columns_[*filter]);
        filtered_ = filter.has_value();
    }

    struct UpdateStatement {
        std::vector<size_t> columns;
        bool checksIdentity = false;
        sqlite3_stmt* stmt = nullptr;
    };

    void CheckUsable() const {
        if (closed_)
            detail::Fail(Failure::InvalidObject,
                         "the result set of " + table_ + " in '" + conn_->File() + "' is closed");
        conn_->CheckOpen();
    }

    // Exact comparison, letter case included, of a text column; a blob with the same bytes
    // counts as well, since its value reaches the caller as the same text. Only when the table
    // holds such a blob is the slower form needed, which the index cannot serve in rowid order.
    std::string Condition(const std::string& column) {
        const std::string c = Quoted(column);
        const auto what = [this] { return "reading " + table_; };
        sqlite3_stmt* blob = conn_->Prepare("SELECT EXISTS (SELECT 1 FROM " + Quoted(table_) +
                                                " WHERE " + c + " = CAST(?1 AS BLOB))",
                                            what);
        StatementScope scope(blob);
        BindFilter(blob);
        const bool blobs = conn_->Step(blob, what) == SQLITE_ROW && sqlite3_column_int(blob, 0);
        const std::string text = c + " = ?1 COLLATE BINARY AND typeof(" + c + ") = 'text'";
        return blobs ? "(" + text + " OR " + c + " = CAST(?1 AS BLOB))" : text;
    }

    // The statements are prepared when first needed: showing needs the fetch only, a write
    // the lookups only.
    std::string Where() const { return filtered_ ? " WHERE " + condition_ + " AND" : " WHERE"; }

    sqlite3_stmt* Statement(sqlite3_stmt*& stmt, const std::function<std::string()>& sql) {
        if (!stmt) stmt = conn_->Prepare(sql(), [this] { return "reading " + table_; });
        return stmt;
    }
    sqlite3_stmt* FetchStatement() {
        return Statement(fetch_, [this] {
            return "SELECT rowid, * FROM " + Quoted(table_) + Where() +
                   " rowid >= ?2 ORDER BY rowid LIMIT ?3 OFFSET ?4";
        });
    }
    sqlite3_stmt* BeforeStatement() {
        return Statement(before_, [this] {
            return "SELECT count(*) FROM " + Quoted(table_) + Where() + " rowid < ?2";
        });
    }
    sqlite3_stmt* LookupStatement() {
        return Statement(lookup_, [this] {
            return "SELECT rowid, * FROM " + Quoted(table_) + Where() + " rowid = ?2";
        });
    }
    // The identities of the rows from a rowid on: one of them for a bookmark's row, a page
    // of them under the write lock.
    sqlite3_stmt* KnownStatement() {
        return Statement(knownStatement_, [this] {
            std::string sql = "SELECT rowid";
            for (int k = 0; k < 3; ++k)
                if (identityColumns_[k]) sql += ", " + Quoted(columns_[*identityColumns_[k]]);
            return sql + " FROM " + Quoted(table_) + Where() +
                   " rowid >= ?2 ORDER BY rowid LIMIT ?3";
        });
    }
    sqlite3_stmt* CountAllStatement() {
        return Statement(countAll_, [this] {
            return "SELECT count(*) FROM " + Quoted(table_) +
                   (filtered_ ? " WHERE " + condition_ : std::string());
        });
    }

    // The rows of the result set, counted when first needed. A machine's rows are read right
    // after they are counted, so they come with their count; the whole table is only walked
    // to its end, so it is counted alone. The count and the rows it came with agree: one
    // statement reads them, or one read transaction when they fill more than a page.
    void Count() {
        if (counted_) return;
        const auto what = [this] { return "reading " + table_; };
        if (!filtered_) {
            count_ = CountBefore(std::nullopt);
            counted_ = true;
            return;
        }
        Fetch(INT64_MIN, 0, 0);
        if (page_.Rows() == static_cast<size_t>(kPageRows)) {
            const bool snapshot = !conn_->InTransaction();
            if (snapshot) conn_->Exec("BEGIN", what);
            try {
                Fetch(INT64_MIN, 0, 0);
                count_ = page_.Rows() == static_cast<size_t>(kPageRows) ? CountBefore(std::nullopt)
                                                                        : page_.Rows();
                if (snapshot) conn_->Exec("COMMIT", what);
            } catch (...) {
                if (snapshot) conn_->Rollback();
                throw;
            }
        } else {
            count_ = page_.Rows();
        }
        counted_ = true;
    }

    void BindFilter(sqlite3_stmt* stmt) const {
        if (filterValue_)
            sqlite3_bind_text64(stmt, 1, filterValue_->data(), filterValue_->size(), SQLITE_STATIC,
                                SQLITE_UTF8);
    }

    // Replaces the page by up to kPageRows rows from rowid from on, skipping offset of them.
    void Fetch(int64_t from, int64_t offset, size_t base) {
        page_.Clear();
        page_.base = base;
        page_.positionKnown = true;
        page_.underLock = conn_->InTransaction();
        page_.identityOnly = false;
        knownRowInPage_ = false;
        // A page's room is taken at once, so that filling it does not grow it step by step.
        page_.rowids.reserve(static_cast<size_t>(kPageRows));
        page_.cells.reserve(static_cast<size_t>(kPageRows) * columns_.size());
        page_.arena.reserve(static_cast<size_t>(kPageRows) * kTextBytesPerRow);
        sqlite3_stmt* fetch = FetchStatement();
        StatementScope scope(fetch);
        BindFilter(fetch);
        sqlite3_bind_int64(fetch, 2, from);
        sqlite3_bind_int64(fetch, 3, kPageRows);
        sqlite3_bind_int64(fetch, 4, offset);
        while (conn_->Step(fetch, [this] { return "reading " + table_; }) == SQLITE_ROW)
            Append(fetch);
    }

    // Makes the row of a bookmark the page's only row, with its identity columns only; false
    // when there is none.
    bool Lookup(int64_t rowid) {
        page_.Clear();
        page_.positionKnown = false;
        page_.underLock = conn_->InTransaction();
        page_.identityOnly = true;
        knownRowInPage_ = false;
        sqlite3_stmt* stmt = KnownStatement();
        StatementScope scope(stmt);
        BindFilter(stmt);
        sqlite3_bind_int64(stmt, 2, rowid);
        sqlite3_bind_int64(stmt, 3, 1);
        if (conn_->Step(stmt, [&] { return "finding " + RowText(rowid) + " again"; }) !=
                SQLITE_ROW ||
            sqlite3_column_int64(stmt, 0) != rowid)
            return false;
        page_.rowids.push_back(rowid);
        page_.cells.resize(columns_.size());
        int column = 1;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) page_.cells[*identityColumns_[k]] = Read(stmt, column++);
        return true;
    }

    // Under the write lock no other program changes a row, so the rows from a bookmark's row
    // on are read in one go and the following bookmarks, which come in table order, are
    // checked against them in memory and their rows read from it. They hold while this
    // transaction does and nothing else changes a row through this connection.
    bool KnownUnderLock(int64_t rowid) {
        if (!conn_->HoldsWriteLock()) return false;
        const bool valid = known_.Rows() > 0 && knownTransaction_ == conn_->TransactionNumber() &&
                           knownChanges_ == conn_->TotalChanges();
        if (valid && rowid >= known_.rowids.front() &&
            (knownToEnd_ || rowid <= known_.rowids.back()))
            return true;
        const size_t n = columns_.size();
        known_.Clear();
        knownSaved_.clear();
        known_.rowids.reserve(static_cast<size_t>(kPageRows));
        known_.cells.reserve(static_cast<size_t>(kPageRows) * n);
        known_.arena.reserve(static_cast<size_t>(kPageRows) * kTextBytesPerRow);
        sqlite3_stmt* stmt = FetchStatement();
        StatementScope scope(stmt);
        BindFilter(stmt);
        sqlite3_bind_int64(stmt, 2, rowid);
        sqlite3_bind_int64(stmt, 3, kPageRows);
        sqlite3_bind_int64(stmt, 4, 0);
        while (conn_->Step(stmt, [&] { return "finding " + RowText(rowid) + " again"; }) ==
               SQLITE_ROW) {
            known_.rowids.push_back(sqlite3_column_int64(stmt, 0));
            for (size_t i = 1; i <= n; ++i)
                known_.cells.push_back(Read(stmt, static_cast<int>(i), known_.arena));
        }
        knownSaved_.assign(known_.Rows(), false);
        knownToEnd_ = known_.Rows() < static_cast<size_t>(kPageRows);
        knownTransaction_ = conn_->TransactionNumber();
        knownChanges_ = conn_->TotalChanges();
        return true;
    }

    // Makes the known row of rowid the page's only row; false when the table has none.
    bool FromKnown(int64_t rowid) {
        page_.Clear();
        page_.positionKnown = false;
        page_.underLock = true;
        page_.identityOnly = true;
        const auto it = std::lower_bound(known_.rowids.begin(), known_.rowids.end(), rowid);
        if (it == known_.rowids.end() || *it != rowid) return false;
        knownRow_ = static_cast<size_t>(it - known_.rowids.begin());
        const size_t n = columns_.size();
        page_.rowids.push_back(rowid);
        page_.cells.resize(n);
        // A row saved in this transaction is read again as the database now holds it; of the
        // others every column is known.
        page_.identityOnly = knownSaved_[knownRow_];
        auto copy = [&](size_t column) {
            Cell cell = known_.cells[knownRow_ * n + column];
            if (cell.kind == Cell::Text || cell.kind == Cell::Blob)
                Store(cell, known_.arena.data() + cell.offset, cell.length);
            page_.cells[column] = cell;
        };
        if (page_.identityOnly) {
            for (int k = 0; k < 3; ++k)
                if (identityColumns_[k]) copy(*identityColumns_[k]);
        } else {
            for (size_t i = 0; i < n; ++i) copy(i);
        }
        knownRowInPage_ = true;
        return true;
    }

    // After a saved row: what it holds now is what the known identities say of it.
    void KnownSaved(size_t row) {
        if (!knownRowInPage_ || known_.Rows() == 0) return;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) {
                Cell cell = CellAt(row, *identityColumns_[k]);
                if (cell.kind == Cell::Text || cell.kind == Cell::Blob) {
                    const size_t offset = known_.arena.size();
                    known_.arena.append(page_.arena.data() + cell.offset, cell.length);
                    cell.offset = offset;
                }
                known_.cells[knownRow_ * columns_.size() + *identityColumns_[k]] = cell;
            }
        knownSaved_[knownRow_] = true;
        knownChanges_ = conn_->TotalChanges();
    }

    // The whole row of a row found by its bookmark, the page's only row, when a column beyond
    // its identity is read. It must still be the row the bookmark was checked against.
    size_t WholeRow(size_t row) {
        const int64_t rowid = page_.rowids[row];
        const uint64_t hash = IdentityHash(row);
        const size_t base = page_.base;
        const bool positionKnown = page_.positionKnown;
        page_.Clear();
        page_.base = base;
        page_.positionKnown = positionKnown;
        page_.underLock = conn_->InTransaction();
        page_.identityOnly = false;
        sqlite3_stmt* stmt = LookupStatement();
        {
            StatementScope scope(stmt);
            BindFilter(stmt);
            sqlite3_bind_int64(stmt, 2, rowid);
            if (conn_->Step(stmt, [&] { return "reading " + RowText(rowid); }) == SQLITE_ROW)
                Append(stmt);
        }
        if (page_.Rows() == 0) {
            page_.positionKnown = false;
            positionKnown_ = true;
            pos_ = count_;
            detail::Fail(
                FehlerNr::DatensatzGeloescht,
                RowText(rowid) + " no longer exists: another program deleted it after it was read");
        }
        if (IdentityHash(0) != hash) Replaced(rowid);
        return 0;
    }

    // Fails for the row of the page that holds another identity than its bookmark's; the
    // result set stands on no row then.
    [[noreturn]] void Replaced(int64_t rowid) {
        const Variant a = IdentityVariant(0, 0), b = IdentityVariant(0, 1),
                      c = IdentityVariant(0, 2);
        const Variant* values[3] = {identityColumns_[0] ? &a : nullptr,
                                    identityColumns_[1] ? &b : nullptr,
                                    identityColumns_[2] ? &c : nullptr};
        page_.Clear();
        knownRowInPage_ = false;
        positionKnown_ = true;
        pos_ = count_;
        detail::Fail(FehlerNr::DatensatzGeloescht,
                     RowText(rowid) +
                         " was replaced or changed by another program after "
                         "it was read; it now holds " +
                         Describe(values));
    }

    // The rows before rowid, or all rows.
    size_t CountBefore(std::optional<int64_t> rowid) {
        sqlite3_stmt* stmt = rowid ? BeforeStatement() : CountAllStatement();
        StatementScope scope(stmt);
        BindFilter(stmt);
        if (rowid) sqlite3_bind_int64(stmt, 2, *rowid);
        conn_->Step(stmt, [this] { return "counting the rows of " + table_; });
        return static_cast<size_t>(sqlite3_column_int64(stmt, 0));
    }

    void Append(sqlite3_stmt* stmt) {
        page_.rowids.push_back(sqlite3_column_int64(stmt, 0));
        const int n = static_cast<int>(columns_.size());
        for (int i = 1; i <= n; ++i) page_.cells.push_back(Read(stmt, i));
    }

    Cell Read(sqlite3_stmt* stmt, int i) { return Read(stmt, i, page_.arena); }

    static Cell Read(sqlite3_stmt* stmt, int i, std::string& arena) {
        Cell cell;
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                cell.kind = Cell::Integer;
                cell.integer = sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                cell.kind = Cell::Real;
                cell.real = sqlite3_column_double(stmt, i);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                cell.kind = Cell::Text;
                Store(cell, text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)), arena);
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                cell.kind = Cell::Blob;
                Store(cell, bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, i)), arena);
                break;
            }
            default:
                break;
        }
        return cell;
    }

    void Store(Cell& cell, const char* bytes, size_t size) {
        Store(cell, bytes, size, page_.arena);
    }

    static void Store(Cell& cell, const char* bytes, size_t size, std::string& arena) {
        cell.offset = arena.size();
        cell.length = static_cast<uint32_t>(size);
        if (bytes && size) arena.append(bytes, size);
    }

    const Cell& CellAt(size_t row, size_t column) const {
        return page_.cells[row * columns_.size() + column];
    }

    Variant VariantOf(const Cell& cell) const { return VariantOf(cell, page_.arena); }

    static Variant VariantOf(const Cell& cell, const std::string& arena) {
        switch (cell.kind) {
            case Cell::Integer:
                if (cell.integer >= INT16_MIN && cell.integer <= INT16_MAX)
                    return Variant(static_cast<int16_t>(cell.integer));
                if (cell.integer >= INT32_MIN && cell.integer <= INT32_MAX)
                    return Variant(static_cast<int32_t>(cell.integer));
                // The panel's values have no 64-bit integer; such a number arrives as a Double.
                return Variant(static_cast<double>(cell.integer));
            case Cell::Real:
                return Variant(cell.real);
            case Cell::Text:
            case Cell::Blob:
                return Variant(std::string(arena.data() + cell.offset, cell.length));
            default:
                return Variant::Null();
        }
    }

    // The page's row found by its bookmark under this write lock is known whole as the
    // database holds it now: read under the lock, and nothing saved through this connection
    // since.
    bool PageIsNow() const {
        return knownRowInPage_ && !page_.identityOnly && conn_->HoldsWriteLock() &&
               knownTransaction_ == conn_->TransactionNumber() &&
               knownChanges_ == conn_->TotalChanges();
    }

    // True when the edited row is known whole as the database holds it under this write lock
    // and every value set would be stored as exactly what its column holds.
    bool HoldsAlready(size_t row) const {
        return !pending_.empty() && PageIsNow() && Holds(page_, row);
    }

    // True when row at of page holds every value set, as its column would store it.
    bool Holds(const Page& page, size_t at) const {
        const size_t n = columns_.size();
        for (const auto& [index, value] : pending_)
            if (!Stores(page.cells[at * n + index], page.arena, affinities_[index], value))
                return false;
        return true;
    }

    [[noreturn]] void ChangedElsewhere(int64_t rowid, const Page& now, size_t at) const {
        detail::Fail(Failure::ChangedElsewhere,
                     RowText(rowid) + " (" + Describe(now, at) +
                         ") was not saved: another program changed it since the panel read it; "
                         "show the panel again to read it");
    }

    // What a column stores from a panel value (a text's bytes are the value's own and not
    // placed); nothing where the column would convert it in a way not followed here (a text
    // into a number column, a number into a text column, a NaN, a negative zero, a whole
    // number beyond 2^51) or cannot hold it (an array).
    static std::optional<Cell> StoredCell(Affinity affinity, const Variant& value) {
        Cell bound = BoundCell(value);
        switch (bound.kind) {
            case Cell::Null:
                if (value.IstFeld()) return std::nullopt;
                return bound;
            case Cell::Text:
                if (affinity != Affinity::Text && affinity != Affinity::None) return std::nullopt;
                return bound;
            default:
                break;
        }
        if (affinity == Affinity::Text) return std::nullopt;
        if (bound.kind == Cell::Real) {
            const double real = bound.real;
            // SQLite keeps a whole real of a REAL column as an integer in the file, so a
            // negative zero may come back without its sign.
            if (std::isnan(real) || (real == 0 && std::signbit(real))) return std::nullopt;
            // A number column keeps a whole number as an integer.
            if ((affinity == Affinity::Integer || affinity == Affinity::Numeric) &&
                std::trunc(real) == real) {
                if (std::fabs(real) >= 2251799813685248.0) return std::nullopt;
                bound.kind = Cell::Integer;
                bound.integer = static_cast<int64_t>(real);
            }
        } else if (affinity == Affinity::Real) {
            const double real = static_cast<double>(bound.integer);
            bound.kind = Cell::Real;
            bound.real = real;
        }
        return bound;
    }

    // The value as its column would store it, in the form of what is read; nothing where that
    // is not followed here.
    static std::optional<Canon> StoredCanon(Affinity affinity, const Variant& value) {
        const std::optional<Cell> stored = StoredCell(affinity, value);
        if (!stored) return std::nullopt;
        if (stored->kind != Cell::Text) return CanonOf(*stored, nullptr);
        const std::string& text = value.als<std::string>();
        Cell cell = *stored;
        cell.length = static_cast<uint32_t>(text.size());
        return CanonOf(cell, text.data());
    }

    // True when storing value would leave exactly cell (whose text lies in arena).
    static bool Stores(const Cell& cell, const std::string& arena, Affinity affinity,
                       const Variant& value) {
        const std::optional<Cell> stored = StoredCell(affinity, value);
        if (!stored || stored->kind != cell.kind) return false;
        switch (cell.kind) {
            case Cell::Text: {
                const std::string& text = value.als<std::string>();
                return cell.length == text.size() &&
                       std::memcmp(arena.data() + cell.offset, text.data(), text.size()) == 0;
            }
            case Cell::Integer:
                return cell.integer == stored->integer;
            case Cell::Real:
                return std::memcmp(&cell.real, &stored->real, sizeof(double)) == 0;
            default:
                return true;
        }
    }

    // What this engine holds of the rows of this result set's table.
    ReadRows::Table& Reads() {
        if (!readTable_) readTable_ = &reads_->Of(conn_->File(), table_);
        // A result set of the table as its columns were before keeps to its own columns.
        if (!readGeneration_ || *readGeneration_ != readTable_->generation) {
            readTable_->Columns(columns_);
            readGeneration_ = readTable_->generation;
        }
        return *readTable_;
    }

    // The row is read as it is now: that is what the panel will write back.
    void Remember(size_t row) {
        ReadRows::Table& t = Reads();
        const size_t n = columns_.size();
        const size_t slot = t.Slot(page_.rowids[row]);
        t.identities[slot] = IdentityHash(row);
        Canon* out = t.cells.data() + slot * n;
        for (size_t i = 0; i < n; ++i) {
            const Cell& cell = CellAt(row, i);
            out[i] = CanonIn(cell, page_.arena);
        }
    }

    // Saves the edited row where the panel changed it. What the panel read of the row (when it
    // took its bookmark, or as this result set read it) tells what it changed: a row written
    // back with every value as read is left as the file holds it, even where another program
    // changed it since; a row the panel changed is saved only while it still holds everything
    // as read (or as this engine saved it since), and refused otherwise, so that nobody's
    // change is undone unseen.
    template <class W>
    void Save(size_t row, W&& what) {
        const size_t n = columns_.size();
        const int64_t rowid = page_.rowids[row];
        const Canon* read = nullptr;
        uint64_t identity = 0;
        if (positionKnown_) {
            if (!page_.identityOnly) {
                identity = IdentityHash(row);
                readCells_.resize(n);
                for (size_t i = 0; i < n; ++i) {
                    const Cell& cell = CellAt(row, i);
                    readCells_[i] = CanonIn(cell, page_.arena);
                }
                read = readCells_.data();
            }
        } else {
            identity = markedIdentity_;
            ReadRows::Table& t = Reads();
            read = saved_->Find(t, rowid, identity);
            if (!read)
                if (const size_t slot = t.Find(rowid);
                    slot != ReadRows::npos && t.identities[slot] == identity)
                    read = t.cells.data() + slot * n;
        }
        if (!read) {
            // A row found by its bookmark that this engine holds no reading of under the
            // table's present columns (another program added, dropped or reordered them since
            // the panel read it): nothing tells what the panel changed, so it is saved only
            // where it already holds every value set, and refused otherwise, as a row changed
            // elsewhere is. Written over, it would undo what the other program did.
            if (!positionKnown_) {
                const Page& now = RowNow(rowid, identity, what);
                const size_t at = &now == &page_ ? row : 0;
                if (Holds(now, at)) return;
                ChangedElsewhere(rowid, now, at);
            }
            if (!HoldsAlready(row)) {
                SaveHeld(row, what);
                Saved(row);
            }
            return;
        }
        bool changes = false;
        for (const auto& [index, value] : pending_) {
            const std::optional<Canon> stored = StoredCanon(affinities_[index], value);
            if (!stored || !(*stored == read[index])) {
                changes = true;
                break;
            }
        }
        // A row found before the write lock was taken is looked at once more under it, as
        // every other row was when its bookmark found it.
        if (!changes && page_.underLock) return;
        const Page& now = RowNow(rowid, identity, what);
        if (!changes) return;
        const size_t at = &now == &page_ ? row : 0;
        bool elsewhere = false;
        for (size_t i = 0; i < n && !elsewhere; ++i) {
            const Cell& cell = now.cells[at * n + i];
            elsewhere = !(CanonIn(cell, now.arena) == read[i]);
        }
        if (elsewhere) {
            // The other program wrote what the panel wanted: nothing of it is lost, and the row
            // as it holds it now (committed by that program) is what the panel's next edit of
            // it starts from, as after a save of its own.
            if (Holds(now, at)) {
                ReadRows::Table& t = Reads();
                const size_t slot = t.Slot(rowid);
                t.identities[slot] = identity;
                for (size_t i = 0; i < n; ++i)
                    t.cells[slot * n + i] = CanonIn(now.cells[at * n + i], now.arena);
                return;
            }
            ChangedElsewhere(rowid, now, at);
        }
        SaveHeld(row, what);
        Saved(row);
        Stage(rowid, identity, read);
    }

    // The row as the database holds it under the write lock: the page's row where it is
    // known so, else read whole. Fails as the other bookmark checks do when it is gone or
    // another row took its rowid.
    template <class W>
    const Page& RowNow(int64_t rowid, uint64_t identity, W&& what) {
        if (!positionKnown_ && PageIsNow()) return page_;
        if (!ReadWhole(rowid, now_, what))
            detail::Fail(
                FehlerNr::DatensatzGeloescht,
                RowText(rowid) + " no longer exists: another program deleted it after it was read");
        if (IdentityHashOf(now_.cells.data(), now_.arena) != identity)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(rowid) +
                             " was replaced or changed by another program after it was read; "
                             "it now holds " +
                             Describe(now_, 0));
        return now_;
    }

    // Reads the row of rowid whole into into; false when the result set has no such row.
    template <class W>
    bool ReadWhole(int64_t rowid, Page& into, W&& what) {
        into.Clear();
        sqlite3_stmt* stmt = LookupStatement();
        StatementScope scope(stmt);
        BindFilter(stmt);
        sqlite3_bind_int64(stmt, 2, rowid);
        if (conn_->Step(stmt, what) != SQLITE_ROW) return false;
        into.rowids.push_back(rowid);
        const int n = static_cast<int>(columns_.size());
        for (int i = 1; i <= n; ++i) into.cells.push_back(Read(stmt, i, into.arena));
        return true;
    }

    // After a saved row: its page and the known rows hold what was set.
    void Saved(size_t row) {
        for (const auto& [index, value] : pending_) SetCell(row, index, value);
        KnownSaved(row);
    }

    // Notes what the saved row holds now, for the commit to make it known: what was read, with
    // the values set as their columns store them, or, where a column's storing is not followed
    // here, the row as it now reads.
    void Stage(int64_t rowid, uint64_t identity, const Canon* read) {
        ReadRows::Table& t = Reads();
        const size_t n = columns_.size();
        std::vector<Canon>& cells = saved_->cells;
        const size_t first = cells.size();
        // read may lie in the staged cells themselves, which growing them moves.
        const std::less<const Canon*> before;
        if (!before(read, cells.data()) && before(read, cells.data() + cells.size())) {
            const auto from = static_cast<size_t>(read - cells.data());
            cells.resize(first + n);
            std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from), n,
                        cells.begin() + static_cast<std::ptrdiff_t>(first));
        } else {
            cells.insert(cells.end(), read, read + n);
        }
        bool reread = false;
        for (const auto& [index, value] : pending_) {
            const std::optional<Canon> stored = StoredCanon(affinities_[index], value);
            if (!stored) {
                reread = true;
                break;
            }
            cells[first + index] = *stored;
        }
        size_t at = first;
        if (reread) {
            // The row is saved whatever this read meets; a row it cannot read is no longer
            // known as read, and its next save is compared with nothing but what it holds.
            bool found = false;
            try {
                found = ReadWhole(rowid, now_,
                                  [&] { return "reading " + RowText(rowid) + " as saved"; });
            } catch (const Fehler&) {
            }
            if (found) {
                for (size_t i = 0; i < n; ++i) {
                    const Cell& cell = now_.cells[i];
                    cells[first + i] = CanonIn(cell, now_.arena);
                }
            } else {
                cells.resize(first);
                at = ReadRows::npos;
            }
        }
        saved_->rows.push_back({&t, t.generation, conn_->TransactionNumber(), rowid, identity, at});
        saved_->highest = std::max(saved_->highest, rowid);
    }

    // A panel value as it is bound (Boolean as −1/0); a text's bytes are not placed.
    static Cell BoundCell(const Variant& value) {
        Cell cell;
        using T = Variant::Typ;
        switch (value.typ()) {
            case T::Boolean:
                cell.kind = Cell::Integer;
                cell.integer = value.als<bool>() ? -1 : 0;
                break;
            case T::Integer:
            case T::Long:
                cell.kind = Cell::Integer;
                cell.integer = CLng(value);
                break;
            case T::Single:
                cell.kind = Cell::Real;
                cell.real = value.als<float>();
                break;
            case T::Double:
                cell.kind = Cell::Real;
                cell.real = value.als<double>();
                break;
            case T::String:
                cell.kind = Cell::Text;
                break;
            default:
                break;
        }
        return cell;
    }

    // What a saved value reads as from now on.
    void SetCell(size_t row, size_t column, const Variant& value) {
        Cell cell = BoundCell(value);
        if (cell.kind == Cell::Text) {
            const std::string& s = value.als<std::string>();
            Store(cell, s.data(), s.size());
        }
        page_.cells[row * columns_.size() + column] = cell;
    }

    void BindCell(sqlite3_stmt* stmt, int parameter, const Cell& cell) const {
        switch (cell.kind) {
            case Cell::Integer:
                sqlite3_bind_int64(stmt, parameter, cell.integer);
                return;
            case Cell::Real:
                sqlite3_bind_double(stmt, parameter, cell.real);
                return;
            case Cell::Text:
                sqlite3_bind_text64(stmt, parameter, page_.arena.data() + cell.offset, cell.length,
                                    SQLITE_STATIC, SQLITE_UTF8);
                return;
            case Cell::Blob:
                sqlite3_bind_blob64(stmt, parameter, page_.arena.data() + cell.offset, cell.length,
                                    SQLITE_STATIC);
                return;
            default:
                sqlite3_bind_null(stmt, parameter);
        }
    }

    // The row index in the page of the current row; fails when there is none.
    template <class W>
    size_t CurrentRow(W&& what) {
        if (!positionKnown_) return 0;
        Count();
        if (pos_ < count_) {
            Load(pos_);
            if (InPage(pos_)) return pos_ - page_.base;
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         WhatText(std::forward<W>(what)) + ": row " + std::to_string(pos_ + 1) +
                             " of the result set of " + table_ + " in '" + conn_->File() +
                             "' no longer exists: another program deleted rows after they were "
                             "counted");
        }
        detail::Fail(FehlerNr::KeinAktuellerDatensatz,
                     WhatText(std::forward<W>(what)) + ": the result set of " + table_ + " in '" +
                         conn_->File() + "' stands on no row");
    }

    // The row being edited stays in the page: nothing fetches between Edit and Update.
    size_t EditedRow() const { return positionKnown_ ? pos_ - page_.base : 0; }

    bool InPage(size_t pos) const {
        return page_.positionKnown && pos >= page_.base && pos < page_.base + page_.Rows();
    }

    void Load(size_t pos) {
        if (InPage(pos)) return;
        // Walking on continues behind the last row fetched; anything else counts from the start.
        if (page_.positionKnown && page_.Rows() > 0 && pos == page_.base + page_.Rows() &&
            page_.rowids.back() < INT64_MAX)
            Fetch(page_.rowids.back() + 1, 0, pos);
        else
            Fetch(INT64_MIN, static_cast<int64_t>(pos), pos);
    }

    // The position of the row found by its bookmark, which is the page's only row.
    void ResolvePosition() {
        pos_ = CountBefore(page_.rowids.front());
        page_.base = pos_;
        page_.positionKnown = true;
        positionKnown_ = true;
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

    // The panel names the same columns in the same order row after row: the names asked
    // for are remembered in their order, so that each is found by one comparison.
    size_t ColumnOrFail(const std::string& name) const {
        const size_t n = asked_.size();
        for (size_t k = 0, i = nextAsked_ < n ? nextAsked_ : 0; k < n; ++k) {
            if (asked_[i].first == name) {
                nextAsked_ = i + 1;
                return asked_[i].second;
            }
            if (++i == n) i = 0;
        }
        if (auto i = FindColumn(name)) {
            if (asked_.size() < kAskedNames) asked_.emplace_back(name, *i);
            nextAsked_ = asked_.size();
            return *i;
        }
        detail::Fail(Failure::NotFound,
                     table_ + " in '" + conn_->File() + "' has no column '" + name + "'");
    }

    Variant IdentityVariant(size_t row, int k) const {
        return identityColumns_[k] ? VariantOf(CellAt(row, *identityColumns_[k])) : Variant();
    }

    // The identity a bookmark carries: designation, name, and the element as the panel reads
    // it (rounded into 16 bits), so that writing back what was read keeps the row the same.
    uint64_t IdentityHash(size_t row) const {
        return IdentityHashOf(page_.cells.data() + row * columns_.size(), page_.arena);
    }

    uint64_t IdentityHashOf(const Cell* cells, const std::string& arena) const {
        uint64_t hash = 14695981039346656037ull;
        for (int k = 0; k < 3; ++k) {
            if (!identityColumns_[k]) {
                Feed(hash, "A", 1);
                continue;
            }
            const Cell& cell = cells[*identityColumns_[k]];
            if (k == 2 && cell.kind == Cell::Integer && cell.integer >= INT16_MIN &&
                cell.integer <= INT16_MAX) {
                const auto element = static_cast<int16_t>(cell.integer);
                Feed(hash, "I", 1);
                Feed(hash, &element, sizeof element);
                continue;
            }
            if (k == 2 && cell.kind != Cell::Null) {
                try {
                    const int16_t element = CInt(VariantOf(cell, arena));
                    Feed(hash, "I", 1);
                    Feed(hash, &element, sizeof element);
                    continue;
                } catch (const Fehler&) {
                }
            }
            switch (cell.kind) {
                case Cell::Integer:
                    Feed(hash, "L", 1);
                    Feed(hash, &cell.integer, sizeof cell.integer);
                    break;
                case Cell::Real:
                    Feed(hash, "D", 1);
                    Feed(hash, &cell.real, sizeof cell.real);
                    break;
                case Cell::Text:
                case Cell::Blob:
                    Feed(hash, "S", 1);
                    Feed(hash, &cell.length, sizeof cell.length);
                    Feed(hash, arena.data() + cell.offset, cell.length);
                    break;
                default:
                    Feed(hash, "N", 1);
            }
        }
        return hash;
    }

    std::string Describe(const Variant* const values[3]) const {
        std::string out;
        for (int k = 0; k < 3; ++k)
            out += (k ? ", " : "") + std::string(kIdentityColumns[k]) + " " + Shown(values[k]);
        return out;
    }

    // The identity of a row of page p, as the reports name it.
    std::string Describe(const Page& p, size_t row) const {
        Variant values[3];
        const Variant* shown[3] = {};
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) {
                values[k] =
                    VariantOf(p.cells[row * columns_.size() + *identityColumns_[k]], p.arena);
                shown[k] = &values[k];
            }
        return Describe(shown);
    }

    std::string RowText(int64_t rowid) const {
        return "row " + std::to_string(rowid) + " of " + table_ + " in '" + conn_->File() + "'";
    }

    static bool ParseBookmark(std::string_view bookmark, int64_t& rowid, uint64_t& hash) {
        if (bookmark.size() < 2 + sizeof hash || bookmark[0] != kBookmarkTag) return false;
        uint64_t zigzag = 0;
        size_t i = 1;
        for (int shift = 0;; shift += 7, ++i) {
            if (i >= bookmark.size() - sizeof hash || shift > 63) return false;
            const auto byte = static_cast<unsigned char>(bookmark[i]);
            zigzag |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
        }
        if (i + 1 + sizeof hash != bookmark.size()) return false;
        rowid = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
        std::memcpy(&hash, bookmark.data() + i + 1, sizeof hash);
        return true;
    }

    // Saves the held columns. A row read while the write lock was held cannot have been changed
    // by another program since, and its identity was compared when it was found; a row read
    // before the lock was taken carries its identity in the statement's condition.
    template <class W>
    void SaveHeld(size_t row, W&& what) {
        const bool checkIdentity = !page_.underLock;
        UpdateStatement* chosen = nullptr;
        for (UpdateStatement& u : updates_) {
            if (u.checksIdentity != checkIdentity || u.columns.size() != pending_.size()) continue;
            bool same = true;
            for (size_t i = 0; same && i < pending_.size(); ++i)
                same = u.columns[i] == pending_[i].first;
            if (same) {
                chosen = &u;
                break;
            }
        }
        if (!chosen) {
            UpdateStatement u;
            u.checksIdentity = checkIdentity;
            std::string sql = "UPDATE " + Quoted(table_) + " SET ";
            for (size_t i = 0; i < pending_.size(); ++i) {
                sql += (i ? ", " : "") + Quoted(columns_[pending_[i].first]) + " = ?";
                u.columns.push_back(pending_[i].first);
            }
            sql += " WHERE rowid = ?";
            if (checkIdentity)
                for (int k = 0; k < 3; ++k)
                    if (identityColumns_[k])
                        sql += " AND " + Quoted(columns_[*identityColumns_[k]]) + " IS ?";
            u.stmt = conn_->Prepare(sql, what);
            updates_.push_back(std::move(u));
            chosen = &updates_.back();
        }
        sqlite3_stmt* stmt = chosen->stmt;
        StatementScope scope(stmt);
        int parameter = 1;
        for (const auto& [index, value] : pending_) Bind(stmt, parameter++, value);
        const int64_t rowid = page_.rowids[row];
        sqlite3_bind_int64(stmt, parameter++, rowid);
        if (checkIdentity)
            for (int k = 0; k < 3; ++k)
                if (identityColumns_[k])
                    BindCell(stmt, parameter++, CellAt(row, *identityColumns_[k]));
        conn_->Step(stmt, what);
        if (conn_->Changes() != 1) RowNotFoundAgain(rowid, what);
    }

    template <class W>
    [[noreturn]] void RowNotFoundAgain(int64_t rowid, W&& what) {
        std::string sql;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k])
                sql += (sql.empty() ? "" : ", ") + Quoted(columns_[*identityColumns_[k]]);
        sqlite3_stmt* stmt = conn_->Prepare("SELECT " + (sql.empty() ? std::string("1") : sql) +
                                                " FROM " + Quoted(table_) + " WHERE rowid = ?",
                                            what);
        StatementScope scope(stmt);
        sqlite3_bind_int64(stmt, 1, rowid);
        if (conn_->Step(stmt, what) != SQLITE_ROW)
            detail::Fail(FehlerNr::DatensatzGeloescht,
                         RowText(rowid) +
                             " no longer exists: another program deleted it "
                             "after it was read");
        Variant current[3];
        const Variant* values[3] = {};
        int column = 0;
        for (int k = 0; k < 3; ++k)
            if (identityColumns_[k]) {
                current[k] = ColumnVariant(stmt, column++);
                values[k] = &current[k];
            }
        detail::Fail(FehlerNr::DatensatzGeloescht,
                     RowText(rowid) +
                         " was replaced or changed by another program after it "
                         "was read; it now holds " +
                         Describe(values));
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<const Hooks> hooks_;
    std::shared_ptr<ReadRows> reads_;
    std::shared_ptr<SavedRows> saved_;
    ReadRows::Table* readTable_ = nullptr;    // found at its first use
    std::optional<uint64_t> readGeneration_;  // the columns of readTable_ are columns_
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Affinity> affinities_;  // one for each of columns_
    std::optional<size_t> identityColumns_[3];
    std::optional<std::string> filterValue_;
    std::string condition_;
    sqlite3_stmt* fetch_ = nullptr;
    sqlite3_stmt* before_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* countAll_ = nullptr;
    sqlite3_stmt* knownStatement_ = nullptr;
    // Rows read under the write lock, and which of them were saved since.
    Page known_;
    std::vector<bool> knownSaved_;
    bool knownToEnd_ = false;
    uint64_t knownTransaction_ = 0;
    int64_t knownChanges_ = 0;
    size_t knownRow_ = 0;
    bool knownRowInPage_ = false;
    bool filtered_ = false;
    Page page_;
    bool counted_ = false;
    size_t count_ = 0;
    size_t pos_ = 0;
    bool positionKnown_ = true;
    mutable size_t nextColumn_ = 0;
    mutable std::vector<std::pair<std::string, size_t>> asked_;
    mutable size_t nextAsked_ = 0;
    bool closed_ = false;
    bool editing_ = false;
    std::vector<std::pair<size_t, Variant>> pending_;
    std::vector<UpdateStatement> updates_;
    uint64_t markedIdentity_ = 0;   // the identity the bookmark of the last move carries
    std::vector<Canon> readCells_;  // a row as read, for the edit of a row not found by bookmark
    Page now_;                      // a row read as it is now, under the write lock
};

class Database : public Datenbank {
  public:
    Database(std::shared_ptr<Connection> conn, std::shared_ptr<const Hooks> hooks,
             std::shared_ptr<ReadRows> reads)
        : conn_(std::move(conn)), hooks_(std::move(hooks)), reads_(std::move(reads)) {}

    // What was written and not yet committed is committed here as well, so that a caller
    // that forgets Close loses nothing.
    ~Database() override {
        try {
            Finish();
        } catch (const Fehler& f) {
            std::cerr << "tessaro-sqlite: " << f.Beschreibung() << '\n';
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
        conn_->CheckOpen();
        Finish();
    }

  private:
    std::unique_ptr<Ergebnismenge> Open(const std::string& query, const std::string* column,
                                        const std::string* value) {
        conn_->CheckOpen();
        const std::optional<std::string> table = TableOfQuery(query);
        if (!table)
            detail::Fail(Failure::InvalidQuery,
                         "the preset store answers only 'SELECT T.* FROM T', not '" + query + "'");
        return std::make_unique<Recordset>(conn_, *table, hooks_, reads_, saved_, column, value);
    }

    // Commits what is open and closes; the rows saved are known as saved once that holds.
    void Finish() {
        try {
            conn_->Close();
        } catch (...) {
            saved_->Clear();
            throw;
        }
        saved_->Commit(conn_->LastCommitted());
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<const Hooks> hooks_;
    std::shared_ptr<ReadRows> reads_;
    std::shared_ptr<SavedRows> saved_ = std::make_shared<SavedRows>();
};

class Workspace : public Arbeitsbereich {
  public:
    explicit Workspace(std::shared_ptr<const Hooks> hooks)
        : hooks_(std::move(hooks)),
          idle_(std::make_shared<IdleConnections>()),
          reads_(std::make_shared<ReadRows>()) {}

    // The panel opens and closes its database at every read and write; each of them goes on
    // with one connection that stays open while the file is left unchanged in between.
    std::unique_ptr<Datenbank> OpenDatabase(const std::string& file) override {
        if (hooks_->beforeOpen) hooks_->beforeOpen();
        auto conn = std::make_shared<Connection>(file, false, hooks_->busyTimeout, idle_);
        return std::make_unique<Database>(std::move(conn), hooks_, reads_);
    }

  private:
    std::shared_ptr<const Hooks> hooks_;
    std::shared_ptr<IdleConnections> idle_;
    std::shared_ptr<ReadRows> reads_;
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
