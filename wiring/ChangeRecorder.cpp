// Recording the panel's changes at the variable server and the preset engine.
#include "tessaro/wiring/ChangeRecorder.h"

#include <algorithm>
#include <cmath>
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

// A value as the record holds it. A number that is not finite (a PLC's register, a limit the
// preset file holds) is a value like any other here: it is recorded in words, never refused.
std::string RecordText(const Variant& v) {
    return sim::ValueText(v);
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
// holds, the Single an input gives back) are no change, and neither is a not-a-number a PLC
// holds written back as it was read.
bool Same(const Variant& a, const Variant& b) {
    if (a.IstZahl() && b.IstZahl()) {
        const double x = CDbl(a), y = CDbl(b);
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a.typ() == b.typ() && RecordText(a) == RecordText(b);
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
    if (name == VarPasswort) recorder_.access = RecordText(v);
    if (ofMachine) seen_[name] = v;
    return v;
}

int16_t RecordingServer::Schreiben(const std::string& name, const Variant& value) {
    if (recorder_.Mode() == RecordMode::Off) return inner_.Schreiben(name, value);
    const std::optional<std::string> machine = MachineOf(name);
    if (!machine) return inner_.Schreiben(name, value);

    std::vector<Change> records;
    std::vector<int32_t> indices;  // of each record, its element of the array; -1 for none
    auto record = [&](const std::string& kind, std::string element, std::string before,
                      std::string after, int32_t index = -1) {
        indices.push_back(index);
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
        record("action", "", "", RecordText(value));
    } else if (name == DuesenFeld(bez) && value.IstFeld()) {
        const auto& elements = value.feld();
        for (size_t e = 0; e < elements.size(); ++e) {
            const Variant* before =
                known && seen->second.IstFeld() && e < seen->second.feld().size()
                    ? &seen->second.feld()[e]
                    : nullptr;
            if (before && Same(*before, elements[e])) continue;
            record("value", ElementText(static_cast<int32_t>(e)), before ? RecordText(*before) : "",
                   RecordText(elements[e]), static_cast<int32_t>(e));
        }
    } else if (name == DuesenOffset20(bez) || name == DuesenAnzahl30(bez) ||
               name == DuesenOffset21(bez) || name == DuesenAnzahl31(bez)) {
        // The track layout is the panel's own constant; only a change of it is a record.
        if (known && !Same(seen->second, value))
            record("value", "", RecordText(seen->second), RecordText(value));
    } else if (!known || !Same(seen->second, value)) {
        record("value", "", known ? RecordText(seen->second) : "", RecordText(value));
    }

    StoreIntents(recorder_, records, "'" + name + "'");
    const bool ends = name == DuesenAender(bez);
    int16_t status = 0;
    try {
        status = inner_.Schreiben(name, value);
    } catch (const TeilweiseGeschrieben& f) {
        // The machine took the array's first elements: their records say written, and they
        // are what the machine now holds.
        std::vector<Change> written, failed;
        for (size_t k = 0; k < records.size(); ++k)
            (indices[k] >= 0 && indices[k] < f.Elemente ? written : failed)
                .push_back(std::move(records[k]));
        StoreOutcomes(recorder_, written, "written", false);
        StoreOutcomes(recorder_, failed, Outcome(f), ends);
        if (known && seen->second.IstFeld() && value.IstFeld()) {
            Variant now = seen->second;
            for (size_t e = 0; e < now.feld().size() && e < value.feld().size() &&
                               static_cast<int32_t>(e) < f.Elemente;
                 ++e)
                now.feld()[e] = value.feld()[e];
            seen_[name] = std::move(now);
        }
        throw;
    } catch (const Fehler& f) {
        StoreOutcomes(recorder_, records, Outcome(f), ends);
        throw;
    }
    seen_[name] = value;
    StoreOutcomes(recorder_, records, "written", ends);
    return status;
}

namespace {

// The records of rows saved in one opening of the database: they are stored when the database
// is closed, which commits its rows, so that a write of many rows costs one durable commit
// and a commit that fails is recorded as the outcome of every row it held.
// A record waiting for the close of its write, with the bookmark its row was found by (empty
// when the row was reached otherwise).
struct StagedChange {
    Change change;
    std::string mark;
};
using Staged = std::shared_ptr<std::vector<StagedChange>>;

// The outcome of a limit that an engine left as the row held it: a row that the panel writes
// back as it read it is not written (by the preset server and the preset file alike), and a
// value another station or program wrote since stands.
constexpr const char* kKept = "not written: the row keeps the value written elsewhere";

class RecordingSet : public Ergebnismenge {
  public:
    RecordingSet(std::unique_ptr<Ergebnismenge> inner, ChangeRecorder& recorder, Staged staged)
        : inner_(std::move(inner)), recorder_(recorder), staged_(std::move(staged)) {}

    bool EOF_() override { return inner_->EOF_(); }
    Variant Feld(const std::string& column) override { return inner_->Feld(column); }
    std::string Bookmark() override { return inner_->Bookmark(); }
    void MoveNext() override {
        mark_.clear();
        inner_->MoveNext();
    }
    void Move(int32_t rows, const std::string& start) override {
        mark_.clear();
        inner_->Move(rows, start);
        if (rows == 0 && recorder_.Mode() != RecordMode::Off) mark_ = start;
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
            // The value before, as the row holds it; the panel's own reads are not touched.
            slot = NewSlot(column);
            slot->before.reset();
            try {
                slot->before = inner_->Feld(column);
            } catch (const Fehler&) {
            }
        }
        inner_->FeldSetzen(column, value);
        slot->after = value;
    }

    void Update() override {
        std::vector<Change> records;
        std::vector<size_t> changed;  // the slot of each record
        if (recorder_.Mode() != RecordMode::Off) {
            auto text = [this](const char* column) {
                try {
                    Variant v = inner_->Feld(column);
                    return v.typ() == Variant::Typ::String ? v.als<std::string>() : RecordText(v);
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
                r.before = c.before ? RecordText(*c.before) : "";
                r.after = RecordText(c.after);
                records.push_back(std::move(r));
                changed.push_back(i);
            }
        }
        used_ = 0;
        StoreIntents(recorder_, records, "the preset database");
        try {
            inner_->Update();
        } catch (const Fehler& f) {
            StoreOutcomes(recorder_, records, Outcome(f), true);
            throw;
        }
        // What the row holds now: a value the engine left as it was is no change of the panel's.
        // Only a value that differed is read again, so a row written back as it is costs nothing.
        for (size_t k = 0; k < records.size(); ++k) {
            const Column& c = columns_[changed[k]];
            std::optional<Variant> now;
            try {
                now = inner_->Feld(c.name);
            } catch (const Fehler&) {
            }
            if (now && c.before && Same(*now, *c.before) && !Same(*now, c.after)) {
                // With intents stored, the record says what became of them.
                if (!recorder_.Required()) continue;
                records[k].outcome = kKept;
            }
            staged_->push_back({std::move(records[k]), mark_});
        }
    }

  private:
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
    Staged staged_;
    std::vector<Column> columns_;  // the first used_ are the columns set in this edit
    size_t used_ = 0;
    std::string mark_;  // the bookmark the current row was found by, if it was
};

class RecordingDatabase : public Datenbank {
  public:
    RecordingDatabase(std::unique_ptr<Datenbank> inner, ChangeRecorder& recorder)
        : inner_(std::move(inner)), recorder_(recorder) {}
    // A database that is not closed commits as it goes; its records follow.
    ~RecordingDatabase() override {
        inner_.reset();
        StoreStaged("written");
    }
    std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& query) override {
        return std::make_unique<RecordingSet>(inner_->OpenRecordset(query), recorder_, staged_);
    }
    std::unique_ptr<Ergebnismenge> OpenRecordsetNur(const std::string& query,
                                                    const std::string& column,
                                                    const std::string& value) override {
        return std::make_unique<RecordingSet>(inner_->OpenRecordsetNur(query, column, value),
                                              recorder_, staged_);
    }
    void Close() override {
        try {
            inner_->Close();
        } catch (const ZeilenNichtGespeichert& f) {
            // The write was committed: only the rows the failure names were not saved.
            StoreStaged(Outcome(f), &f.Bookmarks);
            throw;
        } catch (const Fehler& f) {
            StoreStaged(Outcome(f));
            throw;
        }
        StoreStaged("written");
    }

  private:
    // A record whose outcome is known already (a value kept) keeps it. With unsaved given, the
    // write was committed and only the rows found by those bookmarks failed; a row found
    // otherwise cannot be told, and is taken for failed.
    void StoreStaged(const std::string& outcome,
                     const std::vector<std::string>* unsaved = nullptr) {
        if (staged_->empty()) return;
        std::vector<StagedChange> records = std::move(*staged_);
        staged_->clear();
        for (StagedChange& s : records) {
            Change& c = s.change;
            const bool saved =
                unsaved && !s.mark.empty() &&
                std::find(unsaved->begin(), unsaved->end(), s.mark) == unsaved->end();
            if (c.outcome.empty()) c.outcome = saved ? "written" : outcome;
            recorder_.Defer(std::move(c));
        }
        recorder_.Flush();
    }

    std::unique_ptr<Datenbank> inner_;
    ChangeRecorder& recorder_;
    Staged staged_ = std::make_shared<std::vector<StagedChange>>();
};

class RecordingWorkspace : public Arbeitsbereich {
  public:
    RecordingWorkspace(Arbeitsbereich& inner, ChangeRecorder& recorder)
        : inner_(inner), recorder_(recorder) {}
    std::unique_ptr<Datenbank> OpenDatabase(const std::string& file) override {
        return std::make_unique<RecordingDatabase>(inner_.OpenDatabase(file), recorder_);
    }
    void Vorauslesen(const std::string& file, const std::string& query, const std::string& column,
                     const std::string& value) override {
        inner_.Vorauslesen(file, query, column, value);
    }

  private:
    Arbeitsbereich& inner_;
    ChangeRecorder& recorder_;
};

class RecordingEngineImpl : public DatenbankEngine {
  public:
    RecordingEngineImpl(std::unique_ptr<DatenbankEngine> inner, ChangeRecorder& recorder)
        : inner_(std::move(inner)), recorder_(recorder) {}
    Arbeitsbereich& Workspaces(int16_t index) override {
        Arbeitsbereich& inner = inner_->Workspaces(index);
        auto& wrapped = workspaces_[&inner];
        if (!wrapped) wrapped = std::make_unique<RecordingWorkspace>(inner, recorder_);
        return *wrapped;
    }

  private:
    std::unique_ptr<DatenbankEngine> inner_;
    ChangeRecorder& recorder_;
    std::map<Arbeitsbereich*, std::unique_ptr<RecordingWorkspace>> workspaces_;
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
