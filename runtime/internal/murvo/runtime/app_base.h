// What every backend's application does alike: the registry of windows by
// label, making a window (its scripts, the services' restore before it is
// first shown) and the tray icon, and the exit sequence. A backend derives
// from ApplicationBase and adds its toolkit: how a window and a tray icon
// are made, how a window is shown the first time, and its event loop.
#pragma once

#include <murvo/runtime/app.h>
#include <murvo/runtime/backend.h>

#include <memory>
#include <string_view>
#include <vector>

namespace murvo::runtime::backend {

// A backend's notification-area icon, as the application keeps it.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Whether the desktop shows the icon where the user can reach it now.
    [[nodiscard]] virtual bool is_shown() const = 0;
};

class ApplicationBase : public Application {
public:
    ApplicationBase(AppBuilder::Parts parts, AppConfig config, std::unique_ptr<Paths> paths);
    ~ApplicationBase() override;

    // AppHandle
    [[nodiscard]] Window* get_window(std::string_view label) final;
    [[nodiscard]] std::vector<Window*> windows() final;
    [[nodiscard]] Opener& opener() final;
    [[nodiscard]] Notifier& notifier() final;
    [[nodiscard]] Paths& paths() final;
    // Asks the loop to end with `code` (the last request's code counts);
    // the backend's loop is asked once.
    void exit(int code) final;
    [[nodiscard]] bool tray_is_shown() const final;

    // Application
    [[nodiscard]] const AppConfig& config() const final { return m_config; }
    // Refuses a label in use; otherwise the window gets the services' page
    // scripts before its creator's, is made (hidden) by the backend, is
    // registered, has the services' restore applied while the restore guard
    // is up, and is then shown (unless it is to start hidden).
    [[nodiscard]] Result<Window*> create_window(WindowDescription description) final;
    // One icon per application.
    [[nodiscard]] Status create_tray(TrayDescription description) final;

    // From the backend's windows: the services hear of the event first,
    // then the program's handler. While the restore guard is up for the
    // window, its moves and resizes reach no one.
    void dispatch_window_event(Window& window, const WindowEvent& event);
    // Takes a destroyed window out of the registry and hands it back for the
    // backend to delete, now or once the window's own code has returned.
    // When no window is left the application exits with 0: nothing is left
    // for the user to reach.
    [[nodiscard]] std::unique_ptr<Window> remove_window(Window& window);

    // The user's session ends (a log-off, a shutdown) and the system may end
    // the process as soon as the backend has answered it: the exit sequence
    // runs now, as for a Quit, and the loop is asked to end with 0. The loop
    // that then ends runs no second exit sequence.
    void end_session();

    // The program's services and hooks, for the backend's bridge and loop.
    [[nodiscard]] const AppBuilder::Parts& parts() const { return m_parts; }

    // Whether the services are restoring the window's saved state right
    // now. What a window does in that time (the moves and resizes of a
    // restore) is the restore's, not the user's.
    [[nodiscard]] bool is_restoring(const Window& window) const { return m_restoring == &window; }

protected:
    // Starts the services in registration order; ExitNow when one of them
    // asked the process to end (a second launch that handed over).
    [[nodiscard]] Result<Service::Startup> start_services();
    // Runs the setup hook (from the loop's first turn); its failure ends the
    // process, naming the backend's line.
    void run_setup(std::source_location location = std::source_location::current());
    // The exit sequence, once the loop has ended (or the session): every
    // service hears of the exit in registration order (the last chance to
    // save), then the tray icon is taken down, since the process ends
    // without destructors and a notification area may keep a dead icon. It
    // runs once; gives the exit code.
    [[nodiscard]] int finish();

    [[nodiscard]] bool exit_requested() const { return m_exit_requested; }
    [[nodiscard]] TrayIcon* tray_icon() const { return m_tray.get(); }

    // The backend's part. make_window builds the window and its content,
    // hidden; show_first_time shows it once its state is restored.
    [[nodiscard]] virtual Result<std::unique_ptr<Window>> make_window(WindowDescription description) = 0;
    virtual void show_first_time(Window& window) = 0;
    [[nodiscard]] virtual Result<std::unique_ptr<TrayIcon>> make_tray(TrayDescription description) = 0;
    // Makes the event loop return at its next turn, to end with `code`.
    virtual void quit_event_loop(int code) = 0;

private:
    AppBuilder::Parts m_parts;
    AppConfig m_config;
    std::unique_ptr<Paths> m_paths;
    PlatformServices m_platform_services;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::unique_ptr<TrayIcon> m_tray;
    const Window* m_restoring = nullptr;
    int m_exit_code = 0;
    bool m_exit_requested = false;
    bool m_finished = false;
};

} // namespace murvo::runtime::backend
