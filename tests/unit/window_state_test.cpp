// The window-state service: the state file's format, restoring, tracking,
// capturing and saving over a fake window, and the file write.

#include "fakes.h"

#include <murvo/runtime/state_file.h>
#include <murvo/runtime/window_placement.h>
#include <murvo/runtime/window_state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

using murvo::fakes::FakeCloseRequest;
using murvo::fakes::FakeWindow;
using namespace murvo::runtime;

namespace {

// A complete record as the file writes it, with the fields given in order.
std::string record_json(std::string_view fields)
{
    // The text is pasted in unchecked, so callers can also pass an array or a deliberately broken
    // object. The label is fixed to main, which the expected maps have to use as well.
    return std::string("{\"main\": ") + std::string(fields) + "}";
}

// The line break inside the raw string becomes part of the JSON text, where white space between
// members is allowed. The values must stay equal to GOOD_RECORD, because the reading tests compare
// the two.
constexpr std::string_view GOOD_FIELDS = R"({"width": 1320, "height": 860, "x": 100, "y": -8, "prev_x": 5,
    "prev_y": 6, "maximized": true, "visible": true, "decorated": false, "fullscreen": false})";

// Filled by position: width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
// fullscreen. Maximized and decorated differ from a new record's defaults, so a parser that
// dropped either would be noticed.
const WindowStateRecord GOOD_RECORD { 1320, 860, 100, -8, 5, 6, true, true, false, false };

// The one caller is compiled out on Windows, where the attribute keeps an unused-function warning
// away.
[[maybe_unused]] std::string read_whole(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes as they are on disk, so the result can be compared exactly with
    // the text that was written.
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

// ---------------------------------------------------------------------------
// The file format

TEST(WindowStateFile, UnusableFilesAreDiscardedWhole)
{
    // Each text must give an empty map, not a partly filled one. The numeric rows sit one step
    // outside the ranges: 4294967296 is one more than an unsigned 32-bit width holds, 2147483648
    // and -2147483649 are one beyond a signed coordinate. The array rows have nine elements,
    // eleven, a 0 in place of the last boolean, and an object in place of a number.
    const std::string rows[] = {
        "",
        "   ",
        "not json",
        "[]",
        "null",
        R"("main")",
        R"({"main": 1})",
        R"({"main": null})",
        // One record lacking a field spoils the file, its good neighbour too.
        std::string(R"({"a": )") + std::string(GOOD_FIELDS) + R"(, "main": {"width": 1320, "height": 860, "x": 100,
            "y": -8, "prev_x": 5, "prev_y": 6, "maximized": true, "visible": true, "decorated": false}})",
        record_json(R"({"width": "1320", "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        // Whole numbers written as floating-point are not integers.
        record_json(R"({"width": 1320.0, "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1e3, "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": -1, "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 4294967296, "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1, "height": 860, "x": 2147483648, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1, "height": 860, "x": 0, "y": 0, "prev_x": -2147483649, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 99999999999999999999,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": 0, "visible": true, "decorated": true, "fullscreen": false})"),
        record_json(R"({"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": "true", "decorated": true, "fullscreen": false})"),
        record_json("[1320, 860, 100, -8, 5, 6, true, true, false]"),
        record_json("[1320, 860, 100, -8, 5, 6, true, true, false, false, false]"),
        record_json("[1320, 860, 100, -8, 5, 6, true, true, false, 0]"),
        record_json(R"([{"width": 1}, 860, 100, -8, 5, 6, true, true, false, false])"),
        // Anything after the object but white space.
        record_json(GOOD_FIELDS) + " x",
        record_json(GOOD_FIELDS) + "{}",
        record_json(GOOD_FIELDS) + ",",
        record_json(GOOD_FIELDS) + "\f",
        "// saved\n" + record_json(GOOD_FIELDS),
        // A key given twice: which one would count is a guess.
        std::string(R"({"main": )") + std::string(GOOD_FIELDS) + R"(, "main": )" + std::string(GOOD_FIELDS) + "}",
        record_json(R"({"width": 1, "width": 2, "height": 860, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})"),
        // Truncated, as a crash during a plain overwrite would leave it.
        record_json(GOOD_FIELDS).substr(0, 60),
        // Ill-formed UTF-8 in a label.
        std::string("{\"ma\xff\": ") + std::string(GOOD_FIELDS) + "}",
    };
    for (const std::string& text : rows) {
        // The rows have no names, so the text itself identifies the one that failed.
        SCOPED_TRACE(text);
        // Failure is reported as an empty map, the same result that a valid "{}" gives. A caller
        // therefore cannot tell a damaged file from one without records, and handles both as
        // nothing saved.
        EXPECT_TRUE(parse_window_state(text).empty());
    }
}

// Counterpart of the rejection table: a record may be an object with named members in free order,
// or an array of exactly ten values in the order of WindowStateRecord. Unknown object members are
// skipped, whereas an array with an extra element is refused.
TEST(WindowStateFile, ReadsObjectAndArrayRecords)
{
    struct Row {
        std::string text;
        WindowStateMap expected;
    };
    // The two rows with the good values as object and as array expect the same map, so the forms
    // are interchangeable on reading. The extreme row uses the largest and smallest value that
    // each field accepts, which pins the limits from the inside.
    const Row rows[] = {
        { "{}", {} },
        { " \t\r\n{ } \n\t\r ", {} },
        { record_json(GOOD_FIELDS) + "\n\n  \t", { { "main", GOOD_RECORD } } },
        { record_json("[1320, 860, 100, -8, 5, 6, true, true, false, false]"), { { "main", GOOD_RECORD } } },
        // The extremes of every range.
        { record_json(R"([4294967295, 0, -2147483648, 2147483647, -2147483648, 2147483647, false, false, false,
            true])"),
            { { "main", { 4294967295u, 0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, false, false, false, true } } } },
        // Members in another order, and one this version does not know.
        { record_json(R"({"fullscreen": false, "zoom": 1.5, "decorated": false, "visible": true,
            "maximized": true, "prev_y": 6, "prev_x": 5, "y": -8, "x": 100, "height": 860, "width": 1320})"),
            { { "main", GOOD_RECORD } } },
        { std::string(R"({"main": )") + std::string(GOOD_FIELDS) + R"(, "tool": [1, 2, 3, 4, 5, 6, false, true,
            true, false]})",
            { { "main", GOOD_RECORD }, { "tool", { 1, 2, 3, 4, 5, 6, false, true, true, false } } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Comparing whole maps also catches a label that should not be there.
        EXPECT_EQ(parse_window_state(row.text), row.expected);
    }
}

// The text is compared character by character because the layout is the file format: two spaces
// per level, the members in record order, and no newline after the last brace. Changing the
// indentation or the order changes the files that are written.
TEST(WindowStateFile, WritesTheExactLayout)
{
    // No records gives the short form without any line break inside.
    EXPECT_EQ(serialize_window_state({}), "{}");

    // One record, with a negative coordinate, to show the plain case before the extremes below.
    EXPECT_EQ(serialize_window_state({ { "main", { 1320, 860, 100, -8, 0, 0, false, true, true, false } } }),
        "{\n"
        "  \"main\": {\n"
        "    \"width\": 1320,\n"
        "    \"height\": 860,\n"
        "    \"x\": 100,\n"
        "    \"y\": -8,\n"
        "    \"prev_x\": 0,\n"
        "    \"prev_y\": 0,\n"
        "    \"maximized\": false,\n"
        "    \"visible\": true,\n"
        "    \"decorated\": true,\n"
        "    \"fullscreen\": false\n"
        "  }\n"
        "}");

    // The map is given main first, yet about is expected first, so records come out ordered by
    // label. The empty record also pins the defaults: numbers 0, visible and decorated true,
    // maximized and fullscreen false. The main record holds 4294967295, which would come out as -1
    // if the width were written as a signed number.
    EXPECT_EQ(serialize_window_state({
                  { "main", { 4294967295u, 1, INT32_MIN, INT32_MAX, -1, 2, true, false, false, true } },
                  { "about", {} },
              }),
        "{\n"
        "  \"about\": {\n"
        "    \"width\": 0,\n"
        "    \"height\": 0,\n"
        "    \"x\": 0,\n"
        "    \"y\": 0,\n"
        "    \"prev_x\": 0,\n"
        "    \"prev_y\": 0,\n"
        "    \"maximized\": false,\n"
        "    \"visible\": true,\n"
        "    \"decorated\": true,\n"
        "    \"fullscreen\": false\n"
        "  },\n"
        "  \"main\": {\n"
        "    \"width\": 4294967295,\n"
        "    \"height\": 1,\n"
        "    \"x\": -2147483648,\n"
        "    \"y\": 2147483647,\n"
        "    \"prev_x\": -1,\n"
        "    \"prev_y\": 2,\n"
        "    \"maximized\": true,\n"
        "    \"visible\": false,\n"
        "    \"decorated\": false,\n"
        "    \"fullscreen\": true\n"
        "  }\n"
        "}");
}

