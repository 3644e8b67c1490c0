// Internal declarations shared by the GTK backend's files.
#pragma once

#include "gobject_ptr.h"

#include <murvo/runtime/app.h>
#include <murvo/runtime/app_base.h>
#include <murvo/runtime/backend.h>
#include <murvo/runtime/window_keys.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime::gtk {

class FindBar;
class GtkApp;
class GtkTray;

// Each step of the zoom keys and the wheel with Ctrl multiplies the zoom by
// this.
inline constexpr double zoom_step = 1.1;

class GtkWebviewWindow final : public Window {
public:
    GtkWebviewWindow(GtkApp& app, WindowDescription description);
    ~GtkWebviewWindow() override;

    // Builds the GTK window and its webview and loads the first document.
    // The window stays unmapped until show_first_time(), so that saved
    // geometry is applied before it first appears.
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
    Status set_badge_count(std::optional<std::int64_t> count) override;
    [[nodiscard]] Result<double> zoom_level() const override;
    Status set_zoom_level(double level) override;

    // Brings the window forward, with a startup token when the desktop gave
    // one (a notification click), so that focus-stealing prevention allows it.
    void present_with_token(const char* token);

    // An engine process of the window's died: the window loads its first
    // document afresh, or its offline state when that keeps happening.
    void start_over();

