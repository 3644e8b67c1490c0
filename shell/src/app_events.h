// The application-wide window-event handler: closing the main window hides
// it to the tray instead.
#pragma once

#include <murvo/runtime/window.h>

namespace murvo {

// Whether the tray icon is where the user can see it. Without one, a hidden
// main window could never be brought back, so the close goes ahead.
//
// Linux: absent when neither a StatusNotifierItem host nor an embedded
// status icon shows it.
enum class TrayPresence { Present, Absent };

// For a close request on the window labelled "main" while the tray is
// present: cancels the close, then hides the window. Every other event, and
// every other window, is left alone. Failing to cancel the close is fatal,
// because the window would otherwise be closed for good while the program
// goes on in the tray.
void on_main_window_close(
    runtime::Window& window, const runtime::WindowEvent& event, TrayPresence tray = TrayPresence::Present);

} // namespace murvo