TEST(WindowStateFile, LabelsSurviveTheRoundTrip)
{
    // These labels need care in JSON: a quote and a backslash, control characters that have to be
    // escaped, and sequences of two and four bytes. The last label carries a default record, which
    // is written and read back like the others.
    const WindowStateMap records = {
        { "main", GOOD_RECORD },
        { "quote\" back\\slash", { 1, 2, 3, 4, 5, 6, false, true, true, false } },
        { std::string("ctl\n\t\x01\x1f", 7), { 7, 8, 9, 10, 11, 12, true, false, true, true } },
        { "caf\xc3\xa9 \xf0\x9f\x92\xac", {} },
    };
    // Writing and parsing are tested against each other here, so the escaping may take any form
    // that the parser reads back to the same label.
    EXPECT_EQ(parse_window_state(serialize_window_state(records)), records);

    // A label that is not UTF-8 cannot be written as it is; the file must
    // still read back rather than lose every record.
    const WindowStateMap ill_formed = { { "ma\xffin", GOOD_RECORD }, { "other", {} } };
    // The byte 0xFF comes back as U+FFFD, the bytes EF BF BD, and the record under it is intact.
    // Without that replacement the parser would refuse the whole text, since ill-formed UTF-8 in a
    // label discards the file, and other would be lost too.
    EXPECT_EQ(parse_window_state(serialize_window_state(ill_formed)),
        (WindowStateMap { { "ma\xef\xbf\xbdin", GOOD_RECORD }, { "other", {} } }));
}

// The service treats such a record as if the file had none for the window, so the meaning of this
// value decides whether a window is restored or just remembered.
TEST(WindowStateRecord, NewRecordIsTheNothingSavedRecord)
{
    // Default member initializers supply the values. Visible and decorated start as true, so an
    // all-false, all-zero record is not the same thing.
    const WindowStateRecord fresh;
    EXPECT_EQ(fresh, (WindowStateRecord { 0, 0, 0, 0, 0, 0, false, true, true, false }));
    EXPECT_TRUE(fresh.is_nothing_saved());
    // Each lambda captures nothing and so converts to a plain function pointer, which lets one
    // list hold them. A change to any one of these fields has to count as something saved; -1 for
    // prev_y checks that the test is for zero and not for a positive value.
    for (auto change : std::initializer_list<void (*)(WindowStateRecord&)> { [](WindowStateRecord& r) { r.width = 1; },
             [](WindowStateRecord& r) { r.prev_y = -1; }, [](WindowStateRecord& r) { r.maximized = true; },
             [](WindowStateRecord& r) { r.visible = false; }, [](WindowStateRecord& r) { r.fullscreen = true; } }) {
        // Made anew in each round so that exactly one field differs from the default.
        WindowStateRecord r;
        change(r);
        EXPECT_FALSE(r.is_nothing_saved());
    }
}

// ---------------------------------------------------------------------------
// Restoring

class WindowStateRestore : public ::testing::Test {
protected:
    // Goes through the text format, as a real start does, and not around it. Loading replaces what
    // the service held before, which lets one test load several records in turn.
    void load(const WindowStateRecord& record) { service.load(serialize_window_state({ { "main", record } })); }

    // GoogleTest builds a new fixture for each test, so neither records nor window commands carry
    // over between tests.
    WindowStateService service;
    // The label must equal the one that load writes, or the service would find no record for this
    // window.
    FakeWindow window { "main" };
};

// Pins the order of the commands as well as their values: position, then size, then maximize.
// Maximizing has to come last, because the size set before it is the one the window returns to.
TEST_F(WindowStateRestore, AppliesPositionSizeAndMaximizedInOrder)
{
    load({ 1320, 860, 100, 50, 7, 9, false, true, true, false });
    service.on_window_ready(window);
    EXPECT_EQ(
        window.commands(), (std::vector<std::string> { "set_outer_position(100,50)", "set_inner_size(1320x860)" }));

    // A maximized window goes back where it was before it was maximized, is
    // sized to its last normal size, and only then maximized.
    FakeWindow maximized { "main" };
    // The saved place (-8,-8) belongs to the maximized state, so the command must carry the
    // earlier place (200,120) instead.
    load({ 1320, 860, -8, -8, 200, 120, true, true, true, false });
    service.on_window_ready(maximized);
    EXPECT_EQ(maximized.commands(),
        (std::vector<std::string> { "set_outer_position(200,120)", "set_inner_size(1320x860)", "maximize" }));
    // Restoring must not alter the record: x and y are still -8 although the window was put at
    // (200,120).
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 1320, 860, -8, -8, 200, 120, true, true, true, false }));
}

