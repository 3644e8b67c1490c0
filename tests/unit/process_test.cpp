// The fatal diagnostic: one line naming the thread, the caller's place in
// the source and the message, then an abort.

#include <murvo/runtime/app.h>

#include <gtest/gtest.h>

#include <csignal>

using murvo::runtime::fail_fast;
using murvo::runtime::run_on_thread_with_stack;

namespace {

// The whole of standard error: the pattern ends with the line's newline.
constexpr const char* MAIN_THREAD_LINE =
    "^thread 'main' failed at tests/unit/process_test\\.cpp:[0-9]+:[0-9]+: Murvo failed to start: no display\n$";
constexpr const char* NAMED_THREAD_LINE =
    "^thread 'generated conte' failed at tests/unit/process_test\\.cpp:[0-9]+:[0-9]+: config: 8 MiB\n$";

}  // namespace

TEST(FailFastDeathTest, SaysThreadPlaceAndMessageInOneLineAndAborts)
{
    EXPECT_EXIT(fail_fast("Murvo failed to start: no display"), testing::KilledBySignal(SIGABRT), MAIN_THREAD_LINE);
    // A thread of run_on_thread_with_stack is named before its work runs,
    // cut to the 15 bytes that Linux keeps.
    EXPECT_EXIT(run_on_thread_with_stack(1 << 20, "generated context", [] { fail_fast("config: 8 MiB"); }),
                testing::KilledBySignal(SIGABRT), NAMED_THREAD_LINE);
}

TEST(FailFastDeathTest, NamesTheCallersLine)
{
    // The line of the call itself, not of fail_fast's definition.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(fail_fast("here"), "process_test\\.cpp:" + std::to_string(line) + ":[0-9]+: here\n$");
}
