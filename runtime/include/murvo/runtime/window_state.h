// The window-state service's portable half: the record kept per window
// label, the state file's format, and restoring, tracking, capturing and
// saving over the abstract Window. The backend supplies the events, the
// window-ready notification, the exit event and the file's location; nothing
// here needs a display.
#pragma once

#include <murvo/runtime/result.h>
#include <murvo/runtime/window.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
    [[nodiscard]] bool is_nothing_saved() const { return *this == WindowStateRecord{}; }
};

// Records by window label, in label order (which is also the file's order).
using WindowStateMap = std::map<std::string, WindowStateRecord, std::less<>>;

// Which parts of a window's state the service reads and applies.
enum class StateFlags : std::uint32_t {
    None = 0,
    Size = 1,
    Position = 2,
    Maximized = 4,
    Visible = 8,
    Decorations = 16,
    Fullscreen = 32,
};

[[nodiscard]] constexpr StateFlags operator|(StateFlags a, StateFlags b)
{
    return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr StateFlags operator&(StateFlags a, StateFlags b)
{
    return static_cast<StateFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr bool has_flag(StateFlags flags, StateFlags flag) { return (flags & flag) == flag; }

// Size, position and maximized state: what the program remembers. The
// abstract Window can neither report nor change visibility, frame or
// full-screen state, so those bits are not supported by the service.
inline constexpr StateFlags PROGRAM_STATE_FLAGS = StateFlags::Size | StateFlags::Position | StateFlags::Maximized;
inline constexpr StateFlags SUPPORTED_STATE_FLAGS = PROGRAM_STATE_FLAGS;
static_assert(static_cast<std::uint32_t>(PROGRAM_STATE_FLAGS) == 7);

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

// What restoring a record does to a window.
struct RestorePlacement {
    // Where the window's outer top-left corner goes; none leaves the window
    // where the platform places a new window.
    std::optional<PhysicalPosition> position;
    PhysicalSize size;
    bool maximize = false;

    friend bool operator==(const RestorePlacement&, const RestorePlacement&) = default;
};

// Decides a restore from the saved record and the monitors alone:
// 1. The saved rectangle (x, y, width, height) is placed only when one of its
//    corners lies on a monitor (left <= x < left + width, likewise for y);
//    it is then placed at (prev_x, prev_y) when maximized, since that is
//    where it was before, and at (x, y) otherwise. Off every monitor (one
//    was unplugged) only the size is kept, and the window goes where the
//    platform puts new windows.
// 2. The window lands on the monitor that holds the largest part of the
//    placed rectangle, or, when none holds any of it, on the first monitor
//    that one of the saved corners lies on. A window that is not placed
//    lands where the centre of `present` (its geometry before the restore)
//    lies, or on the nearest monitor to it; without it, on the first.
// 3. The size is limited to the work area of that monitor, so that a window
//    saved on a larger monitor, at another scale, or in a damaged file still
//    fits, and is never below `minimum_size` for that monitor.
// 4. A placed rectangle that lies wholly within the monitors' work areas
//    stays where it is (a window may span two monitors). Otherwise it moves
//    the shortest way into the work area of the monitor it lands on; one
//    that does not fit (its minimum is larger) goes to the area's top left,
//    so that its title bar can be reached.
// Every coordinate is physical; work areas and sizes come from `monitors`.
[[nodiscard]] RestorePlacement plan_restore(const WindowStateRecord& saved, const std::vector<Monitor>& monitors,
                                            const std::function<PhysicalSize(const Monitor&)>& minimum_size,
                                            const std::optional<PhysicalRect>& present);

// Reads the window's present state into the record: whether it is maximized,
// and, unless it is maximized or minimized, its inner size (when neither side
// is 0) and its outer position. The first failing query ends the capture with
// its error; the fields stored before it stay.
[[nodiscard]] Status capture_window_state(const Window& window, WindowStateRecord& record,
                                          StateFlags flags = PROGRAM_STATE_FLAGS);

// The service's state: the cache of records and the restore guard. The
// backend calls load() once at startup, on_window_ready() for every new
// window, on_window_event() for every event of every window, and save_text()
// on the exit event. Safe to call from several threads, although every
// backend calls it from the main thread only.
//
// No lock is held while a window is queried or commanded: backends may
// deliver the events that a command causes synchronously, from inside the
// command (Win32 sends WM_MOVE from within SetWindowPos), and those events
// re-enter on_window_event().
class WindowStateService {
public:
    explicit WindowStateService(StateFlags flags = PROGRAM_STATE_FLAGS);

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

    // Tracks moves and resizes (not those a restore causes, and not while
    // minimized; sizes also not while maximized) and captures the state on a
    // close request. Labels without a record are not tracked.
    void on_window_event(Window& window, const WindowEvent& event);

    // Captures every given window that has a record, then gives the text of
    // the whole cache, records of windows that no longer exist included. The
    // first failing capture ends the save with its error: nothing is to be
    // written then.
    [[nodiscard]] Result<std::string> save_text(const std::vector<Window*>& windows);

    [[nodiscard]] std::optional<WindowStateRecord> record(std::string_view label) const;
    [[nodiscard]] WindowStateMap records() const;

private:
    [[nodiscard]] bool restoring() const { return m_restores_in_progress.load() > 0; }
    void restore(Window& window);
    // Applies a change to the label's record, if the cache has one.
    void update_record(std::string_view label, const std::function<void(WindowStateRecord&)>& change);
    [[nodiscard]] Status capture_into_cache(const Window& window);

    StateFlags m_flags;
    mutable std::mutex m_cache_mutex;
    WindowStateMap m_cache;
    // The restore guard. It is a count rather than a mutex because the
    // events that a restore causes usually arrive on the restoring thread
    // itself, and std::mutex::try_lock by the thread that owns the mutex is
    // undefined behaviour; a count also tells tracking, without waiting,
    // that some restore is under way.
    std::atomic<int> m_restores_in_progress{0};
};

// Reads the whole state file. A missing or unreadable file gives none.
[[nodiscard]] std::optional<std::string> read_state_file(const std::filesystem::path& file);

// Replaces the file's content with the text, creating missing parent folders.
// The text goes to a new file in the same folder, which is flushed to disk
// and then renamed over the old one, so a crash or a full disk leaves either
// the old file or the new one, never a part of either. On failure the old
// file is untouched and the temporary file is removed.
[[nodiscard]] Status write_state_file_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace murvo::runtime
