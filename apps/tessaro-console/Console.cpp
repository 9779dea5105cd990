// Commands of the scripted operator; see Console.h and the README for the command list.
#include "Console.h"

#include <climits>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Json.h"
#if TESSARO_WITH_SQLITE
#include "tessaro/sqlite/Sqlite.h"
#endif

namespace tessaro::console {

namespace {

// A command the console refuses; the message becomes "line N: <message>".
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// First word of text and the rest after it, blanks trimmed.
std::pair<std::string, std::string> Split(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t e = text.find_first_of(" \t", a);
    std::string first = text.substr(a, e == std::string::npos ? std::string::npos : e - a);
    std::string rest;
    if (e != std::string::npos) {
        size_t r = text.find_first_not_of(" \t", e);
        if (r != std::string::npos) {
            rest = text.substr(r);
            rest.erase(rest.find_last_not_of(" \t\r") + 1);
        }
    }
    return {first, rest};
}

long Integer(const std::string& word, long min, long max, const char* what) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != word.size() || word.empty() || v < min || v > max)
        throw Refusal(std::string(what) + " must be a whole number from " + std::to_string(min) +
                      " to " + std::to_string(max) + ", not '" + word + "'");
    return v;
}

float Number(const std::string& word, const char* what) {
    try {
        size_t used = 0;
        float v = std::stof(word, &used);
        if (used == word.size()) return v;
    } catch (const std::exception&) {
    }
    throw Refusal(std::string(what) + " must be a number, not '" + word + "'");
}

bool Flag(const std::string& word) {
    if (word == "True") return true;
    if (word == "False") return false;
    throw Refusal("expected True or False, not '" + word + "'");
}

Variant Value(const std::string& text) {
    try {
        return sim::ParseValue(text);
    } catch (const std::invalid_argument& e) {
        throw Refusal(std::string("bad value '") + text + "': " + e.what());
    }
}

void Expect(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
    if (w.size() < min || w.size() > max) throw Refusal(std::string("usage: ") + usage);
}

}  // namespace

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
    rt_.onClose = [this] { Emit(Json{{"CloseMe", Json::object()}}); };
}

Console::~Console() {
    rt_.container.onMessageBox = nullptr;
    rt_.container.onDraw = nullptr;
    rt_.onReport = nullptr;
    rt_.onClose = nullptr;
    trace_.onWrite = nullptr;
    trace_.onRead = nullptr;
}

void Console::Emit(const Json& j) {
    out_ << j.dump() << '\n' << std::flush;
}

void Console::RunAll(std::istream& in) {
    int number = 0;
    for (std::string line; std::getline(in, line);) Run(line, ++number);
}

void Console::Run(const std::string& line, int number) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos || text[a] == '#') return;
    try {
        Execute(text.substr(a));
    } catch (const Refusal& r) {
        failed_ = true;
        err_ << "line " << number << ": " << r.what() << '\n' << std::flush;
    }
}

Tessaro& Console::PanelOrFail() {
    if (!panel_) throw Refusal("no panel: 'create' makes one");
    return *panel_;
}

