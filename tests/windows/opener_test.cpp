// The opener service: what it hands to the shell, and what it never does.
// Under Wine the shell gives web and mail links to the Linux desktop's
// handlers (xdg-open, xdg-email), which the test's CMake entry replaces with
// recorders (tests/windows/fake-desktop) that write to a log.

#include "../../runtime/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;

namespace {

// The recorders' log, as a Windows path (Wine shows the Linux root as Z:).
std::wstring handler_log()
{
    const char* unix_path = std::getenv("MURVO_TEST_HANDLER_LOG");
    if (unix_path == nullptr || *unix_path != '/')
        return {};
    std::wstring path = L"Z:" + wide(unix_path);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The complete lines: a handler may be writing the last one right now.
std::vector<std::string> read_lines(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    const std::string text { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Waits until the log holds `count` lines (the handlers run in processes of
// their own, after the call returned).
std::vector<std::string> wait_for_lines(const std::wstring& path, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto lines = read_lines(path);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = read_lines(path);
    }
    return lines;
}

void set_string(HKEY key, const wchar_t* name, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

class OpenerService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_log = handler_log();
        if (m_log.empty())
            GTEST_SKIP() << "needs the recording handlers of its CMake entry (MURVO_TEST_HANDLER_LOG)";
        DeleteFileW(m_log.c_str());
        // The telephone handler that an earlier run in this prefix left.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tel");
        // Wine's bridge to the desktop tries a fixed list of Linux programs,
        // some by absolute path; only the recorders are to be used.
        HKEY bridge = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &bridge, nullptr),
            ERROR_SUCCESS);
        set_string(bridge, L"Browsers", L"xdg-open");
        set_string(bridge, L"Mailers", L"xdg-email");
        RegCloseKey(bridge);
        m_service = make_opener_service();
        m_opener = dynamic_cast<murvo::runtime::Opener*>(m_service.get());
        ASSERT_NE(m_opener, nullptr);
    }

    // Wine has no handler for tel: links; this one gives them to the
    // desktop's URL handler, as a Windows dialer would take them.
    static void register_telephone_handler()
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tel\\shell\\open\\command", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        set_string(key, nullptr, L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"");
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tel", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        set_string(key, L"URL Protocol", L"");
        RegCloseKey(key);
    }

    std::wstring m_log;
    std::unique_ptr<Service> m_service;
    murvo::runtime::Opener* m_opener = nullptr;
};

TEST_F(OpenerService, IsTheServiceNamedOpenerWithNoPageScript)
{
    EXPECT_EQ(m_service->name(), "opener");
    EXPECT_TRUE(m_service->page_scripts().empty());
    EXPECT_TRUE(m_service->command_group().empty());
}

TEST_F(OpenerService, HandsWebMailAndTelephoneLinksToTheirHandlers)
{
    // Nothing that is refused may reach a handler: each refused call comes
    // first, and the log must end up holding only the accepted ones.
    const char* const refused[] = {
        "C:\\windows\\system32\\notepad.exe",
        "notepad.exe",
        "file:///C:/windows/win.ini",
        "FILE:C:/windows/win.ini",
        "javascript:alert(1)",
        "murvo://localhost/index.html",
        "ms-settings:display",
        "\\\\server\\share\\x.exe",
        "",
        "not a url",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(m_opener->open_url(url));
    }
    // An accepted scheme that nothing handles yet: the shell's answer.
    auto unhandled = m_opener->open_url("tel:+15550000");
    ASSERT_FALSE(unhandled);
    EXPECT_EQ(unhandled.error().message, "the shell did not open the URL: no application is associated with it");
    register_telephone_handler();

    struct Case {
        const char* url;
        const char* arrives; // the handler and what it was given
    };
    const Case accepted[] = {
        { "https://murvo.app/caf%C3%A9/x?q=1&r=%22#top", "xdg-open https://murvo.app/caf%C3%A9/x?q=1&r=%22#top" },
        { "http://example.com/a/b", "xdg-open http://example.com/a/b" },
        // The shell is given what was judged: the URL's serialisation.
        { "  HTTPS://Example.COM\t", "xdg-open https://example.com/" },
        { "https://example.com/caf\xC3\xA9", "xdg-open https://example.com/caf%C3%A9" },
        { "mailto:someone@example.com?subject=Hi%20there", "xdg-email mailto:someone@example.com?subject=Hi%20there" },
        // A quote would end the handler's quoted argument.
        { "mailto:\"a b\"@example.com", "xdg-email mailto:%22a%20b%22@example.com" },
        { "tel:+15551234", "xdg-open tel:+15551234" },
    };
    std::vector<std::string> expected;
    for (const Case& row : accepted) {
        SCOPED_TRACE(row.url);
        auto status = m_opener->open_url(row.url);
        EXPECT_TRUE(status) << (status ? "" : status.error().message);
        expected.emplace_back(row.arrives);
    }
    // Each handler runs in a process of its own, in no fixed order.
    auto lines = wait_for_lines(m_log, expected.size());
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

} // namespace
