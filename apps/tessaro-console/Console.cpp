// Commands of the scripted operator: one table of them, each with its arguments, its handler
// and its line of help, which --help prints and docs/console.md lists.
#include "Console.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Json.h"
#if TESSARO_WITH_SQLITE
#include "tessaro/sqlite/Sqlite.h"
#endif
#if TESSARO_WITH_POSTGRES
#include "tessaro/postgres/Postgres.h"
#endif

namespace tessaro::console {

namespace {

// A command the console refuses; the message becomes "line N: <message>".
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits at whatever the stream counts as whitespace, so a run of blanks makes no empty word and
// blank text gives an empty list. Arity leans on this when it looks at the first character of each
// word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// First word of text and the rest after it, blanks trimmed.
std::pair<std::string, std::string> Split(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    // Blank text gives two empty strings; VarSet and VarGet detect a missing name or value by
    // testing for empty.
    if (a == std::string::npos) return {};
    size_t e = text.find_first_of(" \t", a);
    std::string first = text.substr(a, e == std::string::npos ? std::string::npos : e - a);
    std::string rest;
    if (e != std::string::npos) {
        size_t r = text.find_first_not_of(" \t", e);
        if (r != std::string::npos) {
            rest = text.substr(r);
            // If nothing but a carriage return is left, find_last_not_of returns npos, npos + 1
            // wraps to 0, and the whole rest is erased. Blanks inside the rest stay as they were
            // written.
            rest.erase(rest.find_last_not_of(" \t\r") + 1);
        }
    }
    return {first, rest};
}

// Parses the whole word as a long and accepts it from min to max, both included. Callers narrow
// the result to int, int16_t or int32_t, so the bounds they pass must fit the target type.
long Integer(const std::string& word, long min, long max, const char* what) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(word, &used);
    } catch (const std::exception&) {
        // Text that is no number and a number too large for long both end here. Setting used to 0
        // makes the length test below fail for each word that is not empty.
        used = 0;
    }
    // Comparing used with the length rejects trailing characters: "12x" parses as 12 but uses 2 of
    // 3 characters. An empty word has used 0 and size 0, which would match, so it needs its own
    // test.
    if (used != word.size() || word.empty() || v < min || v > max)
        throw Refusal(std::string(what) + " must be a whole number from " + std::to_string(min) +
                      " to " + std::to_string(max) + ", not '" + word + "'");
    return v;
}

// A finite decimal number: "nan", "inf" and hexadecimal forms are no size a screen has.
float Number(const std::string& word, const char* what) {
    try {
        size_t used = 0;
        // The character filter runs before stof because stof itself accepts "nan", "inf" and
        // "0x10". It lets "1e3" through, and also "1-2", which the length test then refuses
        // because stof stops after the "1". An empty word or "1e99" makes stof throw and reaches
        // the same refusal below.
        const bool decimal = word.find_first_not_of("0123456789+-.eE") == std::string::npos;
        float v = decimal ? std::stof(word, &used) : 0;
        if (decimal && used == word.size() && std::isfinite(v)) return v;
    } catch (const std::exception&) {
    }
    throw Refusal(std::string(what) + " must be a number, not '" + word + "'");
}

// The spelling is exact: "true" or "1" is refused.
bool Flag(const std::string& word) {
    if (word == "True") return true;
    if (word == "False") return false;
    throw Refusal("expected True or False, not '" + word + "'");
}

Variant Value(const std::string& text) {
    try {
        // A parse error becomes a Refusal because that is the one exception type Run turns into a
        // message; other types pass through to the caller of Run.
        return sim::ParseValue(text);
    } catch (const std::invalid_argument& e) {
        throw Refusal(std::string("bad value '") + text + "': " + e.what());
    }
}

// How many words the arguments of a usage take: each word, the bracketed ones optional.
std::pair<size_t, size_t> Arity(std::string_view usage) {
    // "NAME [NUMBER]" gives {1, 2}, and an empty usage gives {0, 0}. Words are cut at blanks, so a
    // bracketed argument in the table must contain none: "[left|right|middle]" counts as one
    // optional word.
    const std::vector<std::string> w = Words(std::string(usage));
    const auto optional =
        std::count_if(w.begin(), w.end(), [](const std::string& x) { return x.front() == '['; });
    return {w.size() - static_cast<size_t>(optional), w.size()};
}

// Takes the word at position at as the failure number, or otherwise when the line ends before it.
// For "fail read X" the words are {X}, so position 1 is missing and the default applies.
int32_t FailureNumber(const std::vector<std::string>& w, size_t at, int32_t otherwise) {
    if (w.size() <= at) return otherwise;
    return static_cast<int32_t>(Integer(w[at], 1, 65535, "the failure number"));
}

}  // namespace

