// The standard streams of a windowed program. Windows starts a program of
// the GUI subsystem without a console and, from a command prompt, without
// standard handles, so what it prints reaches a reader only when the parent
// handed it a pipe or a file. For the answers it prints before it starts
// (the version, the usage), it borrows the console of the parent when the
// parent has one.

#include "win32_backend.h"

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace murvo::runtime {

namespace {

// The C runtime's stream leads somewhere: a pipe, a file, a console or the
// null device that the parent handed over at startup. A stream whose handle
// was missing then cannot be pointed anywhere later (its descriptor is
// none), so the console is written to directly instead.
bool stream_leads_somewhere(FILE* stream)
{
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The console of the parent process, or none. Only the parent's, never a
// new one: started from Explorer there is none, and a console window
// flashing up would be noise. A process that is attached already (a host
// may attach a windowed child to its console without handing over the
// handles) is refused with ERROR_ACCESS_DENIED and writes to that console.
HANDLE parent_console()
{
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
            return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

} // namespace

bool write_standard_stream(StandardStream which, std::string_view text)
{
    FILE* stream = which == StandardStream::Output ? stdout : stderr;
    if (stream_leads_somewhere(stream)) {
        // Through the C runtime, as any console program writes: a text
        // stream, its line ends CR LF.
        const std::string copy(text);
        return std::fputs(copy.c_str(), stream) != EOF && std::fflush(stream) == 0;
    }
    HANDLE console = parent_console();
    if (console == INVALID_HANDLE_VALUE)
        return false;
    // The console takes UTF-16 whatever its code page.
    const std::wstring wide_text = win32::wide(text);
    const wchar_t* next = wide_text.data();
    std::size_t left = wide_text.size();
    while (left > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
        if (!WriteConsoleW(console, next, chunk, &written, nullptr) || written == 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

} // namespace murvo::runtime
