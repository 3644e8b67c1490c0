/*
 * Sorts a command line into a request that is answered with text and an exit code, or a start, for
 * which the switches are then read. The three public functions each scan the arguments on their
 * own, skip the program's path at index 0 and stop at "--", and they keep no state between them.
 * An option that starts the program has to be known to answer_command_line as well as to its own
 * reader, or it is refused as unrecognized.
 */
#include "command_line.h"

#include <murvo/package_info.h>

#include <string_view>

namespace murvo {

namespace {

std::string help_text()
{
    const std::string command(package::COMMAND);
    const std::string name(package::PRODUCT_NAME);
    return "Usage: " + command + " [OPTION]... [URL]...\n" + std::string(package::DESCRIPTION) + ".\n"
        + "\n"
          "Opens the "
        + name
        + " window, or brings forward the one already running in\n"
          "this session (with --hidden, leaves it as it is). URLs that launchers pass\n"
          "are accepted and ignored.\n"
          "\n"
          "  -h, --help        show this help and exit\n"
          "      --version     show the name and version and exit\n"
          "      --hidden      start in the tray with the window hidden, for starting at\n"
          "                    login (where the desktop has no tray the window shows)\n"
          "      --automation  let a WebDriver client drive the window (for testing)\n"
          "      --inspect     offer the web inspector (for development)\n"
          "\n"
          "MURVO_SHELL_URL in the environment names an https rehearsal server to open\n"
          "instead of the service.\n";
}

// The option as the user typed it, on one line whatever it holds: control
// characters are written as \xNN, so a newline in an argument cannot split
// the message.
std::string shown(std::string_view option)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (char c : option) {
        auto byte = static_cast<unsigned char>(c);
        // The cast keeps bytes from 0x80 up out of this branch where char is signed, so UTF-8 text
        // passes unchanged. A newline, 0x0a, becomes \x0a from its high digit 0 and low digit a.
        if (byte < 0x20 || byte == 0x7f) {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string> args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // What follows "--" is operands; a lone "-" and anything not
        // beginning with "-" (a URL) is one too.
        if (arg == "--")
            break;
        // The size test guards arg[0], since an argument may be empty. Options match only as a
        // whole: "--hidden" is passed over here, while "--hidden=1" goes on to the usage error
        // below.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--automation" || arg == "--inspect" || arg == "--hidden")
            continue;
        if (arg == "--help" || arg == "-h")
            return CommandLineAnswer { 0, help_text(), "" };
        if (arg == "--version")
            return CommandLineAnswer { 0,
                std::string(package::PRODUCT_NAME) + " " + std::string(package::VERSION_TEXT) + "\n", "" };
        const std::string command(package::COMMAND);
        return CommandLineAnswer { USAGE_ERROR, "",
            command + ": unrecognized option '" + shown(arg) + "' (see '" + command + " --help')\n" };
    }
    return std::nullopt;
}

runtime::DebugSwitches debug_switches(std::span<const std::string> args)
{
    runtime::DebugSwitches switches;
    // Scans on after a match, because both switches may be given; repeating one changes nothing.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--automation")
            switches.automation = true;
        else if (args[i] == "--inspect")
            switches.inspector = true;
    }
    return switches;
}

bool start_hidden_requested(std::span<const std::string> args)
{
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--hidden")
            return true;
    }
    return false;
}

} // namespace murvo
