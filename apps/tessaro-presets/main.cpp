// tessaro-presets: creates, fills, inspects and edits the preset database of a Tessaro panel
// (table PRESET_DEFS) for integrators, without writing SQL.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Csv.h"
#include "Store.h"
#include "panel/Entwurf.h"
#include "paramfiles/Prozess.h"
#include "process/Variablen.h"
#include "support/Fehler.h"
#include "support/Text.h"
#include "support/Variant.h"
#include "tessaro/apps/CommandLine.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"

namespace {

using tessaro::Fehler;
using tessaro::sqlite::ColumnInfo;
using tessaro::sqlite::RawRow;
using tessaro::sqlite::Value;
using namespace tessaro::presets;

// Input the tool refuses; the message says what and where.
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Implements the commands init, import, export, list, set, check and copy on top of Store. On the
// way in, KindOf and Parse turn text into a Value, and small helpers judge the row, returning a
// reason instead of throwing. Import gathers such reasons and refuses the file as a whole, while
// Set stops at the first; both judge before their single write. Check goes another way: it reads
// the rows through the panel's conversions, lists findings and changes nothing. Copy passes values
// on without these rules, and main turns exceptions into messages and exit status 1.
enum class Kind { Text, Int16, Integer, Number };

// The sizes are compared first because the three-iterator std::equal would otherwise read past the
// end of a shorter b. The casts to unsigned char are needed since tolower is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The columns the panel reads have the kinds it reads them as; any other column follows the
// type its table declares (SQLite's affinity rules).
Kind KindOf(const ColumnInfo& c) {
    // The names come before the declared type: a table that declares var_name as INTEGER still has
    // it treated as text, and Pass is held to 16 bits whatever its type says.
    for (const char* n : {"machine_type", "var_name"})
        if (SameName(c.name, n)) return Kind::Text;
    for (const char* n : {"offset_or_bitno", "Pass"})
        if (SameName(c.name, n)) return Kind::Int16;
    for (const char* n : {"abs_min", "abs_max", "Min", "Max"})
        if (SameName(c.name, n)) return Kind::Number;
    std::string t = c.declaredType;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char x) { return std::toupper(x); });
    // The order of these tests decides for types that contain several of the words: "FLOATING
    // POINT" holds INT inside POINT and so gives Integer. An empty type counts as text, and what
    // matches nothing, such as REAL, falls through to Number.
    if (t.find("INT") != std::string::npos) return Kind::Integer;
    if (t.empty() || t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos || t.find("BLOB") != std::string::npos)
        return Kind::Text;
    return Kind::Number;
}

// Takes off spaces only. A tab stays in the text, and Decimal then refuses it. A text of nothing
// but spaces becomes empty.
std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Plain decimal notation only: from_chars alone would also take "inf", "nan" and hex forms.
bool Decimal(const std::string& t, bool whole) {
    // The digits before and after the point are counted together, so "5." and ".5" pass while "."
    // and "+" do not.
    size_t i = 0, digits = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (!whole && i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (!whole && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused, "1e5"
        // passes.
        if (exp == 0) return false;
    }
    // What is left over makes the text no number. This also refuses "2.0" when a whole number is
    // asked for, since the point is then not read.
    return i == t.size();
}

// The value of a field for a column of that kind; a bare empty field is no value (NULL).
// Returns the reason when the text does not fit the column.
std::optional<std::string> Parse(const std::string& text, bool quoted, Kind kind, Value& out) {
    // Only a bare empty field is NULL. A quoted empty one stays an empty text in a text column and
    // is refused as no number in the others, and so is a bare field of blanks in a number column.
    if (!quoted && text.empty()) {
        out = std::monostate{};
        return std::nullopt;
    }
    if (kind == Kind::Text) {
        out = text;
        return std::nullopt;
    }
    // Trimming comes after the text branch, so that text columns keep their blanks exactly as
    // written.
    std::string t = Trimmed(text);
    if (kind == Kind::Number) {
        if (!Decimal(t, false)) return "'" + text + "' is not a number";
        // from_chars does not take a leading plus sign. Decimal has already found at least one
        // digit, so the text is not empty here.
        if (t[0] == '+') t.erase(0, 1);
        double d = 0;
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), d);
        // Decimal has settled the notation, so what fails here is the size of the number, as with
        // 1e999.
        if (error != std::errc() || end != t.data() + t.size())
            return "'" + text + "' is outside the range of a number";
        out = d;
        return std::nullopt;
    }
    // The second test only picks the better reason: "2.5" is not a whole number, "abc" is no
    // number at all.
    if (!Decimal(t, true)) {
        if (Decimal(t, false)) return "'" + text + "' is not a whole number";
        return "'" + text + "' is not a number";
    }
    if (t[0] == '+') t.erase(0, 1);
    int64_t i = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), i);
    if (error != std::errc() || end != t.data() + t.size())
        return "'" + text + "' is outside the range of a 64-bit integer";
    // The 16-bit columns are read as 64 bits first and narrowed afterwards, so that 40000 gets a
    // message of its own instead of being cut down.
    if (kind == Kind::Int16 && (i < INT16_MIN || i > INT16_MAX))
        return "'" + text + "' is outside the 16-bit range -32768 to 32767";
    out = i;
    return std::nullopt;
}

std::string NumberText(double d) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(d);
}

