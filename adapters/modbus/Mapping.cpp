// The mapping file: read whole and checked before the link sends anything, so a mistake in it
// stops the station at start with the line to fix rather than writing the wrong registers.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Woerter.h"
#include "tessaro/modbus/Modbus.h"

namespace tessaro::modbus {

namespace {

constexpr std::string_view kTrenner = " = ";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kLetzteAdresse = 65535;

std::string_view OhneRaender(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> Woerter(std::string_view s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t a = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > a) w.emplace_back(s.substr(a, i - a));
    }
    return w;
}

using woerter::Klein;
using woerter::Zahl;

std::optional<WordOrder> Reihenfolge(std::string_view s) {
    std::string k = Klein(s);
    if (k == "high-first") return WordOrder::HighFirst;
    if (k == "low-first") return WordOrder::LowFirst;
    return std::nullopt;
}

// A '#' starts a comment after the words of a line.
std::string_view OhneKommentar(std::string_view s) {
    return s.substr(0, s.find('#'));
}

}  // namespace

Mapping Mapping::Load(const std::filesystem::path& file) {
    std::ifstream ein(file, std::ios::binary);
    if (!ein) {
        int fehler = errno;
        throw ConfigError(file.string() +
                          ": the Modbus mapping cannot be read: " + std::strerror(fehler));
    }
    std::ostringstream puffer;
    puffer << ein.rdbuf();
    return Parse(puffer.str(), file.string());
}

