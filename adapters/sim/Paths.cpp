// Following names as the system does, link by link; see Paths.h.
#include "Paths.h"

#include <sys/stat.h>

#include <deque>
#include <string>
#include <system_error>

namespace tessaro::sim {

namespace {

// As many links as the system follows for one name.
constexpr int kMaxLinks = 40;

// Puts the names of path ahead of those still waiting, in order: target "a/b" before a waiting "c"
// gives a, b, c. The root is dropped by relative_path, so for an absolute path the caller must set
// the starting point itself.
void PushFront(std::deque<std::string>& parts, const std::filesystem::path& path) {
    std::deque<std::string> front;
    for (const auto& part : path.relative_path()) front.push_back(part.string());
    parts.insert(parts.begin(), front.begin(), front.end());
}

// Follows parts from reached on, which exists and holds no link.
std::optional<std::filesystem::path> Walk(std::filesystem::path reached,
                                          std::deque<std::string> parts) {
    std::error_code error;
    int links = 0;
    // Once a part is missing, nothing below it exists and no link can follow.
    bool missing = false;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Links in reached are already replaced by their targets, so its parent is the
            // directory the system would climb to; the parent of "/" is "/" again.
            reached = reached.parent_path();
            continue;
        }
        std::filesystem::path next = reached / part;
        struct stat st {};
        // lstat looks at the link itself, where stat would look through it. Any failure, not just
        // an absent name, counts as missing.
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            reached = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            reached = std::move(next);
            continue;
        }
        // Counted over the whole walk, so a loop ends here: the 40th link is still followed, the
        // 41st gives nothing.
        if (++links > kMaxLinks) return std::nullopt;
        const std::filesystem::path target = std::filesystem::read_symlink(next, error);
        if (error) return std::nullopt;
        // A relative target starts from the link's own directory, which reached still is, because
        // next was not taken over.
        if (target.is_absolute()) reached = "/";
        PushFront(parts, target);
    }
    return reached;
}

// The '/' check keeps siblings apart: "/w/ab" begins with "/w/a", but its character at index 4 is
// 'b', so it is not within.
bool Within(const std::string& r, const std::string& w) {
    if (w == "/") return true;
    return r == w || (r.size() > w.size() && r.compare(0, w.size(), w) == 0 && r[w.size()] == '/');
}

bool SameFile(const char* path, dev_t device, ino_t inode) {
    struct stat st {};
    return ::stat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

std::optional<std::filesystem::path> ReachedPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    std::deque<std::string> parts;
    PushFront(parts, absolute);
    return Walk("/", std::move(parts));
}

bool LeadsInto(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> reached = ReachedPath(path);
    const std::optional<std::filesystem::path> world = ReachedPath(folder);
    if (!reached || !world) return false;
    return Within(reached->string(), world->string());
}

FolderWorld::FolderWorld(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool FolderWorld::Current() const {
    // A folder named without links is its own world: one look at it does for both.
    if (world_ && SameFile(folder_.c_str(), device_, inode_) &&
        (*world_ == folder_.native() || SameFile(world_->c_str(), device_, inode_)))
        return true;
    // Cleared first, so that a failure below leaves no outdated path behind.
    world_.reset();
    const std::optional<std::filesystem::path> reached = ReachedPath(folder_);
    struct stat st {};
    // Folder and found path must show the same directory now, or a folder exchanged during the
    // walk would be remembered wrongly.
    if (!reached || ::stat(reached->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !SameFile(folder_.c_str(), st.st_dev, st.st_ino))
        return false;
    world_ = reached->string();
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool FolderWorld::Holds(std::string_view below) const {
    // Without a confirmed world both names are followed from the root instead.
    if (!Current()) {
        std::string path = folder_.string();
        while (!path.empty() && path.back() == '/') path.pop_back();
        return LeadsInto(path + "/" + std::string(below), folder_);
    }
    std::deque<std::string> parts;
    while (!below.empty()) {
        const size_t end = below.find('/');
        const std::string_view part = below.substr(0, end);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        below.remove_prefix(end + 1);
    }
    // The confirmed world meets Walk's demand for a link-free start. A ".." may still climb above
    // it, so the result is compared afterwards.
    const std::optional<std::filesystem::path> reached = Walk(*world_, std::move(parts));
    return reached && Within(reached->string(), *world_);
}

}  // namespace tessaro::sim
