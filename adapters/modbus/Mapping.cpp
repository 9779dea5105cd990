// The mapping file: read whole and checked before the link sends anything, so a mistake in it
// stops the station at start with the line to fix rather than writing the wrong registers.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "support/Text.h"
#include "tessaro/modbus/Modbus.h"

namespace tessaro::modbus {

namespace {

// Turns the text of a mapping file into a Mapping that ModbusLink can look variables up in. Parse
// takes one line at a time and gives each its own LineRefusal; a wordorder line goes into
// WordOrders, other lines with content become a MappedVariable through ReadVariable. Two steps
// wait until the last line is read: each variable gets the word order of its unit, and the whole
// set is checked for overlaps. The first mistake found is thrown as a ConfigError, so the caller
// gets a complete mapping or none.
constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kLastAddress = 65535;

std::vector<std::string> Words(std::string_view s) {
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

// A '#' starts a comment after the words of a line.
std::string_view WithoutComment(std::string_view s) {
    return s.substr(0, s.find('#'));
}

// The refusal of one line: "file:line: reason".
struct LineRefusal {
    const std::string& file;
    int line;
    ConfigError operator()(const std::string& reason) const {
        return ConfigError(file + ":" + std::to_string(line) + ": " + reason);
    }
};

std::optional<WordOrder> OrderNamed(std::string_view s) {
    std::string k = KleinAscii(s);
    if (k == "high-first") return WordOrder::HighFirst;
    if (k == "low-first") return WordOrder::LowFirst;
    return std::nullopt;
}

// The word orders the wordorder lines set: a default, and one per unit, each with its line.
struct WordOrders {
    std::optional<WordOrder> fallback;
    int fallbackLine = 0;
    std::map<int, std::pair<WordOrder, int>> perUnit;  // unit -> order, line

    // "wordorder [UNIT] high-first|low-first"; w holds its words.
    void Read(const std::vector<std::string>& w, const LineRefusal& refuse) {
        if (w.size() < 2 || w.size() > 3)
            throw refuse("usage: wordorder [UNIT] high-first|low-first");
        auto order = OrderNamed(w.back());
        if (!order)
            throw refuse("the word order is high-first or low-first, not '" + w.back() + "'");
        if (w.size() == 2) {
            if (fallback)
                throw refuse("the default word order is set a second time (first in line " +
                             std::to_string(fallbackLine) + ")");
            fallback = order;
            fallbackLine = refuse.line;
            return;
        }
        auto unit = GanzeZahl(w[1], 1, 255);
        if (!unit) throw refuse("the unit is a whole number from 1 to 255, not '" + w[1] + "'");
        if (auto set = perUnit.find(*unit); set != perUnit.end())
            throw refuse("the word order of unit " + w[1] +
                         " is set a second time (first in line " +
                         std::to_string(set->second.second) + ")");
        perUnit.emplace(*unit, std::pair{*order, refuse.line});
    }

    // The unit's own line wins, then the default, then high-first. With 'wordorder low-first' and
    // 'wordorder 3 high-first', unit 3 gives high-first and unit 1 low-first.
    WordOrder For(int unit) const {
        auto own = perUnit.find(unit);
        return own != perUnit.end() ? own->second.first : fallback.value_or(WordOrder::HighFirst);
    }
};

// The TYPE word of a variable line, into v's type and text size.
void ReadType(const std::string& word, MappedVariable& v, const LineRefusal& refuse) {
    std::string type = KleinAscii(word);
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
        // N lies between 'string(' and the closing bracket: string(16) has 10 characters, so 10 -
        // 8 = 2 are taken from position 7. A bare 'string(' does not end in ')' and fails the test
        // above, so the length cannot go below zero.
        v.type = ValueType::String;
        // One text goes in one request, so that the PLC never holds half of an old one.
        auto n = GanzeZahl(std::string_view(type).substr(7, type.size() - 8), 1, 123);
        if (!n)
            throw refuse("String(N) takes the number of registers N from 1 to 123, not '" + word +
                         "'");
        v.stringRegisters = *n;
    } else {
        throw refuse("the type is Integer, Long, Single, Double, Boolean or String(N), not '" +
                     word + "'");
    }
}

// "NAME = UNIT KIND ADDRESS TYPE [COUNT]"; content is the line without its outer blanks.
MappedVariable ReadVariable(std::string_view content, const LineRefusal& refuse) {
    // The name ends at the first " = ", so that a comment after the place may hold one.
    if (content.substr(0, 2) == "= ") throw refuse("the variable has no name before ' = '");
    // The content starts with a non-blank, so a separator is found at position 1 or later and the
    // name is not empty. The name itself may hold a '=' without blanks around it: 'a=b = 1 holding
    // 0 Integer' maps a=b.
    size_t separator = content.find(kSeparator);
    if (separator == std::string_view::npos) {
        if (content.find('=') != std::string_view::npos)
            throw refuse(
                "write ' = ' with a blank on each side between the name and its "
                "place");
        throw refuse(
            "expected 'NAME = UNIT KIND ADDRESS TYPE [COUNT]' or 'wordorder [UNIT] "
            "high-first|low-first', found '" +
            std::string(content) + "'");
    }

    MappedVariable v;
    v.line = refuse.line;
    v.name = std::string(OhneRaender(content.substr(0, separator)));
    std::vector<std::string> w =
        Words(WithoutComment(content.substr(separator + kSeparator.size())));
    if (w.size() < 4 || w.size() > 5)
        throw refuse("expected 'UNIT KIND ADDRESS TYPE [COUNT]' after ' = ', found " +
                     std::to_string(w.size()) + " words");

    auto unit = GanzeZahl(w[0], 1, 255);
    if (!unit) {
        throw refuse(w[0] == "0" ? "unit 0 is the broadcast address, which no PLC answers: "
                                   "use the unit id of the device (1 to 255)"
                                 : "the unit is a whole number from 1 to 255, not '" + w[0] + "'");
    }
    v.unit = *unit;

    std::string kind = KleinAscii(w[1]);
    if (kind == "holding")
        v.kind = Kind::HoldingRegister;
    else if (kind == "coil")
        v.kind = Kind::Coil;
    else
        throw refuse("the kind is holding or coil, not '" + w[1] + "'");

    // In 40001-style numbering the first holding register is 40001; here it is address 0.
    auto address = GanzeZahl(w[2], 0, kLastAddress);
    if (!address)
        throw refuse(
            "the address is a whole number from 0 to 65535 (the protocol address, "
            "not 40001-style numbering), not '" +
            w[2] + "'");
    v.address = *address;

    ReadType(w[3], v, refuse);
    if (v.kind == Kind::Coil && v.type != ValueType::Boolean)
        throw refuse("a coil holds a Boolean, not " + w[3]);

    // Without a fifth word count stays unset, which differs from a count of 1: ModbusLink writes a
    // lone coil with function 5 but a coil array, even of one, with function 15.
    if (w.size() == 5) {
        auto count = GanzeZahl(w[4], 1, kLastAddress + 1);
        if (!count)
            throw refuse("the element count is a whole number from 1 to 65536, not '" + w[4] + "'");
        v.count = *count;
    }
    // Checked last since the size depends on type and count. Ten coils from address 65530 would
    // end at 65539 and are refused.
    if (v.Last() > kLastAddress)
        throw refuse("'" + v.name + "' needs " + std::to_string(v.Size()) + " " +
                     (v.kind == Kind::Coil ? "coils" : "registers") + " from address " +
                     std::to_string(v.address) + " and so runs past address 65535");
    return v;
}

// Two variables on one register would each overwrite the other's value; the later line is the
// one to fix.
void RefuseOverlaps(const std::vector<MappedVariable>& variables, const std::string& file) {
    // Pointers are sorted, not the variables, because byName_ in Parse refers to the variables by
    // position.
    std::vector<const MappedVariable*> sorted;
    for (const MappedVariable& v : variables) sorted.push_back(&v);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return std::tie(a->unit, a->kind, a->address, a->line) <
               std::tie(b->unit, b->kind, b->address, b->line);
    });
    const MappedVariable* furthest = nullptr;  // of this unit and kind, the one reaching furthest
    for (const MappedVariable* v : sorted) {
        // A coil and a register may share an address, and so may two units, so the comparison
        // starts afresh with each group.
        if (furthest && (furthest->unit != v->unit || furthest->kind != v->kind))
            furthest = nullptr;
        // Sorted order puts v's start at or after furthest's start, so this one test is enough.
        // After a block 100..103, a start at 103 is refused and 104 passes.
        if (furthest && v->address <= furthest->Last()) {
            const MappedVariable* later = v->line > furthest->line ? v : furthest;
            const MappedVariable* earlier = later == v ? furthest : v;
            throw ConfigError(file + ":" + std::to_string(later->line) + ": '" + later->name +
                              "' (" + later->Where() + ") overlaps '" + earlier->name +
                              "' of line " + std::to_string(earlier->line) + " (" +
                              earlier->Where() + ")");
        }
        if (!furthest || v->Last() > furthest->Last()) furthest = v;
    }
}

}  // namespace

