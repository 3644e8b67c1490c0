// Fakes of the runtime's interfaces for the program's tests: windows with
// scripted state, failures and a call log, and an application handle that
// owns them together with fake services.
#pragma once

#include <murvo/runtime/app.h>
#include <murvo/runtime/services.h>
#include <murvo/runtime/window.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvo::fakes {

// A window whose state the test sets directly. Commands change that state
// as a real window would (maximize sets maximized, hide clears visible, ...).
// Every query and command is logged by name, commands with their argument:
// "inner_size", "set_outer_position(10,-20)", "set_inner_size(800x600)".
// A method named in `failing` logs its call and fails without effect.
class FakeWindow : public runtime::Window {
public:
    explicit FakeWindow(std::string label)
        : m_label(std::move(label))
    {
    }

    runtime::PhysicalSize size { 800, 600 };
    runtime::PhysicalPosition position { 0, 0 };
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool focused = false;
    bool visible = true;
    std::vector<runtime::Monitor> monitors { { { 0, 0 }, { 1920, 1080 } } };
    std::optional<runtime::RgbaImage> overlay_icon;
    // Holds successful requests in order. A request with no kind is kept as an empty entry, so it
    // can be told from no request at all.
    std::vector<std::optional<runtime::AttentionKind>> attention_requests;

    // Holds bare method names such as "set_inner_size", not log entries with arguments. A name
    // stays until the test erases it, so the failure repeats on every call. The transparent
    // comparator lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> failing;
    // Mutable because the const queries log themselves too.
    mutable std::vector<std::string> calls;
    // Empty both at the start and after the badge is cleared; only the log entry
    // "set_badge_count(none)" tells the two apart.
    std::optional<std::int64_t> badge_count;
    // Runs after each successful command, with the command's log entry; lets
    // a test deliver the events a real window would raise from inside it.
    std::function<void(std::string_view command)> after_command;

    // The name is not checked against the real methods, so a misspelt one silently makes nothing
    // fail.
    void fail(std::string_view method) { failing.emplace(method); }

    // The log without the queries.
    [[nodiscard]] std::vector<std::string> commands() const
    {
        static const std::set<std::string_view> queries = { "inner_size", "outer_position", "is_minimized",
            "is_maximized", "is_fullscreen", "is_focused", "available_monitors" };
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (!queries.contains(call))
                out.push_back(call);
        }
        return out;
    }

    // Bypasses query(), so reading the label is neither logged nor able to fail. The view points
    // into this window and must not outlive it.
    [[nodiscard]] std::string_view label() const override { return m_label; }

    [[nodiscard]] runtime::Result<runtime::PhysicalSize> inner_size() const override
    {
        return query("inner_size", size);
    }
    [[nodiscard]] runtime::Result<runtime::PhysicalPosition> outer_position() const override
    {
        return query("outer_position", position);
    }
    [[nodiscard]] runtime::Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
    [[nodiscard]] runtime::Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
    [[nodiscard]] runtime::Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
    [[nodiscard]] runtime::Result<bool> is_focused() const override { return query("is_focused", focused); }
    [[nodiscard]] runtime::Result<std::vector<runtime::Monitor>> available_monitors() const override
    {
        return query("available_monitors", monitors);
    }

    runtime::Status set_outer_position(runtime::PhysicalPosition p) override
    {
        return command("set_outer_position", std::to_string(p.x) + "," + std::to_string(p.y), [&] { position = p; });
    }
    runtime::Status set_inner_size(runtime::PhysicalSize s) override
    {
        return command("set_inner_size", std::to_string(s.width) + "x" + std::to_string(s.height), [&] { size = s; });
    }
    runtime::Status maximize() override
    {
        return command("maximize", "", [&] { maximized = true; });
    }
    runtime::Status unminimize() override
    {
        return command("unminimize", "", [&] { minimized = false; });
    }
    runtime::Status show() override
    {
        return command("show", "", [&] { visible = true; });
    }
    runtime::Status hide() override
    {
        return command("hide", "", [&] { visible = false; });
    }
    runtime::Status set_focus() override
    {
        return command("set_focus", "", [&] { focused = true; });
    }
    runtime::Status set_overlay_icon(const std::optional<runtime::RgbaImage>& icon) override
    {
        const std::string argument
            = icon ? std::to_string(icon->width) + "x" + std::to_string(icon->height) : std::string("none");
        return command("set_overlay_icon", argument, [&] { overlay_icon = icon; });
    }
    runtime::Status set_badge_count(std::optional<std::int64_t> count) override
    {
        return command(
            "set_badge_count", count ? std::to_string(*count) : std::string("none"), [&] { badge_count = count; });
    }
    runtime::Status request_user_attention(std::optional<runtime::AttentionKind> kind) override
    {
        const char* argument = !kind                    ? "none"
            : *kind == runtime::AttentionKind::Critical ? "critical"
                                                        : "informational";
        return command("request_user_attention", argument, [&] { attention_requests.push_back(kind); });
    }

