// tessaro-console: the scripted operator on the embedded runtime.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Console.h"
#include "tessaro/wiring/Station.h"

namespace {

std::string DefaultProject() {
    // A build tree runs on the repository's demo project, an installed console on the
    // installed one.
    if (std::filesystem::is_directory(TESSARO_SOURCE_DEMO)) return TESSARO_SOURCE_DEMO;
    return TESSARO_INSTALLED_DEMO;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Runs one Tessaro panel on the embedded runtime without a screen. Commands come one a "
        "line from standard input or from the files named; what the panel does is printed as "
        "JSON lines."};
    std::string project = DefaultProject();
    std::string component = "Q42_Tessaro";
    std::string link;
    std::vector<std::string> files;
    app.add_option("--project", project, "the project folder")->capture_default_str();
    app.add_option("--component", component, "the component name the container reports")
        ->capture_default_str();
    app.add_option("--link", link,
                   "the machine control: embedded, modbus, modbus:HOST or modbus:HOST:PORT "
                   "(default: as station.ini says)");
    app.add_option("FILE", files, "command files, run in order (default: standard input)")
        ->check(CLI::ExistingFile);
    app.footer(tessaro::console::Console::Help());
    CLI11_PARSE(app, argc, argv);

    try {
        tessaro::wiring::Station station({project, component, link});
        tessaro::console::Console console(station, std::cout, std::cerr);
        if (files.empty()) {
            console.RunAll(std::cin);
        } else {
            for (const std::string& f : files) {
                std::ifstream in(f);
                console.RunAll(in);
            }
        }
        return console.ExitStatus();
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-console: " << e.what() << '\n';
        return 1;
    }
}
