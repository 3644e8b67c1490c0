// What the webviews tell web servers and pages they are.

#include "gtk_backend.h"

#include <string>

namespace murvo::runtime::gtk {

void identify_product(WebKitSettings* settings, const AppConfig& config)
{
    // WebKit's own user agent with "<product>/<version>" after its last
    // token (WebKit appends the application details to its default): a
    // service tells the desktop client apart by that token, while its
    // browser detection, which looks for WebKit's tokens, finds them all
    // where they were. WebKit's default also changes with WebKit itself, so
    // it is never written out here.
    const std::string version = config.version.to_string();
    webkit_settings_set_user_agent_with_application_details(settings, config.product_name.c_str(), version.c_str());
}

} // namespace murvo::runtime::gtk
