// The tray icon in process: the shell's version-4 callbacks are sent to the
// icon's window as the shell sends them, and its popup menu is found and
// driven from a second thread while the application's loop runs the first.

#include "../../runtime/win32/win32_backend.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;
using namespace std::chrono_literals;

namespace {

constexpr auto deadline = 10s;
constexpr UINT SYNC_MESSAGE = WM_APP + 50;
constexpr UINT EXIT_MESSAGE = WM_APP + 51;

std::string describe(const TrayIconEvent& event)
{
    auto button = [](MouseButton b) {
        return b == MouseButton::Left ? std::string("left") : b == MouseButton::Right ? "right" : "middle";
    };
    if (const auto* click = std::get_if<TrayIconClick>(&event))
        return button(click->button) + (click->state == MouseButtonState::Down ? " down" : " up");
    if (const auto* twice = std::get_if<TrayIconDoubleClick>(&event))
        return "double " + button(twice->button);
    if (std::holds_alternative<TrayIconMove>(event))
        return "move";
    return "other";
}

// What the handlers and the trace saw, written on the main thread and read
// by the driver.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> icon_events;
    std::vector<std::string> menu_events;
    std::vector<std::string> trace_lines;
    int syncs = 0;

    void add(std::vector<std::string> Seen::*list, std::string line)
    {
        {
            std::lock_guard lock(mutex);
            (this->*list).push_back(std::move(line));
        }
        changed.notify_all();
    }
    template <typename Predicate> bool wait(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return predicate(*this); });
    }
    std::vector<std::string> take_icon_events()
    {
        std::lock_guard lock(mutex);
        return std::exchange(icon_events, {});
    }
};

Seen* g_seen = nullptr;
Win32App* g_app = nullptr;

// How deep the main thread is inside the tray window's procedure: the
// handlers must run from the loop's top level, outside it and outside the
// menu's loop that it runs.
int g_tray_depth = 0;
WNDPROC g_tray_procedure = nullptr;
LRESULT CALLBACK counting_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    ++g_tray_depth;
    const LRESULT result = CallWindowProcW(g_tray_procedure, hwnd, message, wparam, lparam);
    --g_tray_depth;
    return result;
}