    [[nodiscard]] WebKitWebView* webview() const { return m_webview; }
    [[nodiscard]] WebviewHooks& hooks() { return m_description.hooks; }
    [[nodiscard]] GtkWindow* gtk_window() const { return m_window; }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll*, gpointer self);
    static gboolean on_key_release(GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean on_history_button(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self);
    static void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
    static void on_title(GObject*, GParamSpec*, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    // The window a webview belongs to, or null once the window is gone.
    [[nodiscard]] static GtkWebviewWindow* from_webview(gpointer webview);

    // The main frame's navigation under way: every hop of it (the first
    // request and each server redirect) with the verdict it got.
    struct MainLoad {
        struct Hop {
            std::string uri;
            bool allowed = true;
            std::string upgrade; // the secure address that replaces a refused plaintext hop
        };
        const void* resource = nullptr; // identity only: the main resource being loaded
        std::vector<Hop> hops;
        [[nodiscard]] bool refused(std::string_view uri) const;
    };
    [[nodiscard]] MainLoad::Hop judge_main_frame_hop(const char* uri);
    void refuse_main_frame_load(const MainLoad::Hop& hop);
    gboolean on_main_frame_response(WebKitResponsePolicyDecision* decision);
    void request_new_window(const web::Url& url);
    // The print dialog, unless one is open already (gtk_print.cpp).
    void run_print_dialog(WebKitPrintOperation* operation);
    void print_from_key();
    void load_first_document(std::string_view query);
    // The start page in place of a failed load or of a document that is
    // none (gtk_start_page.cpp).
    [[nodiscard]] bool is_first_document(std::string_view uri) const;
    void check_committed_document(const char* uri);
    void note_finished_load();
    void fall_back_to_start_page();

    void emit(const WindowEvent& event);
    void zoom(double factor);
    // The desktop's usual keys of a window (gtk_keys.cpp): true when the
    // key was one of them and has been acted on.
    bool handle_window_key(GdkEventKey* event);
    [[nodiscard]] KeyContext key_context() const;
    // Whether the window shows a web document of an address it allows (not
    // a blank, error or refused page), or the packaged content.
    [[nodiscard]] bool shows_web_document() const;
    enum class CacheUse : std::uint8_t { Use, Bypass };
    void reload(CacheUse cache);
    [[nodiscard]] int scale() const;

    GtkApp& m_app;
    WindowDescription m_description;
    GtkWindow* m_window = nullptr; // owned by GTK once shown; destroyed in our destructor
    WebKitWebView* m_webview = nullptr; // a child of m_window
    std::optional<PhysicalPosition> m_last_position;
    std::optional<PhysicalSize> m_last_size;
    GdkWindowState m_state = GdkWindowState(0);
    bool m_title_reported = false;
    std::string m_blocked_uri; // a main-frame load refused after it started
    MainLoad m_main_load;
    // Whether the main frame's latest load failed (its error page, if any,
    // is no document of the service's).
    bool m_load_failed = false;
    // Returns to the start page since a web document last loaded.
    unsigned m_fallbacks = 0;
    // Web-process terminations of the last minute, oldest first.
    std::vector<std::int64_t> m_terminations;
    // Whether the user has acted in the window (a click, a key, a touch)
    // since a page last had a URL handed to the browser for a new window.
    bool m_user_activation = false;
    // Whether the user has acted in the current top-level document since
    // it last printed: what lets the page's window.print() open a dialog.
    bool m_top_activation = false;
    bool m_print_dialog_open = false;
    // Geometry commands given while the application's restore guard is up
    // for this window come from restoring saved state. GTK reports their
    // effect later, in configure events; the window keeps those to itself,
    // so that a restore is never recorded as the user's own moves.
    std::vector<PhysicalPosition> m_restore_positions;
    std::vector<PhysicalSize> m_restore_sizes;
    // The scale of the monitor that a restore placed the window on, until
    // the window is first shown (0: none).
    int m_planned_scale = 0;
    // A maximize asked for by a restore: the moves and resizes that follow
    // while the window stays maximized belong to it.
    bool m_restore_maximized = false;
    gulong m_map_handler = 0;
    gulong m_fit_handler = 0;
    // The minimum size in the geometry hints, in logical pixels: the one
    // asked for, or less where the work area has no room for it.
    struct LogicalExtent {
        int width = 0;
        int height = 0;
    };
    LogicalExtent m_min_size;
    void set_min_size_hints();
    // Caps the minimum, and the size if asked, so that with a frame of the
    // given size the window fits into the work area; returns its size.
    LogicalExtent fit_into(const GdkRectangle& area, int frame_width, int frame_height, bool fit_size);
    void fit_after_map();
    // Whether show_first_time() has run: a window made hidden is shown for
    // the first time by whatever asks for it first.
    bool m_shown_once = false;
    GObjectPtr<GdkPixbuf> m_base_icon;
    std::unique_ptr<FindBar> m_find_bar;
    // The key whose press the window took as one of its own, until it is
    // released: the release is the window's too.
    std::optional<guint16> m_window_key_held;
};

class GtkApp final : public backend::ApplicationBase {
public:
    GtkApp(AppBuilder::Parts parts, AppConfig config);
    ~GtkApp() override;

    [[nodiscard]] Status initialize();

    [[nodiscard]] WebKitWebContext* web_context() const { return m_context.get(); }

    // Called by windows.
    void window_destroyed(GtkWebviewWindow& window);
    void handle_bridge_message(GtkWebviewWindow& window, WebKitUserMessage* message);
    [[nodiscard]] GtkWebviewWindow* main_webview_window();
    // Starts watching WebKit's network process, if it runs and is not
    // watched yet (gtk_network_process.cpp).
    void watch_network_process();
    // Downloads that have started and not yet finished (gtk_downloads.cpp).
    void download_under_way(WebKitDownload* download);
    void download_ended(WebKitDownload* download);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
    static gboolean on_network_process_ended(gint descriptor, GIOCondition, gpointer self);
    // Ends every download under way as one that did not finish.
    void fail_downloads_under_way();
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static void serve_packaged_asset(WebKitURISchemeRequest* request, gpointer self);
    [[nodiscard]] Status create_web_context();

    [[nodiscard]] Result<std::unique_ptr<Window>> make_window(WindowDescription description) override;
    void show_first_time(Window& window) override;
    [[nodiscard]] Result<std::unique_ptr<backend::TrayIcon>> make_tray(TrayDescription description) override;
    void quit_event_loop(int code) override;
    [[nodiscard]] int run_event_loop() override;

    // The ends that do not come through the program's own Quit: a session
    // manager or service manager stopping the program (SIGTERM), the
    // terminal going away (SIGHUP), Ctrl+C (SIGINT), and the display
    // connection closing. Each runs the exit sequence, so that what a Quit
    // saves is saved, and the process then ends as it would have without
    // (gtk_session_end.cpp).
    void watch_session_end();
    // After the loop: the exit sequence, then, for a signal, the signal's
    // own end with its default action.
    [[nodiscard]] int finish_session();
    static void on_display_lost();

    GObjectPtr<WebKitWebContext> m_context;
    std::vector<GObjectPtr<WebKitDownload>> m_downloads_under_way;
    guint m_network_process_watch = 0; // a GLib source while watching
};

// Calls `handler` when the connection to the X display breaks (the server
// ended, or the client was killed off it); the process then ends with 1, as
// the toolkit would end it. Nothing may be asked of the display from then
// on (gtk_display_loss.cpp, apart from the X headers, whose macros clash
// with ordinary names).
void on_display_connection_lost(void (*handler)());
[[nodiscard]] bool display_connection_lost();

// The desktop services.
[[nodiscard]] std::unique_ptr<Paths> make_paths(std::string_view identifier);
[[nodiscard]] std::filesystem::path user_data_dir();
[[nodiscard]] std::filesystem::path user_cache_dir();
// The unread count on the launcher of the application's desktop entry.
void emit_launcher_count(const AppConfig& config, std::optional<std::int64_t> count);

// Memory and rendering settings of each webview, chosen from what the
// machine offers (gtk_tuning.cpp).
void tune_webview_settings(WebKitSettings* settings);

// Names the product and its version in the user agent, after WebKit's own
// tokens (gtk_user_agent.cpp).
void identify_product(WebKitSettings* settings, const AppConfig& config);

// Keeps GTK's dark-variant setting, from which WebKit tells pages whether
// the user prefers a dark scheme, in line with the desktop's colour-scheme
// preference for the rest of the process (gtk_color_scheme.cpp).
void follow_desktop_color_scheme();

// An image as a pixbuf that owns a copy of the pixels.
[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image);

// Makes sure that the engine's sandbox, which puts the sockets of its bus
// proxies in the session's runtime folder, gets a private folder of the
// user's when XDG_RUNTIME_DIR names none (unset, relative, or a folder that
// others may enter or do not own): one made for the purpose, named in
// XDG_RUNTIME_DIR for the engine. Must run before anything of the process
// asks GLib for the runtime folder, which keeps its first answer
// (gtk_runtime_folder.cpp).
void give_engine_a_private_runtime_folder(std::string_view identifier);

// Gives pages the user's languages from the locale settings (gtk_languages.cpp).
void apply_preferred_languages(WebKitWebContext* context);
// The user's languages as BCP 47 tags, most preferred first, from the locale
// settings of the environment (gtk_languages.cpp).
[[nodiscard]] std::vector<std::string> user_language_tags();

// Spell checking in every editable field, in the user's languages, with the
// engine's suggestions in the context menu, from the first idle moment of
// the event loop on (gtk_spelling.cpp).
void enable_spell_checking(WebKitWebContext* context);
// Adds the word to the user's personal word list of each language that the
// context checks, so that it is not marked as misspelt from then on.
void learn_spelling(WebKitWebContext* context, const char* word);

// Answers the webview's permission requests for as long as it lives: camera,
// microphone and screen for the top-level documents that `media_allowed`
// admits, asked of the user in a dialog over the window, and nothing else
// (gtk_permissions.cpp).
void handle_permission_requests(
    WebKitWebView* webview, std::function<bool(const web::Url&)> media_allowed, std::string product_name);

} // namespace murvo::runtime::gtk
