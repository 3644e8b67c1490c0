// The window-state service: the record keeping of window_state.h wired to
// the application's lifecycle and to the state file.

#include <murvo/runtime/app.h>
#include <murvo/runtime/window_state.h>

namespace murvo::runtime {

namespace {

class FileWindowStateService final : public Service {
public:
    FileWindowStateService(std::string file_name, StateFlags flags) : m_file_name(std::move(file_name)), m_state(flags) {}

    std::string_view name() const override { return "window-state"; }

    Result<Startup> initialize(Application& app) override
    {
        // Every failure here (no folder, no file, a damaged file) only means
        // that the windows open with their default geometry.
        if (auto path = file(app)) {
            if (auto text = read_state_file(*path))
                m_state.load(*text);
        }
        return Startup::Continue;
    }

    void on_window_ready(Window& window) override { m_state.on_window_ready(window); }

    void on_window_event(Window& window, const WindowEvent& event) override { m_state.on_window_event(window, event); }

    void on_exit(Application& app) override
    {
        auto path = file(app);
        if (!path)
            return;
        auto text = m_state.save_text(app.windows());
        if (!text)
            return;
        // The file is replaced whole or not at all, so an interrupted write
        // never costs the geometry saved by an earlier run.
        (void)write_state_file_atomically(*path, *text);
    }

private:
    std::optional<std::filesystem::path> file(Application& app) const
    {
        auto folder = app.paths().app_config_dir();
        if (!folder)
            return std::nullopt;
        return *folder / m_file_name;
    }

    std::string m_file_name;
    WindowStateService m_state;
};

}  // namespace

std::unique_ptr<Service> make_window_state_service(std::string file_name, std::uint32_t state_flags)
{
    return std::make_unique<FileWindowStateService>(std::move(file_name), static_cast<StateFlags>(state_flags));
}

}  // namespace murvo::runtime
