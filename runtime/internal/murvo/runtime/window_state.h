// The window-state service's portable half: the record kept per window
// label, the state file's format (window_state_format.cpp), and restoring,
// tracking, capturing and saving over the abstract Window
// (window_state_service.cpp); where a restored window goes is
// window_placement.h. The application supplies the events, the window-ready
// notification, the exit event and the file's location; nothing here needs
// a display.
#pragma once

#include <murvo/runtime/result.h>
#include <murvo/runtime/window.h>
#include <murvo/runtime/window_state_flags.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// What the service remembers about one window. Sizes are inner (client-area)
// sizes and positions outer (frame) positions, both in physical pixels.
struct WindowStateRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The position before the last recorded move. Maximizing moves a window,
    // so this is where a maximized window was before it was maximized.
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;

    // A record equal to a default-constructed one carries nothing worth
    // restoring: it is what a window gets before anything was learnt about it.
    [[nodiscard]] bool is_nothing_saved() const { return *this == WindowStateRecord {}; }
};

// Records by window label, in label order (which is also the file's order).
using WindowStateMap = std::map<std::string, WindowStateRecord, std::less<>>;

// What the service keeps unless told otherwise: all it supports.
inline constexpr StateFlags DEFAULT_STATE_FLAGS = SUPPORTED_STATE_FLAGS;

// The state file's name inside the per-user configuration folder.
inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";

// Reads a state file's text: one JSON object whose members map labels to
// records, each record either an object with all ten fields (unknown extra
// members are ignored) or an array of exactly the ten values in field order.
// Numbers must be integers written without a fraction or exponent and must
// fit their field. Anything else, including trailing text other than white
// space and a key given twice in one object, makes the whole file unusable:
// the result is then empty, exactly as for a missing file.
[[nodiscard]] WindowStateMap parse_window_state(std::string_view file_text);

// The file's text: two-space indentation, one member per line, fields in
// record order, "{}" for an empty map, no newline after the closing brace.
// Labels that are not well-formed UTF-8 are written with U+FFFD in place of
// each ill-formed sequence, so the file always reads back.
[[nodiscard]] std::string serialize_window_state(const WindowStateMap& records);

// Reads the window's present state into the record: whether it is maximized,
// and, unless it is maximized or minimized, its inner size (when neither side
// is 0) and its outer position. The first failing query ends the capture with
// its error; the fields stored before it stay.
[[nodiscard]] Status capture_window_state(
    const Window& window, WindowStateRecord& record, StateFlags flags = DEFAULT_STATE_FLAGS);

// The service's state: the cache of records. The application calls load()
// once at startup, on_window_ready() for every new window, on_window_event()
// for every event of every window, and save_text() on the exit event. Safe
// to call from several threads, although every backend calls it from the
// main thread only.
//
// The moves and resizes that a restore causes are held back by the
// application's restore guard (backend::ApplicationBase), which is up while
// on_window_ready() runs: they never reach on_window_event(). No lock is held
// while a window is queried or commanded, since the events that do pass
// (a close request) may arrive from inside a command (Win32 sends its
// messages from within SetWindowPos) and re-enter on_window_event().
class WindowStateService {
public:
    explicit WindowStateService(StateFlags flags = DEFAULT_STATE_FLAGS);

    WindowStateService(const WindowStateService&) = delete;
    WindowStateService& operator=(const WindowStateService&) = delete;

    // Replaces the cache with the records of a state file's text. Text that
    // is not a usable state file leaves the cache empty.
    void load(std::string_view file_text);

    // Restores a new window's saved geometry as plan_restore() decides it, or,
    // when nothing was saved for its label, remembers its present geometry.
    // The record itself is left as saved. Failures end the restore silently:
    // the window keeps whatever geometry it reached (a window that cannot
    // tell its minimum size or its present place is restored without them).
    // Afterwards the cache always holds a record for the label.
    void on_window_ready(Window& window);

    // Tracks moves and resizes (not while minimized; sizes also not while
    // maximized) and captures the state on a close request. Labels without a
    // record are not tracked.
    void on_window_event(Window& window, const WindowEvent& event);

    // Captures every given window that has a record, then gives the text of
    // the whole cache, records of windows that no longer exist included. The
    // first failing capture ends the save with its error: nothing is to be
    // written then.
    [[nodiscard]] Result<std::string> save_text(const std::vector<Window*>& windows);

    [[nodiscard]] std::optional<WindowStateRecord> record(std::string_view label) const;
    [[nodiscard]] WindowStateMap records() const;

private:
    void restore(Window& window);
    // Applies a change to the label's record, if the cache has one.
    void update_record(std::string_view label, const std::function<void(WindowStateRecord&)>& change);
    [[nodiscard]] Status capture_into_cache(const Window& window);

    StateFlags m_flags;
    mutable std::mutex m_cache_mutex;
    WindowStateMap m_cache;
    // The windows whose recorded place (x, y) is a maximized one, so that
    // the place before maximizing stays in (prev_x, prev_y) however many
    // moves the window manager reports while it maximizes. Under the same
    // lock as the cache.
    std::set<std::string, std::less<>> m_at_maximized_place;
};

} // namespace murvo::runtime
