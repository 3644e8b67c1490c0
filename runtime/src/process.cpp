// Process-wide helpers: the command line, fail-fast, and threads with a
// stack of a chosen size. Kept apart from the application so that code
// which only needs these does not pull in a platform backend.

#include <murvo/runtime/app.h>

#include <pthread.h>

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
}  // namespace

void set_process_arguments(int argc, char** argv)
{
    arguments().assign(argv, argv + argc);
}

const std::vector<std::string>& process_arguments()
{
    return arguments();
}

void fail_fast(std::string_view message)
{
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

namespace {

void* thread_entry(void* argument)
{
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, std::string_view thread_name, std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, stack_bytes) == 0
        && pthread_create(&thread, &attributes, thread_entry, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        fail_fast("unable to create thread with " + std::to_string(stack_bytes >> 20) + "MiB stack");
    // Linux limits thread names to 15 bytes.
    std::string name(thread_name.substr(0, 15));
    pthread_setname_np(thread, name.c_str());
    pthread_join(thread, nullptr);
}

}  // namespace murvo::runtime