// Hooks the console into the station's trace and runtime so that events come out as JSON lines in
// the order they happen, between the answers to commands. The lambdas capture this, so the console
// must stay at its address while they are installed.
Console::Console(wiring::Station& station, std::ostream& out, std::ostream& err)
    : rt_(station.Runtime()),
      link_(station.Machine()),
      out_(out),
      err_(err),
      trace_(station.Trace()),
      prozess_(station.Process()) {
    trace_.onWrite = [this](const std::string& name, const Variant& v) {
        Emit(Json{{"Write", Json{{"name", name}, {"value", ValueJson(v)}}}});
    };
    trace_.onRead = [this](const std::string& name) {
        // The switch is looked up at each read, so "trace reads" takes effect at once without
        // installing the hook again. Writes have no such switch.
        if (traceReads_) Emit(Json{{"Read", Json{{"name", name}}}});
    };
    rt_.container.onMessageBox = [this](const std::string& text,
                                        const std::optional<std::string>& title) {
        Emit(Json{{"MessageBox", Json{{"text", text},
                                      {"buttons", "OK"},
                                      {"title", title ? Json(*title) : Json(nullptr)}}}});
    };
    rt_.container.onDraw = [this](Form form, float x1, float y1, float x2, float y2,
                                  int32_t color) {
        Emit(Json{{"Draw", Json{{"shape", form == Form::Box ? "box" : "line"},
                                {"x1", NumberJson(x1)},
                                {"y1", NumberJson(y1)},
                                {"x2", NumberJson(x2)},
                                {"y2", NumberJson(y2)},
                                {"color", color}}}});
    };
    rt_.onReport = [this](double number, const std::string& description, const std::string& source,
                          const std::string& procedure, bool first) {
        Emit(Json{{"Report", Json{{"number", NumberJson(number)},
                                  {"description", description},
                                  {"source", source},
                                  {"procedure", procedure},
                                  {"first", first}}}});
    };
    // A close request is just reported. The panel lives on until the script says "terminate".
    rt_.onClose = [this] { Emit(Json{{"CloseMe", Json::object()}}); };
}

// Takes the hooks out again, since they hold a pointer to this console. The body runs before the
// members are destroyed, so a panel that still exists goes away with these hooks already gone.
// UserControl_Terminate is not called from here.
Console::~Console() {
    rt_.container.onMessageBox = nullptr;
    rt_.container.onDraw = nullptr;
    rt_.onReport = nullptr;
    rt_.onClose = nullptr;
    trace_.onWrite = nullptr;
    trace_.onRead = nullptr;
}

void Console::Emit(const Json& j) {
    // Flushing after each object lets a program reading the output through a pipe see an event as
    // soon as it happens.
    out_ << wiring::JsonLine(j) << '\n' << std::flush;
}

