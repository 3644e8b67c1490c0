// The zoom-state service: the zoom file's format, and restoring and saving
// each window's zoom over a fake window.

#include "fakes.h"

#include <murvo/runtime/zoom_state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using murvo::fakes::FakeCloseRequest;
using murvo::fakes::FakeWindow;
using namespace murvo::runtime;

namespace {

// A fake window whose content zooms; `zoom_fails` makes both zoom calls fail
// as a window without zoom control does.
class ZoomableWindow : public FakeWindow {
public:
    explicit ZoomableWindow(std::string label, double initial = 1.0)
        : FakeWindow(std::move(label))
        , zoom(initial)
    {
    }

    double zoom;
    bool zoom_fails = false;
    // Counts successful sets only. It tells a window that was left alone from one that was set to
    // the level it already had, which the value of zoom can't show.
    int zoom_sets = 0;

    [[nodiscard]] Result<double> zoom_level() const override
    {
        if (zoom_fails)
            return Error { "no zoom" };
        return zoom;
    }
    Status set_zoom_level(double level) override
    {
        if (zoom_fails)
            return Error { "no zoom" };
        ++zoom_sets;
        zoom = level;
        return {};
    }
};

// Three steps of the zoom keys (1.1 each): not the 1.331 it is written as.
const double THREE_STEPS = 1.1 * 1.1 * 1.1;

} // namespace

// ---------------------------------------------------------------------------
// The file format

TEST(ZoomFile, ReadsUsableFiles)
{
    struct Row {
        const char* text;
        ZoomLevels expected;
    };
    const Row rows[] = {
        { "{}", {} },
        { " \n{ }\t\n", {} },
        { R"({"main": 1.25})", { { "main", 1.25 } } },
        // Whole numbers, exponents and the range's own ends are levels too.
        { R"({"main": 2})", { { "main", 2.0 } } },
        { R"({"main": 1.5e0})", { { "main", 1.5 } } },
        { R"({"main": 0.25, "other": 5})", { { "main", 0.25 }, { "other", 5.0 } } },
        { R"({"main": 1.3310000000000004})", { { "main", THREE_STEPS } } },
        { "{\n  \"caf\xC3\xA9\": 1.1\n}", { { "caf\xC3\xA9", 1.1 } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_zoom_levels(row.text), row.expected);
    }
}

TEST(ZoomFile, UnusableFilesAreDiscardedWhole)
{
    const char* rows[] = {
        "",
        "   ",
        "not json",
        "1.5",
        "[1.5]",
        "null",
        R"({"main": 1.5)",
        R"({"main": 1.5}})",
        R"({"main": 1.5} trailing)",
        R"({"main": 1.5}{})",
        R"({"main": "1.5"})",
        R"({"main": true})",
        R"({"main": null})",
        R"({"main": [1.5]})",
        R"({"main": {"level": 1.5}})",
        // Out of range on either side, and so far out that it is infinite.
        R"({"main": 0.2499})",
        R"({"main": 5.0001})",
        R"({"main": 0})",
        R"({"main": -1.5})",
        R"({"main": 1e400})",
        R"({"main": 18446744073709551616})",
        // One bad level spoils its good neighbour.
        R"({"main": 1.5, "other": 9})",
        // Two levels for one window: neither is believed.
        R"({"main": 1.5, "main": 1.5})",
        "{\"main\": 1.5, \"ma\\u0069n\": 2}",
        // Not UTF-8.
        "{\"ma\xFFin\": 1.5}",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_zoom_levels(text), ZoomLevels {});
    }
}

