#include <murvo/runtime/window_state.h>

#include <murvo/runtime/handoff.h>
#include <murvo/web/json.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace murvo::runtime {

namespace {

using Json = nlohmann::json;

constexpr std::size_t FIELD_COUNT = 10;
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};

// Integers only: nlohmann reads "1320.0" and "1e3" as floating-point
// numbers, which a record never holds.
template <typename T>
bool read_integer(const Json& value, T& out)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (!std::in_range<T>(number))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (!std::in_range<T>(number))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    return false;
}

bool read_bool(const Json& value, bool& out)
{
    if (!value.is_boolean())
        return false;
    out = value.get<bool>();
    return true;
}

// Reads the ten fields in record order; field(i) gives the i-th value or null
// when it is missing.
template <typename FieldAt>
std::optional<WindowStateRecord> read_fields(FieldAt field)
{
    WindowStateRecord r;
    std::array<const Json*, FIELD_COUNT> v{};
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
        v[i] = field(i);
        if (v[i] == nullptr)
            return std::nullopt;
    }
    const bool ok = read_integer(*v[0], r.width) && read_integer(*v[1], r.height) && read_integer(*v[2], r.x) &&
                    read_integer(*v[3], r.y) && read_integer(*v[4], r.prev_x) && read_integer(*v[5], r.prev_y) &&
                    read_bool(*v[6], r.maximized) && read_bool(*v[7], r.visible) && read_bool(*v[8], r.decorated) &&
                    read_bool(*v[9], r.fullscreen);
    if (!ok)
        return std::nullopt;
    return r;
}

std::optional<WindowStateRecord> read_record(const Json& value)
{
    if (value.is_object()) {
        return read_fields([&](std::size_t i) -> const Json* {
            auto it = value.find(FIELD_NAMES[i]);
            return it == value.end() ? nullptr : &*it;
        });
    }
    if (value.is_array() && value.size() == FIELD_COUNT)
        return read_fields([&](std::size_t i) { return &value[i]; });
    return std::nullopt;
}

// A query that fails answers "no".
bool is_true(const Result<bool>& answer) { return answer.has_value() && answer.value(); }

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
    return corner_on_monitor(left, top, monitor) || corner_on_monitor(right, top, monitor) ||
           corner_on_monitor(left, bottom, monitor) || corner_on_monitor(right, bottom, monitor);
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
    return {position.x, position.y, std::int64_t{position.x} + size.width, std::int64_t{position.y} + size.height};
}

