// The anchor file beside the station key: the latest sequence number and MAC of the record, so
// that a record cut off at its end shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tessaro/changes/ChangeLog.h"

namespace tessaro::changes::detail {

struct Anchor {
    int64_t sequence = 0;
    std::string mac;
};

// The anchor file holds two slots of kSlotBytes, written in turn (the record's sequence number
// chooses the slot), each "SEQUENCE MAC CHECK" with a check of its own: a write torn by a power
// failure spoils one slot, and the other still names the record before. It is made complete and
// synced with both slots naming record 0 (nothing recorded yet), then written in place after
// each durable commit of the records and not synced, so after a crash or a power failure it can
// only lag behind the record, which Verify allows, never run ahead of it.
inline constexpr size_t kSlotBytes = 128;

// The newest valid slot; nothing when there is no anchor yet. Throws ChangeError for an
// anchor that cannot be read or holds no valid slot.
std::optional<Anchor> ReadAnchor(const std::filesystem::path& file);

// The anchor file kept open by the one who appends.
class AnchorWriter {
  public:
    // The anchor there is; nothing when there is none. Throws ChangeError.
    static std::unique_ptr<AnchorWriter> Open(const std::filesystem::path& file);
    // The anchor there is, or else a new one made complete in the state of a record that holds
    // none. Throws ChangeError.
    static std::unique_ptr<AnchorWriter> OpenOrCreate(const std::filesystem::path& file);
    ~AnchorWriter();
    AnchorWriter(const AnchorWriter&) = delete;
    AnchorWriter& operator=(const AnchorWriter&) = delete;
    // What the file holds now, as ReadAnchor: another station on the same record may have
    // moved it since this one last wrote. Throws ChangeError.
    std::optional<Anchor> Read() const;
    // Throws ChangeError.
    void Write(const Anchor& anchor);
    // Why the anchor's name no longer leads to the file held open (removed, moved away,
    // replaced); nothing when it still does.
    std::optional<std::string> Moved() const;

  private:
    AnchorWriter(const std::filesystem::path& file, int fd);
    std::filesystem::path file_;
    int fd_ = -1;
};

// Why a record that ends at end (sequence 0: it holds none) may not be appended to under
// anchor: records were cut off, or the record was removed or replaced, since the anchor was
// written. Nothing when it may. An anchor behind the end (a crash, or another station, between
// a commit and the anchor's move) is taken when the record it names is still there: macAt gives
// the MAC of the record with that sequence number, nothing when there is none.
std::optional<std::string> EndFault(
    const std::optional<Anchor>& anchor, const Anchor& end,
    const std::function<std::optional<std::string>(int64_t)>& macAt);

// One chain checked record by record in sequence order, then its end against the anchor, so the
// file and the server judge a chain alike. of names the chain in the reasons (" of station
// 'Linie 3'"), empty for a file's one chain.
class ChainCheck {
  public:
    ChainCheck(const std::string& key, const std::optional<Anchor>& anchor, std::string of = {});
    // Nothing when the record continues the chain; else why it breaks it.
    std::optional<std::string> Next(const Change& change);
    // Nothing when the end agrees with the anchor; else the record where it breaks and why.
    std::optional<std::pair<int64_t, std::string>> End() const;
    int64_t Records() const { return records_; }

  private:
    const std::string& key_;
    const std::optional<Anchor>& anchor_;
    std::string of_;
    std::string previous_;
    std::string anchorMac_;  // the MAC of the record the anchor names, once met
    int64_t records_ = 0;
};

}  // namespace tessaro::changes::detail