// As export writes it: numbers in their shortest exact form, NULL as an empty bare field.
std::string CsvValue(const Value& v) {
    // NULL and an empty text stay apart in the file: NULL leaves nothing between the commas, an
    // empty text goes through CsvText and gets its quotes. Parse tells them apart by the same
    // sign.
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return NumberText(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return CsvText(*s);
    return {};
}

// For people, not for import: NULL is spelled out and text appears without quotes, so a text
// "NULL" looks the same as a missing value.
std::string Shown(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return NumberText(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return "NULL";
}

// Characters, not bytes, so that columns of UTF-8 text line up.
size_t Width(const std::string& s) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Leaving those out
    // counts characters: "≤" takes three bytes and counts once.
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The limits in the order they must keep: abs_min ≤ Min ≤ Max ≤ abs_max.
constexpr const char* kLimits[] = {"abs_min", "Min", "Max", "abs_max"};
constexpr const char* kOrderText = "abs_min ≤ Min ≤ Max ≤ abs_max";

// Text gives no number even when it looks like one, and neither does NULL. The checks built on
// this treat both as "takes no part".
std::optional<double> NumberOf(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
}

// A row's columns by name (case-blind, as SQLite's), for the checks that follow.
class RowView {
  public:
    // The view keeps references only. Both vectors must outlive it, and the value at a position
    // must belong to the name at the same position.
    RowView(const std::vector<std::string>& names, const std::vector<Value>& values)
        : names_(names), values_(values) {}
    // A null pointer means that there is no such column; a column holding NULL gives a pointer to
    // an empty Value instead. Callers that care about the difference must look at both.
    const Value* Find(const char* name) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (SameName(names_[i], name)) return &values_[i];
        return nullptr;
    }

  private:
    const std::vector<std::string>& names_;
    const std::vector<Value>& values_;
};

// The first pair of limits out of order of which at least one is written; limits that are no
// number take no part (check lists them). Returns the written column and the reason.
std::optional<std::pair<std::string, std::string>> OrderBroken(
    const RowView& row, const std::function<bool(const char*)>& written) {
    // Compares all six pairs, not just neighbours, because a limit in between may be missing: with
    // abs_min 10, Min NULL and Max 5, only the pair abs_min and Max shows the fault.
    for (size_t a = 0; a < std::size(kLimits); ++a)
        for (size_t b = a + 1; b < std::size(kLimits); ++b) {
            // Pairs in which neither side is being written are passed over, so that an old
            // disorder elsewhere in the row does not block an unrelated change.
            if (!written(kLimits[a]) && !written(kLimits[b])) continue;
            const Value* va = row.Find(kLimits[a]);
            const Value* vb = row.Find(kLimits[b]);
            const auto x = va ? NumberOf(*va) : std::nullopt;
            const auto y = vb ? NumberOf(*vb) : std::nullopt;
            if (!x || !y || *x <= *y) continue;
            // The blame falls on the later limit of the pair if it is written, otherwise on the
            // earlier one. At least one of them is, or the pair would have been skipped above.
            const char* column = written(kLimits[b]) ? kLimits[b] : kLimits[a];
            return std::pair<std::string, std::string>{
                column, std::string(kLimits[a]) + " " + NumberText(*x) + " is above " + kLimits[b] +
                            " " + NumberText(*y) + "; the limits must keep " + kOrderText};
        }
    return std::nullopt;
}

// What the panel needs of a level: a whole number of 16 bits. Parse has already refused
// fractions and values out of range in what the tool writes; what is left is no value.
std::optional<std::string> PassUnusable(const Value* pass) {
    // A column that is not there and a column that holds NULL are the same to this rule; Import
    // looks beforehand whether the table has the column at all.
    if (!pass || std::holds_alternative<std::monostate>(*pass))
        return "no level: the panel locks an input whose level it cannot read (a whole number "
               "-32768 to 32767, 0 to 5 for an operator)";
    const auto n = NumberOf(*pass);
    if (!n || *n != std::floor(*n) || *n < INT16_MIN || *n > INT16_MAX)
        return "'" + Shown(*pass) + "' is not a whole 16-bit number, which the panel needs";
    return std::nullopt;
}

bool IsKeyColumn(const std::string& column) {
    for (const char* n : {"machine_type", "var_name", "offset_or_bitno"})
        if (SameName(column, n)) return true;
    return false;
}

bool IsLimit(const std::string& column) {
    return std::any_of(std::begin(kLimits), std::end(kLimits),
                       [&](const char* n) { return SameName(column, n); });
}

// An empty key field makes a row of no input, and an empty limit is reported at every show and
// read as 0; other columns may stay empty (NULL). Pass has its own rule.
std::optional<std::string> EmptyUnusable(const std::string& column, const Value& v) {
    const auto* text = std::get_if<std::string>(&v);
    // Both forms of nothing count here: NULL and the empty text that a quoted empty field leaves
    // in a text column.
    if (!std::holds_alternative<std::monostate>(v) && !(text && text->empty())) return std::nullopt;
    if (IsKeyColumn(column)) return "empty: the row would belong to no input";
    if (IsLimit(column)) return "no number: the panel cannot read an empty limit";
    return std::nullopt;
}

// The key the panel finds a row by, as the tool compares it: machine and variable exactly,
// the element as a whole number.
struct Key {
    std::string machine, variable;
    int64_t element = 0;
    // Gives std::map its order. The comparison is exact, so "K1" and "k1" are different machines
    // here and two spellings of a variable are two keys, whereas Check folds the letter case of
    // variables.
    bool operator<(const Key& o) const {
        return std::tie(machine, variable, element) < std::tie(o.machine, o.variable, o.element);
    }
};

std::optional<Key> KeyOf(const RowView& row) {
    const Value* m = row.Find("machine_type");
    const Value* v = row.Find("var_name");
    const Value* e = row.Find("offset_or_bitno");
    if (!m || !v || !e) return std::nullopt;
    const auto* ms = std::get_if<std::string>(m);
    const auto* vs = std::get_if<std::string>(v);
    const auto en = NumberOf(*e);
    // A row gets no key when a part is missing, the machine or variable is not text, or the
    // element is not whole. The bound of 1e15 keeps the element where a double still holds whole
    // numbers exactly and makes the cast below well defined; it also turns away infinities.
    if (!ms || !vs || !en || *en != std::floor(*en) || std::abs(*en) > 1e15) return std::nullopt;
    return Key{*ms, *vs, static_cast<int64_t>(*en)};
}

// Hints for files written by a spreadsheet set to a locale with decimal commas.
struct Hints {
    // Import sets these flags while it refuses things; Text then gives the hints that were raised,
    // or nothing.
    bool semicolons = false, decimalCommas = false;
    std::string Text() const {
        std::string t;
        if (semicolons)
            t += "hint: the fields seem to be separated by ';'; this tool reads a comma between "
                 "fields (save the sheet as CSV with a comma as separator)\n";
        if (decimalCommas)
            t += "hint: numbers seem to be written with a decimal comma; this tool reads a "
                 "decimal point (0.5, not 0,5)\n";
        return t;
    }
};

bool DecimalComma(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    std::string t = Trimmed(text);
    // All commas become points, so "0,5" turns into "0.5" and passes, while "1,234,5" ends up with
    // two points and is no number. A comma reaches this test only from a quoted field, since a
    // bare one is split at it.
    std::replace(t.begin(), t.end(), ',', '.');
    return Decimal(t, false);
}

// A preset table of a whole plant stays far below this; more is a wrong file.
constexpr std::size_t kCsvLimit = std::size_t{256} << 20;

// Hands a failed read on as Refused, so that the message names the file the user gave.
std::string ReadFile(const std::string& name) {
    try {
        return tessaro::sim::ReadWholeFile(name, kCsvLimit);
    } catch (const Fehler& f) {
        throw Refused("'" + name + "' cannot be read: " + f.Beschreibung());
    }
}

std::string ColumnList(const std::vector<ColumnInfo>& columns) {
    std::string s;
    for (const ColumnInfo& c : columns) s += (s.empty() ? "" : ", ") + c.name;
    return s;
}

int Init(const std::string& file) {
    Store::Create(file);
    // A server is opened once more just to get its name in the form that may be shown; a file's
    // name is printed as given.
    std::cout << "created '" << (IsServer(file) ? Store(file).Shown() : file)
              << "' with an empty PRESET_DEFS table\n";
    return 0;
}

int Import(const std::string& file, const std::string& csvName) {
    // The stages that follow depend on each other: the header is matched to the table, the stored
    // rows are indexed by key and rowid, each line is checked against them, and one Write ends it.
    // The index and the line checks run only while the header has raised no error.
    Store db(file);
    const std::vector<ColumnInfo>& tableColumns = db.Columns();
    const std::string text = ReadFile(csvName);

    std::vector<CsvRecord> records;
    try {
        records = ReadCsv(text);
    } catch (const CsvError& e) {
        throw Refused(csvName + ": line " + std::to_string(e.line) + ", column " +
                      std::to_string(e.column) + ": " + e.what() + "; nothing was written");
    }
    if (records.empty())
        throw Refused(csvName +
                      ": line 1: the file is empty; its first line must name the columns");

    std::vector<std::string> errors;
    Hints hints;
    // Lines come as the CSV reader counted them and columns count from 1, so callers add one to
    // their index. An empty name leaves out the brackets.
    auto refuse = [&](int line, size_t column, const std::string& name, const std::string& why) {
        errors.push_back(csvName + ": line " + std::to_string(line) + ", column " +
                         std::to_string(column) + (name.empty() ? "" : " (" + name + ")") + ": " +
                         why);
    };

    const CsvRecord& header = records.front();
    std::vector<std::string> names;
    std::vector<Kind> kinds;
    for (size_t c = 0; c < header.fields.size(); ++c) {
        const std::string& name = header.fields[c].text;
        auto it = std::find_if(tableColumns.begin(), tableColumns.end(),
                               [&](const ColumnInfo& info) { return SameName(info.name, name); });
        if (it == tableColumns.end()) {
            // A file separated by semicolons reads as a single header field such as
            // "machine_type;var_name", which matches no column.
            if (name.find(';') != std::string::npos) hints.semicolons = true;
            refuse(header.line, c + 1, "",
                   "'" + name + "' is no column of PRESET_DEFS in '" + file +
                       "' (its columns: " + ColumnList(tableColumns) + ")");
            continue;
        }
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& n) { return SameName(n, it->name); }))
            refuse(header.line, c + 1, "", "column '" + name + "' is named twice");
        // The name is taken in the table's spelling. From here on, a position in names stands for
        // the same position in a line; that holds because a header with an unknown column, skipped
        // above, raises an error that keeps the lines from being read.
        names.push_back(it->name);
        kinds.push_back(KindOf(*it));
    }
    // Asking for no errors inside the loop means that only the first missing key column is
    // reported, and none if the header is already at fault. The place given is one past the last
    // header field, where the column could be added.
    for (const char* needed : {"machine_type", "var_name", "offset_or_bitno"})
        if (errors.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return SameName(n, needed);
            }))
            refuse(header.line, header.fields.size() + 1, "",
                   std::string("the header lacks the column '") + needed + "'");
    const auto columnOf = [&](const char* name) -> std::optional<size_t> {
        for (size_t c = 0; c < names.size(); ++c)
            if (SameName(names[c], name)) return c;
        return std::nullopt;
    };

    // The rows already there, by key: where the table holds a key twice the panel uses the
    // last, and so that is the one an import updates.
    std::vector<std::string> tableNames;
    for (const ColumnInfo& c : tableColumns) tableNames.push_back(c.name);
    std::map<Key, int64_t> lastOfKey;
    std::map<int64_t, RawRow> byRowid;
    if (errors.empty())
        for (RawRow& row : db.Rows()) {
            // Assigning instead of inserting lets a later row replace an earlier one of the same
            // key. If rows 3 and 7 share a key, the map ends with 7.
            if (auto key = KeyOf(RowView(tableNames, row.values))) lastOfKey[*key] = row.rowid;
            // The rowid is copied first because the next line moves the row away.
            const int64_t rowid = row.rowid;
            byRowid.emplace(rowid, std::move(row));
        }
    // A row of the file that names its id (as export writes it) is that row of the table.
    std::optional<size_t> idColumn;
    // Only an integer primary key that the file names serves to identify rows. Without one,
    // idColumn stays empty and rows are matched by their key alone.
    for (size_t c = 0; c < names.size(); ++c)
        for (const ColumnInfo& info : tableColumns)
            if (info.primaryKey && SameName(info.name, names[c]) && KindOf(info) == Kind::Integer)
                idColumn = c;

    std::vector<std::vector<Value>> rows;
    std::vector<std::optional<int64_t>> rowids;
    std::vector<int> lines;
    std::map<Key, int> added;             // key of a new row -> its line in this file
    std::map<int64_t, int> updatedLines;  // rowid -> the line that updates it
    if (errors.empty()) {
        // Starts after the header. The limit is tested between lines and one line can raise
        // several errors, so slightly more than 20 may be listed.
        for (size_t r = 1; r < records.size() && errors.size() < 20; ++r) {
            const CsvRecord& rec = records[r];
            if (rec.fields.size() != names.size()) {
                // Points at the first field that is missing or too many: against nine header
                // names, a line of three fields is reported at column 4 and a line of eleven at
                // column 10.
                const size_t column = std::min(rec.fields.size(), names.size()) + 1;
                // An unquoted 0,5 falls apart into two fields, so a surplus of fields is a sign of
                // decimal commas.
                if (rec.fields.size() > names.size()) hints.decimalCommas = true;
                refuse(rec.line, column, "",
                       std::to_string(rec.fields.size()) + " fields, but the header names " +
                           std::to_string(names.size()) + " columns");
                continue;
            }
            std::vector<Value> values(names.size());
            bool parsed = true;
            for (size_t c = 0; c < names.size(); ++c)
                if (auto why =
                        Parse(rec.fields[c].text, rec.fields[c].quoted, kinds[c], values[c])) {
                    if (kinds[c] != Kind::Text && DecimalComma(rec.fields[c].text))
                        hints.decimalCommas = true;
                    refuse(rec.fields[c].line, c + 1, names[c], *why);
                    parsed = false;
                } else if (auto empty = EmptyUnusable(names[c], values[c])) {
                    // The row's other checks still run, so that one pass names all its faults.
                    refuse(rec.fields[c].line, c + 1, names[c], *empty);
                }
            // A field that did not parse has left its Value empty, and the checks below would draw
            // false conclusions from it.
            if (!parsed) continue;

            // Which row this is: the row of its id, else the row the panel uses for its key,
            // else a new one.
            const std::optional<Key> key = KeyOf(RowView(names, values));
            const auto keyText = [&](const std::optional<Key>& k) {
                return k ? "(" + k->machine + ", " + k->variable + ", " +
                               std::to_string(k->element) + ")"
                         : std::string("(unreadable)");
            };
            // Stays null when the file has no id column or this line leaves the id empty; the row
            // is then looked up by its key.
            const int64_t* id = idColumn ? std::get_if<int64_t>(&values[*idColumn]) : nullptr;
            std::optional<int64_t> rowid;
            if (id && byRowid.count(*id)) {
                const std::optional<Key> theirs = KeyOf(RowView(tableNames, byRowid[*id].values));
                // An id that exists must come with the key that its row already has. Otherwise a
                // mistyped id would turn the preset of one input into that of another.
                if (!key || !theirs ||
                    std::tie(key->machine, key->variable, key->element) !=
                        std::tie(theirs->machine, theirs->variable, theirs->element)) {
                    refuse(rec.line, *idColumn + 1, names[*idColumn],
                           "row " + std::to_string(*id) + " has the key " + keyText(theirs) +
                               ", this line " + keyText(key) +
                               "; a key is changed with set, not by an import");
                    continue;
                }
                rowid = *id;
            } else if (key && lastOfKey.count(*key)) {
                rowid = lastOfKey[*key];
                // An id that gets here is not in the table, since the first branch takes those
                // that are. The key is there, however, under another id, so the line contradicts
                // itself. An unknown id with an unknown key is no fault and goes in as a new row.
                if (id) {
                    refuse(rec.line, *idColumn + 1, names[*idColumn],
                           "id " + std::to_string(*id) + ", but the row of this machine_type, " +
                               "var_name and offset_or_bitno has the id " + std::to_string(*rowid));
                    continue;
                }
            }
            if (rowid) {
                // Two lines for one stored row can meet here even with different wording, one by
                // its id and one by its key, as both end in the same rowid.
                if (auto before = updatedLines.find(*rowid); before != updatedLines.end()) {
                    refuse(rec.line, 1, "",
                           "line " + std::to_string(before->second) + " updates row " +
                               std::to_string(*rowid) + " already; give each row once");
                    continue;
                }
                updatedLines[*rowid] = rec.line;
            } else if (key) {
                // New rows have no rowid yet, so repeats among them are found by key. A line
                // without a key has been refused for its empty field already and needs no entry.
                if (auto before = added.find(*key); before != added.end()) {
                    refuse(rec.line, *columnOf("offset_or_bitno") + 1, "",
                           "the same machine_type, var_name and offset_or_bitno as line " +
                               std::to_string(before->second) + "; give each row once");
                    continue;
                }
                added[*key] = rec.line;
            }

            // The row as it will stand: an update keeps the columns the file does not name.
            std::vector<std::string> standingNames = names;
            std::vector<Value> standing = values;
            // For an update the values of the file are laid over the stored row. If the file gives
            // only Max 50 and the table holds Min 80, the fault shows up only in this merged row.
            if (rowid) {
                standingNames = tableNames;
                standing = byRowid[*rowid].values;
                for (size_t c = 0; c < names.size(); ++c)
                    for (size_t t = 0; t < tableNames.size(); ++t)
                        if (SameName(tableNames[t], names[c])) standing[t] = values[c];
            }
            const RowView view(standingNames, standing);
            // For a new row each column counts as written, because one that the file leaves out is
            // stored as NULL. For an update only the columns named in the header count, and the
            // rest of the stored row is not judged again.
            const auto written = [&](const char* name) {
                return !rowid || columnOf(name).has_value();
            };
            // A table without the column has no level to give (check says so).
            const bool tableHasPass =
                std::any_of(tableNames.begin(), tableNames.end(),
                            [](const std::string& n) { return SameName(n, "Pass"); });
            if (tableHasPass && written("Pass"))
                if (auto why = PassUnusable(view.Find("Pass"))) {
                    const auto c = columnOf("Pass");
                    // When the file has no Pass column, the fault is placed one past its last
                    // column.
                    refuse(rec.line, c ? *c + 1 : names.size() + 1, "Pass",
                           c ? *why : "a new row needs its level; " + *why);
                }
            // A new row takes NULL for each limit the file leaves out, as for Pass.
            if (!rowid) {
                std::string lacking;
                // Asks only for limits that the table has as columns and the header leaves out. A
                // limit that is named but empty was reported when its field was read.
                for (const char* limit : kLimits)
                    if (!columnOf(limit) &&
                        std::any_of(tableNames.begin(), tableNames.end(),
                                    [&](const std::string& n) { return SameName(n, limit); }))
                        lacking += (lacking.empty() ? "" : ", ") + std::string(limit);
                if (!lacking.empty())
                    refuse(rec.line, names.size() + 1, "",
                           "a new row needs its limits (" + lacking +
                               "); no number: the panel cannot read an empty limit");
            }
            // The column blamed is in the header: a limit the file does not name is either not
            // written or, in a new row, has no value and so takes no part. Looking up its position
            // without a test relies on this.
            if (auto broken = OrderBroken(view, written))
                refuse(rec.line, *columnOf(broken->first.c_str()) + 1, broken->first,
                       broken->second);
            // The three lists grow together, so that the index in a RowRefused leads to the line
            // of the file. Lines with errors are added too, which does no harm because nothing is
            // written once there is an error.
            rows.push_back(std::move(values));
            rowids.push_back(rowid);
            lines.push_back(rec.line);
        }
    }
    if (!errors.empty()) {
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        // All reasons go out in one exception, the hints after them, so that a user can mend the
        // file in one go.
        throw Refused(all + hints.Text() + "nothing was written to '" + file + "'");
    }

    try {
        db.Write(names, rows, rowids);
    } catch (const tessaro::sqlite::RowRefused& e) {
        throw Refused(csvName + ": line " + std::to_string(lines[e.index]) + ": " +
                      e.Beschreibung() + "; nothing was written to '" + file + "'");
    }
    // Each updating line has exactly one entry in this map, so the rest were added: 10 rows with 4
    // entries print as 6 added, 4 updated.
    const size_t updated = updatedLines.size();
    std::cout << "imported " << rows.size() << " rows into '" << file
              << "': " << rows.size() - updated << " added, " << updated << " updated\n";
    return 0;
}

