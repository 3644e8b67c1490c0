// An in-process fixture for the GTK backend: a real application, window and
// WebKitWebView built through the runtime's public interface, on the
// display the test runs on (run_display.sh makes a private one), with
// helpers that pump the main loop until an event arrives or a deadline
// passes. Each test gets fresh data, cache and configuration folders, and
// its own packaged content.
#pragma once

#include <murvo/runtime/app.h>
#include <murvo/runtime/assets.h>
#include <murvo/runtime/grants.h>

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::gtk_test {

using namespace std::chrono_literals;

// What the test service saw of one bridge call.
struct ReceivedCall {
    std::string command;
    std::string args_json;
};

// One load of the view that ended: the view's address then, and the
// engine's error when the load failed (empty when it succeeded).
struct LoadRecord {
    std::string uri;
    std::string error;
};

// The widgets of `type` in the tree under `root`, `root` included.
std::vector<GtkWidget*> widgets_under(GtkWidget* root, GType type);

class GtkBackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The packaged content served under the packaged scheme, path to
    // document ("/index.html"). Set before open_window().
    std::map<std::string, std::string> pages;
    // Bridge commands granted to packaged pages of the window "main". The
    // command group "test" is answered by the fixture's service: it records
    // the call and answers with its arguments.
    std::vector<std::string> granted_commands;

    // Builds the application (once) and opens a window on `first_document`,
    // a path inside the packaged content without its leading "/".
    runtime::Window& open_window(std::string first_document, runtime::WebviewHooks hooks = {});
    [[nodiscard]] WebKitWebView* webview() const { return m_webview; }

    // The window's widgets of a type (GTK_TYPE_SEARCH_BAR, say), its
    // internal children included.
    [[nodiscard]] std::vector<GtkWidget*> window_widgets(GType type) const;
    // Sends a key press and its release to the window, as the display
    // would: keyval GDK_KEY_f with GDK_CONTROL_MASK is Ctrl+F.
    void press_key(guint keyval, GdkModifierType state = GdkModifierType(0));

    // The packaged content's address of a path such as "index.html".
    [[nodiscard]] static std::string packaged_url(std::string_view path);

    // Pumps the main loop until `done` holds; false, with a test failure
    // naming `what`, when `timeout` passes first.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::string_view what);
    // Loads `uri` in the view and waits for that load to end; the record
    // says whether it failed. Null, with a test failure, on a timeout.
    const LoadRecord* load(const std::string& uri, std::chrono::milliseconds timeout = 20s);
    // Waits for a load of `uri` among those that end after the first
    // `after` of `loads`.
    const LoadRecord* wait_for_load_of(
        const std::string& uri, std::size_t after = 0, std::chrono::milliseconds timeout = 20s);
    // Waits until the page's title is `title`, by the document-title hook.
    bool wait_for_title(std::string_view title, std::chrono::milliseconds timeout = 20s);
    // Waits until the fixture's service has received `count` calls.
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = 20s);

    // Every load of the view that ended, in order.
    std::vector<LoadRecord> loads;
    // Every title the document-title hook reported, in order.
    std::vector<std::string> titles;
    std::vector<ReceivedCall> calls;

private:
    void build_application();

    std::filesystem::path m_root;
    std::vector<std::string> m_compressed;
    std::vector<runtime::PackagedAsset> m_asset_rows;
    std::unique_ptr<runtime::AssetTable> m_assets;
    std::vector<runtime::GrantEntryData> m_grant_entries;
    std::vector<runtime::GrantCommandData> m_grant_commands;
    std::unique_ptr<runtime::GrantTable> m_grants;
    std::unique_ptr<runtime::Application> m_app;
    GtkWidget* m_toplevel = nullptr; // the window, owned by the application
    WebKitWebView* m_webview = nullptr;
    LoadRecord m_failed; // the failure of the load under way
    gulong m_load_handler = 0;
    gulong m_failed_handler = 0;
};

} // namespace murvo::gtk_test