// Decides whether a position is applied at all, apart from where it ends up. One of the four
// corners of the saved rectangle has to lie on a monitor; overlapping is not enough, as the
// rectangle that surrounds the monitor shows.
TEST_F(WindowStateRestore, PositionOnlyWhenACornerIsOnAMonitor)
{
    struct Row {
        const char* name;
        std::int32_t x, y;
        std::uint32_t width, height;
        std::vector<Monitor> monitors;
        bool position_applied;
    };
    const std::vector<Monitor> one { { { 0, 0 }, { 1920, 1080 } } };
    // A monitor covers its left and top edge but not its right and bottom one, so 1919 is on a
    // 1920 wide monitor and 1920 is not. The far corner is x + width: -800 + 800 = 0 is on the
    // first pixel, -801 + 800 = -1 is off. For the wrap-around row, INT32_MAX - 50 + 100 would
    // become INT32_MIN + 49 in 32 bits and wrongly land on the monitor there.
    const Row rows[] = {
        { "inside", 100, 100, 800, 600, one, true },
        { "only the bottom-right corner on", -700, -500, 800, 600, one, true },
        { "only the top-right corner on", -700, 1000, 800, 600, one, true },
        { "top-left on the last pixel", 1919, 1079, 800, 600, one, true },
        { "right of the monitor", 1920, 100, 800, 600, one, false },
        { "below the monitor", 100, 1080, 800, 600, one, false },
        { "corners around the monitor", -10, -10, 1940, 1100, one, false },
        { "bottom-right corner on the first pixel", -800, -600, 800, 600, one, true },
        { "bottom-right corner just off", -801, -601, 800, 600, one, false },
        { "no monitors", 100, 100, 800, 600, {}, false },
        { "on the second, left-hand monitor", -1500, 200, 800, 600,
            { { { 0, 0 }, { 1920, 1080 } }, { { -1920, 0 }, { 1920, 1080 } } }, true },
        { "the monitor it was on was removed", 2500, 200, 800, 600, one, false },
        // In 32 bits x + width would wrap round to the monitor's left end.
        { "no wrap-around", INT32_MAX - 50, 0, 100, 100, { { { INT32_MIN, 0 }, { 1000, 1000 } } }, false },
        { "monitor at the end of the range", INT32_MAX - 50, 0, 100, 100,
            { { { INT32_MAX - 100, 0 }, { 4000, 1000 } } }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWindow fresh { "main" };
        fresh.monitors = row.monitors;
        // Saved as maximized so that a maximize command follows in every row, whether or not the
        // position is applied. The corners are still judged by x and y, not by the earlier place
        // (0,0).
        load({ row.width, row.height, row.x, row.y, 0, 0, true, true, true, false });
        service.on_window_ready(fresh);
        // Where it goes, once placed, is the business of the placement tests.
        const std::vector<std::string> commands = fresh.commands();
        // ASSERT and not EXPECT, because front and back on an empty vector are undefined
        // behaviour.
        ASSERT_FALSE(commands.empty());
        // Just the kind of the first command is checked. If no position is applied, the first
        // command is something else, so the comparison with false holds.
        EXPECT_EQ(commands.front().starts_with("set_outer_position("), row.position_applied);
        EXPECT_EQ(commands.back(), "maximize");
    }
}

TEST_F(WindowStateRestore, PositionIsSetOnceWhenTheRectangleSpansMonitors)
{
    // The rectangle runs from 1500 to 2300 and crosses the border at 1920, so it has corners on
    // both monitors. Setting the position once for each matching monitor would show up as a
    // repeated command.
    window.monitors = { { { 0, 0 }, { 1920, 1080 } }, { { 1920, 0 }, { 1920, 1080 } } };
    load({ 800, 600, 1500, 100, 0, 0, false, true, true, false });
    service.on_window_ready(window);
    EXPECT_EQ(
        window.commands(), (std::vector<std::string> { "set_outer_position(1500,100)", "set_inner_size(800x600)" }));
}

// ---------------------------------------------------------------------------
// Where a restored window goes: the saved rectangle kept on the monitors

namespace {

// Gives no work area, so placement falls back to the whole monitor.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
{
    return Monitor { { x, y }, { width, height } };
}

// A monitor with a panel or dock: the work area is the part windows use.
Monitor monitor_with_work_area(PhysicalRect whole, PhysicalRect work_area, double scale = 1.0)
{
    // The order of the members is position, size, work area, scale. The work area uses the same
    // coordinates as the monitor, not an offset from its corner.
    return Monitor { whole.position, whole.size, work_area, scale };
}

// Takes the place first and the size second, while the record stores the size first. Keep the swap
// in mind when copying numbers between the two kinds of row.
WindowStateRecord saved_at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
{
    return { width, height, x, y, 0, 0, false, true, true, false };
}

// Here x and y are the maximized place and prev_x and prev_y the place before it; the size is the
// normal one, not that of the maximized window.
WindowStateRecord saved_maximized(
    std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, std::int32_t prev_x, std::int32_t prev_y)
{
    return { width, height, x, y, prev_x, prev_y, true, true, true, false };
}

// 960 by 640 logical pixels, as the main window has it, at every scale.
PhysicalSize main_window_minimum(const Monitor& m)
{
    // The cast drops any fraction. The scales used with it are 1 and 2, which give 960x640 and
    // 1920x1280 exactly.
    return { static_cast<std::uint32_t>(960 * m.scale_factor), static_cast<std::uint32_t>(640 * m.scale_factor) };
}

PhysicalSize no_minimum(const Monitor&)
{
    // An empty size raises nothing, so these rows show the effect of the work area alone.
    return {};
}

// The common single monitor: x from 0 to 1919, y from 0 to 1079.
const Monitor FULL_HD = monitor(0, 0, 1920, 1080);
// A panel 32 pixels high along the top and a dock 64 wide on the left.
const Monitor WITH_PANELS = monitor_with_work_area({ { 0, 0 }, { 1920, 1080 } }, { { 64, 32 }, { 1856, 1048 } });

} // namespace

// Calls plan_restore directly, without a window, so the result can be compared before it becomes
// commands. Size is limited to the work area and the position then moved by as little as brings
// the rectangle inside, unless the whole of it already shows across several monitors.
TEST(WindowStatePlacement, TheSavedRectangleIsKeptInsideTheWorkArea)
{
    struct Row {
        const char* name;
        WindowStateRecord saved;
        std::vector<Monitor> monitors;
        // Without a value the window is not to be moved, which is different from moving it to
        // (0,0).
        std::optional<PhysicalPosition> position;
        PhysicalSize size;
    };
    // Past the right edge, 1500 + 800 is 2300, so x becomes 1920 - 800 = 1120. In the gap row the
    // first monitor holds 420 by 580 pixels of the window and the second 380 by 220, so it moves
    // onto the first, to (1120,480). The window at 1950 has 610 columns on the large monitor and
    // 990 on the small one: its width is cut to 1280, the height of 1000 fits, and y becomes 1024
    // - 1000 = 24.
    const Row rows[] = {
        { "fits: as saved", saved_at(150, 90, 1000, 700), { FULL_HD }, PhysicalPosition { 150, 90 }, { 1000, 700 } },
        { "fills the monitor exactly", saved_at(0, 0, 1920, 1080), { FULL_HD }, PhysicalPosition { 0, 0 },
            { 1920, 1080 } },
        { "a damaged file's huge size", saved_at(10, 10, 100000, 100000), { FULL_HD }, PhysicalPosition { 0, 0 },
            { 1920, 1080 } },
        { "huge, beside panels", saved_at(10, 10, 100000, 100000), { WITH_PANELS }, PhysicalPosition { 64, 32 },
            { 1856, 1048 } },
        { "too high only", saved_at(300, 100, 1000, 2000), { WITH_PANELS }, PhysicalPosition { 300, 32 },
            { 1000, 1048 } },
        { "past the right edge", saved_at(1500, 100, 800, 600), { FULL_HD }, PhysicalPosition { 1120, 100 },
            { 800, 600 } },
        { "past the bottom edge", saved_at(100, 1000, 800, 600), { FULL_HD }, PhysicalPosition { 100, 480 },
            { 800, 600 } },
        { "one corner on, past the left edge", saved_at(-300, 200, 1000, 700), { FULL_HD }, PhysicalPosition { 0, 200 },
            { 1000, 700 } },
        { "under the panel", saved_at(500, 0, 800, 600), { WITH_PANELS }, PhysicalPosition { 500, 32 }, { 800, 600 } },
        { "under the dock", saved_at(0, 300, 800, 600), { WITH_PANELS }, PhysicalPosition { 64, 300 }, { 800, 600 } },
        // A physical 2640 by 1720 window (1320 by 860 at scale 2) opened on a
        // monitor of fewer pixels: same pixels, as far as they fit.
        { "saved on a larger monitor", saved_at(200, 100, 2640, 1720), { FULL_HD }, PhysicalPosition { 0, 0 },
            { 1920, 1080 } },
        // Spanning two monitors is the user's choice, as long as all of it
        // shows.
        { "spanning two monitors", saved_at(1500, 100, 800, 600), { FULL_HD, monitor(1920, 0, 1920, 1080) },
            PhysicalPosition { 1500, 100 }, { 800, 600 } },
        { "spanning, the larger part on the second", saved_at(1800, 600, 800, 600),
            { FULL_HD, monitor(1920, 0, 1920, 1080) }, PhysicalPosition { 1920, 480 }, { 800, 600 } },
        // The second monitor is shorter: the window's lower left is on
        // neither, so it moves onto the one that holds more of it.
        { "spanning into the gap below a shorter monitor", saved_at(1500, 500, 800, 600),
            { monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 720) }, PhysicalPosition { 1120, 480 }, { 800, 600 } },
        { "left-hand monitor at negative coordinates", saved_at(-2000, -50, 800, 600),
            { FULL_HD, monitor(-1920, 0, 1920, 1080) }, PhysicalPosition { -1920, 0 }, { 800, 600 } },
        // Sized to the monitor it lands on, not to the larger one.
        { "larger than the smaller monitor it is on", saved_at(1950, 50, 1600, 1000),
            { monitor(0, 0, 2560, 1440), monitor(2560, 0, 1280, 1024) }, PhysicalPosition { 2560, 24 },
            { 1280, 1000 } },
        { "an empty work area counts as the whole monitor", saved_at(10, 10, 100000, 100000),
            { monitor_with_work_area({ { 0, 0 }, { 1920, 1080 } }, { { 0, 0 }, { 0, 0 } }) }, PhysicalPosition { 0, 0 },
            { 1920, 1080 } },
        // In 32 bits the monitor's right edge would wrap round.
        { "monitor at the end of the range", saved_at(INT32_MAX - 50, 0, 100, 100),
            { monitor(INT32_MAX - 100, 0, 4000, 1000) }, PhysicalPosition { INT32_MAX - 50, 0 }, { 100, 100 } },
        { "past the end of the range", saved_at(INT32_MAX - 50, 0, 100, 100), { monitor(INT32_MAX - 100, 0, 80, 1000) },
            PhysicalPosition { INT32_MAX - 100, 0 }, { 80, 100 } },
        { "no monitors: nothing to keep it on", saved_at(10, 10, 100000, 100000), {}, std::nullopt,
            { 100000, 100000 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last argument, the window's present rectangle, matters when the saved one is on no
        // monitor. It is left out here, and even the row without monitors gets a size.
        const RestorePlacement placement = plan_restore(row.saved, row.monitors, no_minimum, std::nullopt);
        EXPECT_EQ(placement.position, row.position);
        EXPECT_EQ(placement.size, row.size);
        // None of these records was saved maximized, so moving or shrinking must not turn into
        // maximizing.
        EXPECT_FALSE(placement.maximize);
    }
}

// The minimum is passed as a function of the monitor and not as a size, because it depends on the
// scale of the monitor that placement has picked. It is applied after the limit of the work area
// and so wins over it.
TEST(WindowStatePlacement, TheSizeIsNeverBelowTheMinimumOfTheMonitorItLandsOn)
{
    struct Row {
        const char* name;
        WindowStateRecord saved;
        std::vector<Monitor> monitors;
        PhysicalPosition position;
        PhysicalSize size;
    };
    // Smaller than the 960x640 minimum in both directions, so no allowed size fits on it.
    const Monitor small = monitor(0, 0, 800, 600);
    // Scale 2 beside scale 1: the same logical minimum covers four times the
    // physical pixels there.
    const Monitor doubled
        = monitor_with_work_area({ { 1920, 0 }, { 3840, 2160 } }, { { 1920, 0 }, { 3840, 2160 } }, 2.0);
    // The saved 500x300 at (1800,900) grows to 960x640 first and is then moved: 1920 - 960 = 960
    // and 1080 - 640 = 440. Placing before growing would leave it hanging over the edge. The same
    // 1000x700 stays as it is at scale 1 but becomes 1920x1280 on the monitor of scale 2.
    const Row rows[] = {
        { "the minimum wins over a smaller work area", saved_at(100, 100, 100000, 100000), { small }, { 0, 0 },
            { 960, 640 } },
        // Too large to fit: the top left of the work area, title bar in reach.
        { "too large to fit goes to the top left", saved_at(100, 100, 960, 640), { small }, { 0, 0 }, { 960, 640 } },
        { "a saved size below the minimum", saved_at(1800, 900, 500, 300), { FULL_HD }, { 960, 440 }, { 960, 640 } },
        { "on the scale 1 monitor", saved_at(100, 100, 1000, 700), { FULL_HD, doubled }, { 100, 100 }, { 1000, 700 } },
        { "on the scale 2 monitor", saved_at(2000, 100, 1000, 700), { FULL_HD, doubled }, { 2000, 100 },
            { 1920, 1280 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RestorePlacement placement = plan_restore(row.saved, row.monitors, main_window_minimum, std::nullopt);
        EXPECT_EQ(placement.position, row.position);
        EXPECT_EQ(placement.size, row.size);
    }
}

// Two cases where x and y are not simply the place to restore: a maximized record, which is put at
// its earlier place, and a rectangle on no monitor, which gets a size but no position.
TEST(WindowStatePlacement, MaximizedAndOffEveryMonitor)
{
    struct Row {
        const char* name;
        WindowStateRecord saved;
        std::vector<Monitor> monitors;
        // The rectangle the window has now, if known. It picks the monitor whose limits apply to a
        // window that will not be moved.
        std::optional<PhysicalRect> present;
        std::optional<PhysicalPosition> position;
        PhysicalSize size;
    };
    // Covers x from 1920 to 3199 and y from 0 to 1023, directly beside FULL_HD.
    const Monitor right = monitor(1920, 0, 1280, 1024);
    // In the dragged row the earlier place (5000,3000) is pulled to the right-hand monitor's far
    // corner: 3200 - 1000 = 2200 and 1024 - 700 = 324. A window now at 1900 has 20 columns on the
    // first monitor and 980 on the second, so 1600x1200 is cut to the second's 1280x1024. Between
    // monitors, the window at 1790 has 130 columns on the first and 190 on the second, again sized
    // for the second. With the present place unknown, the order of the list decides, and right is
    // given first there.
    const Row rows[] = {
        // Placed where it was before it was maximized, itself kept inside.
        { "maximized", saved_maximized(-8, -8, 1000, 700, 240, 130), { FULL_HD }, std::nullopt,
            PhysicalPosition { 240, 130 }, { 1000, 700 } },
        { "maximized with a huge normal size", saved_maximized(0, 0, 100000, 100000, 240, 130), { FULL_HD },
            std::nullopt, PhysicalPosition { 0, 0 }, { 1920, 1080 } },
        // Maximized on the right-hand monitor after being dragged there from a
        // place that no monitor shows now: back onto the right-hand monitor.
        { "maximized, the earlier place on no monitor", saved_maximized(1920, 0, 1000, 700, 5000, 3000),
            { FULL_HD, right }, std::nullopt, PhysicalPosition { 2200, 324 }, { 1000, 700 } },
        // Off every monitor: not placed, only sized for the monitor where the
        // platform puts it, which is where the window is now.
        { "off every monitor", saved_at(5000, 3000, 1000, 700), { FULL_HD },
            PhysicalRect { { 300, 110 }, { 1320, 860 } }, std::nullopt, { 1000, 700 } },
        { "off every monitor, too large for the one it opens on", saved_at(5000, 3000, 1600, 1200), { FULL_HD, right },
            PhysicalRect { { 1900, 100 }, { 1000, 700 } }, std::nullopt, { 1280, 1024 } },
        { "off every monitor, opening between monitors: the nearest", saved_at(5000, 3000, 1600, 1200),
            { FULL_HD, monitor(2000, 0, 1280, 1024) }, PhysicalRect { { 1790, 100 }, { 400, 400 } }, std::nullopt,
            { 1280, 1024 } },
        { "off every monitor, where it is now unknown: the first", saved_at(5000, 3000, 1600, 1200), { right, FULL_HD },
            std::nullopt, std::nullopt, { 1280, 1024 } },
        { "maximized off every monitor", saved_maximized(5000, 3000, 100000, 100000, 100, 100), { FULL_HD },
            PhysicalRect { { 300, 110 }, { 1320, 860 } }, std::nullopt, { 1920, 1080 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RestorePlacement placement = plan_restore(row.saved, row.monitors, no_minimum, row.present);
        EXPECT_EQ(placement.position, row.position);
        EXPECT_EQ(placement.size, row.size);
        // Maximizing follows the record, also when no position is given.
        EXPECT_EQ(placement.maximize, row.saved.maximized);
    }
}

TEST_F(WindowStateRestore, AppliesThePlacementWithTheWindowsMinimum)
{
    // Adds a minimum that grows with the scale, can be made to fail, and notes which scales it was
    // asked for.
    class WindowWithMinimum : public FakeWindow {
    public:
        using FakeWindow::FakeWindow;
        std::vector<double> asked_scales;
        bool minimum_fails = false;
        Result<PhysicalSize> min_inner_size(double scale_factor) const override
        {
            // The overridden method is const, but the test needs a log of the calls. The cast is
            // allowed because the windows made from this class below are not const objects.
            const_cast<std::vector<double>&>(asked_scales).push_back(scale_factor);
            if (minimum_fails)
                return Error { "no minimum" };
            return PhysicalSize { static_cast<std::uint32_t>(960 * scale_factor),
                static_cast<std::uint32_t>(640 * scale_factor) };
        }
    };
    WindowWithMinimum small { "main" };
    // The work area leaves 60 pixels free at the bottom, so limits taken from the whole monitor
    // would give a different y.
    small.monitors = { Monitor { { 0, 0 }, { 3840, 2160 }, PhysicalRect { { 0, 0 }, { 3840, 2100 } }, 2.0 } };
    // At scale 2 the minimum is 1920x1280, so 500x300 grows to that. Then x is 3840 - 1920 = 1920
    // and y is 2100 - 1280 = 820.
    load({ 500, 300, 3700, 2000, 0, 0, false, true, true, false });
    service.on_window_ready(small);
    EXPECT_EQ(
        small.commands(), (std::vector<std::string> { "set_outer_position(1920,820)", "set_inner_size(1920x1280)" }));
    // One question, with the scale of the monitor the window lands on. A second call, or one with
    // scale 1, would fail here.
    EXPECT_EQ(small.asked_scales, std::vector<double> { 2.0 });
    // The record keeps what was saved: a later start on a larger monitor
    // gets the saved geometry back.
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 500, 300, 3700, 2000, 0, 0, false, true, true, false }));

    // A window that cannot tell its minimum keeps its own.
    WindowWithMinimum unknown { "main" };
    // The error must not end the restore: position and size are still set, with the saved 500x300
    // unchanged.
    unknown.minimum_fails = true;
    load({ 500, 300, 100, 100, 0, 0, false, true, true, false });
    service.on_window_ready(unknown);
    EXPECT_EQ(
        unknown.commands(), (std::vector<std::string> { "set_outer_position(100,100)", "set_inner_size(500x300)" }));
}

TEST_F(WindowStateRestore, TheWindowsPresentPlaceDecidesOnlyWhereAnUnplacedWindowOpens)
{
    // The window stands at 2200, on the second monitor, while the saved place (9000,9000) is on
    // neither. No position command is expected, and 1600x1200 is cut to the second monitor's
    // 1280x1024.
    window.monitors = { { { 0, 0 }, { 1920, 1080 } }, { { 1920, 0 }, { 1280, 1024 } } };
    window.position = { 2200, 100 };
    window.size = { 800, 600 };
    load({ 1600, 1200, 9000, 9000, 0, 0, false, true, true, false });
    service.on_window_ready(window);
    EXPECT_EQ(window.commands(), (std::vector<std::string> { "set_inner_size(1280x1024)" }));

    // Without an answer it opens on the first monitor.
    for (const char* failing : { "outer_position", "inner_size" }) {
        SCOPED_TRACE(failing);
        FakeWindow fresh { "main" };
        fresh.monitors = window.monitors;
        // Still on the second monitor, so a restore that used this place despite the failed query
        // would give 1280x1024. The expected 1600x1080 comes from the first monitor, where the
        // width fits and the height of 1200 does not.
        fresh.position = window.position;
        fresh.fail(failing);
        // The record loaded at the top is used again without another load, which works because a
        // restore leaves it as it was.
        service.on_window_ready(fresh);
        EXPECT_EQ(fresh.commands(), (std::vector<std::string> { "set_inner_size(1600x1080)" }));
    }
}

// A window with no usable record is left alone: no commands are sent, and a record is made from
// its answers. Later events and saves need that record, since windows without one are not tracked.
TEST_F(WindowStateRestore, WithoutASavedRecordRemembersThePresentGeometry)
{
    window.size = { 1024, 700 };
    window.position = { 30, -4 };
    window.maximized = true;
    service.on_window_ready(window);
    EXPECT_TRUE(window.commands().empty());
    // Only size, place and the maximized flag are taken from the window. The earlier place stays
    // (0,0), and visible and decorated keep their defaults.
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 1024, 700, 30, -4, 0, 0, true, true, true, false }));

    // A nothing-saved record from the file is treated as no record.
    FakeWindow other { "main" };
    other.size = { 640, 480 };
    // This replaces the record remembered above, so 640x480 in the result can only come from the
    // second window.
    service.load(serialize_window_state({ { "main", {} } }));
    service.on_window_ready(other);
    EXPECT_TRUE(other.commands().empty());
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 640, 480, 0, 0, 0, 0, false, true, true, false }));
}

