// What a webview window is made of, and the hooks through which the program
// decides what its webview may do.
#pragma once

#include <murvo/runtime/window.h>
#include <murvo/web/url.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// The answer to a page's request for a new window.
enum class NewWindowAnswer : std::uint8_t {
    // Let the webview open a pop-up window of its own.
    Allow,
    // Open nothing.
    Deny,
};

// A download that is about to start. The hook may replace the destination;
// the complete file is then put there, never over an existing file. When
// something has taken that path by the time the file is complete, the hook
// is asked again with the same proposal for another destination.
//
// Linux: the file is written in a private folder beside the destination and
// moved to it once complete.
struct DownloadRequest {
    std::string url;
    std::filesystem::path destination;
};

// A download that has ended, successfully or not (a cancellation is a
// failure here).
struct DownloadOutcome {
    std::string url;
    std::optional<std::filesystem::path> path;
    bool success = false;
};

// Every hook runs on the main thread, one call at a time.
struct WebviewHooks {
    // Asked before every main-frame navigation, including each redirect;
    // false cancels it, and the window stays on the document it shows. Sub-frame
    // loads of web pages are not asked; other schemes are asked in every frame.
    std::function<bool(const web::Url&)> navigation;
    // Whether the navigation hook would let the main frame go to the URL,
    // asked without consequences: nothing is opened, nothing cancelled, and
    // the answer must be the navigation hook's. The runtime asks it about
    // the link under the pointer when the context menu opens, and about the
    // window's address when the user reloads. None: every URL stays.
    std::function<bool(const web::Url&)> stays_in_window;
    // Asked first for every main-frame web navigation and redirect: an
    // address returned replaces the hop (the window loads it instead), and
    // the navigation hook then judges the replacement.
    std::function<std::optional<std::string>(const web::Url&)> secure_upgrade;
    // Asked for window.open() and for links with a new-window target, at
    // most once per user action in the window (a click, a key press): the
    // further requests of the same action are dropped, so a page cannot
    // hand a burst of URLs to the desktop.
    //
    // Linux: also asked, with no page's action needed, when the user picks
    // "Open Link in Browser" in the context menu, which a web link that does
    // not stay in the window offers instead of "Open Link". The window never
    // opens a second one, whatever the answer.
    std::function<NewWindowAnswer(const web::Url&)> new_window;
    std::function<void(DownloadRequest&)> download_requested;
    std::function<void(const DownloadOutcome&)> download_finished;
    // Every document's title, also when two documents in a row share one.
    std::function<void(Window&, std::string_view title)> document_title;
    // Asked with the address of the top-level document when it asks for the
    // camera, the microphone or the screen: true lets the runtime ask the
    // user (once per origin and kind of device for the rest of the run),
    // false refuses without asking. Requests of sub-frames, and every other
    // permission a page may ask for (location, notifications through the
    // engine's own API, MIDI, pointer lock, clipboard, device details), are
    // refused without asking. Without this hook pages get no capture at all.
    //
    // Linux: the engine does not say which frame asked, so the runtime
    // judges the committed top-level document and makes the capture
    // functions refuse in every sub-frame before its scripts run.
    std::function<bool(const web::Url&)> media_allowed;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

enum class Placement : std::uint8_t { Default, Centered };
enum class ZoomControl : std::uint8_t { Disabled, Enabled };
// Whether a new window is shown once it is made. A window made hidden (a
// start into the tray) gets its restored geometry all the same and is shown
// the first time show(), set_focus() or a hand-over asks for it.
enum class InitialVisibility : std::uint8_t { Shown, Hidden };

// A webview window answers the desktop's usual keys itself, before its page
// sees them: Ctrl+F finds in the page (Enter and Shift+Enter, Ctrl+G and
// Ctrl+Shift+G, F3 and Shift+F3 step; Escape in the bar closes it), Ctrl+R
// and F5 reload (Ctrl+Shift+R, Shift+F5 and Ctrl+F5 past the cache; a window
// that shows no document of an address it allows loads its first document
// instead), Alt+Left and Alt+Right and the mouse's back and forward buttons
// go through the history, Ctrl+P prints, F11 toggles full screen, Ctrl+W
// closes the window as its close button does (the close request may be
// cancelled), and Ctrl+Q exits the application with code 0, as
// AppHandle::exit(0) does. The context menu offers nothing that would open a
// second window. With --inspect on the command line, the context menu has
// the inspector, which Ctrl+Shift+I also opens.
struct WindowDescription {
    std::string label;
    // A path inside the packaged content, e.g. "index.html".
    std::string first_document;
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    Placement placement = Placement::Default;
    ZoomControl zoom = ZoomControl::Disabled;
    InitialVisibility visibility = InitialVisibility::Shown;
    // Scripts run at the start of every document of the top-level frame, in
    // order, after the runtime's own; never in sub-frames.
    std::vector<std::string> initialization_scripts;
    WebviewHooks hooks;
};

} // namespace murvo::runtime
