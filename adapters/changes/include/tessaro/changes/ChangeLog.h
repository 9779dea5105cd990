// The change record of a station: who changed which set value or limit, when, from what, to
// what, and with what outcome. Records are only ever appended; each carries an HMAC-SHA-256 over
// its canonical text and the previous record's MAC under a key kept outside the record, and an
// anchor file beside the key holds the latest sequence number and MAC. So a record that is
// changed, removed, reordered or recomputed without the key breaks the chain, and a cut-off end
// shows against the anchor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::changes {

// One record. Every field is text, so that the canonical text is the same for every store.
struct Change {
    int64_t sequence = 0;  // 1, 2, 3 … in the order of appending; given by the store
    std::string time;      // UTC with milliseconds, "2026-12-23T09:30:55.123Z"
    std::string offset;    // the station's local offset from UTC then, "+01:00"
    std::string station;   // the station's title
    std::string host;      // the host name of the station's computer
    std::string user;      // the system user of the station process
    std::string machine;   // the machine designation, "K1"
    std::string access;    // the operator's access level, or empty when it was not read
    std::string kind;      // "value", "limit" or "action"
    std::string variable;  // the process variable, or the preset row's var_name
    std::string element;   // "track 1 nozzle 3", a row's element ("3"), or empty
    std::string column;    // the changed column of a limit (Min, Max, Pass), else empty
    std::string before;    // the value before, in the console's value syntax; empty: not known
    std::string after;     // the value written
    std::string outcome;   // "intent", "written", or "failed N: text"
    std::string mac;       // lower-case hex of the record's HMAC-SHA-256; given by the store
};

// A store that cannot be opened, read or written.
class ChangeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text a record's MAC is computed over: each field in the order of Change (sequence in
// decimal), then the previous record's MAC (empty for the first), each written as its length
// in bytes in decimal, a colon, its bytes and a line feed.
std::string CanonicalText(const Change& change, const std::string& previousMac);
// Lower-case hex of HMAC-SHA-256(key, text).
std::string Mac(const std::string& key, const std::string& text);

// The station key: 32 random bytes in hex in a file readable only by its owner, made on first
// use, complete or not at all, never over a key that is there. A key file that others may read
// or write is refused.
std::string LoadOrCreateKey(const std::filesystem::path& keyFile);
// The station key there is; nothing when there is no file of its name. Throws ChangeError as
// LoadOrCreateKey.
std::optional<std::string> LoadKey(const std::filesystem::path& keyFile);
// The anchor of a key file: the same name with the extension ".anchor".
std::filesystem::path AnchorFile(const std::filesystem::path& keyFile);

struct Filter {
    std::optional<std::string> since, until;  // ISO 8601 UTC texts, compared as text
    std::optional<std::string> machine, variable;
    std::optional<std::string> station;  // the station's title, exactly
};

// Where a station appends its records: the file (ChangeLog) or a server (ChangeServer), so the
// recorder holds either without knowing which.
class ChangeStore {
  public:
    virtual ~ChangeStore() = default;
    // Appends the records with the next sequence numbers and their MACs in one transaction,
    // durable when this returns, then moves the anchor. Throws ChangeError; then none of them
    // is stored.
    virtual void Append(std::vector<Change> changes) = 0;
};

class ChangeLog : public ChangeStore {
  public:
    // Opens the record file (made with its table on first use, WAL, durable commits) and the
    // key; throws ChangeError.
    ChangeLog(const std::filesystem::path& file, const std::filesystem::path& keyFile);
    ~ChangeLog() override;
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Refuses (ChangeError) a record whose end no longer agrees with its anchor, and leaves
    // both as they are, so that Verify still shows it. Refuses as well when the record's or the
    // anchor's name no longer leads to the file held open (deleted, moved away, replaced), and
    // then opens what is under the names at the next append.
    void Append(std::vector<Change> changes) override;

  private:
    struct Impl;
    std::filesystem::path file_, keyFile_;
    std::unique_ptr<Impl> impl_;  // none after the record was found gone from its name
};

// Reading without the key: the records in sequence order.
std::vector<Change> ReadChanges(const std::filesystem::path& file, const Filter& filter = {});

struct Verdict {
    bool intact = false;
    int64_t records = 0;
    // The chains checked: one per station on a server; a file holds one station's.
    int64_t stations = 0;
    // The first record that breaks the chain (0: none, or the file itself), and why.
    int64_t broken = 0;
    std::string reason;
    // On a server, the station whose chain breaks.
    std::string station;
};

// Checks every record's sequence number and MAC in order, and the end against the anchor.
// Throws ChangeError when the file or the key cannot be read.
Verdict Verify(const std::filesystem::path& file, const std::filesystem::path& keyFile);

}  // namespace tessaro::changes
