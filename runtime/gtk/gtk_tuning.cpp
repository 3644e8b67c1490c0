// How the webviews use memory and the GPU. The defaults suit a desktop with
// a GPU; a setting changes only where the shell benchmark (bench/shell/)
// shows a clear win, and the reason is written next to it.
//
// The web context keeps WebKit's defaults: the document-browser cache model
// and a disabled page cache were measured together and made no difference to
// the tree's memory, and smaller caches would only cost the service's
// reloads. Measured again one at a time next to the defaults, in the same
// interleaved sessions: the tree's PSS stayed within 1-3 MiB of the defaults'
// and the time to ready was no better, since the service's one document is
// neither cached nor left before it is ready.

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
    // The error_code forms throughout: a range-for would step with the
    // throwing increment. A missing /dev/dri (containers, virtual machines
    // without 3D, remote sessions) is an error here, and means the same: no GPU.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.filename().string().starts_with("renderD") && access(path.c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

void tune_webview_settings(WebKitSettings* settings)
{
    // Without a GPU, accelerated compositing runs on a software GL rasteriser:
    // the web process keeps GL buffers and the rasteriser's state for every
    // layer, and start-up burns CPU in it. Measured on such a machine, turning
    // it off took about 120 MiB off the whole tree's PSS (its anonymous part
    // went from about 245 to 150 MiB) and about 0.8 s off the CPU spent until
    // the service was ready; the time to ready moved by less than its
    // run-to-run spread, and the page looked the same (anti-aliasing aside).
    // WebGL still works: a page that asks for it gets a (software) context.
    // The cost is that CSS 3D transforms are drawn without perspective, which
    // a messaging app hardly uses and which a software rasteriser would draw
    // slowly anyway. With a usable render node the default stays, so GPU
    // machines keep GPU compositing and everything it draws. ON_DEMAND was
    // measured too and behaves like the default here. The answer cannot change
    // while the program runs, so it is taken once.
    static const bool gpu = can_render_on_gpu();
    if (!gpu)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace murvo::runtime::gtk
