// The tray icon's settings and handlers, and show_main_window, which the
// tray and the second-launch callback share.
#pragma once

#include <murvo/runtime/services.h>
#include <murvo/runtime/tray.h>

#include <string>
#include <string_view>
#include <vector>

namespace murvo {

// The one window of the program, by which everything finds it.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

inline constexpr std::string_view TRAY_ICON_ID = "murvo";
inline constexpr std::string_view TRAY_MENU_OPEN = "open";
inline constexpr std::string_view TRAY_MENU_QUIT = "quit";

// The icon "murvo" with the tooltip "Murvo" and the menu "Open Murvo",
// a separator, "Quit Murvo"; a left click does not open the menu.
[[nodiscard]] runtime::TrayIconSettings tray_icon_settings();

// Brings the main window to the front: un-minimises, shows and focuses it.
// Each step is tried even when the one before failed, since each can help
// on its own; failures are otherwise ignored. Does nothing while there is no
// main window (a second launch during startup).
void show_main_window(runtime::AppHandle& app);

// "open" shows the main window, "quit" asks the application to exit with
// code 0; other ids do nothing.
void on_tray_menu_event(runtime::AppHandle& app, std::string_view item_id);

// The release of a left click shows the main window; every other event is
// left alone (the right-button release opens the menu in the backend).
void on_tray_icon_event(runtime::AppHandle& app, const runtime::TrayIconEvent& event);

// A second launch brings the running instance's window forward, unless it
// asked for a start into the tray (--hidden: a login's autostart that found
// the program running leaves it as it is). Its other arguments and its
// working directory mean nothing to the program.
void on_second_launch(runtime::AppHandle& app, const std::vector<std::string>& args, std::string_view cwd);

// For a start into the tray: the window stays hidden while the desktop shows
// the tray icon, and is shown as usual where it does not, since the user
// would have no way to reach it.
void on_tray_presence_known(runtime::AppHandle& app, bool shown);

} // namespace murvo
