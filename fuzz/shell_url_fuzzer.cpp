// The rehearsal variable MURVO_SHELL_URL, whose value is written into every
// page of the main window and decides which host the navigation policy
// treats as the shell's own.
//
// Input: the variable's bytes.
// Properties: an accepted override is an https URL with a host, no
// credentials, outside the service domain; the shell URL is its
// serialisation, which parses again to itself; the shell host is its host in
// ASCII lower case.
#include "fuzz_check.h"

#include "shell_url.h"

#include <murvo/build_settings.h>
#include <murvo/web/ascii.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    const std::string raw(murvo::fuzz::as_text(data, size));
    const auto override_url = murvo::shell_url_override(std::string_view(raw));
    const murvo::ShellTarget target = murvo::shell_target(override_url);
    if (!override_url) {
        check(target.url == murvo::settings::DEFAULT_SHELL_URL && target.host.empty(), "no override, the default");
        return 0;
    }
    check(override_url->scheme() == "https" && override_url->has_host(), "an https URL with a host");
    check(override_url->username_view().empty() && override_url->password_view().empty(), "no credentials");
    check(!target.host.empty() && target.host == murvo::web::ascii_lowercase(target.host), "a lower-case host");
    check(target.host.find_first_of(":/") == std::string::npos || target.host.starts_with('['), "a host, no port");
    check(!murvo::is_in_service_domain(target.host), "outside the service domain");
    check(target.url == override_url->href(), "the shell URL is the serialisation");
    const auto again = murvo::web::Url::parse(target.url);
    check(again && again->href() == target.url, "the shell URL parses again to itself");
    return 0;
}
