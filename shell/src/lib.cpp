#include "lib.h"

#include "app_config.h"
#include "app_events.h"
#include "command_line.h"
#include "downloads.h"
#include "grants_table.h"
#include "init_script.h"
#include "media_policy.h"
#include "navigation.h"
#include "shell_url.h"
#include "tray_handlers.h"
#include "unread_badge.h"

#include <murvo/build_settings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#ifndef _WIN32
namespace murvo::embedded {
// Written by the build from shell/icons/128x128.png.
extern const std::uint8_t window_icon_png_data[];
extern const std::size_t window_icon_png_stored_size;
} // namespace murvo::embedded
#endif

namespace murvo {

namespace {

constexpr std::size_t context_stack_bytes = std::size_t { 8 } << 20;

// Built on a thread of its own, whose stack has room for the one large
// routine that assembles the configuration.
runtime::AppConfig assemble_config()
{
    auto info = package_info();
    if (!info)
        runtime::fail_fast("Murvo failed to start: " + info.error().message);
    runtime::AppConfig config;
    config.product_name = info->name;
    config.identifier = std::string(APP_IDENTIFIER);
    config.main_window_label = std::string(MAIN_WINDOW_LABEL);
    config.desktop_entry_file_name = std::string(APP_IDENTIFIER) + ".desktop";
    config.version = info->version;
#ifdef _WIN32
    // The system webview serves it under a host of its own on https.
    config.packaged_content_scheme = "https";
    config.packaged_content_host = std::string(settings::SHELL_CONTENT_HOST);
#else
    config.packaged_content_scheme = std::string(settings::PACKAGED_CONTENT_SCHEME);
    config.packaged_content_host = std::string(settings::PACKAGED_CONTENT_HOST);
#endif
    config.assets = &packaged_assets();
    config.grants = &grant_table();
    config.bridge = { std::string(BRIDGE_PAGE_GLOBAL), std::string(BRIDGE_CALL_MESSAGE),
        std::string(BRIDGE_REPLY_MESSAGE), std::string(BRIDGE_ACTIVATION_MESSAGE) };
#ifdef MURVO_WEB_EXTENSION_FILE_NAME
    config.web_extension_file_name = MURVO_WEB_EXTENSION_FILE_NAME;
#endif
    config.debug = debug_switches(runtime::process_arguments());
    // Without a readable icon the windows simply get the desktop's default.
#ifdef _WIN32
    // The executable's own icon group, which is also the icon that Windows
    // shows for the program's file.
    config.default_window_icon = runtime::load_window_icon_resource();
#else
    config.default_window_icon
        = runtime::decode_icon_image({ embedded::window_icon_png_data, embedded::window_icon_png_stored_size });
#endif
    return config;
}

} // namespace

runtime::Status setup_main_window(runtime::Application& app)
{
    runtime::WindowDescription window;
    window.label = std::string(MAIN_WINDOW_LABEL);
    window.first_document = "index.html";
    window.title = std::string(PRODUCT_NAME);
    window.inner_size = { 1320, 860 };
    window.min_inner_size = { 960, 640 };
    window.placement = runtime::Placement::Centered;
    window.zoom = runtime::ZoomControl::Enabled;
    // A start into the tray keeps the window hidden until the tray is known
    // to show the icon, or shows it once it is known that none does.
    const bool hidden = start_hidden_requested(runtime::process_arguments());
    if (hidden)
        window.visibility = runtime::InitialVisibility::Hidden;

    // Fixed when the window is made: a later change of the environment does
    // not change what the pages are told.
    ShellTarget target = shell_target(shell_url_override());
    window.initialization_scripts.push_back(build_init_script(target.url, target.host));

    // The application outlives every window, so the hooks hold it by
    // reference.
    window.hooks.navigation = [&app](const web::Url& url) { return allow_navigation(url, app.opener()); };
    window.hooks.stays_in_window = [](const web::Url& url) {
        return navigation_verdict(url, shell_host(shell_url_override())) == NavigationVerdict::Allow;
    };
    window.hooks.secure_upgrade = upgrade_navigation;
    window.hooks.new_window = [&app](const web::Url& url) { return handle_new_window(url, app.opener()); };
    window.hooks.download_requested = [&app](runtime::DownloadRequest& request) { handle_download(request, app); };
    window.hooks.download_finished = [&app](const runtime::DownloadOutcome& outcome) { handle_download(outcome, app); };
    window.hooks.document_title = [](runtime::Window& w, std::string_view title) { update_unread_badge(w, title); };
    window.hooks.media_allowed = [](const web::Url& url) { return may_request_media(MAIN_WINDOW_LABEL, url); };

    auto created = app.create_window(std::move(window));
    if (!created)
        return created.error();

    runtime::TrayDescription tray;
    tray.settings = tray_icon_settings();
#ifdef _WIN32
    // The notification area shows small icons: the group's own small image,
    // not the window icon scaled down.
    tray.icon = runtime::load_window_icon_resource(runtime::APPLICATION_ICON_RESOURCE, runtime::IconSize::Small);
    if (!tray.icon)
        tray.icon = app.config().default_window_icon;
#else
    tray.icon = app.config().default_window_icon;
#endif
    tray.on_menu_event = on_tray_menu_event;
    tray.on_icon_event = on_tray_icon_event;
    if (hidden)
        tray.on_presence_known = on_tray_presence_known;
    return app.create_tray(std::move(tray));
}

void run()
{
    runtime::AppBuilder builder;
    builder.service(runtime::make_single_instance_service([](runtime::AppHandle& app, std::vector<std::string> args,
                                                              std::string cwd) { on_second_launch(app, args, cwd); }));
    builder.service(runtime::make_opener_service());
    builder.service(runtime::make_notification_service());
    // The window's size, position and maximized state, across runs.
    builder.service(runtime::make_window_state_service(".window-state.json",
        runtime::StateFlags::Size | runtime::StateFlags::Position | runtime::StateFlags::Maximized));
    // The page zoom has a file of its own: the window-state file keeps to
    // its fixed format.
    builder.service(runtime::make_zoom_state_service(".zoom.json"));
    builder.setup(setup_main_window);
    builder.on_window_event([](runtime::AppHandle& app, runtime::Window& window, const runtime::WindowEvent& event) {
        on_main_window_close(window, event, app.tray_is_shown() ? TrayPresence::Present : TrayPresence::Absent);
    });

    std::optional<runtime::AppConfig> config;
    runtime::run_on_thread_with_stack(context_stack_bytes, "generated context", [&] { config = assemble_config(); });
    if (!config) {
        std::fputs("Murvo: the generated context failed during creation\n", stderr);
        std::exit(101);
    }

    auto app = std::move(builder).build(std::move(*config));
    if (!app)
        runtime::fail_fast("Murvo failed to start: " + app.error().message);
    app.value()->run();
}

} // namespace murvo