Box intersection(const Box& a, const Box& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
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
    std::vector<std::int64_t> xs{rectangle.left, rectangle.right};
    std::vector<std::int64_t> ys{rectangle.top, rectangle.bottom};
    for (const Box& area : areas) {
        for (std::int64_t x : {area.left, area.right}) {
            if (rectangle.left < x && x < rectangle.right)
                xs.push_back(x);
        }
        for (std::int64_t y : {area.top, area.bottom}) {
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
            const bool inside = std::any_of(areas.begin(), areas.end(), [&](const Box& a) {
                return a.left <= x && x < a.right && a.top <= y && y < a.bottom;
            });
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

Status apply_saved_state(Window& window, const WindowStateRecord& saved, StateFlags flags)
{
    auto monitors = window.available_monitors();
    if (!monitors)
        return monitors.error();
    // Neither answer is needed for the saved geometry itself: without the
    // minimum the window still keeps its own, and without its present place
    // the first monitor stands in.
    std::optional<PhysicalRect> present;
    if (auto position = window.outer_position()) {
        if (auto size = window.inner_size())
            present = PhysicalRect{*position, *size};
    }
    const auto minimum = [&window](const Monitor& monitor) {
        auto size = window.min_inner_size(monitor.scale_factor);
        return size ? *size : PhysicalSize{};
    };
    const RestorePlacement placement = plan_restore(saved, *monitors, minimum, present);

    if (has_flag(flags, StateFlags::Position) && placement.position) {
        if (Status status = window.set_outer_position(*placement.position); !status)
            return status;
    }
    if (has_flag(flags, StateFlags::Size)) {
        if (Status status = window.set_inner_size(placement.size); !status)
            return status;
    }
    if (has_flag(flags, StateFlags::Maximized) && placement.maximize) {
        if (Status status = window.maximize(); !status)
            return status;
    }
    return {};
}

// The window's present geometry as a record; every query must succeed.
Result<WindowStateRecord> present_state(const Window& window, StateFlags flags)
{
    WindowStateRecord fresh;
    if (has_flag(flags, StateFlags::Size)) {
        auto size = window.inner_size();
        if (!size)
            return size.error();
        fresh.width = size->width;
        fresh.height = size->height;
    }
    if (has_flag(flags, StateFlags::Position)) {
        auto position = window.outer_position();
        if (!position)
            return position.error();
        fresh.x = position->x;
        fresh.y = position->y;
    }
    if (has_flag(flags, StateFlags::Maximized)) {
        auto maximized = window.is_maximized();
        if (!maximized)
            return maximized.error();
        fresh.maximized = *maximized;
    }
    return fresh;
}

class RestoreScope {
public:
    explicit RestoreScope(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~RestoreScope() { --m_count; }
    RestoreScope(const RestoreScope&) = delete;
    RestoreScope& operator=(const RestoreScope&) = delete;

private:
    std::atomic<int>& m_count;
};

std::string error_text(std::string_view what, int error_number)
{
    return std::string(what) + ": " + std::generic_category().message(error_number);
}

}  // namespace

WindowStateMap parse_window_state(std::string_view file_text)
{
    // nlohmann keeps the last of two equal keys without a word. A file that
    // says two things about one window or one field is not one we wrote, and
    // guessing which member counts could restore nonsense, so such a file is
    // treated as unusable like any other malformed one.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    bool duplicate_key = false;
    auto watch_keys = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() && parsed.is_string() &&
                !open_objects.back().insert(parsed.get<std::string>()).second)
                duplicate_key = true;
            break;
        default: break;
        }
        return true;
    };
    const Json root = Json::parse(file_text.begin(), file_text.end(), watch_keys, /*allow_exceptions=*/false);
    if (root.is_discarded() || duplicate_key || !root.is_object())
        return {};

    WindowStateMap records;
    for (const auto& [label, value] : root.items()) {
        auto record = read_record(value);
        if (!record)
            return {};
        records.emplace(label, *record);
    }
    return records;
}

