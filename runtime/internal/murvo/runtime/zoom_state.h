// The zoom-state service: each window's page zoom kept across runs, in a
// small file of its own beside the window-state file (whose format stays
// geometry only). Its portable half is here: the file's format and the
// record keeping over the abstract Window; the file's location and the
// application's lifecycle come from the runtime.
#pragma once

#include <murvo/runtime/window.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// Zoom levels by window label, in label order (which is also the file's).
using ZoomLevels = std::map<std::string, double, std::less<>>;

// Whether a level is one that windows take: finite, MIN_ZOOM_LEVEL to
// MAX_ZOOM_LEVEL.
[[nodiscard]] bool is_usable_zoom_level(double level);

// Reads a zoom file's text: one JSON object whose members map labels to
// numbers (with or without a fraction or exponent), each a usable zoom
// level. Anything else (a level out of range, a value of another type, a
// key given twice, text after the object other than white space) makes the
// whole file unusable: the result is then empty, exactly as for a missing
// file, and every window keeps 100 %.
[[nodiscard]] ZoomLevels parse_zoom_levels(std::string_view file_text);

// The file's text: two-space indentation, one member per line, "{}" for no
// levels, no newline after the closing brace. Each level is written in the
// fewest digits that read back as the same number (a level reached by
// three steps of 1.1 is not 1.331), and always with a fraction ("1.0").
// Labels that are not well-formed UTF-8 are written with U+FFFD in place of
// each ill-formed sequence, so the file always reads back.
[[nodiscard]] std::string serialize_zoom_levels(const ZoomLevels& levels);

// The service's state. The backend calls load() once at startup,
// on_window_ready() for every new window, on_window_event() for every event
// of every window and save_text() on the exit event, all on the main thread.
class ZoomStateService {
public:
    // Replaces the levels with those of a zoom file's text; text that is not
    // a usable zoom file leaves none.
    void load(std::string_view file_text);

    // Gives a new window the level saved for its label, if any. A window
    // that cannot take it keeps its own.
    void on_window_ready(Window& window);

    // A window that is asked to close may be gone by the exit event, so its
    // level is taken now.
    void on_window_event(Window& window, const WindowEvent& event);

    // Takes the level of every given window that has one, then gives the
    // text of all levels, those of windows that no longer exist included.
    // A window whose level cannot be read keeps the one saved before.
    [[nodiscard]] std::string save_text(const std::vector<Window*>& windows);

    [[nodiscard]] std::optional<double> level(std::string_view label) const;

private:
    void capture(const Window& window);

    ZoomLevels m_levels;
};

} // namespace murvo::runtime
