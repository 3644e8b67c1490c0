// A top-level Win32 window: geometry in physical pixels (the process is
// aware of each monitor's DPI), the window events, the taskbar overlay and
// the flash of the taskbar button. Its client area holds the content that
// the webview engine makes.

#include "win32_backend.h"

#include <shellscalingapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace murvo::runtime::win32 {

namespace {

// Binds one object to one top-level window: window_procedure finds the object through the window's
// user data, and handle turns system messages into events for the app and calls on m_content.
// create() has to run first; it makes the window hidden, then its content, which reports through
// content_ready. The window first appears once it has been asked for and the content is ready, in
// whichever order these come. m_hwnd is null before creation and after WM_DESTROY, and check_alive
// turns that into an error for the callers.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_APPWINDOW;
constexpr int APP_ICON_RESOURCE = 32512;

// Registers the class on the first successful call; later calls return that name without reading
// their arguments. A failed registration leaves the static empty, so the next call tries again.
const wchar_t* window_class(HINSTANCE instance, const std::wstring& name, WNDPROC procedure)
{
    static std::wstring registered;
    if (!registered.empty())
        return registered.c_str();
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The system expects a colour index plus one here, so that index zero can be told from a null
    // brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // The program's icon group, at the sizes the system draws windows with.
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(APP_ICON_RESOURCE), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(APP_ICON_RESOURCE), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    window_class.lpszClassName = name.c_str();
    if (RegisterClassExW(&window_class) == 0)
        return nullptr;
    // The caller passes a temporary string, so the name is copied into the static and the returned
    // pointer outlives the call.
    registered = name;
    return registered.c_str();
}

// Falls back to 96, which is a scale of 1, for a null monitor, a failed query or a zero answer, so
// callers can divide and multiply by the result without a check.
UINT monitor_dpi(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
        return 96;
    return x;
}

// Turns logical units into physical pixels, rounded to the nearest: 800 at 144 DPI is 800 * 144 /
// 96 = 1200, and 101 at 120 DPI is 126.25, so 126.
std::int32_t scaled(double logical, UINT dpi)
{
    return static_cast<std::int32_t>(std::lround(logical * dpi / 96.0));
}

// The outer size of a window whose client area has the given size.
SIZE outer_size_for(std::int32_t width, std::int32_t height, UINT dpi)
{
    // The call below grows the rectangle outwards, so left and top usually become negative; the
    // outer size is therefore the difference of the edges, not right and bottom alone.
    RECT rect { 0, 0, width, height };
    AdjustWindowRectExForDpi(&rect, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE, dpi);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

// Lives on the stack while WM_CLOSE is handled, so a listener has to call prevent_close before its
// event handler returns and must not keep the pointer.
class Win32CloseRequest final : public CloseRequest {
public:
    Status prevent_close() override
    {
        prevented = true;
        return {};
    }
    bool prevented = false;
};

// A short fingerprint of the overlay's pixels for the trace line. The multiplication wraps at 32
// bits by design of unsigned arithmetic, and empty input returns the starting value.
std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t hash = 2166136261U;
    for (std::uint8_t byte : bytes)
        hash = (hash ^ byte) * 16777619U;
    return hash;
}

std::string hex(long value)
{
    // The longest text is ten characters and the terminator, as long has 32 bits on Windows. The
    // cast to unsigned shows a failed HRESULT in its usual form: -2147467259 prints as 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

// The taskbar's own message that a window's button exists (again, after
// the taskbar restarted): an overlay set before it is lost.
UINT taskbar_button_created()
{
    // Registering the same name yields the number that the taskbar itself uses; the static keeps
    // it, so later messages are compared without another system call.
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

} // namespace

// Only stores its arguments; there is no window until create() succeeds.
Win32Window::Win32Window(Win32App& app, WindowDescription description)
    : m_app(app)
    , m_description(std::move(description))
{
}

// The content goes first, while its parent window still exists. Clearing the user data before
// DestroyWindow keeps the resulting messages away from this half-destroyed object, so no
// WindowDestroyed event is sent on this path. After a normal close m_hwnd is already null and only
// the overlay icon is left to free.
Win32Window::~Win32Window()
{
    m_content.reset();
    if (m_hwnd != nullptr) {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    if (m_overlay != nullptr)
        DestroyIcon(m_overlay);
}

Status Win32Window::create()
{
    const wchar_t* class_name = window_class(m_app.instance(), wide(m_app.config().identifier), window_procedure);
    if (class_name == nullptr)
        return Error { "cannot register the window class: " + system_error_text(GetLastError()) };

    // Placed on the primary monitor, at its DPI.
    POINT origin { 0, 0 };
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const UINT dpi = monitor_dpi(monitor);
    const SIZE outer = outer_size_for(
        scaled(m_description.inner_size.width, dpi), scaled(m_description.inner_size.height, dpi), dpi);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    // Centred in the work area, which leaves out the taskbar: an outer width of 1216 in a work
    // area 1920 wide starts 352 pixels from its left edge. A window larger than the area gets
    // offset 0, so its title bar does not start above or left of it.
    if (m_description.placement == Placement::Centered) {
        const RECT& work = info.rcWork;
        x = work.left + std::max<LONG>(0, (work.right - work.left - outer.cx) / 2);
        y = work.top + std::max<LONG>(0, (work.bottom - work.top - outer.cy) / 2);
    }
    // Passing this lets window_procedure bind the object during WM_NCCREATE, before the call
    // returns. The style has no WS_VISIBLE, so the window stays hidden for now.
    m_hwnd = CreateWindowExW(WINDOW_EX_STYLE, class_name, wide(m_description.title).c_str(), WINDOW_STYLE, x, y,
        outer.cx, outer.cy, nullptr, nullptr, m_app.instance(), this);
    if (m_hwnd == nullptr)
        return Error { "cannot create the window: " + system_error_text(GetLastError()) };

    auto content = make_content(*this, [this](Status ready) { content_ready(std::move(ready)); });
    if (!content) {
        // A window without content is taken down quietly: with m_hwnd and the user data cleared
        // first, WM_DESTROY does not reach handle, and the app gets the returned error instead of
        // a WindowDestroyed event.
        HWND hwnd = m_hwnd;
        m_hwnd = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
        return content.error();
    }
    m_content = std::move(*content);
    // Size messages that came before this point found no m_content, so the content is given its
    // first size here.
    RECT client {};
    GetClientRect(m_hwnd, &client);
    m_content->resize(client);
    return {};
}

// Called through the callback given to make_content. A failure ends in fail_fast; success shows
// the window if show_first_time was called earlier and had to wait.
void Win32Window::content_ready(Status ready)
{
    if (!ready) {
        // As a setup hook that could not make its window: nothing can be
        // shown, and the user is told on standard error what failed.
        fail_fast("setup hook failed: " + ready.error().message);
    }
    m_content_ready = true;
    if (m_show_requested)
        show_first_time();
}

// Reached from show() and from content_ready. The first call may only record the request; the one
// that finds both conditions met shows the window, and any later call returns early.
void Win32Window::show_first_time()
{
    if (m_hwnd == nullptr)
        return;
    m_show_requested = true;
    if (!m_content_ready || m_shown_once)
        return;
    // Set before ShowWindow, which sends messages synchronously: a listener that asks for the
    // window again during them must not start a second first showing.
    m_shown_once = true;
    ShowWindow(m_hwnd, m_maximize_on_show ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    // Cleared only after the window is shown, so is_maximized keeps answering true across the
    // change.
    m_maximize_on_show = false;
    UpdateWindow(m_hwnd);
}

Status Win32Window::check_alive() const
{
    // A handle can also die without m_hwnd being cleared, so the system is asked as well.
    if (m_hwnd == nullptr || !IsWindow(m_hwnd))
        return Error { "the window is gone" };
    return {};
}

// The DPI of the monitor that the window is on now, or 96 when there is no window or the system
// gives none.
UINT Win32Window::dpi() const
{
    const UINT value = m_hwnd != nullptr ? GetDpiForWindow(m_hwnd) : 0;
    return value == 0 ? 96 : value;
}

std::string Win32Window::title() const
{
    if (!m_hwnd)
        return {};
    // One extra character makes room for the terminator. The reported length may exceed the real
    // one, so the string is then cut to the count that GetWindowTextW copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(m_hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(m_hwnd, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

Result<PhysicalSize> Win32Window::inner_size() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    RECT client {};
    if (!GetClientRect(m_hwnd, &client))
        return Error { "cannot read the window's size: " + system_error_text(GetLastError()) };
    // A client rectangle starts at 0,0, so the differences cannot be negative when cast to
    // unsigned.
    return PhysicalSize { static_cast<std::uint32_t>(client.right - client.left),
        static_cast<std::uint32_t>(client.bottom - client.top) };
}

Result<PhysicalPosition> Win32Window::outer_position() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    RECT rect {};
    if (!GetWindowRect(m_hwnd, &rect))
        return Error { "cannot read the window's position: " + system_error_text(GetLastError()) };
    return PhysicalPosition { rect.left, rect.top };
}

Result<bool> Win32Window::is_minimized() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    return IsIconic(m_hwnd) != FALSE;
}

Result<bool> Win32Window::is_maximized() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    // A maximize() made before the first showing is only a stored wish, yet it counts as
    // maximized.
    return m_maximize_on_show || IsZoomed(m_hwnd) != FALSE;
}

Result<bool> Win32Window::is_fullscreen() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    // Windows has no fullscreen state of its own to ask for; the flag kept by set_fullscreen is
    // the only record.
    return m_fullscreen;
}

