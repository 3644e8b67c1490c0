// One running instance per session, claimed as the application's well-known
// name on the session bus. A later launch forwards its command line and
// working directory to the running instance and ends with code 0; a killed
// instance leaves nothing behind, because the bus drops its name with it.

#include "gtk_backend.h"

namespace murvo::runtime::gtk {

namespace {

class BusSingleInstanceService final : public Service {
public:
    explicit BusSingleInstanceService(SecondLaunchCallback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<Startup> initialize(Application& app) override
    {
        m_app = &app;
        m_application = GObjectPtr<GApplication>::adopt(
            g_application_new(app.config().identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
        g_signal_connect(m_application.get(), "command-line", G_CALLBACK(on_command_line), this);
        GError* error = nullptr;
        if (!g_application_register(m_application.get(), nullptr, &error)) {
            // No session bus: run unclaimed rather than not at all.
            g_clear_error(&error);
            m_application.reset();
            return Startup::Continue;
        }
        if (!g_application_get_is_remote(m_application.get()))
            return Startup::Continue;

        // The second launch: hand the command line over and stop here.
        std::vector<char*> argv;
        for (const std::string& arg : process_arguments())
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        (void)g_application_run(m_application.get(), static_cast<int>(argv.size() - 1), argv.data());
        return Startup::ExitNow;
    }

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self)
    {
        auto* service = static_cast<BusSingleInstanceService*>(self);
        int argc = 0;
        char** argv = g_application_command_line_get_arguments(command_line, &argc);
        std::vector<std::string> args(argv, argv + argc);
        g_strfreev(argv);
        const char* cwd = g_application_command_line_get_cwd(command_line);
        if (service->m_callback)
            service->m_callback(*service->m_app, std::move(args), cwd ? cwd : "");
        return 0;
    }

    SecondLaunchCallback m_callback;
    Application* m_app = nullptr;
    GObjectPtr<GApplication> m_application;
};

}  // namespace

}  // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_single_instance_service(SecondLaunchCallback on_second_launch)
{
    return std::make_unique<gtk::BusSingleInstanceService>(std::move(on_second_launch));
}

}  // namespace murvo::runtime
