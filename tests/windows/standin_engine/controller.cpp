// The controller: the page's child window in the parent, its bounds,
// visibility, zoom, focus, background colour and accelerator keys.

#include "objects.h"

namespace standin {

namespace {

// Implements the controller around a real child window that stands for the page. Setters write a
// line to the report, update the stored value and, where it shows, the window; getters and
// property read the stored values back. Focus travels the other way: Windows sends the focus
// message, page_procedure finds the controller through the window's user data, and
// page_focus_changed raises the event. The link between window and controller is set up in the
// constructor and cut in Close before the window is destroyed.
constexpr const wchar_t* PAGE_CLASS = L"StandinEnginePage";

// Returns null while the user data is unset, that is during CreateWindowExW and after Close, so
// callers must check.
Controller* owner_of(HWND window)
{
    return reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK page_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SETFOCUS:
    // Both focus changes share this path and raise GotFocus or LostFocus. A window without a
    // controller swallows the message.
    case WM_KILLFOCUS:
        if (auto* controller = owner_of(window))
            controller->page_focus_changed(message == WM_SETFOCUS);
        return 0;
    case WM_MOUSEACTIVATE:
        // A click moves the keyboard focus to the page, which in turn sends WM_SETFOCUS here and
        // raises GotFocus.
        SetFocus(window);
        return MA_ACTIVATE;
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(window, &area);
        // The brush lives in the window's extra bytes, put there by put_DefaultBackgroundColor.
        // Those bytes start as zero, so a page with no colour set is painted white with the stock
        // brush.
        const auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(window, 0));
        FillRect(
            reinterpret_cast<HDC>(wparam), &area, brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // Nonzero tells Windows the background is done, so it does not erase again.
        return 1;
    }
    case WM_NCDESTROY:
        // The window owns its brush, and this is the last message it gets, after any painting. The
        // stock white brush is not stored in the extra bytes and so is not deleted here.
        if (const auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(window, 0)))
            DeleteObject(brush);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HINSTANCE this_module()
{
    HMODULE module = nullptr;
    // Looks the module up by the address of a function in it, so the result is right whether this
    // code is linked into a program or a DLL. The reference count is left alone, so there is
    // nothing to release.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&page_procedure), &module);
    return module;
}

// Gives left, top, right and bottom, not a size: a 100 by 50 area at 10, 20 reads "10 20 110 70".
std::string rect_text(const RECT& rect)
{
    return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " "
        + std::to_string(rect.bottom);
}

} // namespace

