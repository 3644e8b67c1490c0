// The close-to-hide rule, show_main_window and the tray's handlers, over
// fake windows and a fake application.

#include "app_events.h"
#include "fakes.h"
#include "tray_handlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using murvo::fakes::FakeAppHandle;
using murvo::fakes::FakeCloseRequest;
using murvo::fakes::FakeWindow;
using namespace murvo;
using namespace murvo::runtime;

using Log = std::vector<std::string>;

// The label must match exactly, in case and length. In the rows where the rule does not apply, the
// request stays uncancelled and the window receives no command, so the close goes its normal way.
TEST(CloseToHide, OnlyTheMainWindowsCloseRequestIsTurnedIntoHide)
{
    struct Row {
        const char* name;
        std::string label;
        bool close_request;
        TrayPresence tray;
        bool prevented;
        Log commands;
    };
    const Row rows[] = {
        { "main window closed", "main", true, TrayPresence::Present, true, { "hide" } },
        { "another window", "about", true, TrayPresence::Present, false, {} },
        { "label differs in case", "Main", true, TrayPresence::Present, false, {} },
        { "label with a suffix", "main2", true, TrayPresence::Present, false, {} },
        { "not a close request", "main", false, TrayPresence::Present, false, {} },
        // Hidden without a tray, the window could never be brought back.
        { "no tray to come back from", "main", true, TrayPresence::Absent, false, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWindow window { row.label };
        FakeCloseRequest request;
        // Only a close request carries the object that can cancel it. The other rows send four
        // different events to the same window, and `request` must come out untouched.
        if (row.close_request) {
            on_main_window_close(window, WindowCloseRequested { &request }, row.tray);
        } else {
            for (const WindowEvent& event :
                { WindowEvent { WindowMoved { { 1, 2 } } }, WindowEvent { WindowResized { { 3, 4 } } },
                    WindowEvent { WindowFocused { false } }, WindowEvent { WindowDestroyed {} } })
                on_main_window_close(window, event, row.tray);
        }
        // The two results belong together: a cancelled close without "hide" would leave a window
        // that ignores its close button, and "hide" without the cancel would still lose the
        // window.
        EXPECT_EQ(request.prevented, row.prevented);
        EXPECT_EQ(window.commands(), row.commands);
    }
}

TEST(CloseToHide, AFailingHideStillCancelsTheClose)
{
    FakeWindow window { "main" };
    window.minimized = true;
    // The fake records a command even when it is told to fail it, which is why "hide" still shows
    // up in the list below.
    window.fail("hide");
    FakeCloseRequest request;
    // The tray argument is left to its default, which here acts as a tray that is present: the
    // close is cancelled.
    on_main_window_close(window, WindowCloseRequested { &request });
    EXPECT_TRUE(request.prevented);
    EXPECT_EQ(window.commands(), Log { "hide" });
}

// Going on after a failed cancel would let the main window be destroyed while the program believes
// it is hidden, so the process has to end with a message instead.
TEST(CloseToHideDeathTest, AnUncancellableCloseIsFatal)
{
    // The "threadsafe" style runs the test program afresh for the child process instead of
    // continuing from a bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeWindow window { "main" };
    FakeCloseRequest request;
    request.fail = true;
    // The call runs in the child process, so only the child dies. The text is a pattern looked for
    // in what the child writes to standard error.
    EXPECT_DEATH(on_main_window_close(window, WindowCloseRequested { &request }), "cancel the main window's close");
}

TEST(ShowMainWindow, TriesEveryStepWhateverFails)
{
    // `failing` names the one command that is made to fail, with "" for none. The three flags are
    // the window's state afterwards.
    struct Row {
        const char* failing;
        bool visible, minimized, focused;
    };
    // A failing step leaves only its own flag unchanged. With "show" failing, the window stays
    // invisible but is still unminimized and focused.
    const Row rows[] = {
        { "", true, false, true },
        { "unminimize", true, true, true },
        { "show", false, false, true },
        { "set_focus", true, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing);
        FakeAppHandle app;
        // Another window is added first, so taking the first window instead of looking up "main"
        // would fail the test.
        app.add_window("about");
        FakeWindow& main = app.add_window("main");
        main.visible = false;
        main.minimized = true;
        if (*row.failing != '\0')
            main.fail(row.failing);
        show_main_window(app);
        // The list is the same for every row: a failure neither skips the later steps nor causes a
        // retry.
        EXPECT_EQ(main.commands(), (Log { "unminimize", "show", "set_focus" }));
        EXPECT_EQ(main.visible, row.visible);
        EXPECT_EQ(main.minimized, row.minimized);
        EXPECT_EQ(main.focused, row.focused);
    }
}

TEST(ShowMainWindow, DoesNothingWithoutAMainWindow)
{
    // A second launch can arrive while the first instance is still starting.
    FakeAppHandle app;
    FakeWindow& other = app.add_window("about");
    show_main_window(app);
    // These arguments would normally bring the main window forward. Without one, the call must not
    // fall back to "about" or end the program.
    on_second_launch(app, { "murvo", "--x" }, "/home/ana");
    EXPECT_TRUE(other.calls.empty());
    EXPECT_TRUE(app.exit_codes.empty());
}

TEST(TrayHandlers, ActOnOpenQuitAndTheLeftButtonsRelease)
{
    enum class Effect { None, Show, Exit };
    struct Row {
        std::string name;
        std::function<void(FakeAppHandle&)> deliver;
        Effect effect;
    };
    // The identifier is captured by copy, since the row is delivered long after this lambda has
    // returned. Rows start out as having no effect, and with() marks the exceptions.
    auto menu = [](std::string id) {
        return Row { "menu " + id, [id](FakeAppHandle& app) { on_tray_menu_event(app, id); }, Effect::None };
    };
    auto icon = [](std::string name, TrayIconEvent event) {
        return Row { std::move(name), [event](FakeAppHandle& app) { on_tray_icon_event(app, event); }, Effect::None };
    };
    auto with = [](Row row, Effect effect) {
        row.effect = effect;
        return row;
    };
    // Menu identifiers match exactly, so "Open" and "open " do nothing. Of the mouse events only
    // the left button's release acts, so one click, a press and a release, shows the window once.
    const Row rows[] = {
        with(menu("open"), Effect::Show),
        with(menu("quit"), Effect::Exit),
        menu("Open"),
        menu("QUIT"),
        menu(""),
        menu("open "),
        menu("separator"),
        with(icon("left up", TrayIconClick { MouseButton::Left, MouseButtonState::Up }), Effect::Show),
        icon("left down", TrayIconClick { MouseButton::Left, MouseButtonState::Down }),
        icon("right up", TrayIconClick { MouseButton::Right, MouseButtonState::Up }),
        icon("right down", TrayIconClick { MouseButton::Right, MouseButtonState::Down }),
        icon("middle up", TrayIconClick { MouseButton::Middle, MouseButtonState::Up }),
        icon("left double click", TrayIconDoubleClick { MouseButton::Left }),
        icon("right double click", TrayIconDoubleClick { MouseButton::Right }),
        icon("enter", TrayIconEnter {}),
        icon("move", TrayIconMove {}),
        icon("leave", TrayIconLeave {}),
        with(Row { "second launch", [](FakeAppHandle& app) { on_second_launch(app, { "murvo" }, ""); }, Effect::None },
            Effect::Show),
        Row { "second launch into the tray",
            [](FakeAppHandle& app) {
                // Here --hidden is read as an option, so the running instance leaves its window
                // alone, even with an address among the arguments.
                on_second_launch(app, { "murvo", "https://murvo.app/", "--hidden" }, "");
            },
            Effect::None },
        with(Row { "second launch with --hidden as an operand",
                 [](FakeAppHandle& app) {
                     // After "--" the same word is an operand and no longer an option, so this
                     // launch shows the window like a plain one.
                     on_second_launch(app, { "murvo", "--", "--hidden" }, "");
                 },
                 Effect::None },
            Effect::Show),
        // A start into the tray.
        with(Row { "no tray shows the icon", [](FakeAppHandle& app) { on_tray_presence_known(app, false); },
                 Effect::None },
            Effect::Show),
        Row { "a tray shows the icon", [](FakeAppHandle& app) { on_tray_presence_known(app, true); }, Effect::None },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAppHandle app;
        FakeWindow& main = app.add_window("main");
        main.visible = false;
        row.deliver(app);
        // Rows without an effect expect an empty list, so even a harmless extra command to the
        // window would fail them.
        EXPECT_EQ(main.commands(), (row.effect == Effect::Show ? Log { "unminimize", "show", "set_focus" } : Log {}));
        // Quitting asks for exit code 0 exactly once; a second request would add another element.
        EXPECT_EQ(app.exit_codes, (row.effect == Effect::Exit ? std::vector<int> { 0 } : std::vector<int> {}));
    }
}

TEST(TrayHandlers, SettingsDescribeTheIconAndItsMenu)
{
    const TrayIconSettings settings = tray_icon_settings();
    EXPECT_EQ(settings.id, "murvo");
    EXPECT_EQ(settings.tooltip, "Murvo");
    // With the menu kept off the left button, a left click is free to show the window, as the
    // handler test above expects.
    EXPECT_EQ(settings.menu_on_left_click, MenuOnLeftClick::Off);
    // The identifiers must stay the strings that on_tray_menu_event() compares with, "open" and
    // "quit". If they were changed here alone, the menu entries would do nothing.
    EXPECT_EQ(settings.menu,
        (std::vector<TrayMenuEntry> {
            TrayMenuItem { "open", "Open Murvo", MenuItemState::Enabled },
            TrayMenuSeparator {},
            TrayMenuItem { "quit", "Quit Murvo", MenuItemState::Enabled },
        }));
}