// A window of the main thread behind the tray's: a message posted to it
// after messages to the tray's window is handled after them, also inside
// the menu's loop, which marks how far the main thread has come.
LRESULT CALLBACK helper_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == SYNC_MESSAGE) {
        {
            std::lock_guard lock(g_seen->mutex);
            ++g_seen->syncs;
        }
        g_seen->changed.notify_all();
        return 0;
    }
    if (message == EXIT_MESSAGE) {
        g_app->exit(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND make_helper_window()
{
    static const bool registered = [] {
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = helper_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"MurvoTrayTestHelper";
        return RegisterClassExW(&window_class) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(
        0, L"MurvoTrayTestHelper", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The menus of this process: other tests on the same desktop open theirs.
std::vector<HWND> visible_menus()
{
    std::vector<HWND> found;
    EnumWindows(
        [](HWND hwnd, LPARAM list) {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            DWORD process = 0;
            GetWindowThreadProcessId(hwnd, &process);
            if (std::wstring_view(name) == L"#32768" && IsWindowVisible(hwnd) && process == GetCurrentProcessId())
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

template <typename Predicate> bool eventually(Predicate predicate)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct MenuEntry {
    std::wstring text;
    UINT state = 0;
};

std::vector<MenuEntry> read_menu(HWND menu_window)
{
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    std::vector<MenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        entries.push_back({ text, GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) });
    }
    return entries;
}

TrayIconSettings test_settings(MenuOnLeftClick on_left)
{
    TrayIconSettings settings;
    settings.id = "murvo";
    settings.tooltip = "Murvo";
    settings.menu = { TrayMenuItem { "open", "Open Murvo" }, TrayMenuSeparator {},
        TrayMenuItem { "quit", "Quit Murvo" }, TrayMenuItem { "later", "Später & mehr", MenuItemState::Disabled } };
    settings.menu_on_left_click = on_left;
    return settings;
}

// Runs the application's loop with a tray on this thread and `drive` on
// another; the loop ends when a handler asks for the exit or when `drive`
// returns. The loop's exit code is returned.
int run_with_tray(Seen& seen, MenuOnLeftClick on_left, const std::function<void(HWND tray, HWND helper)>& drive)
{
    // The pointer away from the notification area, where a test before
    // this one may have clicked: the shell reports the pointer's moves over
    // the icon, which are not the test's.
    SetCursorPos(0, 0);
    g_seen = &seen;
    set_trace_sink([&seen](std::string_view line) { seen.add(&Seen::trace_lines, std::string(line)); });
    AppConfig config;
    config.identifier = "orvi.murvo.desktop.tray-test";
    config.main_window_label = "main";
    Win32App app(AppBuilder::Parts {}, config);
    g_app = &app;
    TrayDescription description;
    description.settings = test_settings(on_left);
    description.on_icon_event = [&seen](AppHandle&, const TrayIconEvent& event) {
        EXPECT_EQ(g_tray_depth, 0);
        seen.add(&Seen::icon_events, describe(event));
    };
    description.on_menu_event = [&seen](AppHandle& handle, std::string_view id) {
        EXPECT_EQ(g_tray_depth, 0);
        seen.add(&Seen::menu_events, std::string(id));
        if (id == "quit")
            handle.exit(0);
    };
    EXPECT_TRUE(app.create_tray(std::move(description)));
    EXPECT_TRUE(app.tray_is_shown());
    HWND tray = FindWindowW(L"MurvoTrayWindow", nullptr);
    EXPECT_NE(tray, nullptr);
    g_tray_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(tray, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_procedure)));
    HWND helper = make_helper_window();

    std::thread driver([&] {
        drive(tray, helper);
        // Whatever the driver left open goes, then the loop ends.
        if (!visible_menus().empty())
            SendMessageW(tray, WM_CANCELMODE, 0, 0);
        PostMessageW(helper, EXIT_MESSAGE, 0, 0);
    });
    const int code = app.run_event_loop();
    driver.join();
    // The icon left the notification area with the loop: the process ends
    // without destructors, and a dead icon would take the next instance's
    // clicks. (Deleting it again finds nothing.)
    NOTIFYICONDATAW gone {};
    gone.cbSize = sizeof gone;
    gone.hWnd = tray;
    gone.uID = 1;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &gone));
    // The loop ends on the exit request and leaves the quit message, which
    // would end the next test's loop at once.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    DestroyWindow(helper);
    set_trace_sink({});
    return code;
}

LPARAM callback_event(UINT event)
{
    return MAKELPARAM(event, 1);
}
// The point of the event in wParam, as version 4 passes it.
WPARAM at_point()
{
    return MAKEWPARAM(200, 300);
}

// Sent: handled before the call returns, so its work is queued by then.
void send_callback(HWND tray, UINT event)
{
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(
                  tray, WM_MURVO_TRAY_CALLBACK, at_point(), callback_event(event), SMTO_NORMAL, 10'000, &result),
        0);
}
void post_callback(HWND tray, UINT event)
{
    PostMessageW(tray, WM_MURVO_TRAY_CALLBACK, at_point(), callback_event(event));
}

// Waits until the main thread has handled everything posted before now
// and run the work that it queued.
bool sync(Seen& seen, HWND helper)
{
    int target = 0;
    {
        std::lock_guard lock(seen.mutex);
        target = seen.syncs + 1;
    }
    PostMessageW(helper, SYNC_MESSAGE, 0, 0);
    return seen.wait([target](Seen& s) { return s.syncs >= target; });
}

// Moves the menu's selection with the arrow key until the item at `index`
// is highlighted, then chooses it with Enter.
bool choose(HWND menu_window, int index)
{
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    for (int step = 0; step < 8; ++step) {
        if ((GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION) & MF_HILITE) != 0) {
            PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
            return true;
        }
        const auto before = [&] {
            std::vector<bool> lit;
            for (int i = 0; i < GetMenuItemCount(menu); ++i)
                lit.push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0);
            return lit;
        };
        const auto lit = before();
        PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
        if (!eventually([&] { return before() != lit; }))
            return false;
    }
    return false;
}

} // namespace

TEST(Win32TrayTest, EachGestureIsReportedOnceAndALeftClickOpensNoMenu)
{
    struct Case {
        const char* name;
        std::vector<UINT> callbacks;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "click", { WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT }, { "left down", "left up" } },
        { "click with a move before the selection", { WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, NIN_SELECT },
            { "left down", "left up", "move" } },
        { "double click", { WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT },
            { "left down", "left up", "double left", "left up" } },
        { "selection alone", { NIN_SELECT }, { "left up" } },
        { "keyboard", { NIN_KEYSELECT }, { "left up" } },
        { "two clicks", { WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONUP, NIN_SELECT }, { "left up", "left up" } },
        { "middle", { WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK },
            { "middle down", "middle up", "double middle" } },
        { "pointer", { WM_MOUSEMOVE }, { "move" } },
        { "a balloon's own messages", { NIN_BALLOONSHOW, NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT }, {} },
    };
    Seen seen;
    run_with_tray(seen, MenuOnLeftClick::Off, [&](HWND tray, HWND helper) {
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            for (UINT event : test.callbacks)
                send_callback(tray, event);
            ASSERT_TRUE(sync(seen, helper));
            EXPECT_EQ(seen.take_icon_events(), test.expected);
            EXPECT_TRUE(visible_menus().empty());
        }
    });
    EXPECT_TRUE(seen.menu_events.empty());
}

