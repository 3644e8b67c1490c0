#include "command_line.h"
#include "lib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    murvo::runtime::set_process_arguments(argc, argv);
    if (auto answer = murvo::answer_command_line(murvo::runtime::process_arguments())) {
        std::fputs(answer->err.c_str(), stderr);
        // A version or help that did not reach its reader (a full disk, a
        // closed pipe) is no success.
        if (std::fputs(answer->out.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "murvo: cannot write the answer: %s\n", std::strerror(errno));
            return 1;
        }
        return answer->exit_code;
    }
    murvo::run();
}
