// The tray icon: a notification-area icon on a hidden window of its own,
// speaking version 4 of the shell's protocol, with the context menu as a
// popup menu and balloons for notifications.
//
// The window is a hidden top-level one rather than a message-only window:
// the shell's "TaskbarCreated" broadcast, after which every icon must be
// added again, does not reach message-only windows, and a popup menu needs
// a window that can be brought to the foreground.

#include "win32_backend.h"

#include <shellapi.h>
#include <windowsx.h>

#include <utility>
#include <variant>

namespace murvo::runtime::win32 {

namespace {

constexpr wchar_t window_class_name[] = L"MurvoTrayWindow";
// One icon per window; the shell names it by the window and this number.
constexpr UINT icon_id = 1;

// The shell's callback in version 4: the event in the low word of lParam,
// the point (in screen coordinates) in wParam.
POINT callback_point(WPARAM wparam)
{
    return POINT { GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam) };
}

// A label as a menu shows it literally: an ampersand would otherwise mark
// the next letter as the item's mnemonic and vanish.
std::wstring menu_label(std::string_view label)
{
    std::wstring text;
    for (wchar_t unit : wide(label)) {
        text.push_back(unit);
        if (unit == L'&')
            text.push_back(L'&');
    }
    return text;
}

template <std::size_t N> void copy_into(wchar_t (&buffer)[N], std::wstring_view text)
{
    const std::wstring fitted = fit_utf16(text, N);
    fitted.copy(buffer, fitted.size());
    buffer[fitted.size()] = L'\0';
}

} // namespace

std::wstring fit_utf16(std::wstring_view text, std::size_t capacity)
{
    std::wstring fitted;
    if (capacity == 0)
        return fitted;
    const std::size_t room = capacity - 1;
    for (std::size_t i = 0; i < text.size();) {
        const wchar_t unit = text[i];
        if (unit == L'\0') {
            ++i;
            continue;
        }
        const bool pair
            = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        const std::size_t length = pair ? 2 : 1;
        if (fitted.size() + length > room)
            break;
        fitted.append(text.substr(i, length));
        i += length;
    }
    return fitted;
}

struct Win32Tray::State {
    State(Win32App& owner, TrayDescription tray)
        : app(owner)
        , description(std::move(tray))
    {
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State()
    {
        if (hwnd != nullptr) {
            if (added) {
                NOTIFYICONDATAW data = icon_data();
                Shell_NotifyIconW(NIM_DELETE, &data);
            }
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
        if (menu != nullptr)
            DestroyMenu(menu);
        if (own_icon != nullptr)
            DestroyIcon(own_icon);
    }

    [[nodiscard]] NOTIFYICONDATAW icon_data() const
    {
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof data;
        data.hWnd = hwnd;
        data.uID = icon_id;
        return data;
    }

    // Adds the icon to the notification area; after a restart of the shell
    // (and when an icon of this window is still registered, as after a
    // broadcast that did not come from a restart) the old one goes first.
    bool add_icon()
    {
        NOTIFYICONDATAW data = icon_data();
        // The standard tooltip: version 4 shows none unless asked.
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = WM_MURVO_TRAY_CALLBACK;
        data.hIcon = icon;
        copy_into(data.szTip, wide(description.settings.tooltip));
        bool ok = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!ok) {
            NOTIFYICONDATAW old = icon_data();
            Shell_NotifyIconW(NIM_DELETE, &old);
            ok = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        }
        added = ok;
        if (!ok)
            return false;
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        trace("tray icon added");
        return true;
    }

    void build_menu()
    {
        menu = CreatePopupMenu();
        if (menu == nullptr)
            return;
        UINT command = 0;
        for (const TrayMenuEntry& entry : description.settings.menu) {
            if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
                // Commands count from 1: 0 is what the menu returns when
                // nothing was chosen.
                ++command;
                const UINT flags = MF_STRING | (item->state == MenuItemState::Disabled ? MF_GRAYED : 0U);
                AppendMenuW(menu, flags, command, menu_label(item->label).c_str());
                item_ids.push_back(item->id);
            } else {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            }
        }
    }

    void report(TrayIconEvent event)
    {
        if (!description.on_icon_event)
            return;
        app.post([this, event] { description.on_icon_event(app, event); });
    }

    void open_menu(POINT at)
    {
        // The menu runs a loop of its own, in which the shell's messages
        // still arrive: a second request while it is open is dropped.
        if (menu == nullptr || menu_open)
            return;
        menu_open = true;
        // Without the foreground, the menu would not close when the user
        // clicks elsewhere.
        SetForegroundWindow(hwnd);
        UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
        flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        const auto command = static_cast<UINT>(TrackPopupMenuEx(menu, flags, at.x, at.y, hwnd, nullptr));
        // Lets the menu close properly the next time the window loses the
        // foreground.
        PostMessageW(hwnd, WM_NULL, 0, 0);
        menu_open = false;
        if (command == 0 || command > item_ids.size() || !description.on_menu_event)
            return;
        // From the loop's top level: the handler may end the program, which
        // must not happen from inside the menu's loop or this procedure.
        app.post([this, id = item_ids[command - 1]] { description.on_menu_event(app, id); });
    }

    void left_release(POINT at)
    {
        report(TrayIconClick { MouseButton::Left, MouseButtonState::Up });
        if (description.settings.menu_on_left_click == MenuOnLeftClick::On)
            open_menu(at);
    }

    void bring_main_window_forward()
    {
        app.post([this] {
            Window* window = app.get_window(app.config().main_window_label);
            if (window == nullptr)
                return;
            (void)window->unminimize();
            (void)window->show();
            (void)window->set_focus();
        });
    }

