// What every application does with its command line, the same in all three: --help and
// --version print and end with status 0 (without a display, without opening anything); a usage
// error says what was wrong and ends with status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::apps {

// Exit status of a command line that cannot be used.
inline constexpr int kUsageError = 2;

// --version prints "PROGRAM VERSION", the form help2man reads.
inline void AddVersion(CLI::App& app) {
    app.set_version_flag("--version", app.get_name() + " " + TESSARO_VERSION,
                         "print the program's version and exit");
}

// A word of the command line that fits nothing: an option by its dash, an argument otherwise.
inline std::string Unexpected(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += "; ";
        if (w.size() > 1 && w[0] == '-')
            text += "unknown option '" + w + "'";
        else
            text += "unexpected argument '" + w + "'";
    }
    return text;
}

// Says what was wrong with the command line; gives the exit status.
inline int UsageError(std::string_view program, std::string_view what) {
    std::cerr << program << ": " << what << "\nRun '" << program << " --help' for the options.\n";
    return kUsageError;
}

// The exit status for what parsing threw: help and version print on standard output and give
// 0, everything else is a usage error named on standard error.
inline int ParseFailure(const CLI::App& app, const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        app.exit(e);
        return 0;
    }
    std::string what = e.what();
    // A subcommand's words that fit nothing are its own.
    if (const auto extras = app.remaining(true);
        dynamic_cast<const CLI::ExtrasError*>(&e) && !extras.empty())
        what = Unexpected(extras);
    return UsageError(app.get_name(), what);
}

// Parses the command line; gives the exit status when it ends the program (help, version, a
// usage error). Options only: a check of a positional argument's file would run before the
// unknown options are found and name the wrong fault ("--projet DIR": a FILE that is a
// directory), so the applications check their files after this.
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(app, e);
    }
    return std::nullopt;
}

}  // namespace tessaro::apps