void Console::Execute(const std::string& line) {
    auto [command, rest] = Split(line);
    std::vector<std::string> w = Words(rest);

    if (command == "var") {
        auto [sub, args] = Split(rest);
        auto [name, value] = Split(args);
        if (sub == "set") {
            if (name.empty() || value.empty()) throw Refusal("usage: var set NAME VALUE");
            Variant v = Value(value);
            try {
                link_.Set(name, v);
            } catch (const Fehler& f) {
                throw Refusal("machine control refused the value: " + f.Beschreibung());
            }
        } else if (sub == "get") {
            if (name.empty() || !value.empty()) throw Refusal("usage: var get NAME");
            std::optional<Variant> v;
            try {
                v = link_.Get(name);
            } catch (const Fehler& f) {
                throw Refusal("machine control cannot give the value: " + f.Beschreibung());
            }
            Emit(Json{{"Var", Json{{"name", name}, {"value", v ? ValueJson(*v) : Json(nullptr)}}}});
        } else {
            throw Refusal("usage: var set NAME VALUE | var get NAME");
        }
    } else if (command == "station") {
        Expect(w, 2, 3, "station permission N | station twips X Y | station language L");
        if (w[0] == "permission" && w.size() == 2)
            rt_.services.permission =
                static_cast<int16_t>(Integer(w[1], INT16_MIN, INT16_MAX, "the permission"));
        else if (w[0] == "twips" && w.size() == 3) {
            float x = Number(w[1], "X"), y = Number(w[2], "Y");
            if (x <= 0 || y <= 0) throw Refusal("twips per pixel must be positive");
            rt_.container.twipsX = x;
            rt_.container.twipsY = y;
        } else if (w[0] == "language" && w.size() == 2)
            rt_.texts.SetLanguage(w[1]);
        else
            throw Refusal("usage: station permission N | station twips X Y | station language L");
    } else if (command == "fail") {
        if (w.empty())
            throw Refusal("usage: fail read|write|resolve|picture|file|db|property|clear …");
        const std::string& what = w[0];
        if (what == "read" || what == "write") {
            Expect(w, 2, 3, "fail read|write NAME [NUMBER]");
            int32_t n = w.size() == 3
                            ? static_cast<int32_t>(Integer(w[2], 1, 65535, "the failure number"))
                            : FehlerNr::UngueltigerAufruf;
            if (what == "read")
                rt_.faults.FailRead(w[1], n);
            else
                rt_.faults.FailWrite(w[1], n);
        } else if (what == "resolve" || what == "picture") {
            auto [_, name] = Split(rest);
            if (name.empty()) throw Refusal("usage: fail resolve|picture NAME");
            if (what == "resolve")
                rt_.faults.FailResolve(name);
            else
                rt_.faults.FailPicture(name);
        } else if (what == "file") {
            Expect(w, 2, 3, "fail file NAME [NUMBER]");
            int32_t n = w.size() == 3
                            ? static_cast<int32_t>(Integer(w[2], 1, 65535, "the failure number"))
                            : FehlerNr::DateiZugriffsfehler;
            rt_.faults.FailFile(w[1], n);
        } else if (what == "db") {
            if (w.size() == 2 && w[1] == "open")
                rt_.faults.FailDbOpen();
            else if (w.size() == 3 && w[1] == "update")
                rt_.faults.FailDbUpdate(Integer(w[2], 1, LONG_MAX, "the row"));
            else
                throw Refusal("usage: fail db open | fail db update ROW");
        } else if (what == "property") {
            Expect(w, 4, 4, "fail property CONTROL INDEX|- PROPERTY");
            std::optional<int> index;
            if (w[2] != "-") index = static_cast<int>(Integer(w[2], INT16_MIN, INT16_MAX, "INDEX"));
            rt_.faults.FailProperty(w[1], index, w[3]);
        } else if (what == "clear") {
            Expect(w, 1, 1, "fail clear");
            rt_.faults.Clear();
        } else {
            throw Refusal("unknown fault '" + what + "'");
        }
    } else if (command == "trace") {
        if (w.size() == 2 && w[0] == "reads" && (w[1] == "on" || w[1] == "off"))
            traceReads_ = w[1] == "on";
        else
            throw Refusal("usage: trace reads on|off");
    } else if (command == "create") {
        Expect(w, 0, 0, "create");
        if (panel_) throw Refusal("a panel exists already: 'terminate' ends it");
        panel_ = std::make_unique<Tessaro>(prozess_, rt_.container);
        panel_->Eingabemaske.Abgelehnt = [this](const std::string& text) {
            Emit(Json{{"Refused", Json{{"dialog", "mask"}, {"text", text}}}});
        };
        panel_->IniEingabe.Abgelehnt = [this](const std::string& text) {
            Emit(Json{{"Refused", Json{{"dialog", "limits"}, {"text", text}}}});
        };
        panel_->UserControl_Initialize();
    } else if (command == "show") {
        Expect(w, 0, 0, "show");
        PanelOrFail().UserControl_Show();
    } else if (command == "resize") {
        Expect(w, 2, 2, "resize W H");
        float width = Number(w[0], "W"), height = Number(w[1], "H");
        Tessaro& t = PanelOrFail();
        t.UserControl.Width = width;
        t.UserControl.Height = height;
        t.UserControl_Resize();
    } else if (command == "terminate") {
        Expect(w, 0, 0, "terminate");
        PanelOrFail().UserControl_Terminate();
        panel_.reset();
    } else if (command == "call") {
        auto [method, args] = Split(rest);
        Call(method, args);
    } else if (command == "click") {
        Expect(w, 2, 3, "click CONTROL INDEX [left|right|middle]");
        Tessaro& t = PanelOrFail();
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
        if (!target->Klicken(button)) Emit(Json{{"Ignored", "click"}});
    } else if (command == "key") {
        Expect(w, 1, 1, "key N");
        int n = static_cast<int>(Integer(w[0], 1, 11, "the key"));
        if (!PanelOrFail().Fußzeile.Druecken(n)) Emit(Json{{"Ignored", "key"}});
    } else if (command == "mask") {
        Tessaro& t = PanelOrFail();
        auto [sub, text] = Split(rest);
        if (!t.Eingabemaske.IstOffen()) throw Refusal("the input mask is not open");
        if (sub == "type" && !text.empty())
            t.Eingabemaske.Tippen(text);
        else if (sub == "enter" && text.empty())
            t.Eingabemaske.Eingeben();
        else if (sub == "escape" && text.empty())
            t.Eingabemaske.Abbrechen();
        else
            throw Refusal("usage: mask type TEXT | mask enter | mask escape");
    } else if (command == "limits") {
        Tessaro& t = PanelOrFail();
        if (w.size() == 1 && w[0] == "focus-lost") {
            // The container moves the focus away from the dialog, if it had it.
            if (t.UserControl.Fokus == &t.IniEingabe) t.UserControl.FokusSetzen(nullptr);
            return;
        }
        if (!t.IniEingabe.Daten().Offen) throw Refusal("the limits dialog is not open");
        if (w.size() == 4 && w[0] == "set")
            t.IniEingabe.Ausfuellen(w[1], w[2], w[3]);
        else if (w.size() == 1 && w[0] == "enter")
            t.IniEingabe.Eingeben();
        else if (w.size() == 1 && w[0] == "escape")
            t.IniEingabe.Abbrechen();
        else
            throw Refusal(
                "usage: limits set MIN MAX LEVEL | limits enter | limits escape | "
                "limits focus-lost");
    } else if (command == "dump") {
        auto [what, args] = Split(rest);
        Dump(what, args);
    } else {
        throw Refusal("unknown command '" + command + "'");
    }
}

