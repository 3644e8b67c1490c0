#include "app_events.h"

#include "tray_handlers.h"

#include <murvo/runtime/app.h>

#include <string>
#include <variant>

namespace murvo {

void on_main_window_close(runtime::Window& window, const runtime::WindowEvent& event, TrayPresence tray)
{
    const auto* close = std::get_if<runtime::WindowCloseRequested>(&event);
    if (close == nullptr || window.label() != MAIN_WINDOW_LABEL || tray == TrayPresence::Absent)
        return;
    if (close->request == nullptr)
        runtime::fail_fast("the main window's close request carries no handle to cancel it");
    if (runtime::Status status = close->request->prevent_close(); !status)
        runtime::fail_fast("cannot cancel the main window's close: " + status.error().message);
    // The close is already cancelled, so a failing hide leaves the window
    // shown rather than closed; the user can try again.
    (void)window.hide();
}

} // namespace murvo
