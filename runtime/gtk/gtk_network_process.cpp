// WebKit's network process carries every download and every connection of
// the pages, and WebKit tells the application nothing when it dies: its
// downloads are neither finished nor failed, and the pages lose their
// connections without a word. The application watches the process itself:
// it finds WebKit's network process among its own descendants and waits on
// a process descriptor for it to end.

#include "gtk_backend.h"

#include <glib-unix.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace murvo::runtime::gtk {

namespace {

// The kernel keeps 15 bytes of a process's name.
constexpr std::string_view network_process_name = "WebKitNetworkPr";

std::string process_name(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream file(task.path() / "children");
        std::string word;
        while (file >> word) {
            pid_t child = 0;
            if (std::from_chars(word.data(), word.data() + word.size(), child).ec == std::errc {})
                children.push_back(child);
        }
    }
    return children;
}

// WebKit's network process, wherever it sits below this process (a
// sandbox's launcher may come between).
std::optional<pid_t> find_network_process()
{
    std::vector<pid_t> todo = children_of(getpid());
    for (std::size_t visited = 0; !todo.empty() && visited < 4096; ++visited) {
        const pid_t pid = todo.back();
        todo.pop_back();
        if (process_name(pid) == network_process_name)
            return pid;
        const auto children = children_of(pid);
        todo.insert(todo.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

} // namespace

void GtkApp::watch_network_process()
{
    if (m_network_process_watch != 0)
        return;
    const auto pid = find_network_process();
    if (!pid)
        return;
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, *pid, 0));
    if (descriptor < 0)
        return;
    // The number could have been taken by another process between the look
    // and the opening; the descriptor now holds the one it names.
    if (process_name(*pid) != network_process_name) {
        close(descriptor);
        return;
    }
    m_network_process_watch = g_unix_fd_add(descriptor, G_IO_IN, on_network_process_ended, this);
}

gboolean GtkApp::on_network_process_ended(gint descriptor, GIOCondition, gpointer self)
{
    auto* app = static_cast<GtkApp*>(self);
    close(descriptor);
    app->m_network_process_watch = 0;
    // Nothing of the dead process carries on: its downloads end as failed,
    // and every window starts over from its first document, as after the
    // death of its web process. WebKit starts a new network process for
    // the next load, which the next commit finds.
    app->fail_downloads_under_way();
    for (Window* window : app->windows()) {
        // Every window of the application is one of this backend's.
        static_cast<GtkWebviewWindow*>(window)->start_over();
    }
    return G_SOURCE_REMOVE;
}

} // namespace murvo::runtime::gtk
