/*
 * Runs a real application, window and web view inside the test process and records what they do. A
 * test fills pages and granted_commands first and then calls open_window, which builds the
 * application from them and attaches the recorders. Titles, finished loads and bridge calls are
 * appended to titles, loads and calls while the GLib main loop runs. The waiting helpers all go
 * through wait_until, which turns that loop until a condition on those lists holds. TearDown takes
 * everything apart in the reverse direction, users before the data they point to.
 */
#include "gtk_fixture.h"

#include <murvo/build_settings.h>

#include <brotli/encode.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <utility>

namespace murvo::gtk_test {
namespace {

// Records every call of the "test" command group and answers with the
// call's own arguments, so that a page sees what the backend delivered.
class RecordingService final : public runtime::Service {
public:
    explicit RecordingService(std::vector<ReceivedCall>& calls)
        : m_calls(calls)
    {
    }
    [[nodiscard]] std::string_view name() const override { return "test"; }
    [[nodiscard]] std::string_view command_group() const override { return "test"; }
    void handle_command(runtime::Application&, std::shared_ptr<runtime::Invocation> call) override
    {
        // Recorded before the answer goes out, so once a page has seen its reply the call is
        // already in the list. Command and arguments are copied into strings of the record's own.
        m_calls.push_back({ std::string(call->command()), std::string(call->args_json()) });
        call->resolve_json(std::string(call->args_json()));
    }

private:
    // Refers to the fixture's own list, so the application that owns this service has to be
    // destroyed before the fixture is.
    std::vector<ReceivedCall>& m_calls;
};

std::string brotli(const std::string& content)
{
    // The buffer starts at the encoder's worst-case size. `size` goes in as that capacity and
    // comes back as the bytes written, to which the string is then cut.
    std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    std::size_t size = out.size();
    const bool ok
        = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
            reinterpret_cast<const std::uint8_t*>(content.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

constexpr std::string_view MAIN_LABELS[] = { "main" };

} // namespace

// Walks the tree with an explicit stack; the root itself counts as a match. The last child is
// visited first, so a root R with children A and B, all of the type, gives R, B, A: do not read
// the result as screen order.
std::vector<GtkWidget*> widgets_under(GtkWidget* root, GType type)
{
    // Internal children too (a search bar's box, say): forall, not
    // get_children.
    std::vector<GtkWidget*> found;
    std::vector<GtkWidget*> pending { root };
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
            found.push_back(widget);
        if (GTK_IS_CONTAINER(widget)) {
            // The children go onto the stack that the outer loop is working through. The current
            // widget was popped before this, so growing the vector disturbs nothing still in use.
            gtk_container_forall(
                GTK_CONTAINER(widget),
                +[](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); },
                &pending);
        }
    }
    return found;
}

namespace {

} // namespace

void GtkBackendTest::SetUp()
{
    // Each test builds an application of its own, so the process names
    // itself more than once, which GLib warns about; the program does it
    // once. Every other message still shows.
    static const bool quiet = [] {
        // The initialiser of a static local runs once per process, so the handler is installed
        // once however many tests run.
        g_log_set_handler(
            "GLib", G_LOG_LEVEL_WARNING,
            +[](const char* domain, GLogLevelFlags level, const char* message, gpointer) {
                if (!std::string_view(message).starts_with("g_set_application_name() called multiple times"))
                    g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
        return true;
    }();
    (void)quiet;

    // Fresh per-user folders: the website data, cache and configuration of
    // one test never reach the next.
    std::string pattern = (std::filesystem::temp_directory_path() / "murvo-gtk-test.XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why the pattern is a writable string and holds
    // the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    for (const char* name : { "data", "cache", "config" })
        std::filesystem::create_directories(m_root / name);
    // The final 1 overwrites a value that is already set; without it, the second test would keep
    // the folders of the first.
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
}

void GtkBackendTest::TearDown()
{
    // A borrowed pointer, unlike m_webview, which holds a reference. It is cleared before the
    // application takes the window down with it.
    m_toplevel = nullptr;
    if (m_webview) {
        // Both handlers carry a pointer to this fixture. They are disconnected while the reference
        // still keeps the view alive, so that nothing the view emits during the teardown below
        // lands in the records.
        g_signal_handler_disconnect(m_webview, m_load_handler);
        g_signal_handler_disconnect(m_webview, m_failed_handler);
        g_object_unref(m_webview);
        m_webview = nullptr;
    }
    // The application was given plain pointers to the asset and grant tables, so it goes while the
    // fixture still holds them.
    m_app.reset();
    // What the destroyed windows and web processes still had queued.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    // With an error code remove_all does not throw over a file it cannot delete; a leftover folder
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

// Takes the path without its leading slash, although the keys of pages have one: the page
// "/index.html" is packaged_url("index.html").
std::string GtkBackendTest::packaged_url(std::string_view path)
{
    return std::string(settings::PACKAGED_CONTENT_SCHEME) + "://" + std::string(settings::PACKAGED_CONTENT_HOST) + "/"
        + std::string(path);
}

// Builds in layers, each pointing into the one before: compressed bytes, asset rows, asset table,
// then grants and configuration. The members filled here must stay unchanged while the application
// lives. A failed ASSERT only leaves this function, with m_app still empty, which open_window
// checks.
void GtkBackendTest::build_application()
{
    for (const auto& [path, content] : pages)
        m_compressed.push_back(brotli(content));
    std::size_t i = 0;
    // A second pass, because the rows point into the stored strings. Adding to m_compressed while
    // rows exist could move those strings, and a short one keeps its bytes inside the object that
    // moves. Both passes walk the unchanged pages in the same order, so index i belongs to the
    // same page.
    for (const auto& [path, content] : pages) {
        const std::string& stored = m_compressed[i++];
        m_asset_rows.push_back(
            { path, { reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size() }, content.size() });
    }
    m_assets = std::make_unique<runtime::AssetTable>(m_asset_rows);

    for (std::size_t n = 0; n < granted_commands.size(); ++n)
        m_grant_entries.push_back({ runtime::GrantContext::Local, {}, MAIN_LABELS, MAIN_LABELS });
    // Again a separate loop: each command points at its own entry, so all entries have to be in
    // place before the first address is taken.
    for (std::size_t n = 0; n < granted_commands.size(); ++n)
        m_grant_commands.push_back({ granted_commands[n], { &m_grant_entries[n], 1 } });
    auto grants = runtime::GrantTable::build(m_grant_commands,
        { { std::string(settings::PACKAGED_CONTENT_SCHEME), std::string(settings::PACKAGED_CONTENT_HOST) } });
    ASSERT_TRUE(grants) << grants.error().message;
    m_grants = std::make_unique<runtime::GrantTable>(std::move(*grants));

    runtime::AppConfig config;
    config.product_name = "Murvo GTK test";
    config.identifier = "orvi.murvo.gtk-test";
    config.main_window_label = "main";
    config.desktop_entry_file_name = "orvi.murvo.gtk-test.desktop";
    config.version = { 1, 0, 0, "", "" };
    config.packaged_content_scheme = std::string(settings::PACKAGED_CONTENT_SCHEME);
    config.packaged_content_host = std::string(settings::PACKAGED_CONTENT_HOST);
    config.assets = m_assets.get();
    config.grants = m_grants.get();
    // The first name is the object that test pages call, as in window.__murvoBridge.invoke.
    config.bridge = { "__murvoBridge", "murvo.invoke", "murvo.reply", "murvo.activation" };
    config.web_extension_file_name = MURVO_WEB_EXTENSION_FILE_NAME;
    runtime::AppBuilder::Parts parts;
    parts.services.push_back(std::make_unique<RecordingService>(calls));
    auto app = runtime::build_platform_application(std::move(parts), std::move(config));
    ASSERT_TRUE(app) << app.error().message;
    m_app = std::move(*app);
}

runtime::Window& GtkBackendTest::open_window(std::string first_document, runtime::WebviewHooks hooks)
{
    build_application();
    if (!m_app)
        throw std::runtime_error("the application could not be built");
    auto recorded = std::move(hooks.document_title);
    // Wraps the test's own title hook instead of replacing it. The title is recorded first, so
    // that hook already finds it at the end of titles.
    hooks.document_title = [this, recorded](runtime::Window& window, std::string_view title) {
        titles.emplace_back(title);
        if (recorded)
            recorded(window, title);
    };
    runtime::WindowDescription description;
    description.label = "main";
    description.first_document = std::move(first_document);
    description.title = "GTK test";
    description.inner_size = { 640, 480 };
    description.hooks = std::move(hooks);
    auto window = m_app->create_window(std::move(description));
    if (!window)
        throw std::runtime_error("the window could not be created: " + window.error().message);

    // The window's one view, found through GTK so that the fixture needs
    // nothing of the backend's own classes.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !m_webview; item = item->next) {
        auto views = widgets_under(GTK_WIDGET(item->data), WEBKIT_TYPE_WEB_VIEW);
        if (!views.empty()) {
            m_toplevel = GTK_WIDGET(item->data);
            // The extra reference keeps the view valid until TearDown has disconnected the
            // handlers, even if the window is destroyed earlier.
            m_webview = WEBKIT_WEB_VIEW(g_object_ref(views.front()));
        }
    }
    // Frees only the list; the toplevels in it are not ours to release.
    g_list_free(toplevels);
    if (!m_webview)
        throw std::runtime_error("the window has no web view");
    m_load_handler = g_signal_connect(m_webview, "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
            auto* test = static_cast<GtkBackendTest*>(self);
            if (event == WEBKIT_LOAD_STARTED) {
                test->m_failed = {};
            } else if (event == WEBKIT_LOAD_FINISHED) {
                // A load that fails before it commits leaves the view on
                // the previous address: the record names the failed one.
                const char* uri = webkit_web_view_get_uri(view);
                // Each finished load gives one record. After a failure, load-failed has filled
                // m_failed and the finish event that follows takes it; after a success m_failed is
                // empty and the view's address is used. The exchange leaves it empty, so an error
                // cannot stick to the next load.
                LoadRecord record = std::exchange(test->m_failed, {});
                if (record.error.empty())
                    record.uri = uri ? uri : "";
                test->loads.push_back(std::move(record));
            }
        }),
        this);
    m_failed_handler = g_signal_connect(m_webview, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self) -> gboolean {
            LoadRecord& failed = static_cast<GtkBackendTest*>(self)->m_failed;
            failed.uri = uri ? uri : "";
            failed.error = error->message;
            // FALSE lets the emission go on to the other handlers; TRUE would mark the failure as
            // handled and stop it here.
            return FALSE;
        }),
        this);
    return **window;
}

