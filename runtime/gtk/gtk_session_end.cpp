// The ends of a session that do not come through the program's own Quit.
// A signal's handler only notes the signal and wakes the event loop, which
// then ends through the exit sequence; a second signal ends the process at
// once, with the signal's default action. The state files are replaced
// atomically, so a signal during their writing leaves the new file or the
// old one, never half of one.

#include "gtk_backend.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace murvo::runtime::gtk {

namespace {

constexpr std::array<int, 3> end_signals { SIGTERM, SIGHUP, SIGINT };

volatile sig_atomic_t end_signal = 0;
int wake_fds[2] = { -1, -1 };
GtkApp* ending_app = nullptr;

void die_by(int signal_number)
{
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

void on_end_signal(int signal_number)
{
    if (end_signal != 0) {
        die_by(signal_number);
        return;
    }
    end_signal = signal_number;
    const int saved = errno;
    const char byte = 0;
    (void)!write(wake_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

void GtkApp::watch_session_end()
{
    ending_app = this;
    if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_unix_fd_add(
            wake_fds[0], G_IO_IN,
            +[](gint fd, GIOCondition, gpointer self) -> gboolean {
                char byte = 0;
                while (read(fd, &byte, 1) > 0) { }
                if (end_signal != 0)
                    static_cast<GtkApp*>(self)->exit(128 + end_signal);
                return G_SOURCE_CONTINUE;
            },
            this);
        struct sigaction action { };
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal_number : end_signals)
            sigaction(signal_number, &action, nullptr);
    }
    on_display_connection_lost(on_display_lost);
}

int GtkApp::finish_session()
{
    const int signal_number = end_signal;
    if (signal_number != 0) {
        // From here on any of them ends the process at once: the exit
        // sequence below is the only thing left to wait for.
        for (int other : end_signals)
            ::signal(other, SIG_DFL);
    }
    const int code = finish();
    if (signal_number != 0) {
        std::fflush(nullptr);
        die_by(signal_number);
    }
    return code;
}

void GtkApp::on_display_lost()
{
    // The windows answer from what they last reported; the state is saved
    // as on a Quit.
    if (ending_app)
        (void)ending_app->finish();
    std::fflush(nullptr);
}

} // namespace murvo::runtime::gtk
