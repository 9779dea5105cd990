// The change record at the seams: decorators of the variable server and of the preset engine
// that record every set value the panel changes on the machine and every limit it changes in
// the preset database, without a read of their own and without changing the panel's calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Datenbank.h"
#include "platform/Laufzeit.h"
#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro::changes {
class ChangeStore;
struct Change;
struct Filter;
struct Verdict;
}  // namespace tessaro::changes

namespace tessaro::wiring {

// station.ini [Station] Aenderungsprotokoll: an, pflicht or aus.
enum class RecordMode { On, Required, Off };

// The change record's failures, as the panel reports them.
namespace RecordFailure {
// A record could not be stored; with "an" the machine write went ahead all the same.
inline constexpr int32_t NotStored = 4100;
// With "pflicht" the intent could not be stored, so the write was refused: no record, no change.
inline constexpr int32_t WriteRefused = 4101;
}  // namespace RecordFailure

struct RecorderOptions {
    RecordMode mode = RecordMode::On;
    std::filesystem::path file;     // changes.db in the project folder
    std::filesystem::path keyFile;  // the station key; the anchor lies beside it
    std::string station;            // the station's title
    std::string host;
    std::string user;
    // The preset server, when the presets lie on one: the record then goes to its table
    // instead of the file. Empty: the file.
    std::string server;
    std::string serverShown;  // the server as a person may see it
    std::chrono::milliseconds serverTimeLimit{2000};
};

// Where the record lies, as a person may see it: the file, or the server and its table.
std::string RecordPlace(const RecorderOptions& options);
// The records where they lie (on a server, every station's); throws changes::ChangeError.
std::vector<changes::Change> ReadRecord(const RecorderOptions& options,
                                        const changes::Filter& filter);
// The verdict on the record where it lies (on a server, every station's chain, and the end of
// this station's); throws changes::ChangeError.
changes::Verdict VerifyRecord(const RecorderOptions& options);

class ChangeRecorder {
  public:
    explicit ChangeRecorder(RecorderOptions options);
    ~ChangeRecorder();
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    RecordMode Mode() const { return options_.mode; }
    const std::filesystem::path& File() const { return options_.file; }
    const RecorderOptions& Options() const { return options_; }
    bool Required() const { return options_.mode == RecordMode::Required; }

    // Fills in time, station, host, user and access level, and stores the record with the ones
    // kept back, in one durable commit. Throws changes::ChangeError (or the failure injected by
    // failing) when they cannot be stored.
    void Store(changes::Change change);
    // Keeps the record back for the commit that ends the action (Flush), so that one key 10
    // costs one durable commit however many values it changed.
    void Defer(changes::Change change);
    // Stores the records kept back in one durable commit; throws as Store does.
    void Commit();
    // Stores the records kept back; a failure is reported (NotStored) and passed over.
    void Flush();
    // Stores the record with those kept back; a failure is reported and passed over.
    void StoreOrReport(changes::Change change);

    // The operator's access level as the panel last read it.
    std::string access;
    // The clock of the records' times; tests set it.
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
    // True when storing is to fail (the console's fail record).
    std::function<bool()> failing;
    // Where a record that could not be stored is reported.
    std::function<void(const Fehler&)> report;

  private:
    void Stamp(changes::Change& change);

    RecorderOptions options_;
    std::unique_ptr<changes::ChangeStore> log_;  // opened at the first record
    std::vector<changes::Change> pending_;
};

// In front of the machine link: a write of a machine's set value that differs from what the
// panel last read (or wrote) of it through this seam is recorded, element by element for the
// nozzle array; the change flag is noted once per write as an action. The runtime's own
// variables (names outside a machine's nozzle unit) are not set values and are not recorded.
// The records of one action are stored together when it ends: at the change flag that closes
// key 10, else at the panel's next read or at the end.
class RecordingServer : public VariablenServer {
  public:
    RecordingServer(VariablenServer& inner, ChangeRecorder& recorder)
        : inner_(inner), recorder_(recorder) {}
    // The records of an action not yet ended are stored.
    ~RecordingServer() override;
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    Variant Lesen(const std::string& name) override;
    int16_t Schreiben(const std::string& name, const Variant& value) override;

  private:
    VariablenServer& inner_;
    ChangeRecorder& recorder_;
    std::map<std::string, Variant> seen_;  // the last value read or written of each name
};

// The preset engine with every saved change of a row's columns recorded.
std::unique_ptr<DatenbankEngine> RecordingEngine(std::unique_ptr<DatenbankEngine> inner,
                                                 ChangeRecorder& recorder);

}  // namespace tessaro::wiring