TEST(Win32TrayTest, ARightClickOpensOneMenuWhoseQuitEndsTheLoopFromItsTopLevel)
{
    Seen seen;
    const int code = run_with_tray(seen, MenuOnLeftClick::Off, [&](HWND tray, HWND helper) {
        send_callback(tray, WM_RBUTTONDOWN);
        send_callback(tray, WM_RBUTTONUP);
        post_callback(tray, WM_CONTEXTMENU);
        ASSERT_TRUE(eventually([] { return visible_menus().size() == 1; }));
        HWND menu = visible_menus().front();

        const std::vector<MenuEntry> entries = read_menu(menu);
        ASSERT_EQ(entries.size(), 4U);
        EXPECT_EQ(entries[0].text, L"Open Murvo");
        EXPECT_EQ(entries[0].state & (MF_GRAYED | MF_SEPARATOR), 0U);
        EXPECT_NE(entries[1].state & MF_SEPARATOR, 0U);
        EXPECT_EQ(entries[2].text, L"Quit Murvo");
        // Shown with its ampersand, not as a mnemonic.
        EXPECT_EQ(entries[3].text, L"Sp\u00e4ter && mehr");
        EXPECT_NE(entries[3].state & MF_GRAYED, 0U);

        // The shell asks again (the keyboard's menu key, say) while the
        // menu is open.
        post_callback(tray, WM_CONTEXTMENU);
        ASSERT_TRUE(sync(seen, helper));
        EXPECT_EQ(visible_menus(), std::vector<HWND> { menu });
        EXPECT_EQ(seen.take_icon_events(), (std::vector<std::string> { "right down", "right up" }));

        ASSERT_TRUE(choose(menu, 2));
        ASSERT_TRUE(seen.wait([](Seen& s) { return !s.menu_events.empty(); }));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.menu_events, std::vector<std::string> { "quit" });
    EXPECT_TRUE(seen.icon_events.empty());
}

TEST(Win32TrayTest, WithTheMenuOnLeftClickALeftReleaseOpensItOnce)
{
    Seen seen;
    run_with_tray(seen, MenuOnLeftClick::On, [&](HWND tray, HWND helper) {
        // Posted: the release does not return until its menu closes.
        post_callback(tray, WM_LBUTTONDOWN);
        post_callback(tray, WM_LBUTTONUP);
        ASSERT_TRUE(eventually([] { return visible_menus().size() == 1; }));
        HWND menu = visible_menus().front();
        post_callback(tray, NIN_SELECT);
        ASSERT_TRUE(sync(seen, helper));
        EXPECT_EQ(visible_menus(), std::vector<HWND> { menu });

        // Dismissed without a choice.
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(eventually([] { return visible_menus().empty(); }));
        ASSERT_TRUE(sync(seen, helper));
        EXPECT_EQ(seen.take_icon_events(), (std::vector<std::string> { "left down", "left up" }));

        // "Open Murvo" is the first item the arrow reaches.
        post_callback(tray, NIN_KEYSELECT);
        ASSERT_TRUE(eventually([] { return visible_menus().size() == 1; }));
        ASSERT_TRUE(choose(visible_menus().front(), 0));
        ASSERT_TRUE(seen.wait([](Seen& s) { return !s.menu_events.empty(); }));
    });
    EXPECT_EQ(seen.menu_events, std::vector<std::string> { "open" });
    EXPECT_EQ(seen.icon_events, std::vector<std::string> { "left up" });
}

TEST(Win32TrayTest, TheIconIsAddedAgainWhenTheTaskbarIsCreated)
{
    Seen seen;
    run_with_tray(seen, MenuOnLeftClick::Off, [&](HWND, HWND helper) {
        ASSERT_TRUE(sync(seen, helper));
        {
            std::lock_guard lock(seen.mutex);
            EXPECT_EQ(seen.trace_lines, std::vector<std::string> { "tray icon added" });
        }
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        ASSERT_TRUE(seen.wait([](Seen& s) { return s.trace_lines.size() == 2; }));
        EXPECT_EQ(seen.trace_lines.back(), "tray icon added");
        // The flag was set before the line was traced under the lock.
        EXPECT_TRUE(g_app->tray_is_shown());
    });
}

TEST(Win32IconTest, AnRgbaImageBecomesAnIconWithItsStraightAlpha)
{
    // Opaque, half transparent and fully transparent pixels, whose colours
    // must survive unmultiplied.
    RgbaImage image { 3, 2,
        { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, //
            10, 20, 30, 255, 200, 100, 50, 1, 255, 255, 255, 64 } };
    HICON icon = icon_from_rgba(image);
    ASSERT_NE(icon, nullptr);
    auto back = rgba_from_icon(icon, 3, 2);
    DestroyIcon(icon);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, image);

    for (const RgbaImage& bad : { RgbaImage { 0, 0, {} }, RgbaImage { 2, 2, std::vector<std::uint8_t>(15, 0) } })
        EXPECT_EQ(icon_from_rgba(bad), nullptr);
}
