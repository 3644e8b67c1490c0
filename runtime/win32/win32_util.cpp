// Small helpers shared by the backend's files: strings of the Windows API,
// error texts, and the trace sink of the scenario tests.

#include "win32_backend.h"

#include <murvo/web/utf8.h>

#include <utility>

namespace murvo::runtime::win32 {

namespace {
// Holds the trace callback in a function-local static, which exists from its first use, so
// set_trace_sink and trace may be called in either order. The text helpers pass their work to the
// web conversions, and system_error_text builds on narrow.
TraceSink& sink()
{
    static TraceSink instance;
    return instance;
}
} // namespace

void set_trace_sink(TraceSink new_sink)
{
    sink() = std::move(new_sink);
}

void trace(std::string_view line)
{
    // With an empty sink the line is dropped.
    if (sink())
        sink()(line);
}

std::wstring wide(std::string_view text)
{
    return web::utf8_to_wide(text);
}

std::string narrow(std::wstring_view text)
{
    return web::utf16_to_utf8_replacing(text);
}

std::string system_error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        std::wstring_view message(buffer, length);
        // System messages end in a full stop and a line break, which would spoil a longer
        // sentence: "Access is denied.\r\n" becomes "Access is denied".
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
            message.remove_suffix(1);
        text = narrow(message);
    }
    if (buffer != nullptr)
        LocalFree(buffer);
    if (text.empty())
        text = "error " + std::to_string(code);
    return text;
}

} // namespace murvo::runtime::win32