int Export(const std::string& file, const std::optional<std::string>& machine) {
    Store db(file);
    // The text is built up completely before printing, so that a failure while reading rows does
    // not leave half a CSV on standard output. The id column is written as well, which lets a
    // later import find the same rows again.
    std::ostringstream out;
    const std::vector<ColumnInfo>& columns = db.Columns();
    for (size_t c = 0; c < columns.size(); ++c) out << (c ? "," : "") << CsvText(columns[c].name);
    out << '\n';
    for (const auto& row : db.Rows(machine)) {
        for (size_t c = 0; c < row.values.size(); ++c)
            out << (c ? "," : "") << CsvValue(row.values[c]);
        out << '\n';
    }
    std::cout << out.str();
    return 0;
}

int List(const std::string& file, const std::optional<std::string>& machine) {
    Store db(file);
    const std::vector<ColumnInfo>& columns = db.Columns();
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> head;
    for (const ColumnInfo& c : columns) head.push_back(c.name);
    // The headings are the first line of the table, so they take part in the widths like any row;
    // the count printed at the end takes them off again.
    table.push_back(head);
    for (const auto& row : db.Rows(machine)) {
        std::vector<std::string> line;
        for (const Value& v : row.values) line.push_back(Shown(v));
        table.push_back(std::move(line));
    }
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& line : table)
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], Width(line[c]));
    for (const auto& line : table) {
        std::string out;
        for (size_t c = 0; c < line.size(); ++c) {
            out += line[c];
            // Pads to the widest entry plus two blanks: in a column 12 wide, "K1" is followed by
            // 12 blanks. The last column gets none, so lines do not end in blanks. The subtraction
            // cannot go below zero, as the width is the largest of the column.
            if (c + 1 < line.size()) out += std::string(widths[c] - Width(line[c]) + 2, ' ');
        }
        std::cout << out << '\n';
    }
    std::cout << "(" << table.size() - 1 << " rows)\n";
    return 0;
}

