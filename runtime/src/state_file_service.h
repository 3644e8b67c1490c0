// A service that keeps a per-window record in a file of the per-user
// configuration folder: read once when the application is built, fed every
// window's readiness and events, and written whole on the exit event. The
// window-state and zoom-state services are both this, around their own
// record and file.
#pragma once

#include <murvo/runtime/app.h>
#include <murvo/runtime/state_file.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murvo::runtime {

template <typename Record> class StateFileService final : public Service {
public:
    // `name` must outlive the service (a literal); the record is made in
    // place from `args` (it may hold locks, which do not move).
    template <typename... Args>
    StateFileService(std::string_view name, std::string file_name, Args&&... args)
        : m_name(name)
        , m_file_name(std::move(file_name))
        , m_record(std::forward<Args>(args)...)
    {
    }

    std::string_view name() const override { return m_name; }

    Result<Startup> initialize(Application& app) override
    {
        // Every failure here (no folder, no file, a damaged file) only means
        // that the windows start with their defaults.
        if (auto path = file(app)) {
            if (auto text = read_state_file(*path))
                m_record.load(*text);
        }
        return Startup::Continue;
    }

    void on_window_ready(Window& window) override { m_record.on_window_ready(window); }

    void on_window_event(Window& window, const WindowEvent& event) override { m_record.on_window_event(window, event); }

    void on_exit(Application& app) override
    {
        auto path = file(app);
        if (!path)
            return;
        auto saved = m_record.save_text(app.windows());
        const std::string* text = text_of(saved);
        if (!text)
            return;
        // The file is replaced whole or not at all, so an interrupted write
        // never costs what an earlier run saved.
        (void)write_state_file_atomically(*path, *text);
    }

private:
    // A record either always has a text to save or may fail to make one.
    static const std::string* text_of(const std::string& text) { return &text; }
    static const std::string* text_of(const Result<std::string>& text) { return text ? &*text : nullptr; }

    std::optional<std::filesystem::path> file(Application& app) const
    {
        auto folder = app.paths().app_config_dir();
        if (!folder)
            return std::nullopt;
        return *folder / m_file_name;
    }

    std::string_view m_name;
    std::string m_file_name;
    Record m_record;
};

} // namespace murvo::runtime
