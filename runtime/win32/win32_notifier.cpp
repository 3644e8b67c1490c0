// Desktop notifications on Windows: balloons from the tray icon, which
// Windows 10 and 11 show as notifications of the program, and the
// notification commands of the script bridge.

#include "win32_backend.h"

#include <murvo/runtime/backend.h>
#include <murvo/web/utf8.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace murvo::runtime::win32 {

namespace {

// A balloon holds 63 UTF-16 units of title and 255 of text; no code point
// takes fewer than one, so this many code points of UTF-8 are all that can
// be shown, and a page's megabytes are never converted whole.
constexpr std::size_t title_code_points = 63;
constexpr std::size_t body_code_points = 255;

// Where a user (or an administrator's policy) turns off balloons, and with
// them the notifications that the shell makes of them.
constexpr wchar_t balloon_policy_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr wchar_t balloon_policy_value[] = L"EnableBalloonTips";

bool balloons_enabled()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, balloon_policy_key, balloon_policy_value, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status != ERROR_SUCCESS || value != 0;
}

class BalloonNotificationService final : public Service, public Notifier {
public:
    std::string_view name() const override { return "notification"; }
    std::string_view command_group() const override { return "notification"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = dynamic_cast<Win32App*>(&app);
        return Startup::Continue;
    }

    Status show(const NotificationContent& content) override { return send(content.title, content.body); }

    void is_permission_granted(std::function<void(Result<bool>)> done) override { done(balloons_enabled()); }

    void request_permission(std::function<void(Result<std::string>)> done) override
    {
        // Nothing to ask: the user's setting is the answer.
        done(std::string(balloons_enabled() ? "granted" : "denied"));
    }

    void handle_command(Application&, std::shared_ptr<Invocation> call) override
    {
        backend::answer_notification_command(*this, call,
            [this](std::string_view title, std::string_view body, std::function<void(const Status&)> done) {
                done(send(title, body));
            });
    }

private:
    Status send(std::string_view title, std::string_view body)
    {
        Win32Tray* tray = m_app != nullptr ? m_app->tray() : nullptr;
        if (tray == nullptr)
            return Error { "the notification area icon is not there" };
        return tray->show_balloon(
            wide(web::truncate_utf8(title, title_code_points)), wide(web::truncate_utf8(body, body_code_points)));
    }

    Win32App* m_app = nullptr;
};

} // namespace

} // namespace murvo::runtime::win32

namespace murvo::runtime {

std::unique_ptr<Service> make_notification_service()
{
    return std::make_unique<win32::BalloonNotificationService>();
}

} // namespace murvo::runtime
