// A console that keeps running while the test sends it commands, so several stations can be
// interleaved: commands go to its standard input, its JSON lines to a file that the test reads
// back up to a marker line.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

class LaufendeKonsole {
  public:
    LaufendeKonsole(const std::string& programm, const std::filesystem::path& projekt,
                    const std::filesystem::path& ausgabe, const std::string& optionen = "")
        : ausgabe_(ausgabe) {
        const std::string cmd = "'" + programm + "' --project '" + projekt.string() + "' " +
                                optionen + " >'" + ausgabe.string() + "' 2>'" + ausgabe.string() +
                                ".err'";
        // Close-on-exec: a server the test starts meanwhile must not hold the console's input open.
        rohr_ = popen(cmd.c_str(), "we");
    }
    ~LaufendeKonsole() { Ende(); }
    LaufendeKonsole(const LaufendeKonsole&) = delete;
    LaufendeKonsole& operator=(const LaufendeKonsole&) = delete;

    // Sends the commands and waits until the console has run them: the lines they printed.
    std::vector<nlohmann::json> Befehle(const std::string& befehle) {
        const std::string marke = "marke-" + std::to_string(++marken_);
        const std::string alles = befehle + "var get " + marke + "\n";
        std::fwrite(alles.data(), 1, alles.size(), rohr_);
        std::fflush(rohr_);
        // A console that ended gives no marker; what it printed is given after half a minute.
        for (int versuch = 0;; ++versuch) {
            std::vector<nlohmann::json> neu;
            std::ifstream f(ausgabe_);
            std::string z;
            size_t n = 0;
            bool fertig = false;
            while (std::getline(f, z)) {
                if (n++ < gelesen_ || z.empty()) continue;
                nlohmann::json j = nlohmann::json::parse(z, nullptr, false);
                if (j.contains("Var") && j["Var"]["name"] == marke) {
                    fertig = true;
                    gelesen_ = n;
                    break;
                }
                neu.push_back(std::move(j));
            }
            if (fertig) return neu;
            if (versuch > 15000) return neu;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int Ende() {
        if (!rohr_) return status_;
        status_ = WEXITSTATUS(pclose(rohr_));
        rohr_ = nullptr;
        return status_;
    }

    std::string Fehler() const {
        std::ifstream f(ausgabe_.string() + ".err");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

  private:
    std::filesystem::path ausgabe_;
    FILE* rohr_ = nullptr;
    size_t marken_ = 0;
    size_t gelesen_ = 0;
    int status_ = -1;
};

// The report lines among a console's lines.
inline std::vector<nlohmann::json> Berichte(const std::vector<nlohmann::json>& zeilen) {
    std::vector<nlohmann::json> r;
    for (const auto& z : zeilen)
        if (z.contains("Report")) r.push_back(z["Report"]);
    return r;
}

}  // namespace tessaro::test
