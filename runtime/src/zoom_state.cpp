// The zoom file's format, the zoom-state record keeping, and the service
// that ties them to the application's lifecycle and the file.

#include <murvo/runtime/app.h>
#include <murvo/runtime/zoom_state.h>

#include "state_file_service.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace murvo::runtime {

namespace {

// Accepts exactly one flat object of numbers and stops at the first thing
// that is not one, so that a damaged file is never half taken.
class ZoomFileReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    ZoomLevels levels;

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t value) override { return level(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return level(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return level(value); }
    bool string(string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return m_depth++ == 0; }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool key(string_t& key) override
    {
        // A key given twice says two things about one window; neither is
        // taken for the truth.
        if (!m_seen.insert(key).second)
            return false;
        m_key = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool level(double value)
    {
        if (m_depth != 1 || !is_usable_zoom_level(value))
            return false;
        levels[m_key] = value;
        return true;
    }

    int m_depth = 0;
    std::string m_key;
    std::set<std::string, std::less<>> m_seen;
};

} // namespace

bool is_usable_zoom_level(double level)
{
    return std::isfinite(level) && level >= MIN_ZOOM_LEVEL && level <= MAX_ZOOM_LEVEL;
}

ZoomLevels parse_zoom_levels(std::string_view file_text)
{
    ZoomFileReader reader;
    // Strict: anything but white space after the object fails the parse.
    const bool parsed = nlohmann::json::sax_parse(
        file_text.begin(), file_text.end(), &reader, nlohmann::json::input_format_t::json, true);
    return parsed ? std::move(reader.levels) : ZoomLevels {};
}

std::string serialize_zoom_levels(const ZoomLevels& levels)
{
    // nlohmann writes doubles in the shortest form that reads back as the
    // same number, with ".0" on whole ones, and its map keeps label order.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [label, level] : levels)
        object[label] = level;
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ZoomStateService::load(std::string_view file_text)
{
    m_levels = parse_zoom_levels(file_text);
}

void ZoomStateService::on_window_ready(Window& window)
{
    auto saved = level(window.label());
    if (!saved)
        return;
    // A window without zoom control refuses; it then stays at its own level.
    (void)window.set_zoom_level(*saved);
}

void ZoomStateService::on_window_event(Window& window, const WindowEvent& event)
{
    if (std::holds_alternative<WindowCloseRequested>(event))
        capture(window);
}

std::string ZoomStateService::save_text(const std::vector<Window*>& windows)
{
    for (const Window* window : windows)
        capture(*window);
    return serialize_zoom_levels(m_levels);
}

std::optional<double> ZoomStateService::level(std::string_view label) const
{
    auto it = m_levels.find(label);
    if (it == m_levels.end())
        return std::nullopt;
    return it->second;
}

void ZoomStateService::capture(const Window& window)
{
    auto current = window.zoom_level();
    if (current && is_usable_zoom_level(*current))
        m_levels.insert_or_assign(std::string(window.label()), *current);
}

std::unique_ptr<Service> make_zoom_state_service(std::string file_name)
{
    return std::make_unique<StateFileService<ZoomStateService>>("zoom-state", std::move(file_name));
}

} // namespace murvo::runtime