int Set(const std::string& file, int64_t id, const std::string& column, const std::string& text) {
    Store db(file);
    const std::vector<ColumnInfo>& columns = db.Columns();
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const ColumnInfo& c) { return SameName(c.name, column); });
    if (it == columns.end())
        throw Refused("'" + column + "' is no column of PRESET_DEFS in '" + file +
                      "' (its columns: " + ColumnList(columns) + ")");
    if (it->primaryKey)
        throw Refused("'" + it->name + "' is the row's identity and is not changed by this tool");
    Value value;
    const std::string where = "row " + std::to_string(id) + ", column " + it->name + ": ";
    // Passing the text as unquoted makes an empty VALUE mean NULL; an empty text cannot be set
    // this way.
    if (auto why = Parse(text, false, KindOf(*it), value))
        throw Refused(where + *why + "; nothing was written");
    // The row as it will stand; only the column set has to keep the rules, so that a row out of
    // order can be mended one column at a time.
    std::vector<RawRow> rows = db.Rows();
    auto row =
        std::find_if(rows.begin(), rows.end(), [&](const RawRow& r) { return r.rowid == id; });
    // When no row has this id, the checks on the row are passed over and the call to Store::Set
    // below deals with the missing row.
    if (row != rows.end()) {
        std::vector<std::string> names;
        for (const ColumnInfo& c : columns) names.push_back(c.name);
        // The values of a row lie in the order of Columns(), so the distance of the iterator is
        // the position. Only this copy is changed; the store is still untouched.
        row->values[static_cast<size_t>(it - columns.begin())] = value;
        const RowView view(names, row->values);
        if (SameName(it->name, "Pass"))
            if (auto why = PassUnusable(&value))
                throw Refused(where + *why + "; nothing was written");
        if (auto why = EmptyUnusable(it->name, value))
            throw Refused(where + *why + "; nothing was written");
        // Only the column being set counts as written. With abs_min 0, Min 50, Max 40 and abs_max
        // 100, setting abs_max to 90 is accepted although Min and Max are out of order, and
        // setting Max to 60 mends the row.
        if (auto broken =
                OrderBroken(view, [&](const char* name) { return SameName(name, it->name); }))
            throw Refused(where + broken->second + "; nothing was written");
    }
    db.Set(id, it->name, value);
    std::cout << "row " << id << ": " << it->name << " = " << Shown(value) << '\n';
    return 0;
}

