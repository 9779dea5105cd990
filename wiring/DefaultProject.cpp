// The user's copy of the demo project, made on first use.
#include "tessaro/wiring/DefaultProject.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "tessaro/wiring/ConfigError.h"

namespace fs = std::filesystem;

namespace tessaro::wiring {

namespace {

std::string Environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

fs::path RunningExecutable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe;
}

bool Inside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    const fs::path d = fs::weakly_canonical(folder, ec);
    if (ec || d.empty()) return false;
    auto [end, rest] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return end == d.end();
}

fs::path UserDataFolder() {
    // An XDG base directory is used only when it is absolute, as the standard says.
    const fs::path xdg = Environment("XDG_DATA_HOME");
    if (xdg.is_absolute()) return xdg;
    const fs::path home = Environment("HOME");
    if (home.is_absolute()) return home / ".local" / "share";
    throw ConfigError(
        "no project folder given (--project DIR), and neither XDG_DATA_HOME nor HOME names a "
        "folder for a copy of the demo project");
}

// Copies into a folder beside the target and renames it into place, so an interrupted first
// start never leaves half a project that later starts would take for the copy.
void MakeCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    const fs::path partial = to.parent_path() / (".demo-" + std::to_string(::getpid()));
    fs::remove_all(partial, ec);
    fs::copy(from, partial, fs::copy_options::recursive, ec);
    if (!ec) fs::remove(partial / "errors.log", ec);
    if (!ec) {
        // The installed demo may be read-only; the copy is the user's to write.
        for (const auto& entry : fs::recursive_directory_iterator(partial, ec))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, ec);
        fs::permissions(partial, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        // Another start made the copy meanwhile: that one is as good.
        if (fs::is_directory(to, ignored)) return;
        throw ConfigError("cannot copy the demo project " + from.string() + " to " + to.string() +
                          ": " + ec.message());
    }
}

}  // namespace

fs::path ShippedDemo() {
    const fs::path exe = RunningExecutable();
    std::error_code ec;
    if (Inside(exe, TESSARO_BUILD_DIR) && fs::is_directory(TESSARO_SOURCE_DEMO, ec))
        return TESSARO_SOURCE_DEMO;
    if (!exe.empty()) {
        const fs::path installed = (exe.parent_path() / TESSARO_BIN_TO_DEMO).lexically_normal();
        if (fs::is_directory(installed, ec)) return installed;
    }
    return {};
}

fs::path UserDemoProject(std::string_view program, std::ostream& notes) {
    const fs::path copy = UserDataFolder() / "tessaro" / "demo";
    std::error_code ec;
    if (fs::is_directory(copy, ec)) {
        notes << program << ": no --project given; running on the demo project copy "
              << copy.string() << '\n';
        return copy;
    }
    const fs::path shipped = ShippedDemo();
    if (shipped.empty())
        throw ConfigError(
            "no project folder given (--project DIR), and no demo project was installed with "
            "this program");
    MakeCopy(shipped, copy);
    notes << program << ": no --project given; made a copy of the demo project in " << copy.string()
          << " and running on it\n";
    return copy;
}

}  // namespace tessaro::wiring