// Fullscreen is the window without its frame, laid over the whole monitor. Repeating the current
// state does nothing, which matters: a second "on" would overwrite the saved style and placement
// with the fullscreen ones and there would be no way back.
void Win32Window::set_fullscreen(bool fullscreen)
{
    if (m_hwnd == nullptr || fullscreen == m_fullscreen)
        return;
    if (fullscreen) {
        m_windowed_style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
        m_windowed_placement.length = sizeof m_windowed_placement;
        GetWindowPlacement(m_hwnd, &m_windowed_placement);
        MONITORINFO info {};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &info);
        // Both branches change the flag before touching the window, because the calls below send
        // size and move messages at once, and a listener that asks is_fullscreen then should get
        // the new answer.
        m_fullscreen = true;
        // Clears only the frame bits, so others such as WS_VISIBLE survive.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, m_windowed_style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
        // The full monitor rectangle, not the work area, so the window also covers the taskbar's
        // place.
        const RECT& whole = info.rcMonitor;
        SetWindowPos(m_hwnd, HWND_TOP, whole.left, whole.top, whole.right - whole.left, whole.bottom - whole.top,
            SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        m_fullscreen = false;
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, m_windowed_style);
        // The placement is restored after the style, so that it applies to a window that has its
        // frame again. It holds the normal rectangle as well as the maximized state.
        SetWindowPlacement(m_hwnd, &m_windowed_placement);
        // Moves and resizes nothing; SWP_FRAMECHANGED makes the system work out the frame again,
        // as a style change alone does not.
        SetWindowPos(
            m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    trace(fullscreen ? "fullscreen on" : "fullscreen off");
}

Result<double> Win32Window::zoom_level() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    // Content is absent until create() has stored it and again after WM_DESTROY.
    if (m_description.zoom != ZoomControl::Enabled || !m_content)
        return Error { "the window has no zoom control" };
    return m_content->zoom_level();
}

