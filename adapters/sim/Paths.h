// Where a name really leads: the project folder is the runtime's whole world, and a symbolic
// link inside it must not reach out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tessaro::sim {

// The absolute path the system reaches under `path`, every symbolic link on the way followed,
// also a last one that leads nowhere yet (a file created under the name would be created
// there); what does not exist is taken as written. Nothing when links loop or nest too deep.
std::optional<std::filesystem::path> ReachedPath(const std::filesystem::path& path);

// `path` leads to `folder` or below it, links followed on both.
bool LeadsInto(const std::filesystem::path& path, const std::filesystem::path& folder);

// The project folder as the system reaches it, found once and, at each use, confirmed by the
// folder's name and the path found still naming the same directory; names below it are then
// followed from there, link by link, instead of from the root.
class FolderWorld {
  public:
    explicit FolderWorld(std::filesystem::path folder);
    // The '/'-separated name below the folder leads to the folder or below it, links followed,
    // as LeadsInto says of the folder's path joined with it.
    bool Holds(std::string_view below) const;

  private:
    bool Current() const;
    std::filesystem::path folder_;
    mutable std::optional<std::string> world_;
    mutable dev_t device_ = 0;
    mutable ino_t inode_ = 0;
};

// An ordinary file opened for reading, without waiting on a FIFO, with its size. Throws
// tessaro::Fehler as ReadWholeFile does: 53 missing, 70 not permitted, 75 no ordinary file or
// larger than `limit` bytes.
class OpenedFile {
  public:
    OpenedFile(const std::filesystem::path& file, std::size_t limit);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int fd() const { return fd_; }
    std::uintmax_t size() const { return size_; }

  private:
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

}  // namespace tessaro::sim