Controller::Controller(ComPtr<Environment> environment, HWND parent)
    : environment_(std::move(environment))
    , parent_(parent)
{
    // A static initialiser runs once however many controllers are made; registering the same class
    // name a second time would fail.
    static const bool registered = [] {
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = page_procedure;
        // Reserves room for one pointer, the background brush at offset 0. The reads and writes at
        // that offset need it.
        window_class.cbWndExtra = sizeof(LONG_PTR);
        window_class.hInstance = this_module();
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = PAGE_CLASS;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
    // The page starts with zero size and has no area until put_Bounds or SetBoundsAndZoomFactor is
    // called.
    page_ = CreateWindowExW(0, PAGE_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent_, nullptr,
        this_module(), nullptr);
    // Set before the webview is made, so focus messages find their controller from here on.
    SetWindowLongPtrW(page_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    webview_ = make<WebView>(environment_, this);
}

Controller::~Controller()
{
    // A controller released without Close still destroys its window and tells its webview, and the
    // report gets the same "Close" line. The check keeps that line from appearing twice.
    if (!closed_)
        Close();
}

std::optional<std::string> Controller::property(const std::string& name) const
{
    if (name == "IsVisible")
        return visible_ ? "1" : "0";
    if (name == "Bounds")
        return rect_text(bounds_);
    if (name == "ZoomFactor")
        return number(zoom_);
    if (name == "ParentWindow")
        return hex(reinterpret_cast<std::uintptr_t>(parent_));
    // The order is alpha, red, green, blue, the same as in the report line: opaque red reads "255
    // 255 0 0".
    if (name == "DefaultBackgroundColor")
        return std::to_string(background_.A) + " " + std::to_string(background_.R) + " " + std::to_string(background_.G)
            + " " + std::to_string(background_.B);
    if (name == "RasterizationScale")
        return number(scale_);
    // No value means that the name is not one of the controller's, as opposed to a property that
    // is empty.
    return std::nullopt;
}

void Controller::set_zoom(double factor)
{
    // Setting the current factor again raises nothing, so a handler that writes back the factor it
    // has just read does not loop.
    if (factor == zoom_)
        return;
    zoom_ = factor;
    ComPtr<Controller> self(this);
    // The event is posted, so put_ZoomFactor returns before the handlers run. The captured
    // reference keeps the controller alive until then, and closed_ is tested when the task runs
    // because Close may come in between.
    post([self] {
        if (!self->closed_)
            self->zoom_changed_.raise(
                static_cast<ICoreWebView2Controller*>(self.Get()), static_cast<IUnknown*>(nullptr));
    });
}

void Controller::user_zoom(double factor)
{
    if (factor == zoom_)
        return;
    zoom_ = factor;
    // A zoom made by the user raises the event at once, with no report line, whereas set_zoom
    // defers it for a change made through the API.
    zoom_changed_.raise(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
}

void Controller::focus_page()
{
    SetFocus(page_);
}

void Controller::page_focus_changed(bool got)
{
    auto& event = got ? got_focus_ : lost_focus_;
    event.raise(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
}

bool Controller::key(UINT virtual_key, bool ctrl, bool shift, bool alt)
{
    // What counts as an accelerator: a key with Ctrl or Alt held, or one
    // that types no character. The rest is typing, which the page takes.
    const bool accelerator = ctrl || alt || MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) == 0;
    if (!accelerator)
        return false;
    // The modifiers as the handler reads them (GetKeyState).
    BYTE saved[256];
    // The thread's real key state is saved here and restored at the end, so the pretended
    // modifiers do not leak into later input.
    GetKeyboardState(saved);
    BYTE state[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(state));
    // 0x80 is the bit that marks a key as down. The general and the left-hand key are set
    // together, so a handler may ask for either.
    state[VK_CONTROL] = state[VK_LCONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = state[VK_LSHIFT] = shift ? 0x80 : 0;
    state[VK_MENU] = state[VK_LMENU] = alt ? 0x80 : 0;
    SetKeyboardState(state);
    const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    bool handled = false;
    // A press is played as two events, down then up, both with the modifiers held.
    for (const bool down : { true, false }) {
        auto args = make<AcceleratorKeyArgs>();
        // With Alt held Windows sends system key messages, so the kind follows Alt and not Ctrl or
        // Shift.
        args->kind = alt
            ? (down ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP)
            : (down ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
        args->virtual_key = virtual_key;
        // Packs the key message's lParam: repeat count 1 in the low word, scan code from bit 16,
        // Alt in bit 29, and bits 30 and 31 for a release. Scan code 0x3F gives 0x003F0001 for
        // down and 0xC03F0001 for up.
        args->lparam = static_cast<INT>(1u | (scan << 16) | (alt ? 1u << 29 : 0u) | (down ? 0u : 3u << 30));
        args->status.RepeatCount = 1;
        args->status.ScanCode = scan;
        args->status.IsMenuKeyDown = alt;
        args->status.WasKeyDown = !down;
        args->status.IsKeyReleased = !down;
        // Starts from the webview's setting before the handlers run. The check after the raise
        // reads it from args again, so a change made there for this one key counts.
        args->browser_key_enabled = webview_->settings().flag("AreBrowserAcceleratorKeysEnabled");
        accelerator_key_pressed_.raise(static_cast<ICoreWebView2Controller*>(this), args.Get());
        if (down) {
            // Only the down event decides the return value; what a handler answers to the release
            // is ignored. A key that is not handled and that the browser may use is reported once,
            // as the browser's own action.
            handled = args->handled != FALSE;
            if (!handled && args->browser_key_enabled)
                report(std::string("browser key ") + (ctrl ? "ctrl+" : "") + (shift ? "shift+" : "")
                    + (alt ? "alt+" : "") + hex(virtual_key));
        }
    }
    SetKeyboardState(saved);
    return handled;
}

// Like the other plain getters it does not look at closed_, so the last values stay readable after
// Close.
HRESULT Controller::get_IsVisible(BOOL* value)
{
    return out(value, visible_);
}

HRESULT Controller::put_IsVisible(BOOL value)
{
    // Tested before the report, so a call on a closed controller leaves no line.
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report(std::string("put_IsVisible ") + (value ? "1" : "0"));
    visible_ = value ? TRUE : FALSE;
    // SW_SHOWNA shows the page without activating it, so becoming visible does not take the focus.
    ShowWindow(page_, visible_ ? SW_SHOWNA : SW_HIDE);
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* value)
{
    return out(value, bounds_);
}

HRESULT Controller::put_Bounds(RECT value)
{
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report("put_Bounds " + rect_text(value));
    bounds_ = value;
    // The rectangle holds edges but the window call wants a size: 10 20 110 70 becomes position
    // 10, 20 with width 100 and height 50. The flags keep stacking order and activation as they
    // were.
    SetWindowPos(page_, nullptr, value.left, value.top, value.right - value.left, value.bottom - value.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* value)
{
    return out(value, zoom_);
}

HRESULT Controller::put_ZoomFactor(double value)
{
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Reported before validation, so a refused factor still shows up in the report.
    report("put_ZoomFactor " + number(value));
    if (!(value > 0.0))
        return E_INVALIDARG;
    set_zoom(value);
    return S_OK;
}

HRESULT Controller::add_ZoomFactorChanged(
    ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token)
{
    return zoom_changed_.add(handler, token, "ZoomFactorChanged");
}

HRESULT Controller::remove_ZoomFactorChanged(EventRegistrationToken token)
{
    return zoom_changed_.remove(token, "ZoomFactorChanged");
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom)
{
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report("SetBoundsAndZoomFactor " + rect_text(bounds) + " " + number(zoom));
    // Checked before either value is stored, so a bad zoom leaves the bounds unchanged as well.
    if (!(zoom > 0.0))
        return E_INVALIDARG;
    bounds_ = bounds;
    SetWindowPos(page_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
    set_zoom(zoom);
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report("MoveFocus " + std::to_string(static_cast<int>(reason)));
    // SetFocus delivers its messages before it returns, so GotFocus handlers run inside this call
    // if the page did not have the focus yet.
    SetFocus(page_);
    return S_OK;
}

HRESULT Controller::add_MoveFocusRequested(
    ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token)
{
    return move_focus_requested_.add(handler, token, "MoveFocusRequested");
}

HRESULT Controller::remove_MoveFocusRequested(EventRegistrationToken token)
{
    return move_focus_requested_.remove(token, "MoveFocusRequested");
}

HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token)
{
    return got_focus_.add(handler, token, "GotFocus");
}

HRESULT Controller::remove_GotFocus(EventRegistrationToken token)
{
    return got_focus_.remove(token, "GotFocus");
}

HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token)
{
    return lost_focus_.add(handler, token, "LostFocus");
}

HRESULT Controller::remove_LostFocus(EventRegistrationToken token)
{
    return lost_focus_.remove(token, "LostFocus");
}

HRESULT Controller::add_AcceleratorKeyPressed(
    ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token)
{
    return accelerator_key_pressed_.add(handler, token, "AcceleratorKeyPressed");
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token)
{
    return accelerator_key_pressed_.remove(token, "AcceleratorKeyPressed");
}

HRESULT Controller::get_ParentWindow(HWND* value)
{
    return out(value, parent_);
}

HRESULT Controller::put_ParentWindow(HWND value)
{
    if (closed_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report("put_ParentWindow " + hex(reinterpret_cast<std::uintptr_t>(value)));
    // Tested before parent_ changes, so a refused handle leaves the page with its old parent.
    if (!IsWindow(value))
        return E_INVALIDARG;
    parent_ = value;
    SetParent(page_, value);
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged()
{
    // Reported even when the controller is closed; only the return value differs.
    report("NotifyParentWindowPositionChanged");
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT Controller::Close()
{
    if (closed_)
        return S_OK;
    report("Close");
    // Set before the rest of the teardown, so a nested Close from a handler returns at once and
    // does not destroy the window twice.
    closed_ = true;
    if (webview_)
        webview_->closed();
    // Cut before DestroyWindow, which may send WM_KILLFOCUS: page_procedure then finds no
    // controller and raises no LostFocus during teardown. The brush is freed by the window itself
    // in WM_NCDESTROY.
    SetWindowLongPtrW(page_, GWLP_USERDATA, 0);
    DestroyWindow(page_);
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** value)
{
    if (closed_) {
        // The output is cleared on failure, so a caller that ignores the result does not keep a
        // stale pointer.
        if (value)
            *value = nullptr;
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return give(webview_, value);
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value)
{
    return out(value, background_);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value)
{
    report("put_DefaultBackgroundColor " + std::to_string(value.A) + " " + std::to_string(value.R) + " "
        + std::to_string(value.G) + " " + std::to_string(value.B));
    // Only opaque or fully transparent colours are accepted.
    if (value.A != 0 && value.A != 255)
        return E_INVALIDARG;
    background_ = value;
    const HBRUSH brush = CreateSolidBrush(RGB(value.R, value.G, value.B));
    // The swap returns the previous brush, which is deleted only once the window no longer refers
    // to it. The first call gets zero and deletes nothing.
    if (const auto old = reinterpret_cast<HBRUSH>(SetWindowLongPtrW(page_, 0, reinterpret_cast<LONG_PTR>(brush))))
        DeleteObject(old);
    // TRUE asks for the background to be erased, which is what makes page_procedure paint with the
    // new brush.
    InvalidateRect(page_, nullptr, TRUE);
    return S_OK;
}

HRESULT Controller::get_RasterizationScale(double* value)
{
    return out(value, scale_);
}

HRESULT Controller::put_RasterizationScale(double value)
{
    report("put_RasterizationScale " + number(value));
    if (!(value > 0.0))
        return E_INVALIDARG;
    // Raised only on a real change, and directly within the call, unlike the posted event of
    // set_zoom.
    if (value != scale_) {
        scale_ = value;
        scale_changed_.raise(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
    }
    return S_OK;
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* value)
{
    return out(value, detect_scale_);
}

HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value)
{
    report(std::string("put_ShouldDetectMonitorScaleChanges ") + (value ? "1" : "0"));
    detect_scale_ = value;
    return S_OK;
}

HRESULT Controller::add_RasterizationScaleChanged(
    ICoreWebView2RasterizationScaleChangedEventHandler* handler, EventRegistrationToken* token)
{
    return scale_changed_.add(handler, token, "RasterizationScaleChanged");
}

HRESULT Controller::remove_RasterizationScaleChanged(EventRegistrationToken token)
{
    return scale_changed_.remove(token, "RasterizationScaleChanged");
}

HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* value)
{
    return out(value, bounds_mode_);
}

HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value)
{
    report("put_BoundsMode " + std::to_string(static_cast<int>(value)));
    // Only stored: put_Bounds passes its numbers to the window in the same way for every mode.
    bounds_mode_ = value;
    return S_OK;
}

} // namespace standin
