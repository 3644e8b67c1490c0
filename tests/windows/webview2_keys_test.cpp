// The binding's pure tables: the window's keys as the engine reports them
// (virtual key and modifiers) and the content types of the packaged assets.

#include "../../runtime/win32/webview2_binding.h"

#include <gtest/gtest.h>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;

namespace {

// One row of the key table: key, modifiers, inspector and zoom go to webview_key() in that order,
// and expected is the WindowKey it must return. name takes no part in the call; it is printed when
// the row fails, so it has to identify the row by itself.
struct KeyCase {
    const char* name;
    UINT key;
    KeyModifiers modifiers;
    bool inspector;
    bool zoom;
    WindowKey expected;
};

// Designated initialisers must follow the order in which KeyModifiers declares its members, hence
// shift before control before alt. A member left out takes its default.
constexpr KeyModifiers none {};
constexpr KeyModifiers ctrl { .control = true };
constexpr KeyModifiers ctrl_shift { .shift = true, .control = true };
constexpr KeyModifiers shift { .shift = true };
constexpr KeyModifiers alt { .alt = true };
constexpr KeyModifiers ctrl_alt { .control = true, .alt = true };

// Letters and digits are written as character literals because their virtual-key codes equal the
// upper-case ASCII codes. A lower-case 'r' would be 0x72, which is VK_F3. Rows that share a key
// pin down the modifiers: VK_F5 alone gives Reload, with Shift or Ctrl ReloadBypassingCache, and
// with Alt None.
const KeyCase key_cases[] = {
    { "Ctrl+R reloads", 'R', ctrl, false, true, WindowKey::Reload },
    { "F5 reloads", VK_F5, none, false, true, WindowKey::Reload },
    { "Ctrl+Shift+R past the cache", 'R', ctrl_shift, false, true, WindowKey::ReloadBypassingCache },
    { "Shift+F5 past the cache", VK_F5, shift, false, true, WindowKey::ReloadBypassingCache },
    { "Ctrl+F5 past the cache", VK_F5, ctrl, false, true, WindowKey::ReloadBypassingCache },
    { "Alt+Left goes back", VK_LEFT, alt, false, true, WindowKey::Back },
    { "Alt+Right goes forward", VK_RIGHT, alt, false, true, WindowKey::Forward },
    { "the keyboard's back key", VK_BROWSER_BACK, none, false, true, WindowKey::Back },
    { "Ctrl+P prints", 'P', ctrl, false, true, WindowKey::Print },
    { "F11 full screen", VK_F11, none, false, true, WindowKey::ToggleFullScreen },
    { "Ctrl+W closes", 'W', ctrl, false, true, WindowKey::Close },
    { "Ctrl+Q quits", 'Q', ctrl, false, true, WindowKey::Quit },
    { "Ctrl+Shift+I with --inspect", 'I', ctrl_shift, true, true, WindowKey::Inspector },
    { "Ctrl+Shift+I without --inspect is the page's", 'I', ctrl_shift, false, true, WindowKey::None },
    { "Ctrl+plus zooms in", VK_OEM_PLUS, ctrl, false, true, WindowKey::ZoomIn },
    { "Ctrl+Shift+= (plus on many layouts) zooms in", VK_OEM_PLUS, ctrl_shift, false, true, WindowKey::ZoomIn },
    { "Ctrl+minus zooms out", VK_OEM_MINUS, ctrl, false, true, WindowKey::ZoomOut },
    { "Ctrl+0 resets the zoom", '0', ctrl, false, true, WindowKey::ZoomReset },
    { "no zoom keys in a window without zoom", VK_OEM_PLUS, ctrl, false, false, WindowKey::None },
    { "plain letters are the page's", 'R', none, false, true, WindowKey::None },
    { "Ctrl+Alt+R (AltGr) is the page's", 'R', ctrl_alt, false, true, WindowKey::None },
    { "Alt+F5 is the page's", VK_F5, alt, false, true, WindowKey::None },
    { "Ctrl+F (the engine's find) is the page's", 'F', ctrl, false, true, WindowKey::None },
    { "Ctrl+N (a new window) is nobody's", 'N', ctrl, false, true, WindowKey::None },
};

TEST(Webview2Keys, Table)
{
    // EXPECT_EQ does not leave the loop, so one run reports every row that disagrees.
    for (const KeyCase& c : key_cases)
        EXPECT_EQ(webview_key(c.key, c.modifiers, c.inspector, c.zoom), c.expected) << c.name;
}

TEST(Webview2PackagedContent, ContentTypes)
{
    // The last row shows that only the final extension counts: "/index.html.bak" ends in ".bak"
    // and so gets the octet-stream type although ".html" appears in it.
    const struct {
        const char* path;
        const wchar_t* type;
    } cases[] = {
        { "/index.html", L"text/html; charset=utf-8" },
        { "/app.js", L"text/javascript; charset=utf-8" },
        { "/style.css", L"text/css; charset=utf-8" },
        { "/icon.svg", L"image/svg+xml" },
        { "/logo.png", L"image/png" },
        { "/data.json", L"application/json" },
        { "/font.woff2", L"font/woff2" },
        // Unknown kinds are never sniffed into something that runs.
        { "/archive.bin", L"application/octet-stream" },
        { "/no-extension", L"application/octet-stream" },
        { "/index.html.bak", L"application/octet-stream" },
    };
    // The view makes this a comparison of characters, where two plain pointers would be compared
    // by address.
    for (const auto& c : cases)
        EXPECT_EQ(packaged_content_type(c.path), std::wstring_view(c.type)) << c.path;
}

} // namespace