private:
    template <typename T> runtime::Result<T> query(std::string_view name, const T& value) const
    {
        calls.emplace_back(name);
        if (failing.contains(name))
            return runtime::Error { std::string(name) + " failed" };
        return value;
    }

    template <typename Apply> runtime::Status command(std::string_view name, const std::string& argument, Apply apply)
    {
        std::string entry = argument.empty() ? std::string(name) : std::string(name) + "(" + argument + ")";
        calls.push_back(entry);
        if (failing.contains(name))
            return runtime::Error { std::string(name) + " failed" };
        apply();
        if (after_command)
            after_command(entry);
        return {};
    }

    std::string m_label;
};

class FakeCloseRequest : public runtime::CloseRequest {
public:
    bool prevented = false;
    bool fail = false;

    runtime::Status prevent_close() override
    {
        if (fail)
            return runtime::Error { "prevent_close failed" };
        prevented = true;
        return {};
    }
};

class FakeOpener : public runtime::Opener {
public:
    std::vector<std::string> opened;
    bool fail = false;

    runtime::Status open_url(std::string_view url) override
    {
        opened.emplace_back(url);
        if (fail)
            return runtime::Error { "open_url failed" };
        return {};
    }
};

class FakeNotifier : public runtime::Notifier {
public:
    std::vector<runtime::NotificationContent> shown;
    bool fail_show = false;
    // Both answers are Results, so a test can assign an error in place of a value.
    runtime::Result<bool> permission_granted = true;
    runtime::Result<std::string> permission_answer = std::string("granted");

    runtime::Status show(const runtime::NotificationContent& content) override
    {
        shown.push_back(content);
        if (fail_show)
            return runtime::Error { "show failed" };
        return {};
    }
    void is_permission_granted(std::function<void(runtime::Result<bool>)> done) override { done(permission_granted); }
    void request_permission(std::function<void(runtime::Result<std::string>)> done) override
    {
        done(permission_answer);
    }
};

// A script-bridge call whose answer is kept as "resolved <json>" or
// "rejected <message>".
class FakeInvocation final : public runtime::Invocation {
public:
    FakeInvocation(std::string command, std::string args)
        : m_command(std::move(command))
        , m_args(std::move(args))
    {
    }
    std::string_view command() const override { return m_command; }
    std::string_view args_json() const override { return m_args; }
    void resolve_json(std::string answer) override { outcome = "resolved " + answer; }
    void reject(std::string message) override { outcome = "rejected " + message; }
    std::string outcome;

private:
    std::string m_command;
    std::string m_args;
};

// Hands back the stored results without touching the file system, so the directories need not
// exist.
class FakePaths : public runtime::Paths {
public:
    runtime::Result<std::filesystem::path> downloads = std::filesystem::path("/home/user/Downloads");
    runtime::Result<std::filesystem::path> config = std::filesystem::path("/home/user/.config/orvi.murvo.desktop");

    [[nodiscard]] runtime::Result<std::filesystem::path> download_dir() const override { return downloads; }
    [[nodiscard]] runtime::Result<std::filesystem::path> app_config_dir() const override { return config; }
};

// Owns its windows; windows() lists them in the order they were added.
class FakeAppHandle : public runtime::AppHandle {
public:
    // The services are public so a test can script and inspect the same objects that opener(),
    // notifier() and paths() return by reference.
    FakeOpener opener_service;
    FakeNotifier notifier_service;
    FakePaths paths_service;
    std::vector<int> exit_codes;

    // The reference stays valid when more windows are added, because the vector moves only the
    // owning pointers and not the windows.
    FakeWindow& add_window(std::string label)
    {
        m_windows.push_back(std::make_unique<FakeWindow>(std::move(label)));
        return *m_windows.back();
    }

    // Duplicate labels are accepted by add_window, and the first one added wins here. An unknown
    // label gives null.
    [[nodiscard]] runtime::Window* get_window(std::string_view label) override
    {
        for (const auto& window : m_windows) {
            if (window->label() == label)
                return window.get();
        }
        return nullptr;
    }
    [[nodiscard]] std::vector<runtime::Window*> windows() override
    {
        // A snapshot of borrowed pointers: windows added later are not in it, and the handle keeps
        // ownership.
        std::vector<runtime::Window*> out;
        for (const auto& window : m_windows)
            out.push_back(window.get());
        return out;
    }
    [[nodiscard]] runtime::Opener& opener() override { return opener_service; }
    [[nodiscard]] runtime::Notifier& notifier() override { return notifier_service; }
    [[nodiscard]] runtime::Paths& paths() override { return paths_service; }
    // Only records the code and returns, so code after the call keeps running and repeated exits
    // each add an entry.
    void exit(int code) override { exit_codes.push_back(code); }

private:
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
};

// Sets (or, with none, removes) MURVO_SHELL_URL for this process.
inline void set_shell_url(const char* value)
{
#ifdef _WIN32
    // _putenv_s removes a variable when given an empty value, so null and an empty string act
    // alike here.
    _putenv_s("MURVO_SHELL_URL", value ? value : "");
#else
    // The final 1 lets setenv replace a value left by an earlier test. The setting lasts for the
    // whole process, so a test should restore it when done.
    if (value)
        setenv("MURVO_SHELL_URL", value, 1);
    else
        unsetenv("MURVO_SHELL_URL");
#endif
}

} // namespace murvo::fakes