    void callback(WPARAM wparam, LPARAM lparam)
    {
        const UINT event = LOWORD(lparam);
        const POINT at = callback_point(wparam);
        // A left click arrives as the button's release and then as a
        // selection: one gesture, one release. A press starts the next.
        if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN || event == NIN_KEYSELECT)
            release_seen = false;
        switch (event) {
        case WM_LBUTTONDOWN:
            report(TrayIconClick { MouseButton::Left, MouseButtonState::Down });
            break;
        case WM_LBUTTONUP:
            release_seen = true;
            left_release(at);
            break;
        case NIN_SELECT:
            if (!std::exchange(release_seen, false))
                left_release(at);
            break;
        case NIN_KEYSELECT:
            // Enter or space on the focused icon: what a click would do.
            left_release(at);
            break;
        case WM_RBUTTONDOWN:
            report(TrayIconClick { MouseButton::Right, MouseButtonState::Down });
            break;
        case WM_RBUTTONUP:
            report(TrayIconClick { MouseButton::Right, MouseButtonState::Up });
            break;
        case WM_MBUTTONDOWN:
            report(TrayIconClick { MouseButton::Middle, MouseButtonState::Down });
            break;
        case WM_MBUTTONUP:
            report(TrayIconClick { MouseButton::Middle, MouseButtonState::Up });
            break;
        case WM_LBUTTONDBLCLK:
            report(TrayIconDoubleClick { MouseButton::Left });
            break;
        case WM_RBUTTONDBLCLK:
            report(TrayIconDoubleClick { MouseButton::Right });
            break;
        case WM_MBUTTONDBLCLK:
            report(TrayIconDoubleClick { MouseButton::Middle });
            break;
        case WM_MOUSEMOVE:
            report(TrayIconMove {});
            break;
        case WM_CONTEXTMENU:
            // The right button's release or the keyboard's menu key.
            open_menu(at);
            break;
        case NIN_BALLOONUSERCLICK:
            // A click on one of our notifications, as on the other systems.
            bring_main_window_forward();
            break;
        default:
            break;
        }
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_MURVO_TRAY_CALLBACK) {
            callback(wparam, lparam);
            return 0;
        }
        if (message == taskbar_created && taskbar_created != 0) {
            // The shell started again and knows no icons: the old one is lost.
            added = false;
            add_icon();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto* state = static_cast<State*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            state->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        }
        auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (state == nullptr)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        return state->handle(message, wparam, lparam);
    }

    Win32App& app;
    TrayDescription description;
    HWND hwnd = nullptr;
    HMENU menu = nullptr;
    // The ids of the menu's items by command number less one.
    std::vector<std::string> item_ids;
    HICON icon = nullptr;
    HICON own_icon = nullptr; // made from the description's image
    UINT taskbar_created = 0;
    bool added = false;
    bool menu_open = false;
    // The last event was a left button's release, which the selection that
    // follows it belongs to.
    bool release_seen = false;
};

Win32Tray::Win32Tray(Win32App& app, TrayDescription description)
    : m_state(std::make_unique<State>(app, std::move(description)))
{
}

Win32Tray::~Win32Tray() = default;

Status Win32Tray::create()
{
    State& state = *m_state;
    if (state.hwnd != nullptr)
        return Error { "the tray icon exists already" };
    HINSTANCE instance = state.app.instance();
    static const bool registered = [instance] {
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = State::window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = window_class_name;
        return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        return Error { "cannot register the tray icon's window class: " + system_error_text(GetLastError()) };

    if (state.description.icon) {
        const RgbaImage& image = *state.description.icon;
        state.own_icon = icon_from_rgba(image);
        state.icon = state.own_icon;
        if (state.own_icon != nullptr)
            trace("tray icon image " + std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    if (state.icon == nullptr)
        state.icon = LoadIconW(nullptr, IDI_APPLICATION);
    state.build_menu();
    if (state.menu == nullptr)
        return Error { "cannot create the tray icon's menu: " + system_error_text(GetLastError()) };

    state.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    // Never shown: it receives the shell's callbacks and owns the menu.
    if (CreateWindowExW(
            WS_EX_TOOLWINDOW, window_class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, &state)
        == nullptr) {
        state.hwnd = nullptr;
        return Error { "cannot create the tray icon's window: " + system_error_text(GetLastError()) };
    }
    // A program running with higher rights than the shell would not hear
    // the broadcast otherwise.
    if (state.taskbar_created != 0)
        ChangeWindowMessageFilterEx(state.hwnd, state.taskbar_created, MSGFLT_ALLOW, nullptr);
    // A shell that is not running yet (a start at sign-in) adds nothing;
    // its "TaskbarCreated" brings the icon, and until then nobody can reach
    // it, which is_shown() tells.
    state.add_icon();
    return {};
}

bool Win32Tray::is_shown() const
{
    return m_state->added;
}

Status Win32Tray::show_balloon(std::wstring_view title, std::wstring_view body)
{
    State& state = *m_state;
    if (!state.added)
        return Error { "the notification area icon is not there" };
    NOTIFYICONDATAW data = state.icon_data();
    data.uFlags = NIF_INFO;
    copy_into(data.szInfoTitle, title);
    copy_into(data.szInfo, body);
    // An empty text asks the shell to take the balloon down instead.
    if (data.szInfo[0] == L'\0')
        copy_into(data.szInfo, L" ");
    if (state.own_icon != nullptr) {
        data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
        data.hBalloonIcon = state.own_icon;
    } else {
        data.dwInfoFlags = NIIF_INFO;
    }
    if (Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE)
        return Error { "the notification area did not take the notification" };
    trace("balloon " + narrow(data.szInfoTitle) + "|" + narrow(data.szInfo));
    return {};
}

} // namespace murvo::runtime::win32
