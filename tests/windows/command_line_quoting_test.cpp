// The tests' command-line builder against the system's own parser: every
// argument comes back from CommandLineToArgvW exactly as it went in.

#include "command_line_quoting.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using murvo::windows_test::command_line;
using murvo::windows_test::quote_argument;

TEST(CommandLine, EveryArgumentComesBackFromTheSystemParser)
{
    const std::vector<std::wstring> arguments = {
        L"plain",
        L"",
        L"two words",
        L"tab\there",
        L"say \"hi\"",
        L"\"",
        L"trailing\\",
        L"C:\\Program Files\\Murvo\\",
        L"back\\\\slashes\\\\inside",
        L"before a quote\\\"",
        L"\\\\\"",
        L"caf\u00E9 \u65E5\u672C \U0001F600",
        L"murvo://x?a=1&b=2",
    };
    // The program's name comes first and is read by other rules; the tests
    // never put a quote in it.
    std::vector<std::wstring> all { L"C:\\some folder\\program.exe" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::wstring line = command_line(all);

    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::wstring> back(parsed, parsed + count);
    LocalFree(parsed);
    EXPECT_EQ(back, all);
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(quote_argument(L"--flag=value"), L"--flag=value");
    EXPECT_EQ(quote_argument(L"C:\\a\\b"), L"C:\\a\\b");
    EXPECT_EQ(quote_argument(L""), L"\"\"");
    EXPECT_EQ(quote_argument(L"a b\\"), L"\"a b\\\\\"");
}