Status Win32Window::set_zoom_level(double level)
{
    if (auto alive = check_alive(); !alive)
        return alive;
    if (m_description.zoom != ZoomControl::Enabled || !m_content)
        return Error { "the window has no zoom control" };
    // Checked before the clamp, since NaN compares false with both limits and would pass through
    // it. Infinities are refused too, rather than clamped to a limit.
    if (!std::isfinite(level))
        return Error { "not a zoom level" };
    return m_content->set_zoom_level(std::clamp(level, MIN_ZOOM_LEVEL, MAX_ZOOM_LEVEL));
}

Result<bool> Win32Window::is_focused() const
{
    if (auto alive = check_alive(); !alive)
        return alive.error();
    return GetForegroundWindow() == m_hwnd;
}

Result<std::vector<Monitor>> Win32Window::available_monitors() const
{
    std::vector<Monitor> monitors;
    // The lambda captures nothing, as it has to convert to a plain callback; the vector travels in
    // the LPARAM. Enumeration ends before the outer call returns, so a pointer to the local is
    // valid throughout.
    auto collect = [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info {};
        info.cbSize = sizeof info;
        // Returning TRUE goes on to the next monitor, so one that cannot be read is left out and
        // the others are still listed.
        if (!GetMonitorInfoW(handle, &info))
            return TRUE;
        const RECT& whole = info.rcMonitor;
        const RECT& work = info.rcWork;
        auto size = [](const RECT& r) {
            return PhysicalSize { static_cast<std::uint32_t>(r.right - r.left),
                static_cast<std::uint32_t>(r.bottom - r.top) };
        };
        // The scale factor is the DPI over 96, so 144 gives 1.5. Positions may be negative for
        // monitors left of or above the primary one.
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(Monitor({ whole.left, whole.top }, size(whole),
            PhysicalRect { { work.left, work.top }, size(work) }, monitor_dpi(handle) / 96.0));
        return TRUE;
    };
    if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors)))
        return Error { "cannot list the monitors" };
    return monitors;
}

