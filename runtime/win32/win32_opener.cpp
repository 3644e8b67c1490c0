// Opens URLs with the default handler for their scheme, through the shell.

#include "win32_backend.h"

#include <murvo/runtime/backend.h>
#include <murvo/web/url.h>

#include <shellapi.h>

#include <string>

namespace murvo::runtime::win32 {

namespace {

// What ShellExecuteW's answer means when it is not a success. The small
// values are system error codes; the rest are the shell's own.
std::string shell_execute_error_text(INT_PTR code)
{
    switch (code) {
    case 0:
        return "out of memory or resources";
    case SE_ERR_SHARE:
        return "a sharing violation";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
        return "no application is associated with it";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
        return "the handler did not take it";
    case SE_ERR_DLLNOTFOUND:
        return "a library it needs is missing";
    default:
        return system_error_text(static_cast<DWORD>(code));
    }
}

// The URL as the shell is given it: its serialisation, so that the shell
// sees exactly what was judged (the parser drops surrounding spaces and
// controls, and tabs and newlines inside, which the shell would not). A
// handler is usually started with the URL quoted on its command line, so a
// quote left in it (an opaque path keeps them) could end that argument and
// start another; spaces are encoded for the same reason.
std::wstring shell_form(const web::Url& url)
{
    std::string text;
    for (char c : url.href()) {
        if (c == '"')
            text += "%22";
        else if (c == ' ')
            text += "%20";
        else
            text.push_back(c);
    }
    return wide(text);
}

class ShellOpenerService final : public Service, public Opener {
public:
    std::string_view name() const override { return "opener"; }

    Status open_url(std::string_view text) override
    {
        // The shell would run a file or a program just as readily as it
        // opens a link, so nothing else is handed to it, whoever asks.
        auto url = backend::external_url(text);
        if (!url)
            return url.error();
        std::wstring target = shell_form(*url);
        auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32)
            return Error { "the shell did not open the URL: " + shell_execute_error_text(result) };
        return {};
    }
};

} // namespace

} // namespace murvo::runtime::win32

namespace murvo::runtime {

std::unique_ptr<Service> make_opener_service()
{
    return std::make_unique<win32::ShellOpenerService>();
}

} // namespace murvo::runtime
