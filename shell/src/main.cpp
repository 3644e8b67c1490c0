#include "command_line.h"
#include "lib.h"

#include <murvo/runtime/app.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

#ifdef _WIN32
// A windowed program: typed at a command prompt, the answer goes to the
// prompt's console.
bool print_error(const std::string& text)
{
    return murvo::runtime::write_standard_stream(murvo::runtime::StandardStream::Error, text);
}
bool print_output(const std::string& text)
{
    return murvo::runtime::write_standard_stream(murvo::runtime::StandardStream::Output, text);
}
#else
bool print_error(const std::string& text)
{
    return std::fputs(text.c_str(), stderr) != EOF;
}
bool print_output(const std::string& text)
{
    return std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    murvo::runtime::set_process_arguments(argc, argv);
    if (auto answer = murvo::answer_command_line(murvo::runtime::process_arguments())) {
        if (!answer->err.empty())
            print_error(answer->err);
        // A version or help that did not reach its reader (a full disk, a
        // closed pipe) is no success.
        if (!answer->out.empty() && !print_output(answer->out)) {
            print_error(std::string("murvo: cannot write the answer: ") + std::strerror(errno) + "\n");
            return 1;
        }
        return answer->exit_code;
    }
    murvo::run();
}
