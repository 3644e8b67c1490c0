// The portable runtime's system calls on Windows. Built into murvo_runtime
// itself (not the Win32 backend), since every program and test of the
// runtime needs them.

#include "system.h"

#include <murvo/web/utf8.h>

// windows.h first: the shell's header builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace murvo::runtime::system {

// Windows hands main() the command line in the ANSI code page, which cannot
// hold every name; the wide command line can, and is split by the shell's
// own rules, as every Windows program's is.
std::vector<std::string> command_line(int, char**)
{
    std::vector<std::string> list;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return list;
    for (int i = 0; i < count; ++i)
        list.push_back(web::utf16_to_utf8_replacing(std::wstring_view(wide[i])));
    LocalFree(static_cast<void*>(wide));
    return list;
}

namespace {

// Dynamic initialisation runs on the process's first thread, before main().
const DWORD main_thread_id = GetCurrentThreadId();
// The names that run_thread gives its threads (Windows keeps thread names
// only as descriptions that older systems lack).
thread_local std::string thread_name;

struct ThreadStart {
    std::string name;
    std::function<void()>* work;
};

DWORD WINAPI thread_entry(void* argument)
{
    const auto* start = static_cast<const ThreadStart*>(argument);
    thread_name = start->name;
    (*start->work)();
    return 0;
}

} // namespace

std::string current_thread_name()
{
    if (GetCurrentThreadId() == main_thread_id)
        return "main";
    return thread_name.empty() ? "<unnamed>" : thread_name;
}

void end_process_now()
{
    // The system's fast fail with code 7 (fatal application exit): no
    // unwinding, no handlers, straight to the error reporting; the process
    // ends with STATUS_STACK_BUFFER_OVERRUN (0xC0000409). The compiler has
    // no intrinsic for it; this is the instruction it stands for.
    __asm__ volatile("int $0x29" : : "c"(7) : "memory");
    __builtin_unreachable();
}

bool run_thread(std::size_t stack_bytes, std::string_view name, std::function<void()>& work)
{
    ThreadStart start { std::string(name), &work };
    // The size is the stack's reservation, as the main thread's is.
    HANDLE thread
        = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

int open_new_file(const std::filesystem::path& path)
{
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long write_some(int fd, const char* data, std::size_t size)
{
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_write(fd, data, chunk);
}

int flush_to_disk(int fd)
{
    return ::_commit(fd);
}

int close_file(int fd)
{
    return ::_close(fd);
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // One step, said outright rather than left to the library's rename:
    // the new file takes the old one's place, and the move is on disk when
    // the call returns.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD code = GetLastError();
    return Error { "cannot replace " + to.string() + ": " + std::system_category().message(static_cast<int>(code)) };
}

// The move above is written through; a folder cannot be flushed on its own.
void flush_folder(const std::filesystem::path&) { }

Move move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return Move::Done;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::Taken : Move::Failed;
}

} // namespace murvo::runtime::system