void Console::Call(const std::string& method, const std::string& args) {
    Tessaro& t = PanelOrFail();
    std::vector<std::string> w = Words(args);
    auto none = [&] {
        if (!w.empty()) throw Refusal(method + " takes no arguments");
    };
    if (method == "WerteLesen") {
        none();
        t.WerteLesen();
    } else if (method == "WerteSchreiben") {
        none();
        t.WerteSchreiben();
    } else if (method == "IniLesen") {
        none();
        t.IniLesen();
    } else if (method == "IniSchreiben") {
        none();
        t.IniSchreiben();
    } else if (method == "EingabeDarstellen") {
        Expect(w, 1, 1, "call EingabeDarstellen True|False");
        t.EingabeDarstellen(Flag(w[0]));
    } else if (method == "FußzeileFreigabe") {
        Expect(w, 1, 1, "call FußzeileFreigabe True|False");
        t.FußzeileFreigabe(Flag(w[0]));
    } else if (method == "Rahmen") {
        Expect(w, 4, 4, "call Rahmen X1 Y1 X2 Y2");
        Variant x1 = Value(w[0]), y1 = Value(w[1]), x2 = Value(w[2]);
        Variant y2 = Value(w[3]);
        if (y2.typ() != Variant::Typ::Integer)
            throw Refusal("Y2 must be a 16-bit integer, not '" + w[3] + "'");
        t.Rahmen(x1, y1, x2, y2.als<int16_t>());
    } else {
        throw Refusal("unknown method '" + method + "'");
    }
}

