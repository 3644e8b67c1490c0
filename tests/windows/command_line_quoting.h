// A Windows command line built from separate arguments, for the tests that
// start processes: CommandLineToArgvW (and the C runtime's start-up) reads
// each argument back exactly, whatever spaces, quotes and backslashes it
// holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace murvo::windows_test {

// One argument, quoted only when it has to be: empty, or holding white
// space or a quote. Inside quotes, a run of backslashes is doubled before a
// quote (which is then escaped) and before the closing quote, and kept as
// it is anywhere else.
inline std::wstring quote_argument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The whole command line, the program's path first.
inline std::wstring command_line(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    for (const auto& argument : arguments) {
        if (!line.empty())
            line.push_back(L' ');
        line += quote_argument(argument);
    }
    return line;
}

} // namespace murvo::windows_test