std::string serialize_window_state(const WindowStateMap& records)
{
    if (records.empty())
        return "{}";
    std::string out = "{";
    // Ill-formed labels are replaced so that the file stays valid JSON; two
    // labels that become the same text keep the first, as a JSON object
    // cannot hold both.
    std::set<std::string, std::less<>> written;
    for (const auto& [label, r] : records) {
        std::string key = web::replace_ill_formed_utf8(label);
        if (!written.insert(key).second)
            continue;
        if (written.size() > 1)
            out += ",";
        out += "\n  " + web::json_string_literal(key) + ": {";
        const std::array<std::string, FIELD_COUNT> values = {
            std::to_string(r.width),  std::to_string(r.height),      std::to_string(r.x),
            std::to_string(r.y),      std::to_string(r.prev_x),      std::to_string(r.prev_y),
            r.maximized ? "true" : "false", r.visible ? "true" : "false", r.decorated ? "true" : "false",
            r.fullscreen ? "true" : "false",
        };
        for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
            out += i == 0 ? "\n    \"" : ",\n    \"";
            out += FIELD_NAMES[i];
            out += "\": ";
            out += values[i];
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

RestorePlacement plan_restore(const WindowStateRecord& saved, const std::vector<Monitor>& monitors,
                              const std::function<PhysicalSize(const Monitor&)>& minimum_size,
                              const std::optional<PhysicalRect>& present)
{
    RestorePlacement placement;
    placement.size = {saved.width, saved.height};
    placement.maximize = saved.maximized;

    // A rectangle that no monitor shows any more (a monitor was unplugged)
    // is not placed: the window would open out of reach.
    const auto shows = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const Monitor& monitor) { return rectangle_touches(saved, monitor); });
    const Monitor* landing = nullptr;
    if (shows != monitors.end()) {
        placement.position =
            saved.maximized ? PhysicalPosition{saved.prev_x, saved.prev_y} : PhysicalPosition{saved.x, saved.y};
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
    const PhysicalSize minimum = minimum_size ? minimum_size(*landing) : PhysicalSize{};
    placement.size = {limit(saved.width, area.right - area.left, minimum.width),
                      limit(saved.height, area.bottom - area.top, minimum.height)};

    if (placement.position) {
        std::vector<Box> areas;
        for (const Monitor& monitor : monitors)
            areas.push_back(work_box(monitor));
        if (!covered(box(*placement.position, placement.size), areas)) {
            // Both results lie between the area's edge and the saved value,
            // so they fit in 32 bits.
            placement.position = PhysicalPosition{
                static_cast<std::int32_t>(fit(placement.position->x, placement.size.width, area.left, area.right)),
                static_cast<std::int32_t>(fit(placement.position->y, placement.size.height, area.top, area.bottom)),
            };
        }
    }
    return placement;
}

Status capture_window_state(const Window& window, WindowStateRecord& record, StateFlags flags)
{
    auto maximized = window.is_maximized();
    if (!maximized)
        return maximized.error();
    auto minimized = window.is_minimized();
    if (!minimized)
        return minimized.error();
    if (has_flag(flags, StateFlags::Maximized))
        record.maximized = *maximized;
    // A maximized, minimized or full-screen window's geometry is not the one
    // to come back to; the last normal geometry stays.
    if (*maximized || *minimized || is_true(window.is_fullscreen()))
        return {};
    if (has_flag(flags, StateFlags::Size)) {
        auto size = window.inner_size();
        if (!size)
            return size.error();
        if (size->width > 0 && size->height > 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (has_flag(flags, StateFlags::Position)) {
        auto position = window.outer_position();
        if (!position)
            return position.error();
        record.x = position->x;
        record.y = position->y;
    }
    return {};
}

WindowStateService::WindowStateService(StateFlags flags) : m_flags(flags & SUPPORTED_STATE_FLAGS)
{
    // Visibility, frame and full-screen state cannot be read from or applied
    // to the abstract window; asking for them is a programming mistake.
    assert((flags & SUPPORTED_STATE_FLAGS) == flags);
}

void WindowStateService::load(std::string_view file_text)
{
    WindowStateMap loaded = parse_window_state(file_text);
    std::lock_guard lock(m_cache_mutex);
    m_cache = std::move(loaded);
}

void WindowStateService::on_window_ready(Window& window)
{
    restore(window);
    std::lock_guard lock(m_cache_mutex);
    m_cache.try_emplace(std::string(window.label()));
}

void WindowStateService::restore(Window& window)
{
    const RestoreScope guard(m_restores_in_progress);
    const std::string label(window.label());
    const std::optional<WindowStateRecord> saved = record(label);
    if (saved && !saved->is_nothing_saved()) {
        // A failure leaves the window part-way restored; there is nothing
        // better to do, and the user at worst sees default geometry.
        (void)apply_saved_state(window, *saved, m_flags);
        return;
    }
    auto fresh = present_state(window, m_flags);
    if (!fresh)
        return;
    std::lock_guard lock(m_cache_mutex);
    m_cache.insert_or_assign(label, *fresh);
}

void WindowStateService::on_window_event(Window& window, const WindowEvent& event)
{
    std::visit(
        [&](const auto& e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, WindowResized>) {
                if (restoring() || !has_flag(m_flags, StateFlags::Size))
                    return;
                if (is_true(window.is_maximized()) || is_true(window.is_minimized())
                    || is_true(window.is_fullscreen()))
                    return;
                update_record(window.label(), [&](WindowStateRecord& r) {
                    r.width = e.size.width;
                    r.height = e.size.height;
                });
            } else if constexpr (std::is_same_v<Event, WindowMoved>) {
                if (restoring() || !has_flag(m_flags, StateFlags::Position))
                    return;
                if (is_true(window.is_minimized()) || is_true(window.is_fullscreen()))
                    return;
                update_record(window.label(), [&](WindowStateRecord& r) {
                    r.prev_x = r.x;
                    r.prev_y = r.y;
                    r.x = e.position.x;
                    r.y = e.position.y;
                });
            } else if constexpr (std::is_same_v<Event, WindowCloseRequested>) {
                // Also during a restore, and also when the close is then
                // cancelled: hiding to the tray refreshes the saved geometry.
                (void)capture_into_cache(window);
            }
        },
        event);
}

Result<std::string> WindowStateService::save_text(const std::vector<Window*>& windows)
{
    for (const Window* window : windows) {
        if (window == nullptr)
            continue;
        if (Status status = capture_into_cache(*window); !status)
            return Error{"capturing the state of window \"" + std::string(window->label()) +
                         "\" failed: " + status.error().message};
    }
    return serialize_window_state(records());
}

std::optional<WindowStateRecord> WindowStateService::record(std::string_view label) const
{
    std::lock_guard lock(m_cache_mutex);
    auto it = m_cache.find(label);
    if (it == m_cache.end())
        return std::nullopt;
    return it->second;
}

WindowStateMap WindowStateService::records() const
{
    std::lock_guard lock(m_cache_mutex);
    return m_cache;
}

void WindowStateService::update_record(std::string_view label,
                                       const std::function<void(WindowStateRecord&)>& change)
{
    std::lock_guard lock(m_cache_mutex);
    auto it = m_cache.find(label);
    if (it != m_cache.end())
        change(it->second);
}

Status WindowStateService::capture_into_cache(const Window& window)
{
    // The window is queried on a copy, without the lock, and the result put
    // back: fields captured before a failing query stay, as they would if the
    // record were captured in place.
    const std::string label(window.label());
    std::optional<WindowStateRecord> captured = record(label);
    if (!captured)
        return {};
    Status status = capture_window_state(window, *captured, m_flags);
    update_record(label, [&](WindowStateRecord& r) { r = *captured; });
    return status;
}

std::optional<std::string> read_state_file(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    std::array<char, 8192> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return std::nullopt;
    return text;
}

namespace {

#if defined(_WIN32)
// FIXME: The Windows branch is not built yet. The Windows backend must check
// that std::filesystem::rename replaces the old file in one step there.
int open_new_file(const std::filesystem::path& path)
{
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, std::size_t size)
{
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_write(fd, data, chunk);
}
int flush_to_disk(int fd) { return ::_commit(fd); }
int close_file(int fd) { return ::_close(fd); }
void flush_folder(const std::filesystem::path&) {}
#else
int open_new_file(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_file(int fd) { return ::close(fd); }
// Makes the rename itself durable. A failure only means that after a power
// loss the folder may still show the old file, which is complete too.
void flush_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    (void)::close(fd);
}
#endif

std::string random_suffix()
{
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        const unsigned bits = device();
        for (int j = 0; j < 4; ++j)
            suffix.push_back(hex[(bits >> (4 * j)) & 0xf]);
    }
    return suffix;
}

}  // namespace

Status write_state_file_atomically(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return Error{"cannot create " + folder.string() + ": " + error.message()};
    }

    std::filesystem::path temporary;
    int fd = -1;
    // The name is random so that two processes saving at once never write
    // into the same temporary file; O_EXCL makes a clash an error to retry.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = file;
        temporary += ".tmp-" + random_suffix();
        fd = open_new_file(temporary);
        if (fd < 0 && errno != EEXIST) {
            const int error_number = errno;
            return Error{error_text("cannot create " + temporary.string(), error_number)};
        }
    }
    if (fd < 0)
        return Error{"cannot create a temporary file beside " + file.string()};

    auto fail = [&](std::string_view what, int error_number, bool close_first) -> Status {
        if (close_first)
            (void)close_file(fd);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error{error_text(what, error_number)};
    };

    std::size_t written = 0;
    while (written < text.size()) {
        const long n = write_some(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            const int error_number = errno;
            if (error_number == EINTR)
                continue;
            return fail("cannot write " + temporary.string(), error_number, true);
        }
        written += static_cast<std::size_t>(n);
    }
    if (flush_to_disk(fd) != 0) {
        const int error_number = errno;
        return fail("cannot flush " + temporary.string(), error_number, true);
    }
    // Some file systems report a delayed write error only on close.
    if (close_file(fd) != 0) {
        const int error_number = errno;
        return fail("cannot close " + temporary.string(), error_number, false);
    }

    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error{"cannot replace " + file.string() + ": " + error.message()};
    }
    flush_folder(folder);
    return {};
}

}  // namespace murvo::runtime
