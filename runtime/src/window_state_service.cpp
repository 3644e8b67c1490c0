// The window-state service: restoring a window's saved geometry, tracking
// the user's moves and resizes, and capturing the state to save, over the
// abstract Window; wired to the application's lifecycle and to the state
// file at the end.

#include <murvo/runtime/app.h>
#include <murvo/runtime/window_placement.h>
#include <murvo/runtime/window_state.h>

#include "state_file_service.h"

#include <cassert>
#include <utility>

namespace murvo::runtime {

namespace {

// A query that fails answers "no".
bool is_true(const Result<bool>& answer)
{
    return answer.has_value() && answer.value();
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
            present = PhysicalRect { *position, *size };
    }
    const auto minimum = [&window](const Monitor& monitor) {
        auto size = window.min_inner_size(monitor.scale_factor);
        return size ? *size : PhysicalSize {};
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

} // namespace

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

WindowStateService::WindowStateService(StateFlags flags)
    : m_flags(flags & SUPPORTED_STATE_FLAGS)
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
    m_at_maximized_place.clear();
    for (const auto& [label, saved] : m_cache) {
        if (saved.maximized)
            m_at_maximized_place.insert(label);
    }
}

void WindowStateService::on_window_ready(Window& window)
{
    restore(window);
    std::lock_guard lock(m_cache_mutex);
    m_cache.try_emplace(std::string(window.label()));
}

void WindowStateService::restore(Window& window)
{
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
                if (!has_flag(m_flags, StateFlags::Size))
                    return;
                if (is_true(window.is_maximized()) || is_true(window.is_minimized()) || is_true(window.is_fullscreen()))
                    return;
                update_record(window.label(), [&](WindowStateRecord& r) {
                    r.width = e.size.width;
                    r.height = e.size.height;
                });
            } else if constexpr (std::is_same_v<Event, WindowMoved>) {
                if (!has_flag(m_flags, StateFlags::Position))
                    return;
                if (is_true(window.is_minimized()) || is_true(window.is_fullscreen()))
                    return;
                const bool maximized = is_true(window.is_maximized());
                std::lock_guard lock(m_cache_mutex);
                auto it = m_cache.find(window.label());
                if (it == m_cache.end())
                    return;
                WindowStateRecord& r = it->second;
                // The place the window leaves becomes the place before
                // maximizing, unless it is a maximized place itself: a window
                // manager may report several places while it maximizes (its
                // frame's border dropped, then the final place), and a move
                // of a maximized window to another monitor is no normal place
                // either.
                const auto at_maximized = m_at_maximized_place.find(window.label());
                if (at_maximized == m_at_maximized_place.end()) {
                    r.prev_x = r.x;
                    r.prev_y = r.y;
                }
                r.x = e.position.x;
                r.y = e.position.y;
                if (maximized && at_maximized == m_at_maximized_place.end())
                    m_at_maximized_place.insert(std::string(window.label()));
                else if (!maximized && at_maximized != m_at_maximized_place.end())
                    m_at_maximized_place.erase(at_maximized);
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
            return Error { "capturing the state of window \"" + std::string(window->label())
                + "\" failed: " + status.error().message };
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

void WindowStateService::update_record(std::string_view label, const std::function<void(WindowStateRecord&)>& change)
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

std::unique_ptr<Service> make_window_state_service(std::string file_name, StateFlags state_flags)
{
    return std::make_unique<StateFileService<WindowStateService>>(
        "window-state", std::move(file_name), state_flags & SUPPORTED_STATE_FLAGS);
}

} // namespace murvo::runtime
