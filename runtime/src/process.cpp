// Process-wide helpers: the command line, fail-fast, and threads with a
// stack of a chosen size. Kept apart from the application so that code
// which only needs these does not pull in a platform backend; the system
// calls behind them are in system.h.

#include "system.h"

#include <murvo/runtime/app.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace murvo::runtime {

namespace {
std::vector<std::string>& arguments()
{
    static std::vector<std::string> list;
    return list;
}
} // namespace

void set_process_arguments(int argc, char** argv)
{
    arguments() = system::command_line(argc, argv);
}

const std::vector<std::string>& process_arguments()
{
    return arguments();
}

namespace {

// The source file relative to the source tree. The compiler records the path
// that the build gave it, absolute here, which says where the tree was built
// and nothing more about the place in it. The tree's root is what this very
// file's recorded path has before "runtime/src/process.cpp".
std::string_view path_in_source_tree(std::string_view file)
{
    constexpr std::string_view self_in_tree = "runtime/src/process.cpp";
    const std::string_view self = std::source_location::current().file_name();
    if (!self.ends_with(self_in_tree))
        return file;
    const std::string_view root = self.substr(0, self.size() - self_in_tree.size());
    if (!root.empty() && file.starts_with(root))
        file.remove_prefix(root.size());
    return file;
}

} // namespace

void fail_fast(std::string_view message, std::source_location location)
{
    std::string line = "thread '" + system::current_thread_name() + "' failed at ";
    line += path_in_source_tree(location.file_name());
    line += ":" + std::to_string(location.line()) + ":" + std::to_string(location.column()) + ": ";
    line += message;
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    system::end_process_now();
}

void run_on_thread_with_stack(std::size_t stack_bytes, std::string_view thread_name, std::function<void()> work)
{
    if (!system::run_thread(stack_bytes, thread_name, work))
        fail_fast("unable to create thread with " + std::to_string(stack_bytes >> 20) + "MiB stack");
}

} // namespace murvo::runtime
