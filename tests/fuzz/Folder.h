// A scratch project folder for one fuzzing process: made under the temporary directory before
// the first run and removed when the process ends, so runs never touch a real project.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::fuzz {

class Folder {
  public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessaro-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        // The targets keep their folder to the end of the process, which libFuzzer ends with
        // exit(): the folder goes then.
        Made().push_back(path_);
        static const bool registered = [] {
            std::atexit([] {
                std::error_code ignored;
                for (const std::filesystem::path& p : Made())
                    std::filesystem::remove_all(p, ignored);
            });
            return true;
        }();
        (void)registered;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes the bytes as the file's whole content, creating its folders.
    void Write(const std::filesystem::path& relative, std::string_view bytes) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

  private:
    static std::vector<std::filesystem::path>& Made() {
        static std::vector<std::filesystem::path> made;
        return made;
    }
    std::filesystem::path path_;
};

}  // namespace tessaro::fuzz