void Console::Dump(const std::string& what, const std::string& rest) {
    std::vector<std::string> w = Words(rest);
    auto none = [&] {
        if (!w.empty()) throw Refusal("dump " + what + " takes no arguments");
    };
    if (what == "ini") {
        none();
        const IniSpeicher& ini = prozess_.Ini;
        Emit(Json{{"Ini", Json{{"count", ini.IniZeilenAnzahl},
                               {"loaded", ini.IniGeladen},
                               {"file", ini.IniDatei}}}});
        return;
    }
    if (what == "db") {
        none();
#if TESSARO_WITH_SQLITE
        const std::string name = rt_.container.EigenerDateiName();
        const std::string datei = (rt_.services.Folder() / name / (name + ".mdb")).string();
        std::vector<sqlite::PresetRow> rows;
        try {
            rows = sqlite::ListPresetRows(datei);
        } catch (const Fehler& f) {
            throw Refusal("the preset database cannot be read: " + f.Beschreibung());
        }
        for (const sqlite::PresetRow& row : rows) {
            Json j{{"rowid", row.rowid}};
            for (const auto& [spalte, wert] : row.columns) {
                if (wert.IstNull())
                    j[spalte] = nullptr;
                else if (wert.typ() == Variant::Typ::String)
                    j[spalte] = wert.als<std::string>();
                else
                    j[spalte] = NumberJson(wert);
            }
            Emit(Json{{"DbRow", std::move(j)}});
        }
        return;
#else
        throw Refusal("this build has no SQLite preset store");
#endif
    }
    if (what == "table") {
        none();
        Emit(Json{{"PresetTabelle", Json{{"count", prozess_.PresetAnzahl}}}});
        for (int k = 1; k <= prozess_.PresetAnzahl; ++k) {
            Json row = Preset(k, prozess_.PresetTabelle[static_cast<size_t>(k - 1)])["Preset"];
            row.erase("index");
            Json out{{"k", k}};
            out.update(row);
            Emit(Json{{"Row", std::move(out)}});
        }
        return;
    }
    Tessaro& t = PanelOrFail();
    auto controls = [&] {
        for (const Steuerelement* s : t.Inventar()) Emit(Control(*s, &rt_.texts));
    };
    auto footer = [&] {
        for (int k = 1; k <= FußzeileModell::kTasten; ++k) Emit(FooterKey(t.Fußzeile, k));
    };
    auto dialogs = [&] {
        Emit(Dialog(t, t.Eingabemaske));
        Emit(Dialog(t, t.IniEingabe));
    };
    if (what == "panel") {
        none();
        Emit(Panel(t));
    } else if (what == "control") {
        Expect(w, 1, 2, "dump control CONTROL [INDEX]");
        const Steuerelement* target = nullptr;
        if (const Steuerfeld* feld = t.FeldNamens(w[0])) {
            if (w.size() != 2) throw Refusal(w[0] + " is a control array: give its INDEX");
            target =
                &(*feld)(static_cast<int32_t>(Integer(w[1], feld->Von(), feld->Bis(), "INDEX")));
        } else {
            for (const Steuerelement* s : t.Inventar())
                if (s->Name() == w[0] && !s->Index()) target = s;
            if (target && w.size() == 2 && w[1] != "-") throw Refusal(w[0] + " has no index");
        }
        if (!target) throw Refusal("no control '" + w[0] + "'");
        Emit(Control(*target, &rt_.texts));
    } else if (what == "controls") {
        none();
        controls();
    } else if (what == "footer") {
        none();
        footer();
    } else if (what == "dialogs") {
        none();
        dialogs();
    } else if (what == "presets") {
        none();
        for (const Steuerfeld* feld : {&t.SollAbstand, &t.SollwertBahn1, &t.SollwertBahn2})
            for (int i = feld->Von(); i <= feld->Bis(); ++i)
                Emit(Preset(i, t.PresetDefs[static_cast<size_t>(i)]));
    } else if (what == "all") {
        none();
        Emit(Panel(t));
        controls();
        footer();
        dialogs();
    } else {
        throw Refusal("unknown dump '" + what + "'");
    }
}

}  // namespace tessaro::console
