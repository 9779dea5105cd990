// tessaro-presets: creates, fills, inspects and edits the preset database of a Tessaro panel
// (table PRESET_DEFS) for integrators, without writing SQL.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Csv.h"
#include "Store.h"
#include "support/Fehler.h"
#include "tessaro/apps/CommandLine.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"

namespace {

using tessaro::Fehler;
using tessaro::sqlite::ColumnInfo;
using tessaro::sqlite::Value;
using namespace tessaro::presets;

// Input the tool refuses; the message says what and where.
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Kind { Text, Int16, Integer, Number };

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The columns the panel reads have the kinds it reads them as; any other column follows the
// type its table declares (SQLite's affinity rules).
Kind KindOf(const ColumnInfo& c) {
    for (const char* n : {"machine_type", "var_name"})
        if (SameName(c.name, n)) return Kind::Text;
    for (const char* n : {"offset_or_bitno", "Pass"})
        if (SameName(c.name, n)) return Kind::Int16;
    for (const char* n : {"abs_min", "abs_max", "Min", "Max"})
        if (SameName(c.name, n)) return Kind::Number;
    std::string t = c.declaredType;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char x) { return std::toupper(x); });
    if (t.find("INT") != std::string::npos) return Kind::Integer;
    if (t.empty() || t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos || t.find("BLOB") != std::string::npos)
        return Kind::Text;
    return Kind::Number;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Plain decimal notation only: from_chars alone would also take "inf", "nan" and hex forms.
bool Decimal(const std::string& t, bool whole) {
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
        if (exp == 0) return false;
    }
    return i == t.size();
}

// The value of a field for a column of that kind; a bare empty field is no value (NULL).
// Returns the reason when the text does not fit the column.
std::optional<std::string> Parse(const std::string& text, bool quoted, Kind kind, Value& out) {
    if (!quoted && text.empty()) {
        out = std::monostate{};
        return std::nullopt;
    }
    if (kind == Kind::Text) {
        out = text;
        return std::nullopt;
    }
    std::string t = Trimmed(text);
    if (kind == Kind::Number) {
        if (!Decimal(t, false)) return "'" + text + "' is not a number";
        if (t[0] == '+') t.erase(0, 1);
        double d = 0;
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (error != std::errc() || end != t.data() + t.size())
            return "'" + text + "' is outside the range of a number";
        out = d;
        return std::nullopt;
    }
    if (!Decimal(t, true)) {
        if (Decimal(t, false)) return "'" + text + "' is not a whole number";
        return "'" + text + "' is not a number";
    }
    if (t[0] == '+') t.erase(0, 1);
    int64_t i = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), i);
    if (error != std::errc() || end != t.data() + t.size())
        return "'" + text + "' is outside the range of a 64-bit integer";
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
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return NumberText(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return CsvText(*s);
    return {};
}

std::string Shown(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return NumberText(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return "NULL";
}

// Characters, not bytes, so that columns of UTF-8 text line up.
size_t Width(const std::string& s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A preset table of a whole plant stays far below this; more is a wrong file.
constexpr std::size_t kCsvLimit = std::size_t{256} << 20;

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
    std::cout << "created '" << (IsServer(file) ? Store(file).Shown() : file)
              << "' with an empty PRESET_DEFS table\n";
    return 0;
}

int Import(const std::string& file, const std::string& csvName) {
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
            refuse(header.line, c + 1, "",
                   "'" + name + "' is no column of PRESET_DEFS in '" + file +
                       "' (its columns: " + ColumnList(tableColumns) + ")");
            continue;
        }
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& n) { return SameName(n, it->name); }))
            refuse(header.line, c + 1, "", "column '" + name + "' is named twice");
        names.push_back(it->name);
        kinds.push_back(KindOf(*it));
    }
    for (const char* needed : {"machine_type", "var_name", "offset_or_bitno"})
        if (errors.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return SameName(n, needed);
            }))
            refuse(header.line, header.fields.size() + 1, "",
                   std::string("the header lacks the column '") + needed + "'");

    std::vector<std::vector<Value>> rows;
    std::vector<int> lines;
    if (errors.empty()) {
        for (size_t r = 1; r < records.size() && errors.size() < 20; ++r) {
            const CsvRecord& rec = records[r];
            if (rec.fields.size() != names.size()) {
                const size_t column = std::min(rec.fields.size(), names.size()) + 1;
                refuse(rec.line, column, "",
                       std::to_string(rec.fields.size()) + " fields, but the header names " +
                           std::to_string(names.size()) + " columns");
                continue;
            }
            std::vector<Value> values(names.size());
            for (size_t c = 0; c < names.size(); ++c)
                if (auto why = Parse(rec.fields[c].text, rec.fields[c].quoted, kinds[c], values[c]))
                    refuse(rec.fields[c].line, c + 1, names[c], *why);
            rows.push_back(std::move(values));
            lines.push_back(rec.line);
        }
    }
    if (!errors.empty()) {
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        throw Refused(all + "nothing was written to '" + file + "'");
    }

    try {
        db.Insert(names, rows);
    } catch (const tessaro::sqlite::RowRefused& e) {
        throw Refused(csvName + ": line " + std::to_string(lines[e.index]) + ": " +
                      e.Beschreibung() + "; nothing was written to '" + file + "'");
    }
    std::cout << "imported " << rows.size() << " rows into '" << file << "'\n";
    return 0;
}