Mapping Mapping::Parse(std::string_view text, const std::string& file) {
    Mapping m;
    m.file_ = file;
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());

    WordOrders orders;
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // without end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const LineRefusal refuse{file, ++number};
        std::string_view content = OhneRaender(line);
        if (content.empty() || content.front() == '#') continue;

        std::vector<std::string> w = Words(WithoutComment(content));
        // This test comes before ReadVariable, so a variable whose name starts with the word
        // wordorder cannot be mapped.
        if (!w.empty() && KleinAscii(w[0]) == "wordorder") {
            orders.Read(w, refuse);
            continue;
        }
        MappedVariable v = ReadVariable(content, refuse);
        if (auto first = m.byName_.find(v.name); first != m.byName_.end())
            throw refuse("'" + v.name + "' is mapped a second time (first in line " +
                         std::to_string(m.variables_[first->second].line) + ")");
        // The size before push_back is the index v is about to get. An index stays valid when the
        // vector grows, where a pointer might not.
        m.byName_.emplace(v.name, m.variables_.size());
        m.variables_.push_back(std::move(v));
    }
    if (m.variables_.empty()) throw ConfigError(file + ": the Modbus mapping names no variable");

    // Done after the loop so that a wordorder line also applies to variables above it.
    for (MappedVariable& v : m.variables_) v.wordOrder = orders.For(v.unit);
    RefuseOverlaps(m.variables_, file);
    return m;
}

// Null for an unmapped name. The pointer leads into this mapping's own list and must not outlive
// it.
const MappedVariable* Mapping::Find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &variables_[it->second];
}

}  // namespace tessaro::modbus
