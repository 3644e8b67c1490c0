/*
 * The builder's setters each fill one field of the shared parts and return the builder for
 * chaining, until build() moves them all into the platform's application.
 */
#include <murvo/runtime/app.h>

#include <cstdio>
#include <cstdlib>

namespace murvo::runtime {

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service)
{
    m_parts.services.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook)
{
    m_parts.setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler)
{
    m_parts.window_event_handler = std::move(handler);
    return *this;
}

void Application::run()
{
    int code = run_event_loop();
    // std::_Exit() runs no destructors or atexit handlers and need not flush streams, so buffered
    // output is written first.
    std::fflush(nullptr);
    std::_Exit(code);
}

Result<std::unique_ptr<Application>> AppBuilder::build(AppConfig config) &&
{
    return build_platform_application(std::move(m_parts), std::move(config));
}

} // namespace murvo::runtime
