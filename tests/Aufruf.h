// Running a program of the project as a shell command, the way an operator or a script does.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessaro::test {

struct Lauf {
    int status = -1;  // the exit status; -1 when the program did not end by itself
    std::string ausgabe, fehler;
};

// Runs befehl: what it writes to its standard output and its exit status, and, when fehlerDatei
// is given, what that file (the command's own 2> target) holds once it ended.
inline Lauf Aufrufen(const std::string& befehl, const std::filesystem::path& fehlerDatei = {}) {
    Lauf lauf;
    FILE* rohr = popen(befehl.c_str(), "r");
    if (!rohr) return lauf;
    std::array<char, 4096> puffer{};
    while (size_t n = fread(puffer.data(), 1, puffer.size(), rohr))
        lauf.ausgabe.append(puffer.data(), n);
    const int status = pclose(rohr);
    lauf.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!fehlerDatei.empty()) {
        std::ifstream f(fehlerDatei, std::ios::binary);
        lauf.fehler.assign(std::istreambuf_iterator<char>(f), {});
    }
    return lauf;
}

}  // namespace tessaro::test