TEST(ZoomFile, WritesOneMemberPerLineInShortestRoundTripForm)
{
    struct Row {
        ZoomLevels levels;
        const char* expected;
    };
    const Row rows[] = {
        { {}, "{}" },
        { { { "main", 1.0 } }, "{\n  \"main\": 1.0\n}" },
        { { { "main", THREE_STEPS } }, "{\n  \"main\": 1.3310000000000004\n}" },
        { { { "zeta", 0.25 }, { "main", 5.0 } }, "{\n  \"main\": 5.0,\n  \"zeta\": 0.25\n}" },
        { { { "a\"b\\c\n", 1.5 } }, "{\n  \"a\\\"b\\\\c\\n\": 1.5\n}" },
        { { { "ma\xFFin", 1.5 } }, "{\n  \"ma\xEF\xBF\xBDin\": 1.5\n}" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(serialize_zoom_levels(row.levels), row.expected);
    }
}

TEST(ZoomFile, EveryUsableLevelReadsBackExactly)
{
    // Every level the zoom keys reach from 100 %, each way, and the edges.
    ZoomLevels levels { { "min", MIN_ZOOM_LEVEL }, { "max", MAX_ZOOM_LEVEL },
        { "next-above-min", std::nextafter(MIN_ZOOM_LEVEL, 1.0) } };
    double in = 1.0;
    double out = 1.0;
    for (int step = 0; step < 16; ++step) {
        in *= 1.1;
        out /= 1.1;
        if (is_usable_zoom_level(in))
            levels.emplace("in" + std::to_string(step), in);
        if (is_usable_zoom_level(out))
            levels.emplace("out" + std::to_string(step), out);
    }
    EXPECT_EQ(parse_zoom_levels(serialize_zoom_levels(levels)), levels);
}

TEST(ZoomFile, UsableLevels)
{
    EXPECT_TRUE(is_usable_zoom_level(1.0));
    EXPECT_TRUE(is_usable_zoom_level(MIN_ZOOM_LEVEL));
    EXPECT_TRUE(is_usable_zoom_level(MAX_ZOOM_LEVEL));
    EXPECT_FALSE(is_usable_zoom_level(std::nextafter(MIN_ZOOM_LEVEL, 0.0)));
    EXPECT_FALSE(is_usable_zoom_level(std::nextafter(MAX_ZOOM_LEVEL, 6.0)));
    // NaN compares false with everything, so a check that only rejects levels below the minimum or
    // above the maximum would let it through.
    EXPECT_FALSE(is_usable_zoom_level(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(is_usable_zoom_level(std::numeric_limits<double>::infinity()));
}

// ---------------------------------------------------------------------------
// Restoring and saving

TEST(ZoomState, RestoresTheSavedLevelOfEachLabelOnly)
{
    ZoomStateService service;
    service.load(R"({"main": 1.5})");
    ZoomableWindow main("main");
    // Starts away from 1.0, so a service that reset unsaved windows to 100 % would show.
    ZoomableWindow other("other", 1.2);
    service.on_window_ready(main);
    service.on_window_ready(other);
    EXPECT_EQ(main.zoom, 1.5);
    EXPECT_EQ(other.zoom, 1.2);
    EXPECT_EQ(other.zoom_sets, 0);
}

TEST(ZoomState, DamagedFileLeavesWindowsAtTheirOwnLevelAndIsReplacedOnSave)
{
    ZoomStateService service;
    service.load(R"({"main": 1.5, "other": 50})");
    ZoomableWindow main("main");
    service.on_window_ready(main);
    EXPECT_EQ(main.zoom, 1.0);
    EXPECT_EQ(main.zoom_sets, 0);
    EXPECT_EQ(service.save_text({ &main }), "{\n  \"main\": 1.0\n}");
}

TEST(ZoomState, SavesTheLevelsWindowsHaveNowAndKeepsThoseOfOtherLabels)
{
    ZoomStateService service;
    service.load(R"({"gone": 2.0, "main": 1.5})");
    ZoomableWindow main("main");
    service.on_window_ready(main);
    main.zoom = THREE_STEPS;
    ZoomableWindow fresh("fresh", 0.5);
    const std::string text = service.save_text({ &main, &fresh });
    EXPECT_EQ(parse_zoom_levels(text), (ZoomLevels { { "fresh", 0.5 }, { "gone", 2.0 }, { "main", THREE_STEPS } }));
}

TEST(ZoomState, WindowsWithoutZoomAreNeitherRestoredNorRecorded)
{
    ZoomStateService service;
    service.load(R"({"main": 1.5})");
    ZoomableWindow main("main");
    main.zoom_fails = true;
    service.on_window_ready(main);
    EXPECT_EQ(main.zoom, 1.0);
    // The level saved before stays for a later run whose window can zoom.
    ZoomableWindow plain("plain");
    plain.zoom_fails = true;
    EXPECT_EQ(service.save_text({ &main, &plain }), "{\n  \"main\": 1.5\n}");

    // The abstract window has no zoom control by default.
    FakeWindow bare("bare");
    EXPECT_EQ(service.save_text({ &bare }), "{\n  \"main\": 1.5\n}");
}

TEST(ZoomState, CloseRequestTakesTheLevelOfAWindowThatMayBeGoneAtExit)
{
    ZoomStateService service;
    {
        ZoomableWindow popup("popup", 2.0);
        FakeCloseRequest request;
        service.on_window_event(popup, WindowResized { { 10, 10 } });
        EXPECT_EQ(service.level("popup"), std::nullopt);
        service.on_window_event(popup, WindowCloseRequested { &request });
        EXPECT_FALSE(request.prevented);
    }
    EXPECT_EQ(service.level("popup"), 2.0);
    EXPECT_EQ(service.save_text({}), "{\n  \"popup\": 2.0\n}");
}