Mapping Mapping::Parse(std::string_view text, const std::string& file) {
    Mapping m;
    m.file_ = file;
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());

    std::optional<WordOrder> vorgabe;
    int vorgabeZeile = 0;
    std::map<int, std::pair<WordOrder, int>> proEinheit;  // unit -> order, line
    int nummer = 0;
    while (!text.empty()) {
        size_t ende = text.find('\n');
        std::string_view zeile = text.substr(0, ende);
        text.remove_prefix(ende == std::string_view::npos ? text.size() : ende + 1);
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        ++nummer;
        auto fehler = [&](const std::string& grund) {
            return ConfigError(file + ":" + std::to_string(nummer) + ": " + grund);
        };
        std::string_view inhalt = OhneRaender(zeile);
        if (inhalt.empty() || inhalt.front() == '#') continue;

        std::vector<std::string> w = Woerter(OhneKommentar(inhalt));
        if (!w.empty() && Klein(w[0]) == "wordorder") {
            if (w.size() < 2 || w.size() > 3)
                throw fehler("usage: wordorder [UNIT] high-first|low-first");
            auto order = Reihenfolge(w.back());
            if (!order)
                throw fehler("the word order is high-first or low-first, not '" + w.back() + "'");
            if (w.size() == 2) {
                if (vorgabe)
                    throw fehler("the default word order is set a second time (first in line " +
                                 std::to_string(vorgabeZeile) + ")");
                vorgabe = order;
                vorgabeZeile = nummer;
            } else {
                auto unit = Zahl(w[1], 1, 255);
                if (!unit)
                    throw fehler("the unit is a whole number from 1 to 255, not '" + w[1] + "'");
                if (auto da = proEinheit.find(*unit); da != proEinheit.end())
                    throw fehler("the word order of unit " + w[1] +
                                 " is set a second time (first in line " +
                                 std::to_string(da->second.second) + ")");
                proEinheit.emplace(*unit, std::pair{*order, nummer});
            }
            continue;
        }
        // The name ends at the first " = ", so that a comment after the place may hold one.
        if (inhalt.substr(0, 2) == "= ") throw fehler("the variable has no name before ' = '");
        size_t trenner = inhalt.find(kTrenner);
        if (trenner == std::string_view::npos) {
            if (inhalt.find('=') != std::string_view::npos)
                throw fehler(
                    "write ' = ' with a blank on each side between the name and its "
                    "place");
            throw fehler(
                "expected 'NAME = UNIT KIND ADDRESS TYPE [COUNT]' or 'wordorder [UNIT] "
                "high-first|low-first', found '" +
                std::string(inhalt) + "'");
        }

        MappedVariable v;
        v.line = nummer;
        v.name = std::string(OhneRaender(inhalt.substr(0, trenner)));
        w = Woerter(OhneKommentar(inhalt.substr(trenner + kTrenner.size())));
        if (w.size() < 4 || w.size() > 5)
            throw fehler("expected 'UNIT KIND ADDRESS TYPE [COUNT]' after ' = ', found " +
                         std::to_string(w.size()) + " words");

        auto unit = Zahl(w[0], 1, 255);
        if (!unit) {
            throw fehler(w[0] == "0"
                             ? "unit 0 is the broadcast address, which no PLC answers: "
                               "use the unit id of the device (1 to 255)"
                             : "the unit is a whole number from 1 to 255, not '" + w[0] + "'");
        }
        v.unit = *unit;

        std::string kind = Klein(w[1]);
        if (kind == "holding")
            v.kind = Kind::HoldingRegister;
        else if (kind == "coil")
            v.kind = Kind::Coil;
        else
            throw fehler("the kind is holding or coil, not '" + w[1] + "'");

        auto address = Zahl(w[2], 0, kLetzteAdresse);
        if (!address)
            throw fehler(
                "the address is a whole number from 0 to 65535 (the protocol address, "
                "not 40001-style numbering), not '" +
                w[2] + "'");
        v.address = *address;

        std::string type = Klein(w[3]);
        if (type == "integer")
            v.type = ValueType::Integer;
        else if (type == "long")
            v.type = ValueType::Long;
        else if (type == "single")
            v.type = ValueType::Single;
        else if (type == "double")
            v.type = ValueType::Double;
        else if (type == "boolean")
            v.type = ValueType::Boolean;
        else if (type.starts_with("string(") && type.back() == ')') {
            v.type = ValueType::String;
            // One text goes in one request, so that the PLC never holds half of an old one.
            auto n = Zahl(std::string_view(type).substr(7, type.size() - 8), 1, 123);
            if (!n)
                throw fehler("String(N) takes the number of registers N from 1 to 123, not '" +
                             w[3] + "'");
            v.stringRegisters = *n;
        } else {
            throw fehler("the type is Integer, Long, Single, Double, Boolean or String(N), not '" +
                         w[3] + "'");
        }
        if (v.kind == Kind::Coil && v.type != ValueType::Boolean)
            throw fehler("a coil holds a Boolean, not " + w[3]);

        if (w.size() == 5) {
            auto count = Zahl(w[4], 1, kLetzteAdresse + 1);
            if (!count)
                throw fehler("the element count is a whole number from 1 to 65536, not '" + w[4] +
                             "'");
            v.count = *count;
        }
        if (v.Last() > kLetzteAdresse)
            throw fehler("'" + v.name + "' needs " + std::to_string(v.Size()) + " " +
                         (v.kind == Kind::Coil ? "coils" : "registers") + " from address " +
                         std::to_string(v.address) + " and so runs past address 65535");
        if (auto da = m.byName_.find(v.name); da != m.byName_.end())
            throw fehler("'" + v.name + "' is mapped a second time (first in line " +
                         std::to_string(m.variables_[da->second].line) + ")");
        m.byName_.emplace(v.name, m.variables_.size());
        m.variables_.push_back(std::move(v));
    }
    if (m.variables_.empty()) throw ConfigError(file + ": the Modbus mapping names no variable");

    for (MappedVariable& v : m.variables_) {
        auto eigen = proEinheit.find(v.unit);
        v.wordOrder = eigen != proEinheit.end() ? eigen->second.first
                                                : vorgabe.value_or(WordOrder::HighFirst);
    }

    // Two variables on one register would each overwrite the other's value; the later line is
    // the one to fix.
    std::vector<const MappedVariable*> sortiert;
    for (const MappedVariable& v : m.variables_) sortiert.push_back(&v);
    std::sort(sortiert.begin(), sortiert.end(), [](const auto* a, const auto* b) {
        return std::tie(a->unit, a->kind, a->address, a->line) <
               std::tie(b->unit, b->kind, b->address, b->line);
    });
    const MappedVariable* weitester = nullptr;  // of this unit and kind, the one reaching furthest
    for (const MappedVariable* v : sortiert) {
        if (weitester && (weitester->unit != v->unit || weitester->kind != v->kind))
            weitester = nullptr;
        if (weitester && v->address <= weitester->Last()) {
            const MappedVariable* spaeter = v->line > weitester->line ? v : weitester;
            const MappedVariable* frueher = spaeter == v ? weitester : v;
            throw ConfigError(file + ":" + std::to_string(spaeter->line) + ": '" + spaeter->name +
                              "' (" + spaeter->Where() + ") overlaps '" + frueher->name +
                              "' of line " + std::to_string(frueher->line) + " (" +
                              frueher->Where() + ")");
        }
        if (!weitester || v->Last() > weitester->Last()) weitester = v;
    }
    return m;
}

const MappedVariable* Mapping::Find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &variables_[it->second];
}

}  // namespace tessaro::modbus