// Copies every row from one store into another, in their order, in one transaction; the target
// is created when it does not exist. The source's own id is left to the target.
int Copy(const std::string& from, const std::string& to) {
    Store source(from);
    // The source is opened before this point, so a source that cannot be opened does not leave a
    // new, empty target behind.
    if (!Store::Exists(to)) Store::Create(to);
    Store target(to);
    std::vector<std::string> names;
    std::vector<size_t> taken;
    for (size_t c = 0; c < source.Columns().size(); ++c) {
        const ColumnInfo& info = source.Columns()[c];
        // A column named id is left out even when it is not marked as the primary key, so that an
        // identity is not carried over as ordinary data.
        if (info.primaryKey || SameName(info.name, "id")) continue;
        const auto& cols = target.Columns();
        auto it = std::find_if(cols.begin(), cols.end(),
                               [&](const ColumnInfo& t) { return SameName(t.name, info.name); });
        if (it == cols.end())
            throw Refused("'" + info.name + "' of '" + source.Shown() +
                          "' is no column of PRESET_DEFS in '" + target.Shown() +
                          "' (its columns: " + ColumnList(cols) + "); nothing was copied");
        // The two lists run in parallel: names has the target's spelling for the insert, taken the
        // position of the same column in the source's rows.
        names.push_back(it->name);
        taken.push_back(c);
    }
    std::vector<std::vector<Value>> rows;
    for (auto& row : source.Rows(std::nullopt)) {
        std::vector<Value> values;
        // Each source position occurs once in taken, so moving the value out is fine.
        for (size_t c : taken) values.push_back(std::move(row.values[c]));
        rows.push_back(std::move(values));
    }
    try {
        target.Insert(names, rows);
    } catch (const tessaro::sqlite::RowRefused& e) {
        // The number counts the source's rows from 1 in table order; it is not a rowid.
        throw Refused("row " + std::to_string(e.index + 1) + " of '" + source.Shown() + "': " +
                      e.Beschreibung() + "; nothing was copied to '" + target.Shown() + "'");
    }
    std::cout << "copied " << rows.size() << " rows from '" << source.Shown() << "' to '"
              << target.Shown() << "'\n";
    return 0;
}

