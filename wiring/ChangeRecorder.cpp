// Recording the panel's changes at the variable server and the preset engine.
#include "tessaro/wiring/ChangeRecorder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "panel/Entwurf.h"
#include "process/Variablen.h"
#include "tessaro/sim/Sim.h"

#if TESSARO_WITH_SQLITE
#include "tessaro/changes/ChangeLog.h"
#if TESSARO_WITH_POSTGRES
#include "tessaro/changes/ChangeServer.h"
#endif

namespace tessaro::wiring {

namespace {

constexpr const char* kSource = "tessaro-changes";

using changes::Change;

std::string UtcText(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string OffsetText(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string Outcome(const Fehler& f) {
    return "failed " + std::to_string(f.Nummer()) + ": " + f.Beschreibung();
}

// The designation of the machine whose nozzle unit a name belongs to ("K1" in
// "Ch1.K1_T_duese<.mK1_duese>"), or nothing for the runtime's own variables.
std::optional<std::string> MachineOf(const std::string& name) {
    const std::string head = "Ch1.";
    const std::string middle = "_T_duese<.m";
    if (name.rfind(head, 0) != 0) return std::nullopt;
    const size_t at = name.find(middle, head.size());
    if (at == std::string::npos) return std::nullopt;
    std::string bez = name.substr(head.size(), at - head.size());
    if (name.compare(0, DuesenPraefix(bez).size(), DuesenPraefix(bez)) != 0) return std::nullopt;
    return bez;
}

// "track 1 nozzle 3" for the element an input of a track owns, else "element N".
std::string ElementText(int32_t element) {
    int track = 1;
    for (const EingabeArt* art : {&kBahn1, &kBahn2}) {
        for (int16_t i = art->Von; i <= art->Bis; ++i)
            if (DuesenElement(i) == element)
                return "track " + std::to_string(track) + " nozzle " +
                       std::to_string(i - art->Von + 1);
        ++track;
    }
    return "element " + std::to_string(element);
}

// The same value for the operator: equal numbers of different types (a Double the database
// holds, the Single an input gives back) are no change.
bool Same(const Variant& a, const Variant& b) {
    if (a.IstZahl() && b.IstZahl()) return CDbl(a) == CDbl(b);
    return a.typ() == b.typ() && sim::FormatValue(a) == sim::FormatValue(b);
}

#if TESSARO_WITH_POSTGRES
changes::Server ServerOf(const RecorderOptions& o) {
    return changes::Server{o.server, o.serverShown, o.serverTimeLimit};
}
#else
[[noreturn]] void NoServer() {
    throw changes::ChangeError("this build keeps no change record on a server");
}
#endif

}  // namespace

std::string RecordPlace(const RecorderOptions& options) {
    if (options.server.empty()) return options.file.string();
    return options.serverShown + " (table change_record)";
}

std::vector<Change> ReadRecord(const RecorderOptions& options, const changes::Filter& filter) {
    if (options.server.empty()) return changes::ReadChanges(options.file, filter);
#if TESSARO_WITH_POSTGRES
    return changes::ReadChanges(ServerOf(options), filter);
#else
    NoServer();
#endif
}

changes::Verdict VerifyRecord(const RecorderOptions& options) {
    if (options.server.empty()) return changes::Verify(options.file, options.keyFile);
#if TESSARO_WITH_POSTGRES
    return changes::Verify(ServerOf(options), options.keyFile, options.station);
#else
    NoServer();
#endif
}

ChangeRecorder::ChangeRecorder(RecorderOptions options) : options_(std::move(options)) {}

ChangeRecorder::~ChangeRecorder() = default;

void ChangeRecorder::Stamp(Change& c) {
    const auto t = now();
    c.time = UtcText(t);
    c.offset = OffsetText(t);
    c.station = options_.station;
    c.host = options_.host;
    c.user = options_.user;
    if (c.access.empty()) c.access = access;
}

void ChangeRecorder::Commit() {
    std::vector<Change> batch = std::move(pending_);
    pending_.clear();
    if (batch.empty()) return;
    if (failing && failing())
        throw changes::ChangeError("storing a change record fails (injected)");
    if (!log_) {
        if (options_.server.empty()) {
            log_ = std::make_unique<changes::ChangeLog>(options_.file, options_.keyFile);
        } else {
#if TESSARO_WITH_POSTGRES
            log_ = std::make_unique<changes::ChangeServer>(ServerOf(options_), options_.keyFile,
                                                           options_.station);
#else
            NoServer();
#endif
        }
    }
    log_->Append(std::move(batch));
}

void ChangeRecorder::Store(Change c) {
    Stamp(c);
    pending_.push_back(std::move(c));
    Commit();
}

void ChangeRecorder::Defer(Change c) {
    Stamp(c);
    pending_.push_back(std::move(c));
}

void ChangeRecorder::Flush() {
    try {
        Commit();
    } catch (const std::exception& e) {
        if (report)
            report(Fehler(
                RecordFailure::NotStored,
                std::string("a change record could not be stored, the change stands: ") + e.what(),
                kSource));
    }
}

void ChangeRecorder::StoreOrReport(Change c) {
    Defer(std::move(c));
    Flush();
}

namespace {

// Stores the intents before a write when records are required; refuses the write when they
// cannot be stored.
void StoreIntents(ChangeRecorder& recorder, std::vector<Change>& records, const std::string& what) {
    if (!recorder.Required() || records.empty()) return;
    for (Change c : records) {
        c.outcome = "intent";
        recorder.Defer(std::move(c));
    }
    try {
        recorder.Commit();
    } catch (const std::exception& e) {
        throw Fehler(RecordFailure::WriteRefused,
                     "the change record cannot store what is about to be written to " + what +
                         ", so nothing was written: " + e.what(),
                     kSource);
    }
}

// The outcomes wait for the end of the action; end says it ends here.
void StoreOutcomes(ChangeRecorder& recorder, std::vector<Change>& records,
                   const std::string& outcome, bool end) {
    for (Change& c : records) {
        c.outcome = outcome;
        recorder.Defer(std::move(c));
    }
    if (end) recorder.Flush();
}

}  // namespace

RecordingServer::~RecordingServer() {
    recorder_.Flush();
}

Variant RecordingServer::Lesen(const std::string& name) {
    // A read of the machine's values begins the panel's next action. The runtime's own
    // variables (the level, the machine count) are read within an action too, as key 10 does
    // between the values and the change flag; they leave its records for one commit.
    const bool ofMachine = MachineOf(name).has_value();
    if (ofMachine) recorder_.Flush();
    Variant v = inner_.Lesen(name);
    if (name == VarPasswort) recorder_.access = sim::FormatValue(v);
    if (ofMachine) seen_[name] = v;
    return v;
}

int16_t RecordingServer::Schreiben(const std::string& name, const Variant& value) {
    if (recorder_.Mode() == RecordMode::Off) return inner_.Schreiben(name, value);
    const std::optional<std::string> machine = MachineOf(name);
    if (!machine) return inner_.Schreiben(name, value);

    std::vector<Change> records;
    auto record = [&](const std::string& kind, std::string element, std::string before,
                      std::string after) {
        Change c;
        c.machine = *machine;
        c.kind = kind;
        c.variable = name;
        c.element = std::move(element);
        c.before = std::move(before);
        c.after = std::move(after);
        records.push_back(std::move(c));
    };
    const auto seen = seen_.find(name);
    const bool known = seen != seen_.end();
    const std::string& bez = *machine;
    if (name == DuesenAender(bez)) {
        // The flag marks the action; it is no set value.
        record("action", "", "", sim::FormatValue(value));
    } else if (name == DuesenFeld(bez) && value.IstFeld()) {
        const auto& elements = value.feld();
        for (size_t e = 0; e < elements.size(); ++e) {
            const Variant* before =
                known && seen->second.IstFeld() && e < seen->second.feld().size()
                    ? &seen->second.feld()[e]
                    : nullptr;
            if (before && Same(*before, elements[e])) continue;
            record("value", ElementText(static_cast<int32_t>(e)),
                   before ? sim::FormatValue(*before) : "", sim::FormatValue(elements[e]));
        }
    } else if (name == DuesenOffset20(bez) || name == DuesenAnzahl30(bez) ||
               name == DuesenOffset21(bez) || name == DuesenAnzahl31(bez)) {
        // The track layout is the panel's own constant; only a change of it is a record.
        if (known && !Same(seen->second, value))
            record("value", "", sim::FormatValue(seen->second), sim::FormatValue(value));
    } else if (!known || !Same(seen->second, value)) {
        record("value", "", known ? sim::FormatValue(seen->second) : "", sim::FormatValue(value));
    }

    StoreIntents(recorder_, records, "'" + name + "'");
    const bool ends = name == DuesenAender(bez);
    int16_t status = 0;
    try {
        status = inner_.Schreiben(name, value);
    } catch (const Fehler& f) {
        StoreOutcomes(recorder_, records, Outcome(f), ends);
        throw;
    }
    seen_[name] = value;
    StoreOutcomes(recorder_, records, "written", ends);
    return status;
}

namespace {

// What the panel last read of each row, by the row's bookmark: a write starts from that, not
// from what the row holds by then. On a preset server another station may have changed the row
// since; the engine then leaves a value the panel did not change as that station wrote it, and
// it is no change of this station's. The rows are kept in the order read, which is the order
// the panel writes them in, and their slots are kept from one showing to the next, so that
// reading a row costs no more than its values.
class PanelReads {
  public:
    // A row's columns in the order read; the first filled of its slots hold this reading, and
    // the slots are kept, names and all, for the row read next in the same place. A column
    // read twice is held twice; the later counts.
    struct Row {
        std::string mark;
        std::vector<std::pair<std::string, Variant>> columns;
        size_t filled = 0;

        // The last value held of a column.
        const Variant* Value(const std::string& column) const {
            for (size_t i = filled; i-- > 0;)
                if (columns[i].first == column) return &columns[i].second;
            return nullptr;
        }
        // A column the panel read; it reads the same columns in the same order row after row,
        // so the slot is usually waiting with the name in it.
        void Read(const std::string& column, const Variant& value) {
            if (filled == columns.size()) columns.emplace_back();
            auto& [name, held] = columns[filled++];
            if (name != column) name = column;
            held = value;
        }
        // A column the panel wrote: it holds that value from now on.
        void Wrote(const std::string& column, const Variant& value) {
            for (size_t i = filled; i-- > 0;)
                if (columns[i].first == column) {
                    columns[i].second = value;
                    return;
                }
            Read(column, value);
        }
    };

    void Clear() {
        used_ = 0;
        last_ = 0;
    }
    // A row the panel begins to read, or has written without reading it here.
    size_t Begin(const std::string& mark) {
        if (used_ == rows_.size()) rows_.emplace_back();
        Row& row = rows_[used_];
        row.mark = mark;
        row.filled = 0;
        return used_++;
    }
    Row& At(size_t index) { return rows_[index]; }
    // The row of a bookmark, searched from the one found last on: a write asks for the same
    // row column after column, then for the next.
    Row* Find(const std::string& mark) {
        for (size_t k = 0, i = last_ < used_ ? last_ : 0; k < used_; ++k) {
            if (rows_[i].mark == mark) {
                last_ = i;
                return &rows_[i];
            }
            if (++i == used_) i = 0;
        }
        return nullptr;
    }

  private:
    std::vector<Row> rows_;
    size_t used_ = 0;
    size_t last_ = 0;
};

// The records of rows saved in one opening of the database: they are stored when the database
// is closed, which commits its rows, so that a write of many rows costs one durable commit
// and a commit that fails is recorded as the outcome of every row it held.
using Staged = std::shared_ptr<std::vector<Change>>;

class RecordingSet : public Ergebnismenge {
  public:
    RecordingSet(std::unique_ptr<Ergebnismenge> inner, ChangeRecorder& recorder, PanelReads& reads,
                 Staged staged)
        : inner_(std::move(inner)),
          recorder_(recorder),
          reads_(reads),
          staged_(std::move(staged)) {}

    bool EOF_() override { return inner_->EOF_(); }
    Variant Feld(const std::string& column) override {
        Variant v = inner_->Feld(column);
        if (mark_) reads_.At(*mark_).Read(column, v);
        return v;
    }
    // The panel takes a row's bookmark before it reads the row's limits.
    std::string Bookmark() override {
        std::string mark = inner_->Bookmark();
        if (recorder_.Mode() != RecordMode::Off) mark_ = reads_.Begin(mark);
        return mark;
    }
    void MoveNext() override {
        mark_.reset();
        inner_->MoveNext();
    }
    void Move(int32_t rows, const std::string& start) override {
        mark_.reset();
        at_.reset();
        inner_->Move(rows, start);
        if (rows == 0) at_ = start;
    }
    void Close() override { inner_->Close(); }

    void Edit() override {
        inner_->Edit();
        used_ = 0;
    }

    void FeldSetzen(const std::string& column, const Variant& value) override {
        if (recorder_.Mode() == RecordMode::Off) return inner_->FeldSetzen(column, value);
        Column* slot = SlotOf(column);
        if (!slot) {
            // The value before: as the panel read it, else as the row holds it; the panel's own
            // reads are not touched.
            slot = NewSlot(column);
            slot->before.reset();
            if (const Variant* read = PanelRead(column)) {
                slot->before = *read;
            } else {
                try {
                    slot->before = inner_->Feld(column);
                } catch (const Fehler&) {
                }
            }
        }
        inner_->FeldSetzen(column, value);
        slot->after = value;
    }

    void Update() override {
        std::vector<Change> records;
        if (recorder_.Mode() != RecordMode::Off) {
            auto text = [this](const char* column) {
                try {
                    Variant v = inner_->Feld(column);
                    return v.typ() == Variant::Typ::String ? v.als<std::string>()
                                                           : sim::FormatValue(v);
                } catch (const Fehler&) {
                    return std::string();
                }
            };
            for (size_t i = 0; i < used_; ++i) {
                const Column& c = columns_[i];
                if (c.before && Same(*c.before, c.after)) continue;
                Change r;
                r.machine = text("machine_type");
                r.kind = "limit";
                r.variable = text("var_name");
                r.element = text("offset_or_bitno");
                r.column = c.name;
                r.before = c.before ? sim::FormatValue(*c.before) : "";
                r.after = sim::FormatValue(c.after);
                records.push_back(std::move(r));
            }
        }
        const size_t set = used_;
        used_ = 0;
        StoreIntents(recorder_, records, "the preset database");
        try {
            inner_->Update();
        } catch (const Fehler& f) {
            StoreOutcomes(recorder_, records, Outcome(f), true);
            throw;
        }
        // The panel holds what it wrote; its next write of the row starts from that.
        if (at_ && set > 0) {
            PanelReads::Row* row = reads_.Find(*at_);
            if (!row) row = &reads_.At(reads_.Begin(*at_));
            for (size_t i = 0; i < set; ++i) row->Wrote(columns_[i].name, columns_[i].after);
        }
        for (Change& c : records) staged_->push_back(std::move(c));
    }

  private:
    const Variant* PanelRead(const std::string& column) {
        if (!at_) return nullptr;
        const PanelReads::Row* row = reads_.Find(*at_);
        return row ? row->Value(column) : nullptr;
    }

    struct Column {
        std::string name;
        std::optional<Variant> before;  // nothing: the row's value could not be read
        Variant after;
    };
    // The column already set in this edit, or none.
    Column* SlotOf(const std::string& column) {
        for (size_t i = 0; i < used_; ++i)
            if (columns_[i].name == column) return &columns_[i];
        return nullptr;
    }
    // The panel sets the same columns in the same order row after row, so the slots of one row
    // are kept for the next, names and all.
    Column* NewSlot(const std::string& column) {
        if (used_ == columns_.size()) columns_.emplace_back();
        Column& slot = columns_[used_++];
        if (slot.name != column) slot.name = column;
        return &slot;
    }

    std::unique_ptr<Ergebnismenge> inner_;
    ChangeRecorder& recorder_;
    PanelReads& reads_;
    Staged staged_;
    std::optional<size_t> mark_;     // the row whose bookmark the panel took, while on it
    std::optional<std::string> at_;  // the row the panel moved to by its bookmark
    std::vector<Column> columns_;    // the first used_ are the columns set in this edit
    size_t used_ = 0;
};

class RecordingDatabase : public Datenbank {
  public:
    RecordingDatabase(std::unique_ptr<Datenbank> inner, ChangeRecorder& recorder, PanelReads& reads)
        : inner_(std::move(inner)), recorder_(recorder), reads_(reads) {}
    // A database that is not closed commits as it goes; its records follow.
    ~RecordingDatabase() override {
        inner_.reset();
        StoreStaged("written");
    }
    std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& query) override {
        return std::make_unique<RecordingSet>(inner_->OpenRecordset(query), recorder_, reads_,
                                              staged_);
    }
    // The panel reads one machine's rows into its one preset table, which replaces what it
    // read before.
    std::unique_ptr<Ergebnismenge> OpenRecordsetNur(const std::string& query,
                                                    const std::string& column,
                                                    const std::string& value) override {
        auto inner = inner_->OpenRecordsetNur(query, column, value);
        reads_.Clear();
        return std::make_unique<RecordingSet>(std::move(inner), recorder_, reads_, staged_);
    }
    void Close() override {
        try {
            inner_->Close();
        } catch (const Fehler& f) {
            StoreStaged(Outcome(f));
            throw;
        }
        StoreStaged("written");
    }

  private:
    void StoreStaged(const std::string& outcome) {
        if (staged_->empty()) return;
        std::vector<Change> records = std::move(*staged_);
        staged_->clear();
        StoreOutcomes(recorder_, records, outcome, true);
    }

    std::unique_ptr<Datenbank> inner_;
    ChangeRecorder& recorder_;
    PanelReads& reads_;
    Staged staged_ = std::make_shared<std::vector<Change>>();
};

class RecordingWorkspace : public Arbeitsbereich {
  public:
    RecordingWorkspace(Arbeitsbereich& inner, ChangeRecorder& recorder, PanelReads& reads)
        : inner_(inner), recorder_(recorder), reads_(reads) {}
    std::unique_ptr<Datenbank> OpenDatabase(const std::string& file) override {
        return std::make_unique<RecordingDatabase>(inner_.OpenDatabase(file), recorder_, reads_);
    }

  private:
    Arbeitsbereich& inner_;
    ChangeRecorder& recorder_;
    PanelReads& reads_;
};

class RecordingEngineImpl : public DatenbankEngine {
  public:
    RecordingEngineImpl(std::unique_ptr<DatenbankEngine> inner, ChangeRecorder& recorder)
        : inner_(std::move(inner)), recorder_(recorder) {}
    Arbeitsbereich& Workspaces(int16_t index) override {
        Arbeitsbereich& inner = inner_->Workspaces(index);
        auto& wrapped = workspaces_[&inner];
        if (!wrapped) wrapped = std::make_unique<RecordingWorkspace>(inner, recorder_, reads_);
        return *wrapped;
    }

  private:
    std::unique_ptr<DatenbankEngine> inner_;
    ChangeRecorder& recorder_;
    std::map<Arbeitsbereich*, std::unique_ptr<RecordingWorkspace>> workspaces_;
    PanelReads reads_;
};

}  // namespace

std::unique_ptr<DatenbankEngine> RecordingEngine(std::unique_ptr<DatenbankEngine> inner,
                                                 ChangeRecorder& recorder) {
    if (!inner) return inner;
    return std::make_unique<RecordingEngineImpl>(std::move(inner), recorder);
}

}  // namespace tessaro::wiring

#else

// A build without SQLite keeps no change record: the decorators pass every call on.
namespace tessaro::wiring {

ChangeRecorder::ChangeRecorder(RecorderOptions options) : options_(std::move(options)) {}
ChangeRecorder::~ChangeRecorder() = default;

Variant RecordingServer::Lesen(const std::string& name) {
    return inner_.Lesen(name);
}

int16_t RecordingServer::Schreiben(const std::string& name, const Variant& value) {
    (void)recorder_;
    return inner_.Schreiben(name, value);
}

std::unique_ptr<DatenbankEngine> RecordingEngine(std::unique_ptr<DatenbankEngine> inner,
                                                 ChangeRecorder&) {
    return inner;
}

}  // namespace tessaro::wiring

#endif
