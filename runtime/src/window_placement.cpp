// Where a restored window goes: the saved rectangle placed on the monitors
// as they are now, within their work areas.

#include <murvo/runtime/window_placement.h>

#include <algorithm>
#include <limits>

namespace murvo::runtime {

namespace {

bool corner_on_monitor(std::int64_t x, std::int64_t y, const Monitor& monitor)
{
    const std::int64_t left = monitor.position.x;
    const std::int64_t top = monitor.position.y;
    return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

// Whether any corner of the saved rectangle lies on the monitor. The right
// and bottom edges are computed in 64 bits: a saved x near the top of the
// 32-bit range plus a width would overflow.
bool rectangle_touches(const WindowStateRecord& r, const Monitor& monitor)
{
    const std::int64_t left = r.x;
    const std::int64_t top = r.y;
    const std::int64_t right = left + r.width;
    const std::int64_t bottom = top + r.height;
    return corner_on_monitor(left, top, monitor) || corner_on_monitor(right, top, monitor)
        || corner_on_monitor(left, bottom, monitor) || corner_on_monitor(right, bottom, monitor);
}

// A rectangle with its edges in 64 bits, where a 32-bit position plus a
// 32-bit length always fits; right and bottom are exclusive.
struct Box {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    [[nodiscard]] std::int64_t area() const { return empty() ? 0 : (right - left) * (bottom - top); }
};

Box box(PhysicalPosition position, PhysicalSize size)
{
    return { position.x, position.y, std::int64_t { position.x } + size.width,
        std::int64_t { position.y } + size.height };
}

Box intersection(const Box& a, const Box& b)
{
    return { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

Box work_box(const Monitor& monitor)
{
    if (monitor.work_area) {
        const Box area = box(monitor.work_area->position, monitor.work_area->size);
        // A desktop that reserves the whole monitor (or reports nonsense)
        // would leave nowhere to put a window; the monitor itself serves.
        if (!area.empty())
            return area;
    }
    return box(monitor.position, monitor.size);
}

// Whether the areas together cover the whole rectangle. The areas' edges cut
// the rectangle into cells that each lie wholly inside or outside an area;
// with the few monitors a desktop has, trying every cell is cheap.
bool covered(const Box& rectangle, const std::vector<Box>& areas)
{
    if (rectangle.empty())
        return false;
    std::vector<std::int64_t> xs { rectangle.left, rectangle.right };
    std::vector<std::int64_t> ys { rectangle.top, rectangle.bottom };
    for (const Box& area : areas) {
        for (std::int64_t x : { area.left, area.right }) {
            if (rectangle.left < x && x < rectangle.right)
                xs.push_back(x);
        }
        for (std::int64_t y : { area.top, area.bottom }) {
            if (rectangle.top < y && y < rectangle.bottom)
                ys.push_back(y);
        }
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1])
                continue;
            const std::int64_t x = xs[i];
            const std::int64_t y = ys[j];
            const bool inside = std::any_of(areas.begin(), areas.end(),
                [&](const Box& a) { return a.left <= x && x < a.right && a.top <= y && y < a.bottom; });
            if (!inside)
                return false;
        }
    }
    return true;
}

// The start of a length placed the shortest way into [low, high), or low
// when it does not fit.
std::int64_t fit(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high)
{
    if (length >= high - low)
        return low;
    return std::clamp(start, low, high - length);
}

// In floating point: two points of the 32-bit plane can be further apart
// than a 64-bit square holds.
double distance_squared(std::int64_t x, std::int64_t y, const Box& to)
{
    const auto dx = static_cast<double>(x < to.left ? to.left - x : x >= to.right ? x - (to.right - 1) : 0);
    const auto dy = static_cast<double>(y < to.top ? to.top - y : y >= to.bottom ? y - (to.bottom - 1) : 0);
    return dx * dx + dy * dy;
}

// The monitor that a window which the platform places lands on: the one
// under the centre of where it is now, else the nearest to that point.
const Monitor* monitor_near(const std::vector<Monitor>& monitors, const std::optional<PhysicalRect>& present)
{
    if (monitors.empty())
        return nullptr;
    if (!present)
        return &monitors.front();
    const Box now = box(present->position, present->size);
    const std::int64_t x = now.left + (now.right - now.left) / 2;
    const std::int64_t y = now.top + (now.bottom - now.top) / 2;
    const Monitor* nearest = &monitors.front();
    double best = std::numeric_limits<double>::infinity();
    for (const Monitor& monitor : monitors) {
        const double d = distance_squared(x, y, box(monitor.position, monitor.size));
        if (d < best) {
            best = d;
            nearest = &monitor;
        }
    }
    return nearest;
}

std::uint32_t limit(std::uint32_t saved, std::int64_t available, std::uint32_t minimum)
{
    const std::int64_t fitted = std::min<std::int64_t>(saved, available);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(fitted, minimum));
}

} // namespace

RestorePlacement plan_restore(const WindowStateRecord& saved, const std::vector<Monitor>& monitors,
    const std::function<PhysicalSize(const Monitor&)>& minimum_size, const std::optional<PhysicalRect>& present)
{
    RestorePlacement placement;
    placement.size = { saved.width, saved.height };
    placement.maximize = saved.maximized;

    // A rectangle that no monitor shows any more (a monitor was unplugged)
    // is not placed: the window would open out of reach.
    const auto shows = std::find_if(
        monitors.begin(), monitors.end(), [&](const Monitor& monitor) { return rectangle_touches(saved, monitor); });
    const Monitor* landing = nullptr;
    if (shows != monitors.end()) {
        placement.position
            = saved.maximized ? PhysicalPosition { saved.prev_x, saved.prev_y } : PhysicalPosition { saved.x, saved.y };
        const Box placed = box(*placement.position, placement.size);
        std::int64_t largest = 0;
        for (const Monitor& monitor : monitors) {
            const std::int64_t part = intersection(placed, box(monitor.position, monitor.size)).area();
            if (part > largest) {
                largest = part;
                landing = &monitor;
            }
        }
        // The place before maximizing may be off every monitor while the
        // maximized rectangle was not: the window goes back to that monitor.
        if (landing == nullptr)
            landing = &*shows;
    } else {
        landing = monitor_near(monitors, present);
    }
    if (landing == nullptr)
        return placement;

    const Box area = work_box(*landing);
    const PhysicalSize minimum = minimum_size ? minimum_size(*landing) : PhysicalSize {};
    placement.size = { limit(saved.width, area.right - area.left, minimum.width),
        limit(saved.height, area.bottom - area.top, minimum.height) };

    if (placement.position) {
        std::vector<Box> areas;
        for (const Monitor& monitor : monitors)
            areas.push_back(work_box(monitor));
        if (!covered(box(*placement.position, placement.size), areas)) {
            // Both results lie between the area's edge and the saved value,
            // so they fit in 32 bits.
            placement.position = PhysicalPosition {
                static_cast<std::int32_t>(fit(placement.position->x, placement.size.width, area.left, area.right)),
                static_cast<std::int32_t>(fit(placement.position->y, placement.size.height, area.top, area.bottom)),
            };
        }
    }
    return placement;
}

} // namespace murvo::runtime