// A restore stops at the first call that fails, leaves out the later steps and reports nothing to
// its caller. The saved record must survive, so that the next start can try again.
TEST_F(WindowStateRestore, TheFirstFailureEndsTheRestore)
{
    struct Row {
        const char* failing;
        std::vector<std::string> commands;
    };
    // The failing command is part of the expected list, since the fake notes a command even when
    // it fails. A failing monitor query gives an empty list because it comes before any command.
    const Row rows[] = {
        { "available_monitors", {} },
        { "set_outer_position", { "set_outer_position(200,120)" } },
        { "set_inner_size", { "set_outer_position(200,120)", "set_inner_size(1320x860)" } },
        { "maximize", { "set_outer_position(200,120)", "set_inner_size(1320x860)", "maximize" } },
    };
    const WindowStateRecord saved { 1320, 860, 100, 50, 200, 120, true, true, true, false };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing);
        FakeWindow fresh { "main" };
        fresh.fail(row.failing);
        load(saved);
        service.on_window_ready(fresh);
        EXPECT_EQ(fresh.commands(), row.commands);
        // Had the restore taken over the window's state at the point of failure, this comparison
        // would catch it.
        EXPECT_EQ(*service.record("main"), saved);
    }

    // Without a saved record a failing query leaves a new record behind.
    for (const char* failing : { "inner_size", "outer_position", "is_maximized" }) {
        // The three queries that fill a new record are made to fail one at a time. The result is a
        // plain default record, which exists and so lets the window be tracked from then on.
        SCOPED_TRACE(failing);
        FakeWindow fresh { "main" };
        fresh.fail(failing);
        // Empty text is not a valid file, so this also clears the record left by the rows above.
        // Otherwise the window would be restored instead of remembered.
        service.load("");
        service.on_window_ready(fresh);
        EXPECT_EQ(*service.record("main"), WindowStateRecord {});
    }
}