// One row as the panel takes it: each field through the core's own conversions, so that what
// the panel cannot read is found here the same way.
struct Checked {
    // An empty optional below means that the panel cannot read the field. The later checks pass
    // such a field over, as it has a finding of its own by then.
    int64_t rowid = 0;
    std::optional<std::string> machine;  // text only: the panel compares it as text
    std::optional<std::string> variable;
    std::optional<int16_t> element;
    std::map<std::string, double> limits;  // the readable ones
    std::optional<int16_t> pass;
    std::string KeyText() const {
        return "(" + machine.value_or("?") + ", " + variable.value_or("?") + ", " +
               (element ? std::to_string(*element) : "?") + ")";
    }
};

std::string TypeText(const tessaro::Variant& v) {
    // Text is marked as such in a finding, so that the text '5' and the number 5 can be told
    // apart.
    if (v.IstNull()) return "NULL";
    if (v.typ() == tessaro::Variant::Typ::String) return "the text '" + v.als<std::string>() + "'";
    return "'" + tessaro::CStr(v) + "'";
}

int Check(const std::string& file, const std::optional<std::string>& machine) {
    using tessaro::Variant;
    // Each field is read through the conversions of the engine the panel reads that place
    // with (SQLite's for a file, the server engine's for a server), so what the panel cannot
    // read is found the same way.
    const std::vector<tessaro::sqlite::PresetRow> rows = Store::PanelRows(file);
    const std::string shown = IsServer(file) ? Store(file).Shown() : file;
    std::vector<std::string> findings;
    const auto find = [&](int64_t rowid, const std::string& text) {
        findings.push_back("row " + std::to_string(rowid) + ": " + text);
    };

    // A column the table lacks is said once; without machine_type the panel takes every row
    // for whichever machine it shows.
    std::vector<std::string> missing;
    // Stands in for the machine when the table has no machine_type column, so that its rows still
    // go through the checks by machine: under the machine asked for, or else under K1.
    const std::string everyMachine = machine.value_or("K1");
    std::vector<Checked> checked;
    for (const tessaro::sqlite::PresetRow& row : rows) {
        const auto field = [&](const char* name) -> const Variant* {
            for (const auto& [n, v] : row.columns)
                if (SameName(n, name)) return &v;
            return nullptr;
        };
        Checked c;
        c.rowid = row.rowid;
        const Variant* m = field("machine_type");
        // Only real text is taken. A number or NULL leaves the machine empty, and the row gets a
        // finding instead of a place in a machine's list.
        if (m && m->typ() == Variant::Typ::String) c.machine = m->als<std::string>();
        if (!m) c.machine = everyMachine;
        // Compares two optionals: when a machine is asked for, a row whose machine_type is no text
        // differs from it and is skipped, so the finding about such rows appears only in a run
        // without a machine.
        if (machine && c.machine != machine) continue;
        const auto lacks = [&](const char* name) {
            if (std::find(missing.begin(), missing.end(), name) != missing.end()) return;
            missing.push_back(name);
            findings.push_back(std::string("the table has no column ") + name +
                               (SameName(name, "machine_type")
                                    ? ": the panel takes every row for every machine"
                                    : ": the panel cannot read it from any row"));
        };
        if (!m)
            lacks("machine_type");
        else if (!c.machine)
            find(row.rowid, "machine_type is " + TypeText(*m) +
                                ", which is no machine's: the panel never uses this row");
        // Reads one field into an optional. If the column is missing or the conversion throws, the
        // target stays empty and the reason is noted, so that one bad field does not end the check
        // of the row.
        const auto read = [&](const char* name, auto convert, auto& into) {
            const Variant* v = field(name);
            if (!v) {
                lacks(name);
                return;
            }
            try {
                into = convert(*v);
            } catch (const Fehler& f) {
                find(row.rowid, std::string(name) + " is " + TypeText(*v) +
                                    ", which the panel cannot read (" + std::to_string(f.Nummer()) +
                                    " " + f.Beschreibung() + ")");
            }
        };
        read(
            "var_name", [](const Variant& v) { return tessaro::CStr(v); }, c.variable);
        read(
            "offset_or_bitno", [](const Variant& v) { return tessaro::CInt(v); }, c.element);
        for (const char* limit : kLimits) {
            std::optional<double> d;
            read(
                limit, [](const Variant& v) { return tessaro::CDbl(v); }, d);
            // The panel reads an infinity (9e999 in SQLite) as a number but can check nothing
            // against it; like a limit it cannot read, it takes no part in the order.
            if (d && !std::isfinite(*d)) {
                const bool absolute = SameName(limit, "abs_min") || SameName(limit, "abs_max");
                find(row.rowid, std::string(limit) + " is " + NumberText(*d) +
                                    ", which is no finite number: " +
                                    (absolute ? "the limits dialog sets no limits of this input"
                                              : "the input takes no entry"));
                d.reset();
            }
            // Only readable, finite limits get an entry, so the comparison of pairs below need not
            // test for anything but presence.
            if (d) c.limits[limit] = *d;
        }
        read(
            "Pass", [](const Variant& v) { return tessaro::CInt(v); }, c.pass);
        // Testing c.pass before p matters: it holds a value only if the column was found, so p is
        // not null when it is used. The stored number is compared with the integer read from it,
        // and a stored 2.6 differs and is reported.
        if (const Variant* p = field("Pass");
            c.pass && p->IstZahl() && tessaro::CDbl(*p) != *c.pass)
            find(row.rowid, "Pass " + tessaro::CStr(*p) +
                                " is not a whole number; the panel rounds it to " +
                                std::to_string(*c.pass));
        if (c.pass && *c.pass > 5)
            find(row.rowid, "Pass " + std::to_string(*c.pass) +
                                " is above 5, the highest level an operator reaches: nobody can "
                                "edit this input");
        if (c.pass && *c.pass < 0)
            find(row.rowid, "Pass " + std::to_string(*c.pass) +
                                " is below 0, the lowest level an operator has: every operator "
                                "can edit this input");
        // Goes through the same pairs as OrderBroken but reports each one that is out of order,
        // since nothing is being written here and the whole row is of interest.
        for (size_t a = 0; a < std::size(kLimits); ++a)
            for (size_t b = a + 1; b < std::size(kLimits); ++b) {
                auto x = c.limits.find(kLimits[a]), y = c.limits.find(kLimits[b]);
                if (x != c.limits.end() && y != c.limits.end() && x->second > y->second)
                    find(row.rowid, std::string(kLimits[a]) + " " + NumberText(x->second) +
                                        " is above " + kLimits[b] + " " + NumberText(y->second) +
                                        "; the limits must keep " + kOrderText);
            }
        checked.push_back(std::move(c));
    }

    // Rows by machine in the panel's order (the table's), and which of them it takes: it
    // matches the variable without regard to letter case, and of rows of one key the last.
    std::map<std::string, std::vector<const Checked*>> byMachine;
    // The map holds pointers into checked, so that vector must not grow or move from here on.
    for (const Checked& c : checked)
        if (c.machine) byMachine[*c.machine].push_back(&c);
    // A machine asked for by name gets an entry even without rows, so that each of its inputs is
    // reported as lacking one.
    if (machine) byMachine.try_emplace(*machine);
    // An empty table is checked as if for K1; with no machine at all the loop below would do
    // nothing and the table would seem in order.
    if (!machine && byMachine.empty()) byMachine.try_emplace("K1");

    for (auto& [bez, machineRows] : byMachine) {
        if (machineRows.size() > static_cast<size_t>(tessaro::Prozess::kPresetPlaetze))
            for (size_t k = tessaro::Prozess::kPresetPlaetze; k < machineRows.size(); ++k)
                find(machineRows[k]->rowid,
                     "machine " + bez + " has more than " +
                         std::to_string(tessaro::Prozess::kPresetPlaetze) +
                         " rows; the panel passes over this one and every later one");
        std::map<std::pair<std::string, int16_t>, const Checked*> used;
        for (const Checked* c : machineRows) {
            // A row without a readable variable or element cannot be matched with an input, and
            // the finding about that field was made above.
            if (!c->variable || !c->element) continue;
            // Folding the name to upper case makes two rows that differ only in the letter case of
            // var_name one key, unlike the exact keys of an import.
            const auto key = std::make_pair(tessaro::Grossbuchstaben(*c->variable), *c->element);
            // The finding goes to the earlier row and names the later one; the line after it puts
            // the later row in its place. The map thus ends with the last row of each key.
            if (auto it = used.find(key); it != used.end())
                find(it->second->rowid, "the same key " + it->second->KeyText() + " as row " +
                                            std::to_string(c->rowid) +
                                            ", which comes later: the panel uses row " +
                                            std::to_string(c->rowid) + " and never this one");
            used[key] = c;
        }
        // Every input of the panel, with the names the panel builds for it.
        std::map<std::pair<std::string, int16_t>, std::string> inputs;
        std::vector<std::string> builtNames;
        for (const tessaro::EingabeArt* art : tessaro::kEingabeArten)
            for (int16_t index = art->Von; index <= art->Bis; ++index) {
                // The key is built by the core from the machine and the index, so the check
                // follows the panel's own naming and needs no list of variables here. The ranges
                // include both ends, Von and Bis.
                const tessaro::PresetSchluessel key = tessaro::PresetSchluesselVon(bez, index);
                const std::string upper = tessaro::Grossbuchstaben(key.VarName);
                inputs[{upper, key.Offset}] =
                    std::string(art->Eingabe) + "(" + std::to_string(index) + ")";
                // Keeps each name once, without its element. The loop below needs this to tell a
                // name that is wrong altogether from a right name with an element that no input
                // shows.
                if (std::find(builtNames.begin(), builtNames.end(), upper) == builtNames.end())
                    builtNames.push_back(upper);
                if (!used.count({upper, key.Offset}))
                    findings.push_back("machine " + bez + ": the input " + art->Eingabe + "(" +
                                       std::to_string(index) + ") has no row (" + key.VarName +
                                       ", element " + std::to_string(key.Offset) + ")");
            }
        // The other direction: the loop above looks for inputs without a row, this one for rows
        // without an input. Only the last row of a key is looked at, since the earlier ones have
        // been reported already.
        for (const auto& [key, c] : used) {
            if (inputs.count(key)) continue;
            if (std::find(builtNames.begin(), builtNames.end(), key.first) == builtNames.end())
                find(c->rowid, "var_name '" + *c->variable +
                                   "' is no variable the panel builds for machine " + bez);
            else
                find(c->rowid, "no input of the panel shows element " + std::to_string(key.second) +
                                   " of " + *c->variable);
        }
    }

    for (const std::string& f : findings) std::cout << f << '\n';
    if (findings.empty()) {
        std::cout << "'" << shown << "': " << checked.size() << " rows, nothing to mend\n";
        return 0;
    }
    std::cout << findings.size() << (findings.size() == 1 ? " finding" : " findings") << " in '"
              << shown << "'\n";
    // The status tells scripts that there are findings. It is the same 1 that main returns for a
    // refusal, whose message goes to the error stream instead.
    return 1;
}

}  // namespace

