// How the webviews use memory and the GPU. The defaults suit a desktop with
// a GPU; a setting changes only where the shell benchmark (bench/shell/)
// shows a clear win, and the reason is written next to it.

#include "gtk_backend.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace murvo::runtime::gtk {

namespace {

// Whether this user can open a DRM render node, which is what EGL needs to
// render on a GPU. Without one, Mesa falls back to a software rasteriser.
[[nodiscard]] bool can_render_on_gpu()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    // A missing /dev/dri (containers, virtual machines without 3D, remote
    // sessions) ends the loop with an error, which means the same: no GPU.
    return false;
}

}  // namespace

void tune_web_context(WebKitWebContext*)
{
    // The cache models and a disabled page cache were measured and changed
    // nothing we could see in the tree's memory, so the context keeps the
    // defaults: the smaller caches would only cost the service's reloads.
}

void tune_webview_settings(WebKitSettings* settings)
{
    // Without a GPU, accelerated compositing runs on a software GL rasteriser:
    // the web process keeps GL buffers and the rasteriser's state for every
    // layer, and start-up burns CPU in it. Measured on such a machine, turning
    // it off cut the whole tree's PSS from about 345 to about 228 MiB and the
    // CPU spent until the service was ready from about 2.1 to 1.2 s, with the
    // same time to ready and the same pixels on screen. WebGL still works:
    // a page that asks for it still gets a (software) context. With a usable
    // render node the default stays, so GPU machines keep GPU compositing.
    // The answer cannot change while the program runs, so it is taken once.
    static const bool gpu = can_render_on_gpu();
    if (!gpu)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace murvo::runtime::gtk
