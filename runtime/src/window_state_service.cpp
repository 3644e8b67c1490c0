// The window-state service: the record keeping of window_state.h wired to
// the application's lifecycle and to the state file.

#include <murvo/runtime/app.h>
#include <murvo/runtime/window_state.h>

#include "state_file_service.h"

namespace murvo::runtime {

std::unique_ptr<Service> make_window_state_service(std::string file_name, std::uint32_t state_flags)
{
    return std::make_unique<StateFileService<WindowStateService>>("window-state", std::move(file_name),
                                                                 static_cast<StateFlags>(state_flags));
}

}  // namespace murvo::runtime