// The columns as --help lists them.
constexpr const char* kColumnsHelp =
    "Columns of PRESET_DEFS:\n"
    "  id               the row's identity (optional in a CSV; export writes it)\n"
    "  machine_type     the machine designation, e.g. K1 (text, compared exactly)\n"
    "  var_name         the process variable, as the panel builds its name\n"
    "  offset_or_bitno  the element of the variable (whole number, 16 bits)\n"
    "  abs_min          the absolute lower limit (a number)\n"
    "  abs_max          the absolute upper limit (a number)\n"
    "  Min              the current lower limit (a number), abs_min <= Min <= Max <= abs_max\n"
    "  Max              the current upper limit (a number)\n"
    "  Pass             the access level an operator needs (whole number, 0 to 5)\n"
    "  any other column of the table is kept as it is";

int main(int argc, char** argv) {
    CLI::App app{
        "Creates, fills, inspects and edits the preset database of a Tessaro panel (table "
        "PRESET_DEFS in an SQLite file such as Q42_Tessaro/Q42_Tessaro.mdb, or on a PostgreSQL "
        "server: wherever a FILE is asked for, a postgresql://HOST/DATABASE URI names the "
        "server; its password comes from ~/.pgpass or PGPASSWORD, never from the URI).",
        "tessaro-presets"};
    // Exactly one subcommand must be given, so at most one of the tests further down is true.
    app.require_subcommand(1);
    tessaro::apps::AddVersion(app);
    app.footer(kColumnsHelp);

    // The subcommands share these variables. That works because only one of them runs; file, for
    // example, is the database for most commands and the source for copy.
    std::string file, csv, column, value;
    std::optional<std::string> machine;
    int64_t id = 0;

    CLI::App* init =
        app.add_subcommand("init", "Create a new database with an empty PRESET_DEFS table");
    init->add_option("FILE", file, "the database file to create; an existing file is refused")
        ->required();

    CLI::App* import = app.add_subcommand(
        "import",
        "Add the rows of a CSV file, or update the row of the same machine_type, var_name (exact) "
        "and offset_or_bitno (of several, the last, which the panel uses); it says how many it "
        "added and updated. UTF-8, a header row of column names, a comma between fields (not "
        "';'), a decimal point (not a comma), double quotes around text that needs them; an "
        "empty bare field is NULL. A row with an empty machine_type, var_name, offset_or_bitno or "
        "limit (a new row needs abs_min, abs_max, Min, Max and Pass), whose limits break abs_min "
        "<= Min <= Max <= abs_max, or whose Pass is no whole 16-bit number, and bad CSV are "
        "refused with the line, the column and the reason, and then nothing is written.\n" +
            std::string(kColumnsHelp));
    import->add_option("FILE", file, "the preset database")->required();
    import->add_option("CSV", csv, "the CSV file")->required();

    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write the rows as CSV to standard output, in the form that import reads");
    exportCmd->add_option("FILE", file, "the preset database")->required();
    exportCmd->add_option("MACHINE", machine, "only the rows of this machine_type (exact)");

    CLI::App* list = app.add_subcommand("list", "Show the rows as a table");
    list->add_option("FILE", file, "the preset database")->required();
    list->add_option("MACHINE", machine, "only the rows of this machine_type (exact)");

    CLI::App* set = app.add_subcommand(
        "set",
        "Set one column of one row; an empty VALUE is NULL. An empty key column or limit, a limit "
        "that would break abs_min <= Min <= Max <= abs_max with the row's other limits, or a Pass "
        "that is no whole 16-bit number, is refused with the row, the column and the reason, and "
        "nothing is written");
    set->add_option("FILE", file, "the preset database")->required();
    set->add_option("ID", id, "the row's id (its rowid)")->required();
    set->add_option("COLUMN", column, "the column")->required();
    set->add_option("VALUE", value, "the new value")->required();

    CLI::App* check = app.add_subcommand(
        "check",
        "List what the panel would not use or would use surprisingly: fields it cannot read "
        "(NULL, text in a number, out of range), limits that are no finite number, rows of one "
        "key (the later one wins), inputs "
        "without a row, limits out of order, a level outside 0 to 5, variable names the panel "
        "never "
        "builds. Exit status 0 only when there is nothing to mend");
    check->add_option("FILE", file, "the preset database")->required();
    check->add_option("MACHINE", machine,
                      "only the rows and inputs of this machine_type (exact); without it, every "
                      "machine the table holds");

    std::string to;
    CLI::App* copy = app.add_subcommand(
        "copy",
        "Copy every row from one preset database to another, file or server, in one "
        "transaction; the target is created when it does not exist");
    copy->add_option("FROM", file, "where the rows are")->required();
    copy->add_option("TO", to, "where they are added")->required();

    // Returns before a store is opened when the command line has already settled the outcome.
    if (auto status = tessaro::apps::Parse(app, argc, argv)) return *status;

    try {
        // A CLI11 subcommand converts to true when it was given on the command line.
        if (*init) return Init(file);
        if (*import) return Import(file, csv);
        if (*exportCmd) return Export(file, machine);
        if (*list) return List(file, machine);
        if (*set) return Set(file, id, column, value);
        if (*check) return Check(file, machine);
        if (*copy) return Copy(file, to);
    } catch (const Fehler& f) {
        std::cerr << "tessaro-presets: " << f.Beschreibung() << '\n';
        return 1;
    } catch (const Refused& r) {
        std::cerr << "tessaro-presets: " << r.what() << '\n';
        return 1;
    }
    // Reached only if none of the subcommands above was chosen.
    return tessaro::apps::kUsageError;
}
