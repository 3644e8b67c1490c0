// The program's own command-line options, answered before anything else
// starts: asking for the help or the version prints it and ends, without a
// display and without reaching an instance that is already running, and an
// option the program does not know is a usage error. Everything else (the
// URLs that a launcher passes, --hidden, the end-to-end suite's
// --automation) is a start, which hands the whole command line to a running instance.
#pragma once

#include <murvo/runtime/app.h>

#include <optional>
#include <span>
#include <string>

namespace murvo {

struct CommandLineAnswer {
    int exit_code = 0;
    std::string out; // for standard output
    std::string err; // for standard error
};

// Exit code of a command line the program cannot take, as the shell's own
// tools use it.
inline constexpr int USAGE_ERROR = 2;

// What to print, and the exit code, when `args` (the program's own path
// first) asks for something other than a start; nothing when the program
// should start. Options count wherever they stand before a "--"; the first
// of --help, --version or an unknown option decides.
[[nodiscard]] std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string> args);

// The developer's and the tests' switches of a command line that starts the
// program: --automation and --inspect, wherever they stand before a "--".
[[nodiscard]] runtime::DebugSwitches debug_switches(std::span<const std::string> args);

// Whether `args` (the program's own path first) ask for a start into the
// tray: --hidden before any "--".
[[nodiscard]] bool start_hidden_requested(std::span<const std::string> args);

} // namespace murvo