Result<PhysicalSize> Win32Window::min_inner_size(double scale_factor) const
{
    // Factors below 1 count as 1, so the result is never under the logical minimum: a minimum
    // width of 400 gives 400 at 0.5 and 600 at 1.5.
    const double scale = scale_factor < 1 ? 1 : scale_factor;
    return PhysicalSize { static_cast<std::uint32_t>(std::lround(m_description.min_inner_size.width * scale)),
        static_cast<std::uint32_t>(std::lround(m_description.min_inner_size.height * scale)) };
}

Status Win32Window::set_outer_position(PhysicalPosition position)
{
    if (auto alive = check_alive(); !alive)
        return alive;
    if (!SetWindowPos(m_hwnd, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return Error { "cannot move the window: " + system_error_text(GetLastError()) };
    return {};
}

Status Win32Window::set_inner_size(PhysicalSize size)
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // The limit keeps the conversion to signed from going negative and leaves room to add the
    // frame: 3000000000 becomes 1073741823. The frame is measured at the DPI of the window's
    // present monitor.
    const SIZE outer = outer_size_for(static_cast<std::int32_t>(std::min<std::uint32_t>(size.width, INT32_MAX / 2)),
        static_cast<std::int32_t>(std::min<std::uint32_t>(size.height, INT32_MAX / 2)), dpi());
    if (!SetWindowPos(m_hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return Error { "cannot resize the window: " + system_error_text(GetLastError()) };
    return {};
}

Status Win32Window::maximize()
{
    if (auto alive = check_alive(); !alive)
        return alive;
    if (!m_shown_once) {
        // Maximizing shows a window; one not shown yet is shown maximized.
        m_maximize_on_show = true;
        return {};
    }
    ShowWindow(m_hwnd, SW_MAXIMIZE);
    return {};
}

Status Win32Window::unminimize()
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // SW_RESTORE would also shrink a maximized window to its normal size, so it is used only on a
    // minimized one.
    if (IsIconic(m_hwnd))
        ShowWindow(m_hwnd, SW_RESTORE);
    return {};
}

Status Win32Window::show()
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // A window made hidden appears for the first time as a new window does.
    if (!m_shown_once)
        show_first_time();
    else
        ShowWindow(m_hwnd, SW_SHOW);
    return {};
}

Status Win32Window::hide()
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // The return value tells whether the window was visible before, not whether the call worked,
    // so it is not checked.
    ShowWindow(m_hwnd, SW_HIDE);
    return {};
}

