// Internal declarations shared by the Win32 backend's files.
#pragma once

#include <murvo/runtime/app.h>
#include <murvo/runtime/app_base.h>
#include <murvo/runtime/backend.h>

#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime::win32 {

class Win32App;
class Win32Tray;
class WebviewContent;

// Messages of the backend's own windows.
inline constexpr UINT WM_MURVO_RUN_QUEUED = WM_APP + 1;
inline constexpr UINT WM_MURVO_TRAY_CALLBACK = WM_APP + 2;

// What the backend does, for the scenario tests: when the test program sets
// a sink, each platform call that cannot be read back under Wine (the
// taskbar overlay, the flash, a balloon) is described to it in one line.
// The program itself never sets one.
using TraceSink = std::function<void(std::string_view line)>;
void set_trace_sink(TraceSink sink);
void trace(std::string_view line);

class Win32Window final : public Window {
public:
    Win32Window(Win32App& app, WindowDescription description);
    ~Win32Window() override;

    // Makes the window (hidden) and its content; geometry is restored before
    // show_first_time() shows it, which waits for the content to be ready.
    [[nodiscard]] Status create();
    void show_first_time();

    [[nodiscard]] std::string_view label() const override { return m_description.label; }
    [[nodiscard]] std::string title() const override;
    [[nodiscard]] Result<PhysicalSize> inner_size() const override;
    [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
    [[nodiscard]] Result<bool> is_minimized() const override;
    [[nodiscard]] Result<bool> is_maximized() const override;
    [[nodiscard]] Result<bool> is_fullscreen() const override;
    [[nodiscard]] Result<bool> is_focused() const override;
    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const override;
    [[nodiscard]] Result<PhysicalSize> min_inner_size(double scale_factor) const override;
    Status set_outer_position(PhysicalPosition position) override;
    Status set_inner_size(PhysicalSize size) override;
    Status maximize() override;
    Status unminimize() override;
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status set_overlay_icon(const std::optional<RgbaImage>& icon) override;
    Status request_user_attention(std::optional<AttentionKind> kind) override;
    [[nodiscard]] Result<double> zoom_level() const override;
    Status set_zoom_level(double level) override;

    [[nodiscard]] HWND hwnd() const { return m_hwnd; }
    [[nodiscard]] WebviewHooks& hooks() { return m_description.hooks; }
    [[nodiscard]] const WindowDescription& description() const { return m_description; }
    // Called by the content with each document's title.
    void report_document_title(std::string_view title);
    // Full screen: the window without its frame over its whole monitor, and
    // back to the frame and place it had.
    void set_fullscreen(bool fullscreen);
    [[nodiscard]] Win32App& app() const { return m_app; }

private:
    static LRESULT CALLBACK window_procedure(HWND, UINT, WPARAM, LPARAM);
    void content_ready(Status ready);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void emit(const WindowEvent& event);
    [[nodiscard]] Status check_alive() const;
    [[nodiscard]] UINT dpi() const;

    Win32App& m_app;
    WindowDescription m_description;
    HWND m_hwnd = nullptr;
    std::unique_ptr<WebviewContent> m_content;
    // A maximize asked for before the window was first shown: showing it
    // then shows it maximized (ShowWindow would show it at once).
    bool m_maximize_on_show = false;
    bool m_shown_once = false;
    // The first show waits for the content.
    bool m_show_requested = false;
    bool m_content_ready = false;
    bool m_fullscreen = false;
    LONG_PTR m_windowed_style = 0;
    WINDOWPLACEMENT m_windowed_placement {};
    HICON m_overlay = nullptr;
};

// The content of a window: its webview. The window owns it and gives it
// the client area.
class WebviewContent {
public:
    virtual ~WebviewContent() = default;
    // The client area changed size.
    virtual void resize(const RECT& client) = 0;
    // The window was hidden or minimized (false), or shown again (true): a
    // webview that cannot be seen stops drawing.
    virtual void visibility_changed(bool visible) { (void)visible; }
    // The window moved on the screen (the engine places its pop-ups by it).
    virtual void parent_moved() { }
    // The window became active: the keyboard goes to the page.
    virtual void focus() { }
    // The window's monitor scale changed.
    virtual void scale_changed() { }
    [[nodiscard]] virtual Result<double> zoom_level() const { return Error { "the window has no zoom control" }; }
    virtual Status set_zoom_level(double level)
    {
        (void)level;
        return Error { "the window has no zoom control" };
    }
};

// Runs once, on the main thread, when a window's content can be shown, or
// with the reason it cannot.
using ContentReady = std::function<void(Status)>;

// Makes the content of windows: the system webview, or (in the scenario
// tests) a stand-in. Creation may finish later: the window is shown when its
// content reports ready. An error returned at once fails the window's
// creation; one reported later ends the process as a failed setup does.
class WebviewEngine {
public:
    virtual ~WebviewEngine() = default;
    [[nodiscard]] virtual Result<std::unique_ptr<WebviewContent>> create(Win32Window& window, ContentReady ready) = 0;
};
// The engine that windows are made with from now on. Without a call, the
// system webview's.
void use_webview_engine(std::unique_ptr<WebviewEngine> engine);
[[nodiscard]] std::unique_ptr<WebviewEngine> make_system_webview_engine();
// The content of a new window, from the engine in use.
[[nodiscard]] Result<std::unique_ptr<WebviewContent>> make_content(Win32Window& window, ContentReady ready);

class Win32App final : public backend::ApplicationBase {
public:
    Win32App(AppBuilder::Parts parts, AppConfig config);
    ~Win32App() override;

