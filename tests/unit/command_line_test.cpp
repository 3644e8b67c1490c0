// The options the program answers itself, before it starts: --help and
// --version, and the usage error for an option it does not know.

#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace murvo;

namespace {

enum class Expect { Start, Help, Version, UsageError };

struct Row {
    std::vector<std::string> args;
    Expect expect;
    std::string err = ""; // the whole of standard error, for a usage error
};

std::string joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& arg : args)
        text += "[" + arg + "]";
    return text;
}

} // namespace

TEST(CommandLine, AnswersHelpVersionAndUnknownOptionsAndStartsOtherwise)
{
    const Row rows[] = {
        { {}, Expect::Start },
        { { "murvo" }, Expect::Start },
        // What launchers pass (a desktop entry's %U) and the end-to-end
        // suite's flag start the program, which hands them over.
        { { "murvo", "https://murvo.app/x?a=1" }, Expect::Start },
        { { "/usr/bin/murvo", "--automation" }, Expect::Start },
        { { "murvo", "--inspect" }, Expect::Start },
        { { "murvo", "--hidden" }, Expect::Start },
        { { "murvo", "file:///tmp/a%20b", "mailto:x@y" }, Expect::Start },
        { { "murvo", "-" }, Expect::Start },
        { { "murvo", "" }, Expect::Start },
        // After "--" nothing is an option.
        { { "murvo", "--", "--version", "--bogus" }, Expect::Start },
        // The program's own path is never read as an option.
        { { "--version" }, Expect::Start },
        { { "murvo", "--help" }, Expect::Help },
        { { "murvo", "-h" }, Expect::Help },
        { { "murvo", "--version" }, Expect::Version },
        // Options count wherever they stand, and the first one decides.
        { { "murvo", "https://murvo.app/", "--automation", "--version" }, Expect::Version },
        { { "murvo", "--help", "--version" }, Expect::Help },
        { { "murvo", "--version", "--bogus" }, Expect::Version },
        { { "murvo", "--bogus", "--help" }, Expect::UsageError,
            "murvo: unrecognized option '--bogus' (see 'murvo --help')\n" },
        { { "murvo", "-x" }, Expect::UsageError, "murvo: unrecognized option '-x' (see 'murvo --help')\n" },
        // Neither abbreviations, nor values, nor other spellings.
        { { "murvo", "--vers" }, Expect::UsageError, "murvo: unrecognized option '--vers' (see 'murvo --help')\n" },
        { { "murvo", "--version=1" }, Expect::UsageError,
            "murvo: unrecognized option '--version=1' (see 'murvo --help')\n" },
        { { "murvo", "-V" }, Expect::UsageError, "murvo: unrecognized option '-V' (see 'murvo --help')\n" },
        { { "murvo", "--HELP" }, Expect::UsageError, "murvo: unrecognized option '--HELP' (see 'murvo --help')\n" },
        { { "murvo", "--new-window", "https://murvo.app/" }, Expect::UsageError,
            "murvo: unrecognized option '--new-window' (see 'murvo --help')\n" },
        // One line, whatever the option holds.
        { { "murvo", "--a\nb\r\x1b\x7f" }, Expect::UsageError,
            "murvo: unrecognized option '--a\\x0ab\\x0d\\x1b\\x7f' (see 'murvo --help')\n" },
        { { "murvo", "--\xc3\xa9\xff" }, Expect::UsageError,
            "murvo: unrecognized option '--\xc3\xa9\xff' (see 'murvo --help')\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(joined(row.args));
        auto answer = answer_command_line(row.args);
        switch (row.expect) {
        case Expect::Start:
            EXPECT_FALSE(answer);
            break;
        case Expect::Help:
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->exit_code, 0);
            EXPECT_TRUE(answer->out.starts_with("Usage: murvo [OPTION]... [URL]...\n")) << answer->out;
            EXPECT_EQ(answer->err, "");
            break;
        case Expect::Version:
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->exit_code, 0);
            EXPECT_EQ(answer->out, "Murvo 1.0.4\n");
            EXPECT_EQ(answer->err, "");
            break;
        case Expect::UsageError:
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->exit_code, 2);
            EXPECT_EQ(answer->out, "");
            EXPECT_EQ(answer->err, row.err);
            break;
        }
    }
}

TEST(CommandLine, HiddenStartIsAskedByTheOptionBeforeAnyDoubleDash)
{
    const std::pair<std::vector<std::string>, bool> rows[] = {
        { { "murvo" }, false },
        { { "murvo", "--hidden" }, true },
        { { "murvo", "https://murvo.app/", "--hidden" }, true },
        { { "murvo", "--", "--hidden" }, false },
        // The program's own path is no option, and neither is a spelling
        // that is not the option's.
        { { "--hidden" }, false },
        { { "murvo", "--hidden=1" }, false },
        { { "murvo", "--Hidden" }, false },
    };
    for (const auto& [args, hidden] : rows) {
        SCOPED_TRACE(joined(args));
        EXPECT_EQ(start_hidden_requested(args), hidden);
    }
}

TEST(CommandLine, HelpNamesEveryOptionItTakes)
{
    auto answer = answer_command_line(std::vector<std::string> { "murvo", "--help" });
    ASSERT_TRUE(answer);
    for (const char* option : { "\n  -h, --help  ", "\n      --version  ", "\n      --hidden  ",
             "\n      --automation  ", "\n      --inspect  " }) {
        SCOPED_TRACE(option);
        EXPECT_NE(answer->out.find(option), std::string::npos) << answer->out;
    }
    // Every line fits a terminal of 80 columns.
    std::size_t start = 0;
    while (start < answer->out.size()) {
        std::size_t end = answer->out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends with a newline";
        EXPECT_LE(end - start, 79u) << answer->out.substr(start, end - start);
        start = end + 1;
    }
}

TEST(CommandLine, DebugSwitchesCountBeforeTheOperandsOnly)
{
    struct SwitchRow {
        std::vector<std::string> args;
        bool automation;
        bool inspector;
    };
    const SwitchRow rows[] = {
        { {}, false, false },
        { { "murvo" }, false, false },
        { { "murvo", "--automation" }, true, false },
        { { "murvo", "https://murvo.app/", "--inspect" }, false, true },
        { { "murvo", "--inspect", "x", "--automation" }, true, true },
        // The program's own path, what follows "--", and other spellings
        // are not switches.
        { { "--automation" }, false, false },
        { { "murvo", "--", "--automation", "--inspect" }, false, false },
        { { "murvo", "--inspect", "--", "--automation" }, false, true },
        { { "murvo", "--inspect=1", "--Automation", "-automation" }, false, false },
    };
    for (const SwitchRow& row : rows) {
        SCOPED_TRACE(joined(row.args));
        auto switches = debug_switches(row.args);
        EXPECT_EQ(switches.automation, row.automation);
        EXPECT_EQ(switches.inspector, row.inspector);
    }
}
