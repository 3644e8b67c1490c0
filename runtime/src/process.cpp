// Process-wide helpers: the command line, fail-fast, and threads with a
// stack of a chosen size. Kept apart from the application so that code
// which only needs these does not pull in a platform backend.

#include <murvo/runtime/app.h>

#ifdef _WIN32
#include <murvo/web/utf8.h>

#include <windows.h>
#include <shellapi.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32
// Windows hands main() the command line in the ANSI code page, which cannot
// hold every name; the wide command line can, and is split by the shell's
// own rules, as every Windows program's is.
void set_process_arguments(int, char**)
{
    auto& list = arguments();
    list.clear();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        list.push_back(web::utf16_to_utf8_replacing(std::wstring_view(wide[i])));
    LocalFree(static_cast<void*>(wide));
}
#else
void set_process_arguments(int argc, char** argv)
{
    arguments().assign(argv, argv + argc);
}
#endif

const std::vector<std::string>& process_arguments()
{
    return arguments();
}

namespace {

// The calling thread's name. The kernel names a process's first thread after
// the program, which would read as the program's name rather than a
// thread's, so that one is "main"; every other thread has the name it was
// given (run_on_thread_with_stack names its threads), or none.
#ifdef _WIN32
// Dynamic initialisation runs on the process's first thread, before main().
const DWORD main_thread_id = GetCurrentThreadId();
// The names that run_on_thread_with_stack gives its threads (Windows keeps
// thread names only as descriptions that older systems lack).
thread_local std::string thread_name;

std::string current_thread_name()
{
    if (GetCurrentThreadId() == main_thread_id)
        return "main";
    return thread_name.empty() ? "<unnamed>" : thread_name;
}
#else
std::string current_thread_name()
{
    if (gettid() == getpid())
        return "main";
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        return "<unnamed>";
    return name;
}
#endif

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

}  // namespace

void fail_fast(std::string_view message, std::source_location location)
{
    std::string line = "thread '" + current_thread_name() + "' failed at ";
    line += path_in_source_tree(location.file_name());
    line += ":" + std::to_string(location.line()) + ":" + std::to_string(location.column()) + ": ";
    line += message;
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
#ifdef _WIN32
    // The system's fast fail with code 7 (fatal application exit): no
    // unwinding, no handlers, straight to the error reporting; the process
    // ends with STATUS_STACK_BUFFER_OVERRUN (0xC0000409). The compiler has
    // no intrinsic for it; this is the instruction it stands for.
    __asm__ volatile("int $0x29" : : "c"(7) : "memory");
    __builtin_unreachable();
#else
    std::abort();
#endif
}

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()>* work;
};

#ifdef _WIN32
DWORD WINAPI thread_entry(void* argument)
{
    const auto* start = static_cast<const ThreadStart*>(argument);
    thread_name = start->name;
    (*start->work)();
    return 0;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, std::string_view thread_name_text, std::function<void()> work)
{
    ThreadStart start{std::string(thread_name_text), &work};
    // The size is the stack's reservation, as the main thread's 1 MiB is.
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        fail_fast("unable to create thread with " + std::to_string(stack_bytes >> 20) + "MiB stack");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

#else
void* thread_entry(void* argument)
{
    const auto* start = static_cast<const ThreadStart*>(argument);
    // Named from inside, before any work, so that a failure in the work
    // already reports the thread by its name.
    pthread_setname_np(pthread_self(), start->name.c_str());
    (*start->work)();
    return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, std::string_view thread_name, std::function<void()> work)
{
    // Linux limits thread names to 15 bytes.
    ThreadStart start{std::string(thread_name.substr(0, 15)), &work};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, stack_bytes) == 0
        && pthread_create(&thread, &attributes, thread_entry, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        fail_fast("unable to create thread with " + std::to_string(stack_bytes >> 20) + "MiB stack");
    pthread_join(thread, nullptr);
}
#endif

}  // namespace murvo::runtime
