// Where an application runs when it is given no project folder. The station writes through to
// its project's files (machine.vars, the preset database, the error log), so it never runs on
// the repository's demo/ or an installed share folder itself but on a copy of the user's own.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace tessaro::wiring {

// The demo project that came with the running executable: the repository's demo/ when it runs
// from the build tree, otherwise the installed one beside it (BINDIR/../share/tessaro/demo).
// Empty when there is none.
std::filesystem::path ShippedDemo();

// The user's copy of the demo project, $XDG_DATA_HOME/tessaro/demo or, without that variable,
// ~/.local/share/tessaro/demo. Made from ShippedDemo() on first use (without its error log) and
// kept from then on, so the operator's changes stay. Says on notes which folder it is (as
// "PROGRAM: …"). Throws ConfigError when there is no shipped demo, no home folder, or the copy
// cannot be made.
std::filesystem::path UserDemoProject(std::string_view program, std::ostream& notes);

}  // namespace tessaro::wiring