std::vector<GtkWidget*> GtkBackendTest::window_widgets(GType type) const
{
    return m_toplevel ? widgets_under(m_toplevel, type) : std::vector<GtkWidget*> {};
}

// Needs an open window, since m_toplevel is used unchecked. Modifiers travel only as state: Ctrl+F
// is a press and release of F with the control bit set, with no event for Ctrl itself.
void GtkBackendTest::press_key(guint keyval, GdkModifierType state)
{
    // As the display delivers a key: to the toplevel, which hands it to the
    // focused widget unless its own handlers take it first, then the
    // release.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkDisplay* display = gtk_widget_get_display(m_toplevel);
    // Stays 0 when the keymap has no key for the symbol; the event is still sent and carries the
    // keyval.
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
        keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the event's window, so the event must be given one
        // of its own.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_toplevel)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

bool GtkBackendTest::wait_until(
    const std::function<bool()>& done, std::chrono::milliseconds timeout, std::string_view what)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timer wakes the loop now and then, so that the deadline is seen
    // even when nothing else happens.
    guint tick = g_timeout_add(
        20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Checked before the loop turns: a condition that already holds returns at once, without
    // handling any pending event.
    bool reached = done();
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        // TRUE blocks until some source is ready, which the 20 ms timer bounds.
        g_main_context_iteration(nullptr, TRUE);
        reached = done();
    }
    g_source_remove(tick);
    // A timeout marks the test as failed but does not stop it; callers that cannot go on must test
    // the result.
    if (!reached)
        ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << what;
    return reached;
}

