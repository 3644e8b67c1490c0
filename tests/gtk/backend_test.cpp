// The GTK backend in process: a real window and WebKitWebView, driven
// through the runtime's interface, for behaviour that needs the engine but
// not the whole program.

#include "gtk_fixture.h"

#include <gtk/gtk.h>

#include <murvo/build_settings.h>

#include <string>
#include <utility>
#include <vector>

namespace murvo::gtk_test {
namespace {

std::string page(const std::string& title, const std::string& body = {})
{
    return "<!doctype html><meta charset=utf-8>" + (title.empty() ? "" : "<title>" + title + "</title>") + body;
}

using PackagedScheme = GtkBackendTest;

TEST_F(PackagedScheme, AnswersExactlyTheTableAndNothingElse)
{
    // Each path is fetched from the packaged page itself; the answer is
    // "<status> <first bytes> <length>" or "failed".
    pages["/index.html"] = page("start", R"(<script>
const paths = ['/index.html', '/data.bin', '/missing.html', '/', '/index.htm', '/INDEX.HTML', '/data.bin/'];
Promise.all(paths.map(p => fetch(p).then(
    r => r.arrayBuffer().then(b => r.status + ' ' + Array.from(new Uint8Array(b).slice(0, 4)).join(',')
                                   + ' ' + b.byteLength),
    () => 'failed')))
  .then(answers => { document.title = JSON.stringify(answers); });
</script>)");
    pages["/data.bin"] = std::string("\0\x01\x02\xff", 4);
    open_window("index.html");
    ASSERT_TRUE(
        wait_until([&] { return !titles.empty() && titles.back().starts_with("["); }, 20s, "the page's answers"));
    const std::string index_size = std::to_string(pages["/index.html"].size());
    EXPECT_EQ(titles.back(),
        R"(["200 60,33,100,111 )" + index_size
            + R"(","200 0,1,2,255 4","failed","failed","failed","failed","failed"])");
}

TEST_F(PackagedScheme, RefusesOtherHostsAndMissingDocuments)
{
    pages["/index.html"] = page("start");
    open_window("index.html");
    const LoadRecord* first = wait_for_load_of(packaged_url("index.html"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->error, "");

    // The query is no part of the asset's path; another host under the
    // scheme and a path outside the table are errors, and the window goes
    // back to its first document instead of showing the engine's error
    // page or nothing.
    const std::pair<std::string, bool> cases[] = {
        { packaged_url("index.html?x"), true },
        { packaged_url("missing.html"), false },
        { std::string(settings::PACKAGED_CONTENT_SCHEME) + "://elsewhere/index.html", false },
        { packaged_url("index.html/"), false },
    };
    for (const auto& [url, served] : cases) {
        SCOPED_TRACE(url);
        if (served) {
            const LoadRecord* loaded = load(url);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->error, "");
            continue;
        }
        const std::size_t mark = loads.size();
        webkit_web_view_load_uri(webview(), url.c_str());
        const LoadRecord* start = wait_for_load_of(packaged_url("index.html"), mark);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->error, "");
    }
}

TEST_F(GtkBackendTest, EveryDocumentReportsItsTitleAlsoWhenItRepeatsThePreviousOne)
{
    // WebKit raises no title notification for a document whose title equals
    // the one before; the hook must hear of it all the same.
    const std::pair<const char*, const char*> documents[] = {
        { "a.html", "Same" },
        { "b.html", "Same" },
        { "c.html", "" },
        { "d.html", "" },
        { "e.html", "Other" },
    };
    for (const auto& [path, title] : documents)
        pages["/" + std::string(path)] = page(title);
    pages["/index.html"] = page("Same");
    open_window("index.html");
    ASSERT_TRUE(wait_for_load_of(packaged_url("index.html")));
    ASSERT_TRUE(wait_for_title("Same"));
    for (const auto& [path, title] : documents) {
        SCOPED_TRACE(path);
        const std::size_t before = titles.size();
        ASSERT_TRUE(load(packaged_url(path)));
        // The engine may tell the title after the load has ended.
        EXPECT_TRUE(
            wait_until([&] { return titles.size() > before && titles.back() == title; }, 20s, "the document's title"));
    }
}

// The text of the find bar's match count, or empty while it shows none.
std::string find_count(const std::vector<GtkWidget*>& bars)
{
    for (GtkWidget* bar : bars) {
        for (GtkWidget* label : widgets_under(bar, GTK_TYPE_LABEL)) {
            const std::string text = gtk_label_get_text(GTK_LABEL(label));
            if (text.find(" of ") != std::string::npos)
                return text;
        }
    }
    return {};
}

