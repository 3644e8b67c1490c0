// The fatal diagnostic: one line naming the thread, the caller's place in
// the source and the message, then an abort (on Windows the system's fast
// fail, which ends the process with STATUS_STACK_BUFFER_OVERRUN).

#include <murvo/runtime/app.h>

#include <gtest/gtest.h>

#include <csignal>

using murvo::runtime::fail_fast;
using murvo::runtime::run_on_thread_with_stack;

// GoogleTest's regular expressions are POSIX ones on Linux and its own
// simple ones on Windows, which know \d but not bracket expressions.
#ifdef _WIN32
#define DIGITS "\\d+"
#else
#define DIGITS "[0-9]+"
#endif

namespace {

// The whole of standard error: the pattern ends with the line's newline.
constexpr const char* MAIN_THREAD_LINE = "^thread 'main' failed at tests/unit/process_test\\.cpp:" DIGITS ":" DIGITS
                                         ": Murvo failed to start: no display\n$";
#ifdef _WIN32
// Windows keeps the whole name.
constexpr const char* NAMED_THREAD_LINE
    = "^thread 'generated context' failed at tests/unit/process_test\\.cpp:" DIGITS ":" DIGITS ": config: 8 MiB\n$";

bool ended_by_fast_fail(int status)
{
    return static_cast<unsigned>(status) == 0xC0000409U;
}
#else
constexpr const char* NAMED_THREAD_LINE
    = "^thread 'generated conte' failed at tests/unit/process_test\\.cpp:" DIGITS ":" DIGITS ": config: 8 MiB\n$";

bool ended_by_fast_fail(int status)
{
    return testing::KilledBySignal(SIGABRT)(status);
}
#endif

} // namespace

TEST(FailFastDeathTest, SaysThreadPlaceAndMessageInOneLineAndAborts)
{
    EXPECT_EXIT(fail_fast("Murvo failed to start: no display"), ended_by_fast_fail, MAIN_THREAD_LINE);
    // A thread of run_on_thread_with_stack is named before its work runs,
    // cut to the 15 bytes that Linux keeps.
    EXPECT_EXIT(run_on_thread_with_stack(1 << 20, "generated context", [] { fail_fast("config: 8 MiB"); }),
        ended_by_fast_fail, NAMED_THREAD_LINE);
}

TEST(FailFastDeathTest, NamesTheCallersLine)
{
    // The line of the call itself, not of fail_fast's definition.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(fail_fast("here"), "process_test\\.cpp:" + std::to_string(line) + ":" DIGITS ": here\n$");
}