const LoadRecord* GtkBackendTest::load(const std::string& uri, std::chrono::milliseconds timeout)
{
    // Taken before the load starts, so an earlier record of the same address is not mistaken for
    // this one. With two records present the search begins at index 2.
    const std::size_t mark = loads.size();
    webkit_web_view_load_uri(m_webview, uri.c_str());
    return wait_for_load_of(uri, mark, timeout);
}

// A failed load matches too, under the address that failed, so callers check `error`. The result
// is null after a timeout, and otherwise points into loads, so read it before further loads are
// recorded.
const LoadRecord* GtkBackendTest::wait_for_load_of(
    const std::string& uri, std::size_t after, std::chrono::milliseconds timeout)
{
    const LoadRecord* found = nullptr;
    wait_until(
        [&] {
            for (std::size_t i = after; i < loads.size() && !found; ++i) {
                if (loads[i].uri == uri)
                    found = &loads[i];
            }
            return found != nullptr;
        },
        timeout, "the load of " + uri + " to end");
    return found;
}

// Looks at the newest title only. If it already matches, this returns at once, so a test that
// expects the same title again has to compare the size of titles as well.
bool GtkBackendTest::wait_for_title(std::string_view title, std::chrono::milliseconds timeout)
{
    return wait_until(
        [&] { return !titles.empty() && titles.back() == title; }, timeout, "the title \"" + std::string(title) + "\"");
}

// Satisfied by more calls than asked for; a test that needs an exact number checks calls.size()
// itself.
bool GtkBackendTest::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout)
{
    return wait_until([&] { return calls.size() >= count; }, timeout, std::to_string(count) + " bridge calls");
}

} // namespace murvo::gtk_test