int Export(const std::string& file, const std::optional<std::string>& machine) {
    Store db(file);
    std::ostringstream out;
    const std::vector<ColumnInfo>& columns = db.Columns();
    for (size_t c = 0; c < columns.size(); ++c) out << (c ? "," : "") << CsvText(columns[c].name);
    out << '\n';
    for (const auto& row : db.Rows(machine)) {
        for (size_t c = 0; c < row.size(); ++c) out << (c ? "," : "") << CsvValue(row[c]);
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
    table.push_back(head);
    for (const auto& row : db.Rows(machine)) {
        std::vector<std::string> line;
        for (const Value& v : row) line.push_back(Shown(v));
        table.push_back(std::move(line));
    }
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& line : table)
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], Width(line[c]));
    for (const auto& line : table) {
        std::string out;
        for (size_t c = 0; c < line.size(); ++c) {
            out += line[c];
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
    if (auto why = Parse(text, false, KindOf(*it), value)) throw Refused(it->name + ": " + *why);
    db.Set(id, it->name, value);
    std::cout << "row " << id << ": " << it->name << " = " << Shown(value) << '\n';
    return 0;
}

// Copies every row from one store into another, in their order, in one transaction; the target
// is created when it does not exist. The source's own id is left to the target.
int Copy(const std::string& from, const std::string& to) {
    Store source(from);
    if (!Store::Exists(to)) Store::Create(to);
    Store target(to);
    std::vector<std::string> names;
    std::vector<size_t> taken;
    for (size_t c = 0; c < source.Columns().size(); ++c) {
        const ColumnInfo& info = source.Columns()[c];
        if (info.primaryKey || SameName(info.name, "id")) continue;
        const auto& cols = target.Columns();
        auto it = std::find_if(cols.begin(), cols.end(),
                               [&](const ColumnInfo& t) { return SameName(t.name, info.name); });
        if (it == cols.end())
            throw Refused("'" + info.name + "' of '" + source.Shown() +
                          "' is no column of PRESET_DEFS in '" + target.Shown() +
                          "' (its columns: " + ColumnList(cols) + "); nothing was copied");
        names.push_back(it->name);
        taken.push_back(c);
    }
    std::vector<std::vector<Value>> rows;
    for (auto& row : source.Rows(std::nullopt)) {
        std::vector<Value> values;
        for (size_t c : taken) values.push_back(std::move(row[c]));
        rows.push_back(std::move(values));
    }
    try {
        target.Insert(names, rows);
    } catch (const tessaro::sqlite::RowRefused& e) {
        throw Refused("row " + std::to_string(e.index + 1) + " of '" + source.Shown() + "': " +
                      e.Beschreibung() + "; nothing was copied to '" + target.Shown() + "'");
    }
    std::cout << "copied " << rows.size() << " rows from '" << source.Shown() << "' to '"
              << target.Shown() << "'\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Creates, fills, inspects and edits the preset database of a Tessaro panel (table "
        "PRESET_DEFS in an SQLite file such as Q42_Tessaro/Q42_Tessaro.mdb, or on a PostgreSQL "
        "server: wherever a FILE is asked for, a postgresql://HOST/DATABASE URI names the "
        "server; its password comes from ~/.pgpass or PGPASSWORD, never from the URI).",
        "tessaro-presets"};
    app.require_subcommand(1);
    tessaro::apps::AddVersion(app);

    std::string file, csv, column, value;
    std::optional<std::string> machine;
    int64_t id = 0;

    CLI::App* init =
        app.add_subcommand("init", "Create a new database with an empty PRESET_DEFS table");
    init->add_option("FILE", file, "the database file to create; an existing file is refused")
        ->required();

    CLI::App* import = app.add_subcommand(
        "import",
        "Add the rows of a CSV file: UTF-8, a header row of column names, a comma between fields, "
        "double quotes around text that needs them; an empty bare field is NULL. Bad CSV is "
        "refused "
        "with its line and column, and then nothing is written");
    import->add_option("FILE", file, "the preset database")->required();
    import->add_option("CSV", csv, "the CSV file")->required();

    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write the rows as CSV to standard output, in the form that import reads");
    exportCmd->add_option("FILE", file, "the preset database")->required();
    exportCmd->add_option("MACHINE", machine, "only the rows of this machine_type (exact)");

    CLI::App* list = app.add_subcommand("list", "Show the rows as a table");
    list->add_option("FILE", file, "the preset database")->required();
    list->add_option("MACHINE", machine, "only the rows of this machine_type (exact)");

    CLI::App* set = app.add_subcommand("set", "Set one column of one row; an empty VALUE is NULL");
    set->add_option("FILE", file, "the preset database")->required();
    set->add_option("ID", id, "the row's id (its rowid)")->required();
    set->add_option("COLUMN", column, "the column")->required();
    set->add_option("VALUE", value, "the new value")->required();

    std::string to;
    CLI::App* copy = app.add_subcommand(
        "copy",
        "Copy every row from one preset database to another, file or server, in one "
        "transaction; the target is created when it does not exist");
    copy->add_option("FROM", file, "where the rows are")->required();
    copy->add_option("TO", to, "where they are added")->required();

    if (auto status = tessaro::apps::Parse(app, argc, argv)) return *status;

    try {
        if (*init) return Init(file);
        if (*import) return Import(file, csv);
        if (*exportCmd) return Export(file, machine);
        if (*list) return List(file, machine);
        if (*set) return Set(file, id, column, value);
        if (*copy) return Copy(file, to);
    } catch (const Fehler& f) {
        std::cerr << "tessaro-presets: " << f.Beschreibung() << '\n';
        return 1;
    } catch (const Refused& r) {
        std::cerr << "tessaro-presets: " << r.what() << '\n';
        return 1;
    }
    return tessaro::apps::kUsageError;
}