TEST_F(WindowStateRestore, ACloseRequestDuringARestoreIsCaptured)
{
    // The window's own size, set next, differs from the saved 800x600, so the record shows at
    // which moment the capture ran.
    load({ 800, 600, 10, 20, 0, 0, false, true, true, false });
    window.size = { 640, 480 };
    // The fake calls this after a command has taken effect, which puts the close request in the
    // middle of on_window_ready. The service therefore has to cope with being entered again from
    // its own window calls; a lock held across those calls would hang here.
    window.after_command = [&](std::string_view command) {
        if (command.starts_with("set_outer_position")) {
            // The event carries a pointer to the request, which lives on the stack until
            // on_window_event has returned.
            FakeCloseRequest request;
            service.on_window_event(window, WindowCloseRequested { &request });
        }
    };
    service.on_window_ready(window);
    // Captured after the position was applied and before the size was: the
    // capture ran inside the restore, without waiting for it.
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 640, 480, 10, 20, 0, 0, false, true, true, false }));
    // The restore finishes with the size it had planned, although the capture changed the record
    // to 640x480 in between.
    EXPECT_EQ(window.size, (PhysicalSize { 800, 600 }));
}

// ---------------------------------------------------------------------------
// Physical and logical pixels

TEST(ScaledPixels, ConvertsEachValue)
{
    // Coordinates are divided rounding down, not towards zero as C++ integer division does: -7 at
    // scale 3 gives -3, where plain division gives -2. For INT32_MIN the same rule gives
    // -715827883.
    struct Coordinate {
        std::int32_t physical;
        int scale;
        std::int32_t logical;
    };
    // The logical pixel that holds the physical one, left of 0 as well.
    const Coordinate coordinates[] = {
        { 0, 1, 0 },
        { -7, 1, -7 },
        { INT32_MAX, 1, INT32_MAX },
        { 2640, 2, 1320 },
        { 2641, 2, 1320 },
        { 1, 2, 0 },
        { -1, 2, -1 },
        { -2, 2, -1 },
        { -3, 2, -2 },
        { INT32_MIN, 2, INT32_MIN / 2 },
        { 7, 3, 2 },
        { -7, 3, -3 },
        { INT32_MIN, 3, -715827883 },
        // A scale below 1 does not exist; it counts as 1.
        { 5, 0, 5 },
    };
    for (const Coordinate& row : coordinates) {
        SCOPED_TRACE(std::to_string(row.physical) + " at " + std::to_string(row.scale));
        EXPECT_EQ(logical_coordinate(row.physical, row.scale), row.logical);
    }

    // Lengths also round down, but are kept between 1 and INT32_MAX. One physical pixel at scale 2
    // gives 1 instead of 0, and UINT32_MAX at scale 1 is cut to INT32_MAX.
    struct Length {
        std::uint32_t physical;
        int scale;
        std::int32_t logical;
    };
    // Whole logical pixels that fit, at least one, at most what GTK's int holds.
    const Length lengths[] = {
        { 1320, 1, 1320 },
        { 0, 1, 1 },
        { UINT32_MAX, 1, INT32_MAX },
        { 2640, 2, 1320 },
        { 2641, 2, 1320 },
        { 2639, 2, 1319 },
        { 1, 2, 1 },
        { UINT32_MAX, 2, INT32_MAX },
        { 8, 3, 2 },
        { UINT32_MAX, 3, 1431655765 },
    };
    for (const Length& row : lengths) {
        SCOPED_TRACE(std::to_string(row.physical) + " at " + std::to_string(row.scale));
        EXPECT_EQ(logical_length(row.physical, row.scale), row.logical);
    }

    // The way back multiplies and stops at the limits of the type instead of wrapping. INT32_MAX /
    // 2 + 1 doubled is 2147483648, one too many, and gives INT32_MAX. A negative length counts as
    // 0, and three times INT32_MAX exceeds 32 bits and gives UINT32_MAX.
    EXPECT_EQ(physical_coordinate(1320, 2), 2640);
    EXPECT_EQ(physical_coordinate(-150, 2), -300);
    EXPECT_EQ(physical_coordinate(INT32_MAX / 2 + 1, 2), INT32_MAX);
    EXPECT_EQ(physical_coordinate(INT32_MIN / 2 - 1, 2), INT32_MIN);
    EXPECT_EQ(physical_length(1320, 2), 2640u);
    EXPECT_EQ(physical_length(-5, 2), 0u);
    EXPECT_EQ(physical_length(INT32_MAX, 3), UINT32_MAX);
}

