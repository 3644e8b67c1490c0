// The window-state file's format: a JSON object of records by window
// label, each an object of the ten fields or an array of their values.

#include <murvo/runtime/window_state.h>

#include <murvo/web/json.h>
#include <murvo/web/utf8.h>

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <set>
#include <type_traits>

namespace murvo::runtime {

namespace {

using Json = nlohmann::json;

constexpr std::size_t FIELD_COUNT = 10;
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "width",
    "height",
    "x",
    "y",
    "prev_x",
    "prev_y",
    "maximized",
    "visible",
    "decorated",
    "fullscreen",
};

// Integers only: nlohmann reads "1320.0" and "1e3" as floating-point
// numbers, which a record never holds.
template <typename T> bool read_integer(const Json& value, T& out)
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
template <typename FieldAt> std::optional<WindowStateRecord> read_fields(FieldAt field)
{
    WindowStateRecord r;
    std::array<const Json*, FIELD_COUNT> v {};
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
        v[i] = field(i);
        if (v[i] == nullptr)
            return std::nullopt;
    }
    const bool ok = read_integer(*v[0], r.width) && read_integer(*v[1], r.height) && read_integer(*v[2], r.x)
        && read_integer(*v[3], r.y) && read_integer(*v[4], r.prev_x) && read_integer(*v[5], r.prev_y)
        && read_bool(*v[6], r.maximized) && read_bool(*v[7], r.visible) && read_bool(*v[8], r.decorated)
        && read_bool(*v[9], r.fullscreen);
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

} // namespace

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
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() && parsed.is_string()
                && !open_objects.back().insert(parsed.get<std::string>()).second)
                duplicate_key = true;
            break;
        default:
            break;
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
            std::to_string(r.width),
            std::to_string(r.height),
            std::to_string(r.x),
            std::to_string(r.y),
            std::to_string(r.prev_x),
            std::to_string(r.prev_y),
            r.maximized ? "true" : "false",
            r.visible ? "true" : "false",
            r.decorated ? "true" : "false",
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

} // namespace murvo::runtime
