// The program's entry operation and the setup of its main window.
#pragma once

#include <murvo/runtime/app.h>

namespace murvo {

// Assembles the application, builds it and runs its event loop. Never
// returns: the process ends inside the event loop, or at once when startup
// fails.
[[noreturn]] void run();

// The setup hook: the main window with its initialization script and hooks.
[[nodiscard]] runtime::Status setup_main_window(runtime::Application& app);

} // namespace murvo
