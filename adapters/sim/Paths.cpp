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

void PushFront(std::deque<std::string>& parts, const std::filesystem::path& path) {
    std::deque<std::string> front;
    for (const auto& part : path.relative_path()) front.push_back(part.string());
    parts.insert(parts.begin(), front.begin(), front.end());
}

}  // namespace

std::optional<std::filesystem::path> ReachedPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    std::deque<std::string> parts;
    PushFront(parts, absolute);
    std::filesystem::path reached = "/";
    int links = 0;
    // Once a part is missing, nothing below it exists and no link can follow.
    bool missing = false;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        std::filesystem::path next = reached / part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            reached = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            reached = std::move(next);
            continue;
        }
        if (++links > kMaxLinks) return std::nullopt;
        const std::filesystem::path target = std::filesystem::read_symlink(next, error);
        if (error) return std::nullopt;
        if (target.is_absolute()) reached = "/";
        PushFront(parts, target);
    }
    return reached;
}

bool LeadsInto(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> reached = ReachedPath(path);
    const std::optional<std::filesystem::path> world = ReachedPath(folder);
    if (!reached || !world) return false;
    const std::string r = reached->string(), w = world->string();
    if (w == "/") return true;
    return r == w || (r.size() > w.size() && r.compare(0, w.size(), w) == 0 && r[w.size()] == '/');
}

}  // namespace tessaro::sim
