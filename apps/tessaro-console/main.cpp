// tessaro-console: the scripted operator on the embedded runtime.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Console.h"
#include "tessaro/apps/CommandLine.h"
#include "tessaro/wiring/DefaultProject.h"
#include "tessaro/wiring/Station.h"

namespace {

// Every command file must be readable before the first command runs, so that a script is not
// run halfway. Gives what is wrong with the first that is not, empty when all are.
std::string UnreadableFile(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        std::error_code ec;
        std::string fault;
        if (!std::filesystem::exists(f, ec))
            fault = "there is no command file '" + f + "'";
        else if (std::filesystem::is_directory(f, ec))
            fault = "the command file '" + f + "' is a folder";
        else if (!std::ifstream(f))
            fault = "cannot read the command file '" + f + "'";
        if (!fault.empty()) return fault;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Runs one Tessaro panel on the embedded runtime without a screen. Commands come one a "
        "line from standard input or from the files named; what the panel does is printed as "
        "JSON lines.",
        "tessaro-console"};
    std::string project;
    std::string component = "Q42_Tessaro";
    std::string link;
    std::string presets;
    std::vector<std::string> files;
    app.add_option("--project", project,
                   "the project folder (default: the user's copy of the demo project, made on "
                   "first use in $XDG_DATA_HOME/tessaro/demo or ~/.local/share/tessaro/demo)");
    app.add_option("--component", component, "the component name the container reports")
        ->capture_default_str();
    app.add_option("--link", link,
                   "the machine control: embedded, modbus, modbus:HOST or modbus:HOST:PORT "
                   "(default: as station.ini says)");
    app.add_option("--presets", presets,
                   "the preset store for this run: a postgresql://HOST/DATABASE URI (default: "
                   "as station.ini says)");
    app.add_option("FILE", files, "command files, run in order (default: standard input)");
    tessaro::apps::AddVersion(app);
    app.footer(tessaro::console::Console::Help());
    if (auto status = tessaro::apps::Parse(app, argc, argv)) return *status;
    if (const std::string fault = UnreadableFile(files); !fault.empty())
        return tessaro::apps::UsageError("tessaro-console", fault);

    try {
        if (project.empty())
            project = tessaro::wiring::UserDemoProject("tessaro-console", std::cerr).string();
        tessaro::wiring::Station station({project, component, link, presets});
        // The panel runs on without its texts, showing their keys; the integrator learns why.
        if (const std::string& unread = station.Runtime().texts.Unreadable(); !unread.empty())
            std::cerr << "tessaro-console: " << unread << '\n';
        tessaro::console::Console console(station, std::cout, std::cerr);
        if (files.empty()) {
            console.RunAll(std::cin);
        } else {
            // Refusals name the script and its line, as a compiler names a source line.
            for (const std::string& f : files) {
                std::ifstream in(f);
                console.RunAll(in, f);
            }
        }
        return console.ExitStatus();
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-console: " << e.what() << '\n';
        return 1;
    }
}
