// The change record on a PostgreSQL server, beside the presets of many stations: the table
// change_record holds one chain per station, keyed by the station's title, so stations append
// independently. The records, their canonical text and their MACs are those of the file; the
// anchor of the station's own chain stays local, beside the key. Every station on one server
// records under one key (the plant's), since a chain can only be checked with the key it was
// made with.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/changes/ChangeLog.h"

namespace tessaro::changes {

// The table on the server.
inline constexpr const char* kServerTable = "change_record";

struct Server {
    std::string uri;    // a libpq connection URI, without a password
    std::string shown;  // the server as a person may see it (host, port, database)
    // How long connecting and each statement may take.
    std::chrono::milliseconds timeLimit{2000};
};

// The anchor of the station's chain on a server: the key file's name with the extension
// ".server.anchor", so that it never mixes with the anchor of a file's chain.
std::filesystem::path ServerAnchorFile(const std::filesystem::path& keyFile);

class ChangeServer : public ChangeStore {
  public:
    // Loads the key; the server is reached at the first Append, and again at the next after a
    // failure. A missing key is made at the first Append to a server that holds no records,
    // and refused beside records. Throws ChangeError.
    ChangeServer(Server server, const std::filesystem::path& keyFile, std::string station);
    ~ChangeServer() override;
    ChangeServer(const ChangeServer&) = delete;
    ChangeServer& operator=(const ChangeServer&) = delete;

    // Appends to the station's chain (made with the table on first use); appends of one
    // station serialise on the server. Every record must carry this store's station.
    void Append(std::vector<Change> changes) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every station's records, ordered by time, then station and sequence number.
std::vector<Change> ReadChanges(const Server& server, const Filter& filter = {});

// Checks every station's chain in the table (sequence numbers from 1, each MAC under the key)
// and the end of station's own chain against its anchor. The verdict names the station whose
// chain breaks. Throws ChangeError when the server, the key or the anchor cannot be read.
Verdict Verify(const Server& server, const std::filesystem::path& keyFile,
               const std::string& station);

}  // namespace tessaro::changes