TEST_F(GtkBackendTest, FindBarTakesItsKeysBeforeThePageAndStepsAroundTheMatches)
{
    pages["/index.html"] = page("start", R"(<p>apple pear apple plum apple</p><script>
addEventListener('keydown', e => { document.title = 'page saw ' + e.key; });
</script>)");
    open_window("index.html");
    ASSERT_TRUE(wait_for_load_of(packaged_url("index.html")));
    // The page has the keyboard: a plain key reaches it.
    press_key(GDK_KEY_x);
    ASSERT_TRUE(wait_for_title("page saw x"));

    press_key(GDK_KEY_f, GDK_CONTROL_MASK);
    const auto bars = window_widgets(GTK_TYPE_SEARCH_BAR);
    ASSERT_EQ(bars.size(), 1u);
    GtkSearchBar* bar = GTK_SEARCH_BAR(bars[0]);
    ASSERT_TRUE(wait_until([&] { return gtk_search_bar_get_search_mode(bar); }, 5s, "the find bar to open"));
    const auto entries = widgets_under(bars[0], GTK_TYPE_SEARCH_ENTRY);
    ASSERT_EQ(entries.size(), 1u);
    // The window's keyboard focus is in the field (the window itself is not
    // the active one: there is no window manager).
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(entries[0]))), entries[0]);
    gtk_entry_set_text(GTK_ENTRY(entries[0]), "apple");
    ASSERT_TRUE(wait_until([&] { return find_count(bars) == "1 of 3"; }, 10s, "1 of 3"));

    // Enter goes forward and Shift+Enter back, around the ends.
    const std::pair<GdkModifierType, const char*> steps[] = {
        { GdkModifierType(0), "2 of 3" },
        { GdkModifierType(0), "3 of 3" },
        { GdkModifierType(0), "1 of 3" },
        { GDK_SHIFT_MASK, "3 of 3" },
    };
    for (const auto& [modifiers, expected] : steps) {
        SCOPED_TRACE(expected);
        press_key(GDK_KEY_Return, modifiers);
        EXPECT_TRUE(wait_until([&] { return find_count(bars) == expected; }, 10s, expected));
    }

    press_key(GDK_KEY_Escape);
    EXPECT_TRUE(wait_until([&] { return !gtk_search_bar_get_search_mode(bar); }, 5s, "the find bar to close"));
    // None of the bar's keys reached the page.
    EXPECT_EQ(titles.back(), "page saw x");
}

TEST_F(GtkBackendTest, BridgeDeliversGrantedCallsOfTheTopDocumentOnly)
{
    granted_commands = { "test.echo", "app.name" };
    // Every call's outcome, in order, as the page saw it; the sub-frame (a
    // document of the same packaged origin) asks for a granted command too.
    pages["/index.html"] = page("start", R"(<script>
const bridge = window.__murvoBridge;
const outcome = p => p.then(v => 'ok ' + JSON.stringify(v), e => 'refused ' + e.message);
const frameAnswer = new Promise(resolve => addEventListener('message', e => resolve(e.data)));
Promise.all([
  outcome(bridge.invoke('test.echo', {n: 1, s: 'caf\u00e9'})),
  outcome(bridge.invoke('test.ungranted', {})),
  outcome(bridge.invoke('test.echo', [1])),
  outcome(bridge.invoke('app.name')),
  frameAnswer,
]).then(all => { document.title = JSON.stringify(all); });
</script><iframe src="frame.html"></iframe>)");
    pages["/frame.html"] = page("frame", R"(<script>
window.__murvoBridge.invoke('test.echo', {from: 'frame'})
  .then(() => parent.postMessage('frame ok', '*'), e => parent.postMessage('frame refused ' + e.message, '*'));
</script>)");
    open_window("index.html");
    // The granted call reaches the service while the page waits for it.
    ASSERT_TRUE(wait_for_calls(1));
    ASSERT_TRUE(
        wait_until([&] { return !titles.empty() && titles.back().starts_with("["); }, 20s, "the page's outcomes"));
    EXPECT_EQ(titles.back(),
        R"(["ok {\"n\":1,\"s\":\"café\"}","refused not allowed","refused invalid arguments",)"
        R"("ok \"Murvo GTK test\"","frame refused not allowed"])");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, "test.echo");
    EXPECT_EQ(calls[0].args_json, R"({"n":1,"s":"café"})");
}

} // namespace
} // namespace murvo::gtk_test
