// A temporary folder of the test's own, removed at its end; optionally holding a copy of the
// demo project, so no test ever writes into the repository's demo.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tessaro::test {

class EigenerOrdner {
  public:
    explicit EigenerOrdner(const std::string& praefix)
        : pfad(std::filesystem::temp_directory_path() /
               (praefix + "-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(pfad);
    }
    ~EigenerOrdner() {
        std::error_code egal;
        std::filesystem::remove_all(pfad, egal);
    }
    EigenerOrdner(const EigenerOrdner&) = delete;
    EigenerOrdner& operator=(const EigenerOrdner&) = delete;

    // Copies the demo project to ziel (the folder itself by default), without its error log.
    void DemoKopieren(const std::filesystem::path& ziel) const {
        std::filesystem::copy(TESSARO_DEMO_DIR, ziel, std::filesystem::copy_options::recursive);
        std::filesystem::remove(ziel / "errors.log");
    }

    const std::filesystem::path pfad;
};

}  // namespace tessaro::test