TEST(ScaledPixels, RoundTripsDoNotDrift)
{
    // What a window reports is its logical geometry times the scale; a
    // restore at that scale must give the same logical geometry back, so
    // that the next save writes the same numbers.
    for (int scale : { 1, 2, 3, 4 }) {
        // Scale 1 is included so that the case without conversion is held to the same rule.
        SCOPED_TRACE(scale);
        // ASSERT stops at the first wrong value, where EXPECT could print thousands of failures
        // from one mistake. Negative values matter most, since rounding towards zero and rounding
        // down differ there.
        for (std::int32_t logical = -5000; logical <= 5000; ++logical)
            ASSERT_EQ(logical_coordinate(physical_coordinate(logical, scale), scale), logical);
        // Starts at 1 because a length of 0 does not come back: it gives 0 physical pixels, which
        // convert to the minimum of 1.
        for (std::int32_t logical = 1; logical <= 10000; ++logical)
            ASSERT_EQ(logical_length(physical_length(logical, scale), scale), logical);
    }
    // A value written at another scale settles after one run.
    for (std::int32_t physical = -3001; physical <= 3001; ++physical) {
        // For example, -3001 becomes -1501 logical and -3002 physical, and -3002 then converts to
        // itself. An odd number moves by one pixel once and not again at later saves.
        const std::int32_t once = physical_coordinate(logical_coordinate(physical, 2), 2);
        ASSERT_EQ(physical_coordinate(logical_coordinate(once, 2), 2), once);
    }
}

// Position and width are converted separately, so their rounding could add up to a pixel too many
// at the right edge. The loops show that it does not.
TEST(ScaledPixels, AConvertedRectangleStaysInsideTheOneItCameFrom)
{
    // A placement that just fits a work area (whose edges, made from logical
    // ones, are whole logical pixels) must still fit once GTK has it, even
    // when the saved numbers are odd at scale 2.
    for (int scale : { 2, 3 }) {
        SCOPED_TRACE(scale);
        // Both edges are multiples of the scale, which the test depends on: rounding down cannot
        // pass an edge that is itself a whole logical pixel. The left one is negative to cover
        // monitors left of 0.
        const std::int32_t left = -4 * scale;
        const std::int32_t right = 200 * scale;
        for (std::int32_t x = left; x < right; ++x) {
            // Steps of 7 save time and still meet every remainder at scales 2 and 3, since 7
            // shares no factor with either.
            for (std::int32_t width = 1; x + width <= right; width += 7) {
                const std::int32_t logical_x = logical_coordinate(x, scale);
                const std::int32_t logical_width = logical_length(static_cast<std::uint32_t>(width), scale);
                ASSERT_GE(logical_x, left / scale) << x << " " << width;
                // The tightest case is one physical pixel at the right edge. At scale 2, x = 399
                // with width 1 gives logical 199 and the minimum length 1, together exactly 200.
                ASSERT_LE(logical_x + logical_width, right / scale) << x << " " << width;
            }
        }
    }
}

TEST(WindowStateFlags, OnlyTheChosenPartsAreRestoredAndTracked)
{
    // With the size as the one chosen part, the saved position and maximized flag must lead to no
    // command, and later changes to them must not be stored.
    WindowStateService service(StateFlags::Size);
    service.load(serialize_window_state({ { "main", { 1320, 860, 100, 50, 0, 0, true, true, true, false } } }));
    FakeWindow window { "main" };
    service.on_window_ready(window);
    EXPECT_EQ(window.commands(), (std::vector<std::string> { "set_inner_size(1320x860)" }));

    // Neither this move nor the close request may touch the place, which stays (100,50) from the
    // file.
    service.on_window_event(window, WindowMoved { { 5, 5 } });
    window.maximized = true;
    FakeCloseRequest request;
    service.on_window_event(window, WindowCloseRequested { &request });
    // Parts that are not chosen keep their saved values instead of being reset, so a file written
    // with other flags loses nothing.
    EXPECT_EQ(*service.record("main"), (WindowStateRecord { 1320, 860, 100, 50, 0, 0, true, true, true, false }));
}

// ---------------------------------------------------------------------------
// Tracking and capturing

TEST(WindowStateTracking, MovesAndResizesFollowTheWindowsState)
{
    // The numbers all differ, so a value stored in the wrong field shows up in the comparison.
    const WindowStateRecord start { 800, 600, 10, 20, 1, 2, false, true, true, false };
    struct Row {
        const char* name;
        bool minimized, maximized;
        // Name of the query that should fail; an empty string stands for none.
        const char* failing;
        WindowEvent event;
        WindowStateRecord expected;
    };
    // A move shifts the old place into prev_x and prev_y: after (10,20) comes (-30,40), with
    // (10,20) behind it. Moves and resizes of a minimized window are dropped, as its geometry is
    // not one to restore. A maximized resize is dropped too, but a maximized move is kept. Failed
    // queries count as no, so a window that cannot answer is still tracked.
    const Row rows[] = {
        { "moved", false, false, "", WindowMoved { { -30, 40 } },
            { 800, 600, -30, 40, 10, 20, false, true, true, false } },
        { "moved while minimized", true, false, "", WindowMoved { { -32000, -32000 } }, start },
        { "moved while maximized", false, true, "", WindowMoved { { -8, -8 } },
            { 800, 600, -8, -8, 10, 20, false, true, true, false } },
        { "moved, minimized query fails", false, false, "is_minimized", WindowMoved { { 3, 4 } },
            { 800, 600, 3, 4, 10, 20, false, true, true, false } },
        { "resized", false, false, "", WindowResized { { 1024, 768 } },
            { 1024, 768, 10, 20, 1, 2, false, true, true, false } },
        { "resized while minimized", true, false, "", WindowResized { { 0, 0 } }, start },
        { "resized while maximized", false, true, "", WindowResized { { 1936, 1048 } }, start },
        { "resized, maximized query fails", false, false, "is_maximized", WindowResized { { 1024, 768 } },
            { 1024, 768, 10, 20, 1, 2, false, true, true, false } },
        { "resized, minimized query fails", false, false, "is_minimized", WindowResized { { 1024, 768 } },
            { 1024, 768, 10, 20, 1, 2, false, true, true, false } },
        { "focus changes nothing", false, false, "", WindowFocused { true }, start },
        { "destruction changes nothing", false, false, "", WindowDestroyed {}, start },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so no state from an earlier event can influence the next one.
        WindowStateService service;
        service.load(serialize_window_state({ { "main", start } }));
        FakeWindow window { "main" };
        window.minimized = row.minimized;
        window.maximized = row.maximized;
        if (*row.failing != '\0')
            window.fail(row.failing);
        // Tracking needs a record but not a restore: on_window_ready was not called, and the
        // loaded record is enough.
        service.on_window_event(window, row.event);
        EXPECT_EQ(*service.record("main"), row.expected);
    }
}