Status Win32Window::set_focus()
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // Windows may refuse a process in the background; it then flashes the
    // button instead, which is all that the user can be offered.
    if (!SetForegroundWindow(m_hwnd))
        return Error { "the system did not let the window come forward" };
    return {};
}

// An empty optional removes the overlay. The object owns the icon in m_overlay and keeps it after
// the call, because handle sets it again when the taskbar button is recreated.
Status Win32Window::set_overlay_icon(const std::optional<RgbaImage>& icon)
{
    if (auto alive = check_alive(); !alive)
        return alive;
    // The new icon is made before the old one is destroyed, so a failure here leaves the current
    // overlay as it was.
    HICON made = nullptr;
    if (icon) {
        made = icon_from_rgba(*icon);
        if (made == nullptr)
            return Error { "cannot make the overlay icon" };
    }
    if (m_overlay != nullptr)
        DestroyIcon(m_overlay);
    m_overlay = made;

    ITaskbarList3* taskbar = nullptr;
    HRESULT result = CoCreateInstance(
        CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar));
    if (SUCCEEDED(result)) {
        // The taskbar object has to be initialised before its other methods are used; a failure is
        // carried in result to the trace and the returned error.
        result = taskbar->HrInit();
        if (SUCCEEDED(result))
            result = taskbar->SetOverlayIcon(m_hwnd, m_overlay, L"");
        taskbar->Release();
    }
    if (icon)
        trace("overlay " + std::to_string(icon->width) + "x" + std::to_string(icon->height) + " "
            + hex(static_cast<long>(fnv1a(icon->rgba))) + " " + hex(result));
    else
        trace("overlay none " + hex(result));
    if (FAILED(result))
        return Error { "the taskbar did not take the overlay: " + hex(result) };
    return {};
}

Status Win32Window::request_user_attention(std::optional<AttentionKind> kind)
{
    if (auto alive = check_alive(); !alive)
        return alive;
    FLASHWINFO flash {};
    flash.cbSize = sizeof flash;
    flash.hwnd = m_hwnd;
    // No kind means that an earlier request is withdrawn, so the flashing stops.
    if (!kind) {
        flash.dwFlags = FLASHW_STOP;
    } else {
        // The active window needs no flash.
        if (GetForegroundWindow() == m_hwnd && !IsIconic(m_hwnd)) {
            trace("flash skipped");
            return {};
        }
        // Critical requests keep flashing until the window comes forward.
        flash.dwFlags = *kind == AttentionKind::Critical ? FLASHW_TRAY | FLASHW_TIMERNOFG : FLASHW_TRAY;
        // Other kinds flash four times. For critical requests the count is 0, as the flag and not
        // a number decides when they end.
        flash.uCount = *kind == AttentionKind::Critical ? 0 : 4;
    }
    FlashWindowEx(&flash);
    trace(kind ? "flash tray " + std::to_string(flash.uCount) : std::string("flash stop"));
    return {};
}

void Win32Window::report_document_title(std::string_view title)
{
    if (m_description.hooks.document_title)
        m_description.hooks.document_title(*this, title);
}

void Win32Window::emit(const WindowEvent& event)
{
    m_app.dispatch_window_event(*this, event);
}

// The system calls this static function for every window of the class, and it passes the message
// on to the object. User data is null for messages sent before WM_NCCREATE, such as the first
// WM_GETMINMAXINFO, and after WM_DESTROY; these get the default handling.
LRESULT CALLBACK Win32Window::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        // Stored here as well as by create(), because handle uses m_hwnd for messages that arrive
        // before CreateWindowExW returns.
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