    [[nodiscard]] Status initialize();
    [[nodiscard]] int run_event_loop() override;

    [[nodiscard]] HINSTANCE instance() const { return m_instance; }
    [[nodiscard]] Win32Tray* tray() const;
    // Runs `work` on the main thread from the event loop's top level, after
    // the message being handled, never inside another callback or inside a
    // nested loop (a menu, a blocking shell call that pumps messages).
    void post(std::function<void()> work);

    // Called by windows.
    void window_destroyed(Win32Window& window);

private:
    [[nodiscard]] Result<std::unique_ptr<Window>> make_window(WindowDescription description) override;
    void show_first_time(Window& window) override;
    [[nodiscard]] Result<std::unique_ptr<backend::TrayIcon>> make_tray(TrayDescription description) override;
    void quit_event_loop(int code) override;
    void run_queued();

    HINSTANCE m_instance = nullptr;
    std::deque<std::function<void()>> m_queue;
    HWND m_wake = nullptr;
};

// The tray icon: a notification-area icon (version 4 of the shell's
// protocol) on a hidden window of its own, added again whenever the
// taskbar restarts.
class Win32Tray final : public backend::TrayIcon {
public:
    Win32Tray(Win32App& app, TrayDescription description);
    ~Win32Tray() override;
    [[nodiscard]] Status create();
    [[nodiscard]] bool is_shown() const override;
    // Shows a balloon from the icon, which Windows 10 and 11 show as a
    // notification.
    [[nodiscard]] Status show_balloon(std::wstring_view title, std::wstring_view body);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

[[nodiscard]] std::unique_ptr<Paths> make_paths(std::string_view identifier);

// An icon of the given size made from an RGBA image; null on failure. The
// caller destroys it.
[[nodiscard]] HICON icon_from_rgba(const RgbaImage& image);
// The pixels of an icon of `width` x `height` as straight-alpha RGBA: its
// colour bitmap, with the mask as the alpha channel when no pixel has any
// alpha of its own. Fails on a monochrome icon. The icon stays the caller's.
[[nodiscard]] Result<RgbaImage> rgba_from_icon(HICON icon, int width, int height);

// The text as it fits a fixed buffer of `capacity` UTF-16 units with its
// terminator (the shell's structures): without NULs, which would end it
// early, and cut between code points, never inside a surrogate pair.
[[nodiscard]] std::wstring fit_utf16(std::wstring_view text, std::size_t capacity);

// A string of the Windows API (UTF-16) from UTF-8 and back.
[[nodiscard]] std::wstring wide(std::string_view text);
[[nodiscard]] std::string narrow(std::wstring_view text);
// The message of a Windows error code, for Error texts.
[[nodiscard]] std::string system_error_text(DWORD code);

} // namespace murvo::runtime::win32