void Console::RunAll(std::istream& in, const std::string& file) {
    int number = 0;
    // The number grows for each line read, including blank lines and comments that Run skips, so
    // the number in a message matches the line in an editor.
    for (std::string line; std::getline(in, line);) {
        // A script saved by an editor that marks UTF-8 begins with the mark; it is no command.
        if (number == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        Run(line, ++number, file);
    }
}

void Console::Run(const std::string& line, int number, const std::string& file) {
    std::string text = line;
    // getline cuts at the line feed, so a script with CRLF line ends leaves a carriage return on
    // each line.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t a = text.find_first_not_of(" \t");
    // '#' starts a comment only as the first character that is not blank; further on it belongs to
    // the argument.
    if (a == std::string::npos || text[a] == '#') return;
    try {
        Execute(text.substr(a));
    } catch (const Refusal& r) {
        // Set by a refusal and not reset here, so one refused line marks the whole run as failed
        // even when later lines succeed.
        failed_ = true;
        if (file.empty())
            err_ << "line " << number;
        else
            err_ << file << ':' << number;
        err_ << ": " << r.what() << '\n' << std::flush;
    }
}

// The reference is good until Terminate destroys the panel, so handlers fetch it anew for each
// command instead of keeping it.
Tessaro& Console::PanelOrFail() {
    if (!panel_) throw Refusal("no panel: 'create' makes one");
    return *panel_;
}

// A command's words after its name: each word, and the rest of the line as written (for an
// argument that may hold blanks, such as a value or a file name).
struct Console::Args {
    std::vector<std::string> w;
    // For "mask type a  b" this is "a  b" with both inner blanks, while w holds "a" and "b".
    // Blanks at either end are already cut off.
    std::string rest;
};

// One row of the command table. Execute finds it by name, checks the words against usage and calls
// run; Help and the usage refusals print the same row, so the text and the check cannot drift
// apart.
struct Console::Command {
    std::string_view name;   // one to three words: "create", "var set", "fail db open"
    std::string_view usage;  // its arguments; [ ] marks an optional one
    // The last argument is the rest of the line; the handler checks it. Otherwise the table
    // checks the number of words against the usage.
    bool restOfLine;
    // A member pointer carries no console, so one static table can serve every instance; Execute
    // supplies this.
    void (Console::*run)(const Args&);
    std::string_view help;

    std::string Usage() const {
        return usage.empty() ? std::string(name) : std::string(name) + " " + std::string(usage);
    }
};

// The table is built on the first call and shared afterwards. Where restOfLine is false, the usage
// is also what makes the handler's indexing valid: "ROW" guarantees w[0], while "NAME [NUMBER]"
// promises no w[1]. Changing a usage therefore means checking its handler. The order of rows
// decides the order in Help and in the usage lists of Misfit.
const std::vector<Console::Command>& Console::Commands() {
    static const std::vector<Command> commands{
        {"var set", "NAME VALUE", true, &Console::VarSet,
         "the machine control's variable NAME takes VALUE"},
        {"var get", "NAME", true, &Console::VarGet, "prints its value (null if it does not exist)"},
        {"station permission", "N", false, &Console::StationPermission,
         "the operating permission the project services report"},
        {"station twips", "X Y", false, &Console::StationTwips, "the screen's twips per pixel"},
        {"station language", "L", false, &Console::StationLanguage,
         "the current language of the texts"},
        {"fail read", "NAME [NUMBER]", false, &Console::FailRead,
         "reading variable NAME fails (default number 5)"},
        {"fail write", "NAME [NUMBER]", false, &Console::FailWrite,
         "writing variable NAME fails (default number 5)"},
        {"fail resolve", "NAME", true, &Console::FailResolve,
         "resolving the relative file name NAME fails"},
        {"fail picture", "NAME", true, &Console::FailPicture,
         "loading the picture with the relative name NAME fails"},
        {"fail file", "NAME [NUMBER]", false, &Console::FailFile,
         "reading that relative file fails after it was opened (default number 75)"},
        {"fail db open", "", false, &Console::FailDbOpen, "opening the database fails"},
        {"fail db update", "ROW", false, &Console::FailDbUpdate,
         "saving the row with that rowid is refused"},
        {"fail property", "CONTROL INDEX PROPERTY", false, &Console::FailProperty,
         "setting or reading PROPERTY of that control fails (INDEX - without one)"},
        {"fail record", "", false, &Console::FailRecord,
         "storing a record of the change record fails"},
        {"fail clear", "", false, &Console::FailClear, "no more injected failures"},
        {"create", "", false, &Console::Create, "the container creates the panel"},
        {"show", "", false, &Console::Show, "the container shows the panel"},
        {"resize", "W H", false, &Console::Resize,
         "the container asks for W x H twips, then raises the resize event"},
        {"terminate", "", false, &Console::Terminate, "the container ends the panel"},
        {"call WerteLesen", "", false, &Console::CallWerteLesen,
         "the host reads the values from the machine"},
        {"call WerteSchreiben", "", false, &Console::CallWerteSchreiben,
         "the host writes the values to the machine"},
        {"call IniLesen", "", false, &Console::CallIniLesen, "the host reads the INI file"},
        {"call IniSchreiben", "", false, &Console::CallIniSchreiben,
         "the host writes the INI file"},
        {"call EingabeDarstellen", "True|False", false, &Console::CallEingabeDarstellen,
         "the host shows or hides the inputs"},
        {"call FußzeileFreigabe", "True|False", false, &Console::CallFusszeileFreigabe,
         "the host enables or disables the footer"},
        {"call Rahmen", "X1 Y1 X2 Y2", false, &Console::CallRahmen, "the host has a frame drawn"},
        {"click", "CONTROL INDEX [left|right|middle]", false, &Console::Click,
         "a mouse-down on that control element (INDEX - without one)"},
        {"mask type", "TEXT", true, &Console::MaskType,
         "the entry in the open input mask becomes TEXT"},
        {"mask enter", "", false, &Console::MaskEnter, "confirms the input mask's entry"},
        {"mask escape", "", false, &Console::MaskEscape, "cancels the input mask"},
        {"limits set", "MIN MAX LEVEL", false, &Console::LimitsSet,
         "the operator fills the open limits dialog"},
        {"limits enter", "", false, &Console::LimitsEnter, "confirms the limits dialog"},
        {"limits escape", "", false, &Console::LimitsEscape, "cancels the limits dialog"},
        {"limits focus-lost", "", false, &Console::LimitsFocusLost,
         "the limits dialog loses the input focus"},
        {"key", "N", false, &Console::Key, "the operator presses footer key N"},
        {"trace reads", "on|off", false, &Console::TraceReads,
         "print a Read line for every variable read, or stop doing so"},
        {"dump panel", "", false, &Console::DumpPanel, "the panel's state"},
        {"dump control", "CONTROL [INDEX]", false, &Console::DumpControl, "one control"},
        {"dump controls", "", false, &Console::DumpControls, "every control"},
        {"dump footer", "", false, &Console::DumpFooter, "the eleven footer keys"},
        {"dump dialogs", "", false, &Console::DumpDialogs, "the input mask and the limits dialog"},
        {"dump presets", "", false, &Console::DumpPresets, "the inputs' preset definitions"},
        {"dump table", "", false, &Console::DumpTable, "the shared preset table"},
        {"dump ini", "", false, &Console::DumpIni, "the INI line store"},
        {"dump db", "", false, &Console::DumpDb, "every row of the preset database"},
        {"dump all", "", false, &Console::DumpAll, "panel, controls, footer and dialogs"},
    };
    return commands;
}

std::string Console::Help() {
    // Columns by characters, not bytes: "FußzeileFreigabe" is one byte wider than it looks.
    auto columns = [](const std::string& s) {
        // In UTF-8 each byte after the first of a character has the top bits 10, so it is left out
        // of the count: the two bytes of "ß" count once.
        return static_cast<size_t>(
            std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    // The widest usage must be known before the first line is written, hence two passes over the
    // table. It also keeps the count of padding blanks below from wrapping under zero.
    size_t width = 0;
    for (const Command& c : Commands()) width = std::max(width, columns(c.Usage()));
    std::string text = "Commands, one a line (docs/console.md says what they print):\n";
    for (const Command& c : Commands()) {
        const std::string usage = c.Usage();
        // The widest usage gets two blanks. That is the one of click with 39 characters, so "show"
        // gets 39 + 2 - 4 = 37 and the descriptions line up.
        text += "  " + usage + std::string(width + 2 - columns(usage), ' ') + std::string(c.help) +
                "\n";
    }
    return text;
}

void Console::Execute(const std::string& line) {
    // The command whose name begins the line with the most words.
    const std::vector<std::string> words = Words(line);
    const Command* found = nullptr;
    size_t length = 0;
    for (const Command& c : Commands()) {
        const std::vector<std::string> name = Words(std::string(c.name));
        // The size test comes before std::equal, which would otherwise read past the end of a line
        // shorter than the name. Whole words are compared, so "dump controls" does not match "dump
        // control".
        if (name.size() > length && name.size() <= words.size() &&
            std::equal(name.begin(), name.end(), words.begin())) {
            found = &c;
            length = name.size();
        }
    }
    // Each path through Misfit ends in a throw, so found is not null below.
    if (!found) Misfit(words);

    Args a{{words.begin() + static_cast<std::ptrdiff_t>(length), words.end()}, line};
    // Takes the words of the name off the front of the raw line, one per round. "mask type  Teil
    // 7" becomes "type  Teil  7" and then "Teil  7", which keeps the blanks inside the argument
    // that the word list has lost.
    for (size_t i = 0; i < length; ++i) a.rest = Split(a.rest).second;
    if (!found->restOfLine) {
        // "fail read X 7 8" has three words where the usage allows one or two, so it is refused
        // before the handler runs.
        auto [min, max] = Arity(found->usage);
        if (a.w.size() < min || a.w.size() > max) throw Refusal("usage: " + found->Usage());
    }
    (this->*found->run)(a);
}

// A line that no command fits: the usage of the family its first word begins, or unknown.
void Console::Misfit(const std::vector<std::string>& words) {
    const std::string first = words.empty() ? "" : words[0];
    const std::string second = words.size() > 1 ? words[1] : "";
    // Called for its refusal: without a panel or an open mask, that is the more useful answer. If
    // the mask is open the call returns, and the line falls through to the usage list. Limits
    // below works the same way.
    if (first == "mask") Mask();
    if (first == "limits") Limits();
    // "db" is left out because it is a family of its own: "fail db x" should list the "fail db"
    // commands, not call "db" unknown. A bare "fail" has no second word and gets the usage of the
    // whole family.
    if (first == "fail" && second != "db" && !second.empty())
        throw Refusal("unknown fault '" + second + "'");
    if (first == "call" && !second.empty()) throw Refusal("unknown method '" + second + "'");
    if (first == "dump" && !second.empty()) throw Refusal("unknown dump '" + second + "'");
    // The names are compared including the blank after the family, so it matches as a whole word.
    // "fail db x" yields "usage: fail db open | fail db update ROW", and "var x" lists both var
    // commands.
    std::string family = first == "fail" && second == "db" ? "fail db" : first;
    std::string usage;
    for (const Command& c : Commands())
        if (c.name.substr(0, family.size() + 1) == family + " ")
            usage += (usage.empty() ? "" : " | ") + c.Usage();
    if (usage.empty()) throw Refusal("unknown command '" + first + "'");
    throw Refusal("usage: " + usage);
}

void Console::VarSet(const Args& a) {
    // The name ends at the first blank and everything after it is the value, so a value may
    // contain blanks. It is parsed before the machine is touched, so bad syntax changes nothing.
    auto [name, value] = Split(a.rest);
    if (name.empty() || value.empty()) throw Refusal("usage: var set NAME VALUE");
    Variant v = Value(value);
    try {
        link_.Set(name, v);
    } catch (const Fehler& f) {
        throw Refusal("machine control refused the value: " + f.Beschreibung());
    }
}

void Console::VarGet(const Args& a) {
    // As a rest-of-line command this one is not counted by Execute, so a second word has to be
    // refused here.
    auto [name, more] = Split(a.rest);
    if (name.empty() || !more.empty()) throw Refusal("usage: var get NAME");
    std::optional<Variant> v;
    try {
        v = link_.Get(name);
    } catch (const Fehler& f) {
        throw Refusal("machine control cannot give the value: " + f.Beschreibung());
    }
    // No value from the machine control is an answer, printed as null, and not a refusal.
    Emit(Json{{"Var", Json{{"name", name}, {"value", v ? ValueJson(*v) : Json(nullptr)}}}});
}

void Console::StationPermission(const Args& a) {
    rt_.services.permission =
        static_cast<int16_t>(Integer(a.w[0], INT16_MIN, INT16_MAX, "the permission"));
}

void Console::StationTwips(const Args& a) {
    // Both numbers are parsed and checked before either is stored, so a refused line leaves the
    // old pair in place.
    float x = Number(a.w[0], "X"), y = Number(a.w[1], "Y");
    if (x <= 0 || y <= 0) throw Refusal("twips per pixel must be positive");
    rt_.container.twipsX = x;
    rt_.container.twipsY = y;
}

// An unreadable text file is reported on err_ without a Refusal, so the command counts as carried
// out and failed_ stays as it was.
void Console::StationLanguage(const Args& a) {
    rt_.texts.SetLanguage(a.w[0]);
    // Said as at the start: the panel goes on, showing text keys.
    if (const std::string& unread = rt_.texts.Unreadable(); !unread.empty())
        err_ << "tessaro-console: " << unread << '\n' << std::flush;
}

void Console::FailRead(const Args& a) {
    rt_.faults.FailRead(a.w[0], FailureNumber(a.w, 1, FehlerNr::UngueltigerAufruf));
}

void Console::FailWrite(const Args& a) {
    rt_.faults.FailWrite(a.w[0], FailureNumber(a.w, 1, FehlerNr::UngueltigerAufruf));
}

// Uses the rest of the line because a file name may contain blanks; Execute does not count such
// arguments, so the empty case is tested here. FailPicture does the same.
void Console::FailResolve(const Args& a) {
    if (a.rest.empty()) throw Refusal("usage: fail resolve NAME");
    rt_.faults.FailResolve(a.rest);
}

void Console::FailPicture(const Args& a) {
    if (a.rest.empty()) throw Refusal("usage: fail picture NAME");
    rt_.faults.FailPicture(a.rest);
}

void Console::FailFile(const Args& a) {
    rt_.faults.FailFile(a.w[0], FailureNumber(a.w, 1, FehlerNr::DateiZugriffsfehler));
}

void Console::FailDbOpen(const Args&) {
    rt_.faults.FailDbOpen();
}

void Console::FailDbUpdate(const Args& a) {
    // The upper bound is that of long, which has 32 bits on some platforms, Windows among them.
    rt_.faults.FailDbUpdate(Integer(a.w[0], 1, LONG_MAX, "the row"));
}

void Console::FailProperty(const Args& a) {
    // "-" leaves the index empty, which is different from index 0: the first means a control
    // without an index, the second a member of a control array.
    std::optional<int> index;
    if (a.w[1] != "-") index = static_cast<int>(Integer(a.w[1], INT16_MIN, INT16_MAX, "INDEX"));
    rt_.faults.FailProperty(a.w[0], index, a.w[2]);
}

void Console::FailRecord(const Args&) {
    rt_.faults.FailRecord();
}

void Console::FailClear(const Args&) {
    rt_.faults.Clear();
}

// Allows one panel at a time. Both refusal hooks are set before UserControl_Initialize, so that a
// refusal during initialisation would already be printed.
void Console::Create(const Args&) {
    if (panel_) throw Refusal("a panel exists already: 'terminate' ends it");
    panel_ = std::make_unique<Tessaro>(prozess_, rt_.container);
    panel_->Eingabemaske.Abgelehnt = [this](const std::string& text) {
        Emit(Json{{"Refused", Json{{"dialog", "mask"}, {"text", text}}}});
    };
    panel_->IniEingabe.Abgelehnt = [this](const std::string& text) {
        Emit(Json{{"Refused", Json{{"dialog", "limits"}, {"text", text}}}});
    };
    panel_->UserControl_Initialize();
}

void Console::Show(const Args&) {
    PanelOrFail().UserControl_Show();
}

void Console::Resize(const Args& a) {
    // The numbers are read before the panel is touched, and both sizes are set before the single
    // resize event, so its handler sees the new width and height together.
    float width = Number(a.w[0], "W"), height = Number(a.w[1], "H");
    Tessaro& t = PanelOrFail();
    t.UserControl.Width = width;
    t.UserControl.Height = height;
    t.UserControl_Resize();
}

void Console::Terminate(const Args&) {
    // The event runs while the object still exists; only then is it destroyed. After the reset
    // "create" is accepted again, and commands that need a panel are refused.
    PanelOrFail().UserControl_Terminate();
    panel_.reset();
}

void Console::CallWerteLesen(const Args&) {
    PanelOrFail().WerteLesen();
}

void Console::CallWerteSchreiben(const Args&) {
    PanelOrFail().WerteSchreiben();
}

void Console::CallIniLesen(const Args&) {
    PanelOrFail().IniLesen();
}

void Console::CallIniSchreiben(const Args&) {
    PanelOrFail().IniSchreiben();
}

void Console::CallEingabeDarstellen(const Args& a) {
    Tessaro& t = PanelOrFail();
    t.EingabeDarstellen(Flag(a.w[0]));
}

void Console::CallFusszeileFreigabe(const Args& a) {
    Tessaro& t = PanelOrFail();
    t.FußzeileFreigabe(Flag(a.w[0]));
}

void Console::CallRahmen(const Args& a) {
    Tessaro& t = PanelOrFail();
    Variant x1 = Value(a.w[0]), y1 = Value(a.w[1]), x2 = Value(a.w[2]);
    Variant y2 = Value(a.w[3]);
    // Rahmen takes its first three coordinates as Variants of whatever type was parsed, but the
    // last as int16_t. The type is tested first, so als reads a Variant that really holds one.
    if (y2.typ() != Variant::Typ::Integer)
        throw Refusal("Y2 must be a 16-bit integer, not '" + a.w[3] + "'");
    t.Rahmen(x1, y1, x2, y2.als<int16_t>());
}

// Finds the target in two ways: the name of a control array needs an INDEX within its bounds,
// while a single control needs "-". So "-" on an array is refused as no whole number, and a number
// on a single control finds no target.
void Console::Click(const Args& a) {
    const std::vector<std::string>& w = a.w;
    Tessaro& t = PanelOrFail();
    // The left button is assumed when the third word is missing. The values are one bit per
    // button: 1 left, 2 right, 4 middle.
    int16_t button = 1;
    if (w.size() == 3) {
        if (w[2] == "left")
            button = 1;
        else if (w[2] == "right")
            button = 2;
        else if (w[2] == "middle")
            button = 4;
        else
            throw Refusal("the button is left, right or middle, not '" + w[2] + "'");
    }
    Steuerelement* target = nullptr;
    if (const Steuerfeld* feld = t.FeldNamens(w[0])) {
        long i = Integer(w[1], feld->Von(), feld->Bis(), "INDEX");
        target = &(*feld)(static_cast<int32_t>(i));
    } else {
        for (Steuerelement* s : t.Inventar())
            if (s->Name() == w[0] && !s->Index() && w[1] == "-") target = s;
    }
    if (!target) throw Refusal("no control '" + w[0] + "' with index " + w[1]);
    // A click the control does not take is a result of the script, not an error in it, so it is
    // printed as Ignored and failed_ stays untouched. Key does the same.
    if (!target->Klicken(button)) Emit(Json{{"Ignored", "click"}});
}

void Console::Key(const Args& a) {
    int n = static_cast<int>(Integer(a.w[0], 1, 11, "the key"));
    if (!PanelOrFail().Fußzeile.Druecken(n)) Emit(Json{{"Ignored", "key"}});
}

// Gives the mask only while it is open, so the handlers below need no check of their own.
EingabemaskeModell& Console::Mask() {
    Tessaro& t = PanelOrFail();
    if (!t.Eingabemaske.IstOffen()) throw Refusal("the input mask is not open");
    return t.Eingabemaske;
}

void Console::MaskType(const Args& a) {
    // Asked for before the text is checked, so a closed mask is reported ahead of missing text.
    // The text comes trimmed: blanks at its ends, or an empty entry, cannot be typed this way.
    EingabemaskeModell& mask = Mask();
    if (a.rest.empty()) throw Refusal("usage: mask type TEXT");
    mask.Tippen(a.rest);
}

void Console::MaskEnter(const Args&) {
    Mask().Eingeben();
}

void Console::MaskEscape(const Args&) {
    Mask().Abbrechen();
}

IniEingabeModell& Console::Limits() {
    Tessaro& t = PanelOrFail();
    if (!t.IniEingabe.Daten().Offen) throw Refusal("the limits dialog is not open");
    return t.IniEingabe;
}

void Console::LimitsSet(const Args& a) {
    // The three words are handed over as text, without a number or range check here. What the
    // dialog itself rejects arrives through the hook set in Create as a Refused line.
    Limits().Ausfuellen(a.w[0], a.w[1], a.w[2]);
}

void Console::LimitsEnter(const Args&) {
    Limits().Eingeben();
}

void Console::LimitsEscape(const Args&) {
    Limits().Abbrechen();
}

void Console::LimitsFocusLost(const Args&) {
    // The container moves the focus away from the dialog, if it had it; open or not.
    Tessaro& t = PanelOrFail();
    // If the focus is elsewhere nothing happens, and no Ignored line is printed.
    if (t.UserControl.Fokus == &t.IniEingabe) t.UserControl.FokusSetzen(nullptr);
}

void Console::TraceReads(const Args& a) {
    // "on|off" is a single word to Arity, which checks the count but not the choice.
    if (a.w[0] != "on" && a.w[0] != "off") throw Refusal("usage: trace reads on|off");
    traceReads_ = a.w[0] == "on";
}

void Console::DumpIni(const Args&) {
    const IniSpeicher& ini = prozess_.Ini;
    Emit(Json{{"Ini", Json{{"count", ini.IniZeilenAnzahl},
                           {"loaded", ini.IniGeladen},
                           {"file", ini.IniDatei}}}});
}

// Prints the rows of whichever store is configured, the server if one is named and the local file
// otherwise, and needs no panel. In both branches all rows are collected before the first is
// printed, so a failed read gives a refusal and no partial list.
void Console::DumpDb(const Args&) {
    std::string server;
    try {
        server = wiring::PresetServer(rt_);
    } catch (const wiring::ConfigError& e) {
        throw Refusal(std::string("the preset database cannot be read: ") + e.what());
    }
    if (!server.empty()) {
#if TESSARO_WITH_POSTGRES
        // With a server chosen, the rows are the server's, as the panel reads them.
        std::vector<postgres::PresetRow> rows;
        try {
            rows = postgres::PresetServer(server, wiring::PresetTimeLimit(rt_)).PanelRows();
        } catch (const Fehler& f) {
            throw Refusal("the preset database cannot be read: " + f.Beschreibung());
        }
        // The server's id is printed under the same key as the file's rowid, so both stores give
        // lines of the same shape.
        for (const postgres::PresetRow& row : rows) EmitDbRow(row.id, row.columns);
        return;
#else
        // A configured server this build cannot reach is refused rather than replaced by the local
        // file, whose rows could be different ones.
        throw Refusal("this build has no preset server store");
#endif
    }
#if TESSARO_WITH_SQLITE
    // The file the panel opens: its relative name resolved as the project services resolve it,
    // and refused as they refuse a name that leaves the folder, by an absolute component name,
    // ".." or a link. Inside, not DateiAufloesen: an injected "fail resolve" is the panel's.
    std::string relative = EigeneDatei(rt_.container.EigenerDateiName(), ".mdb");
    // The name may use backslashes as separators; the path built below uses slashes.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Trailing slashes are dropped so that exactly one joins folder and name. A folder of "/"
    // becomes empty, and the join puts the slash back.
    std::string base = rt_.services.Folder().string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string datei = base + "/" + relative;
    std::vector<sqlite::PresetRow> rows;
    try {
        // Must come before the file is opened: it throws for a path outside the folder, and the
        // catch below turns that into a refusal.
        rt_.services.Inside(datei);
        rows = sqlite::ListPresetRows(datei);
    } catch (const Fehler& f) {
        throw Refusal("the preset database cannot be read: " + f.Beschreibung());
    }
    for (const sqlite::PresetRow& row : rows) EmitDbRow(row.rowid, row.columns);
#else
    throw Refusal("this build has no SQLite preset store");
#endif
}

// Writes NULL as null and strings as text; every other type goes through NumberJson.
void Console::EmitDbRow(int64_t rowid,
                        const std::vector<std::pair<std::string, Variant>>& columns) {
    Json j{{"rowid", rowid}};
    for (const auto& [spalte, wert] : columns) {
        if (wert.IstNull())
            j[spalte] = nullptr;
        else if (wert.typ() == Variant::Typ::String)
            j[spalte] = wert.als<std::string>();
        else
            j[spalte] = NumberJson(wert);
    }
    Emit(Json{{"DbRow", std::move(j)}});
}

void Console::DumpTable(const Args&) {
    Emit(Json{{"PresetTabelle", Json{{"count", prozess_.PresetAnzahl}}}});
    for (int k = 1; k <= prozess_.PresetAnzahl; ++k) {
        // k counts from 1 but the table from 0, so k = 1 reads element 0. The inner object is
        // taken out of Preset's wrapper and its index dropped, because k stands in its place. The
        // count line above comes out even for an empty table.
        Json row = Preset(k, prozess_.PresetTabelle[static_cast<size_t>(k - 1)])["Preset"];
        row.erase("index");
        Json out{{"k", k}};
        out.update(row);
        Emit(Json{{"Row", std::move(out)}});
    }
}

void Console::DumpPanel(const Args&) {
    Emit(Panel(PanelOrFail()));
}

void Console::DumpControl(const Args& a) {
    const std::vector<std::string>& w = a.w;
    Tessaro& t = PanelOrFail();
    const Steuerelement* target = nullptr;
    if (const Steuerfeld* feld = t.FeldNamens(w[0])) {
        // The usage shows INDEX as optional because single controls have none, so the array case
        // has to insist on it before w[1] is read.
        if (w.size() != 2) throw Refusal(w[0] + " is a control array: give its INDEX");
        target = &(*feld)(static_cast<int32_t>(Integer(w[1], feld->Von(), feld->Bis(), "INDEX")));
    } else {
        for (const Steuerelement* s : t.Inventar())
            if (s->Name() == w[0] && !s->Index()) target = s;
        // A single control may be named alone or with "-"; Click, by contrast, requires the "-".
        if (target && w.size() == 2 && w[1] != "-") throw Refusal(w[0] + " has no index");
    }
    if (!target) throw Refusal("no control '" + w[0] + "'");
    Emit(Control(*target));
}

void Console::DumpControls(const Args&) {
    for (const Steuerelement* s : PanelOrFail().Inventar()) Emit(Control(*s));
}

void Console::DumpFooter(const Args&) {
    Tessaro& t = PanelOrFail();
    for (int k = 1; k <= FußzeileModell::kTasten; ++k) Emit(FooterKey(t.Fußzeile, k));
}

// Prints both dialogs whether open or closed, which is why it does not go through Mask and Limits:
// they refuse a closed one.
void Console::DumpDialogs(const Args&) {
    Tessaro& t = PanelOrFail();
    Emit(Dialog(t, t.Eingabemaske));
    Emit(Dialog(t, t.IniEingabe));
}

void Console::DumpPresets(const Args&) {
    Tessaro& t = PanelOrFail();
    // The three arrays share one list of definitions, addressed directly by control index without
    // the shift by one that DumpTable needs. Their bounds must therefore lie within PresetDefs.
    for (const Steuerfeld* feld : {&t.SollAbstand, &t.SollwertBahn1, &t.SollwertBahn2})
        for (int i = feld->Von(); i <= feld->Bis(); ++i)
            Emit(Preset(i, t.PresetDefs[static_cast<size_t>(i)]));
}

// The four handlers ignore their arguments, so passing on the empty ones is enough. Without a
// panel the first call refuses, before anything is printed.
void Console::DumpAll(const Args& a) {
    DumpPanel(a);
    DumpControls(a);
    DumpFooter(a);
    DumpDialogs(a);
}

}  // namespace tessaro::console