// A window manager may report several places while it maximizes a window
// (its frame's border dropped, the maximized place, the final one), and a
// maximized window may be moved to another monitor: the place before
// maximizing is the last normal one all along, also for a window whose
// record came maximized from the file.
TEST(WindowStateTracking, ThePlaceBeforeMaximizingSurvivesEveryMaximizedMove)
{
    // One reported place, with the state the window is in when it is reported.
    struct Move {
        bool maximized;
        PhysicalPosition to;
    };
    struct Row {
        const char* name;
        WindowStateRecord start;
        std::vector<Move> moves;
        // The place that should be recorded in x and y, and the one in prev_x and prev_y, after
        // the last move.
        PhysicalPosition place, previous;
    };
    const WindowStateRecord normal { 1000, 700, 150, 90, 0, 0, false, true, true, false };
    // As loaded from a file: the maximized place (0,0) with the normal place (150,90) behind it. A
    // first maximized move must not push (0,0) into prev, although the service has seen no earlier
    // move.
    const WindowStateRecord maximized { 1000, 700, 0, 0, 150, 90, true, true, true, false };
    // The old place goes into prev when it was a normal one and stays out when it was a maximized
    // one. In the last row (0,0) is replaced by (150,90) without being kept, (300,40) then pushes
    // (150,90) back, the move to (-1,-1) pushes (300,40), and the final (0,0) leaves that alone.
    // Copying the old place on each move would end with (-1,-1).
    const Row rows[] = {
        { "one maximized move", normal, { { true, { 0, 0 } } }, { 0, 0 }, { 150, 90 } },
        { "several maximized moves", normal, { { true, { -1, -1 } }, { true, { 0, 0 } } }, { 0, 0 }, { 150, 90 } },
        { "to another monitor", normal, { { true, { 0, 0 } }, { true, { 1920, 0 } } }, { 1920, 0 }, { 150, 90 } },
        { "saved maximized, moved", maximized, { { true, { -1, -1 } }, { true, { 1920, 0 } } }, { 1920, 0 },
            { 150, 90 } },
        { "unmaximized", normal, { { true, { 0, 0 } }, { false, { 150, 90 } } }, { 150, 90 }, { 150, 90 } },
        { "saved maximized, unmaximized", maximized, { { false, { 150, 90 } } }, { 150, 90 }, { 150, 90 } },
        { "moved after unmaximizing", normal, { { true, { 0, 0 } }, { false, { 150, 90 } }, { false, { 300, 40 } } },
            { 300, 40 }, { 150, 90 } },
        { "maximized again elsewhere", normal,
            { { true, { 0, 0 } }, { false, { 150, 90 } }, { false, { 300, 40 } }, { true, { -1, -1 } },
                { true, { 0, 0 } } },
            { 0, 0 }, { 300, 40 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowStateService service;
        service.load(serialize_window_state({ { "main", row.start } }));
        FakeWindow window { "main" };
        for (const Move& move : row.moves) {
            // Set before the event, because the service asks the window for its state while
            // handling the move.
            window.maximized = move.maximized;
            service.on_window_event(window, WindowMoved { move.to });
        }
        const WindowStateRecord recorded = *service.record("main");
        EXPECT_EQ((PhysicalPosition { recorded.x, recorded.y }), row.place);
        EXPECT_EQ((PhysicalPosition { recorded.prev_x, recorded.prev_y }), row.previous);
    }
}

// Full screen (the user's key, a page's video) covers the screen: neither
// its size nor its place is the one to come back to, and a window that was
// maximized under it stays so in the record. A query that fails counts as
// not full screen, as it does for maximized.
TEST(WindowStateTracking, FullScreenKeepsTheNormalGeometry)
{
    // The full-screen geometry used below, 1920x1080 at (0,0), shares no number with this record,
    // so any leak into it is visible.
    const WindowStateRecord start { 800, 600, 10, 20, 1, 2, false, true, true, false };
    struct Row {
        const char* name;
        bool maximized;
        const char* failing;
        WindowStateRecord expected;
    };
    // The maximized flag in the second row comes from the close request, since moves and resizes
    // do not store it. In the third row the failed query lets the move through, which puts (0,0)
    // in the place and (10,20) behind it, and the resize as well.
    const Row rows[] = {
        { "full screen", false, "", start },
        { "full screen over maximized", true, "", { 800, 600, 10, 20, 1, 2, true, true, true, false } },
        { "full-screen query fails", false, "is_fullscreen", { 1920, 1080, 0, 0, 10, 20, false, true, true, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowStateService service;
        service.load(serialize_window_state({ { "main", start } }));
        FakeWindow window { "main" };
        window.fullscreen = true;
        window.maximized = row.maximized;
        window.size = { 1920, 1080 };
        window.position = { 0, 0 };
        if (*row.failing != '\0')
            window.fail(row.failing);
        // Move, resize and close request each have to respect full screen on their own; the record
        // is checked after all three, so a slip in one is enough to fail.
        service.on_window_event(window, WindowMoved { { 0, 0 } });
        service.on_window_event(window, WindowResized { { 1920, 1080 } });
        FakeCloseRequest request;
        service.on_window_event(window, WindowCloseRequested { &request });
        EXPECT_EQ(*service.record("main"), row.expected);
    }
}

// Events do not create records; on_window_ready does that for a window without one. The close
// request is included because it captures, and must not add a record either.
TEST(WindowStateTracking, WindowsWithoutARecordAreNotTracked)
{
    WindowStateService service;
    FakeWindow window { "about" };
    FakeCloseRequest request;
    service.on_window_event(window, WindowMoved { { 1, 2 } });
    service.on_window_event(window, WindowResized { { 3, 4 } });
    service.on_window_event(window, WindowCloseRequested { &request });
    EXPECT_TRUE(service.records().empty());
}

TEST(WindowStateCapture, StoresWhatTheWindowsStateAllows)
{
    // Capturing differs from tracking in two ways that the rows show: a failed query is an error
    // instead of counting as no, and the earlier place is left at (1,2) when x and y change.
    const WindowStateRecord start { 800, 600, 10, 20, 1, 2, false, true, true, false };
    struct Row {
        const char* name;
        bool minimized, maximized;
        PhysicalSize size;
        const char* failing;
        bool ok;
        WindowStateRecord expected;
    };
    // The state queries come first, so if one fails nothing is stored. Size comes before position:
    // when the position query fails, the new 1024x768 is already in the record and stays there. A
    // size with a zero in it, here 1024x0, is left out as a whole while the position is still
    // taken. A maximized window changes just the flag.
    const Row rows[] = {
        { "normal", false, false, { 1024, 768 }, "", true, { 1024, 768, 50, 60, 1, 2, false, true, true, false } },
        { "maximized", false, true, { 1936, 1048 }, "", true, { 800, 600, 10, 20, 1, 2, true, true, true, false } },
        { "minimized", true, false, { 0, 0 }, "", true, start },
        { "zero height", false, false, { 1024, 0 }, "", true, { 800, 600, 50, 60, 1, 2, false, true, true, false } },
        { "maximized query fails", false, true, { 1024, 768 }, "is_maximized", false, start },
        { "minimized query fails", false, true, { 1024, 768 }, "is_minimized", false, start },
        { "size query fails", false, false, { 1024, 768 }, "inner_size", false, start },
        { "position query fails", false, false, { 1024, 768 }, "outer_position", false,
            { 1024, 768, 10, 20, 1, 2, false, true, true, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWindow window { "main" };
        window.minimized = row.minimized;
        window.maximized = row.maximized;
        window.size = row.size;
        window.position = { 50, 60 };
        if (*row.failing != '\0')
            window.fail(row.failing);
        // A copy, because the capture writes into the record it is given and start is compared
        // against later rows.
        WindowStateRecord record = start;
        EXPECT_EQ(capture_window_state(window, record).has_value(), row.ok);
        // Checked after failures too, since the record may then be partly updated.
        EXPECT_EQ(record, row.expected);

        // A close request captures the same way, and ignores the error.
        WindowStateService service;
        service.load(serialize_window_state({ { "main", start } }));
        FakeCloseRequest request;
        service.on_window_event(window, WindowCloseRequested { &request });
        // The same expectation as for the direct call, so the partial update on a failed position
        // query reaches the service's record as well.
        EXPECT_EQ(*service.record("main"), row.expected);
        // Saving geometry must not keep the window from closing.
        EXPECT_FALSE(request.prevented);
    }
}

// ---------------------------------------------------------------------------
// Saving

TEST(WindowStateSave, FirstRunToExit)
{
    // A whole run without a file: the window is remembered, moved, resized and saved.
    WindowStateService service;
    service.load(""); // no file yet
    FakeWindow window { "main" };
    window.size = { 1200, 800 };
    window.position = { 40, 30 };
    service.on_window_ready(window);

    window.position = { 100, 80 };
    // The move pushes the starting place (40,30) into prev, which is why it appears in the saved
    // text.
    service.on_window_event(window, WindowMoved { window.position });
    // No resize event follows on purpose. The saved 1320x860 can come only from save_text asking
    // the window itself.
    window.size = { 1320, 860 };
    auto text = service.save_text({ &window });
    // ASSERT, because the next line reads the value and there is none after a failure.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, serialize_window_state({ { "main", { 1320, 860, 100, 80, 40, 30, false, true, true, false } } }));
}

TEST(WindowStateSave, AnIncompleteFileIsReplacedByACompleteOne)
{
    WindowStateService service;
    // The fullscreen member is absent, so the whole file is discarded and its 1320x860 must not
    // reach the window.
    service.load(R"({"main": {"width": 1320, "height": 860, "x": 100, "y": 50, "prev_x": 0, "prev_y": 0,
        "maximized": false, "visible": true, "decorated": true}})");
    FakeWindow window { "main" };
    window.size = { 1000, 700 };
    service.on_window_ready(window);
    // No commands means that nothing was restored from the discarded file; the window's own
    // geometry was remembered instead.
    EXPECT_TRUE(window.commands().empty());
    auto text = service.save_text({ &window });
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_window_state(*text),
        (WindowStateMap { { "main", { 1000, 700, 0, 0, 0, 0, false, true, true, false } } }));
}

TEST(WindowStateSave, KeepsRecordsOfClosedWindowsAndStopsAtTheFirstFailure)
{
    WindowStateService service;
    // No window with this label is opened in the test, yet its record has to be in the saved text,
    // or closing a window would lose its geometry.
    service.load(serialize_window_state({ { "gone", GOOD_RECORD } }));
    FakeWindow main { "main" };
    FakeWindow untracked { "untracked" };
    service.on_window_ready(main);
    untracked.fail("is_maximized"); // has no record, so it is never asked

    // The window that would fail is listed first. If it were asked, the save would end there and
    // main would not be reached.
    auto text = service.save_text({ &untracked, &main });
    ASSERT_TRUE(text);
    EXPECT_EQ(
        parse_window_state(*text), (WindowStateMap { { "gone", GOOD_RECORD }, { "main", *service.record("main") } }));

    main.fail("outer_position");
    auto failed = service.save_text({ &main });
    ASSERT_FALSE(failed);
    // The message names the window, which tells the reader of a log which of several windows
    // stopped the save.
    EXPECT_NE(failed.error().message.find("main"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The file on disk

class StateFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // A random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() / ("murvo-window-state-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
    }
    // Runs after failed expectations too, so no folder is left in the temporary directory.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Lets the tests see a temporary file left beside the real one, whatever its name. Sorting is
    // needed because a directory is listed in no particular order.
    [[nodiscard]] std::vector<std::string> names_in(const std::filesystem::path& dir) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path folder;
};

TEST_F(StateFileOnDisk, WritesCreatingFoldersAndReplacesTheOldFile)
{
    // Neither config nor the folder below it exists yet, so the first write has to create both.
    const auto file = folder / "config" / "orvi.murvo.desktop" / ".window-state.json";
    // A missing file reads as no value, which is distinct from the empty string of an empty file,
    // checked further down.
    EXPECT_FALSE(read_state_file(file));

    ASSERT_TRUE(write_state_file_atomically(file, "{}"));
    EXPECT_EQ(read_state_file(file), "{}");

    // Long text after two characters, then an empty one after that: a write that did not replace
    // the file completely would leave old bytes at its end.
    const std::string big(100000, 'x');
    ASSERT_TRUE(write_state_file_atomically(file, big));
    EXPECT_EQ(read_state_file(file), big);
    ASSERT_TRUE(write_state_file_atomically(file, ""));
    EXPECT_EQ(read_state_file(file), "");
    // After three writes the folder holds just the state file, so none of them left a temporary
    // behind.
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string> { ".window-state.json" });
}

TEST_F(StateFileOnDisk, UnreadableFilesReadAsNone)
{
    EXPECT_FALSE(read_state_file(folder / "missing.json"));
    // A folder exists and may even open as a stream on some systems, but has no text to give.
    EXPECT_FALSE(read_state_file(folder));
}

#if !defined(_WIN32)
TEST_F(StateFileOnDisk, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const auto file = folder / ".window-state.json";
    const std::string old_text = serialize_window_state({ { "main", GOOD_RECORD } });
    // Written before the limit is lowered, so there is a complete old file to lose.
    ASSERT_TRUE(write_state_file_atomically(file, old_text));

    // A full disk, simulated with the file-size limit: writes beyond it fail
    // with EFBIG (the signal that would otherwise end the process is ignored).
    // This works as root, unlike a read-only folder.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Must come before setrlimit, as the signal's default action ends the process at the first
    // write beyond the limit.
    auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays as it was, which lets the process raise
    // the soft limit again without special rights. The text below has 10002 bytes and so cannot
    // fit in 64.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status status = write_state_file_atomically(file, std::string(10000, ' ') + "{}");
    // Undone before the first expectation, because the limit applies to the whole process: a
    // failure message going to a log file, and the tests that follow, would be hit by it too.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(status);
    // Read with the test's own helper, so the check does not depend on the code that reads state
    // files.
    EXPECT_EQ(read_whole(file), old_text);
    EXPECT_EQ(names_in(folder), std::vector<std::string> { ".window-state.json" });
}
#endif

TEST_F(StateFileOnDisk, AFailedRenameRemovesTheTemporary)
{
    // A folder where the file should be cannot be replaced by a file.
    const auto file = folder / ".window-state.json";
    // The inner folder makes the target a non-empty directory, so it cannot be removed as an empty
    // one to make room for the file.
    std::filesystem::create_directories(file / "keep");
    EXPECT_FALSE(write_state_file_atomically(file, "{}"));
    // The folder itself is the one entry left, which shows that the temporary was removed after
    // the failed rename.
    EXPECT_EQ(names_in(folder), std::vector<std::string> { ".window-state.json" });
    EXPECT_TRUE(std::filesystem::is_directory(file / "keep"));

    // A parent that is a file cannot be created.
    std::ofstream(folder / "plain") << "x";
    // The stream above was a temporary object, so the file is already closed here. Creating the
    // parent folder fails because plain is a file, and that has to come back as a failed status,
    // not as an exception.
    EXPECT_FALSE(write_state_file_atomically(folder / "plain" / ".window-state.json", "{}"));
}
