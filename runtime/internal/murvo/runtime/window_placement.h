// Where a restored window goes: the saved record's rectangle placed on the
// monitors as they are now. Geometry only; nothing here touches a window.
#pragma once

#include <murvo/runtime/window.h>
#include <murvo/runtime/window_state.h>

#include <functional>
#include <optional>
#include <vector>

namespace murvo::runtime {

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
    const std::function<PhysicalSize(const Monitor&)>& minimum_size, const std::optional<PhysicalRect>& present);

} // namespace murvo::runtime
