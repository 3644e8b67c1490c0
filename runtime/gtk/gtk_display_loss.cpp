// The X display's connection breaking, seen from Xlib's fatal-error path.
// Kept apart from the backend's header: the X headers define macros
// (Status, None, Bool) that clash with ordinary names.

#include <X11/Xlib.h>

#include <unistd.h>

#include <atomic>

namespace murvo::runtime::gtk {

namespace {

void (*lost_handler)() = nullptr;
std::atomic<bool> lost { false };

int on_io_error(Display*)
{
    // Whatever the handler asks of the display fails again and comes back
    // here: the first time counts, a second one ends at once.
    if (lost.exchange(true))
        _exit(1);
    if (lost_handler)
        lost_handler();
    _exit(1);
}

} // namespace

void on_display_connection_lost(void (*handler)())
{
    lost_handler = handler;
    // Replaces the toolkit's own handler, which only ends the process.
    XSetIOErrorHandler(on_io_error);
}

bool display_connection_lost()
{
    return lost.load();
}

} // namespace murvo::runtime::gtk
