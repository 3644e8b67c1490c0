/*
 * Turns tray icon clicks, tray menu choices, a second launch and a missing tray icon into one of
 * two actions: bringing the main window forward through show_main_window, or exiting. The handlers
 * keep no state between calls and look the window up anew each time.
 */
#include "tray_handlers.h"

#include "command_line.h"

namespace murvo {

runtime::TrayIconSettings tray_icon_settings()
{
    // The ids are the constants on_tray_menu_event compares with; an item under a new id does
    // nothing until that function gets a branch for it.
    return runtime::TrayIconSettings{
        .id = std::string(TRAY_ICON_ID),
        .tooltip = "Murvo",
        .menu =
            {
                runtime::TrayMenuItem{std::string(TRAY_MENU_OPEN), "Open Murvo", runtime::MenuItemState::Enabled},
                runtime::TrayMenuSeparator{},
                runtime::TrayMenuItem{std::string(TRAY_MENU_QUIT), "Quit Murvo", runtime::MenuItemState::Enabled},
            },
        .menu_on_left_click = runtime::MenuOnLeftClick::Off,
    };
}

void show_main_window(runtime::AppHandle& app)
{
    runtime::Window* window = app.get_window(MAIN_WINDOW_LABEL);
    if (window == nullptr)
        return;
    // Nothing is reported to anyone: the user sees the outcome, and a window
    // that cannot be shown has nothing better to offer.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void on_tray_menu_event(runtime::AppHandle& app, std::string_view item_id)
{
    if (item_id == TRAY_MENU_OPEN)
        show_main_window(app);
    else if (item_id == TRAY_MENU_QUIT)
        app.exit(0);
}

void on_tray_icon_event(runtime::AppHandle& app, const runtime::TrayIconEvent& event)
{
    // get_if gives null for the other kinds of tray event, so button and state are read only from
    // a click.
    const auto* click = std::get_if<runtime::TrayIconClick>(&event);
    if (click != nullptr && click->button == runtime::MouseButton::Left
        && click->state == runtime::MouseButtonState::Up)
        show_main_window(app);
}

void on_second_launch(runtime::AppHandle& app, const std::vector<std::string>& args, std::string_view /*cwd*/)
{
    if (!start_hidden_requested(args))
        show_main_window(app);
}

void on_tray_presence_known(runtime::AppHandle& app, bool shown)
{
    if (!shown)
        show_main_window(app);
}

} // namespace murvo