// Cases that return have dealt with the message fully; those that break still want the system's
// default handling. m_content is tested throughout, as messages also arrive while the window is
// being created.
LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_MOVE: {
        if (m_content)
            m_content->parent_moved();
        RECT rect {};
        // The message carries the client area's position, so the outer one is read instead, to
        // agree with outer_position().
        GetWindowRect(m_hwnd, &rect);
        emit(WindowMoved { { rect.left, rect.top } });
        return 0;
    }
    case WM_SIZE: {
        RECT client {};
        GetClientRect(m_hwnd, &client);
        if (m_content) {
            // A minimized window counts as not visible to the content, even though the system
            // still reports it as visible.
            m_content->visibility_changed(wparam != SIZE_MINIMIZED && IsWindowVisible(m_hwnd));
            m_content->resize(client);
        }
        emit(WindowResized { { static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom) } });
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // Computed anew on each request, so the minimum follows the monitor: 400 logical units are
        // 600 client pixels at 144 DPI, plus the frame.
        const UINT value = dpi();
        const SIZE minimum = outer_size_for(scaled(m_description.min_inner_size.width, value),
            scaled(m_description.min_inner_size.height, value), value);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = { minimum.cx, minimum.cy };
        return 0;
    }
    case WM_DPICHANGED: {
        // The system proposes the rectangle that keeps the window's size in
        // logical units on the new monitor.
        const auto* proposed = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(m_hwnd, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
            proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_content)
            m_content->scale_changed();
        return 0;
    }
    case WM_ACTIVATE:
        // Only the low word holds the activation state; the high word tells whether the window is
        // minimized. The default handling that follows gives the window the keyboard, which leads
        // to WM_SETFOCUS below.
        emit(WindowFocused { LOWORD(wparam) != WA_INACTIVE });
        break;
    case WM_SETFOCUS:
        // The page takes the keyboard whenever the window has it.
        if (m_content)
            m_content->focus();
        return 0;
    case WM_SHOWWINDOW:
        if (m_content)
            m_content->visibility_changed(wparam != FALSE && !IsIconic(m_hwnd));
        break;
    case WM_CLOSE: {
        // Listeners answer while emit runs. Without an objection, DestroyWindow runs the
        // WM_DESTROY case inside this call, so no member is used after it.
        Win32CloseRequest request;
        emit(WindowCloseRequested { &request });
        if (!request.prevented)
            DestroyWindow(m_hwnd);
        return 0;
    }
    case WM_QUERYENDSESSION:
        // Nothing to ask the user: the state is saved when the session
        // does end.
        return TRUE;
    case WM_ENDSESSION:
        // A log-off or shutdown that goes ahead (FALSE: it was cancelled,
        // and the program carries on). A window closed to the tray is told
        // too: it is hidden, not gone.
        if (wparam != FALSE)
            m_app.end_session();
        return 0;
    case WM_DESTROY: {
        // The order counts: the content is released while its parent still exists, and listeners
        // hear of the end while m_hwnd is still set. Then the links in both directions are cut, so
        // later messages bypass the object and the destructor does not destroy the window again.
        // The app is told last, and no member is touched after that.
        m_content.reset();
        emit(WindowDestroyed {});
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        m_app.window_destroyed(*this);
        return 0;
    }
    default:
        // The number is known only at run time, so it cannot be a case label. Without an overlay
        // there is nothing to restore, and the message gets the default handling.
        if (message == taskbar_button_created() && m_overlay != nullptr) {
            ITaskbarList3* taskbar = nullptr;
            if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                    reinterpret_cast<void**>(&taskbar)))) {
                if (SUCCEEDED(taskbar->HrInit()))
                    taskbar->SetOverlayIcon(m_hwnd, m_overlay, L"");
                taskbar->Release();
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(m_hwnd, message, wparam, lparam);
}

} // namespace murvo::runtime::win32
