// The URL-pattern compiler and matcher. The patterns themselves are the
// program's own, but the matcher runs on every address a page calls the
// bridge from, and a compiler that trips over some pattern would be a trap
// for the next capability file.
//
// Input: a constructor string, optionally followed by the part separator and
// a URL to match.
// Properties: compiling (plain and as a grant pattern) never crashes; test
// and exec agree; a pattern compiled from a URL's own components, each
// escaped as fixed text, matches that URL, with every component's input
// reported as the URL has it (for special URLs, see below).
#include "fuzz_check.h"

#include <murvo/runtime/grants.h>
#include <murvo/web/url.h>
#include <murvo/web/url_pattern.h>

#include <string>

namespace {

using murvo::fuzz::check;
using murvo::web::Url;
using murvo::web::UrlPattern;
using murvo::web::UrlPatternComponent;
using murvo::web::UrlPatternInit;

// Fixed text as a pattern string: every character that means something in
// a pattern is escaped, and so is "#", which a dictionary's hash member
// would otherwise drop from the front of a fragment such as "#top" (the URL
// "/#\#top" has it).
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (std::string_view("+*?:{}()\\#").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

void check_agreement(const UrlPattern& pattern, const Url& url)
{
    const auto result = pattern.exec(url);
    check(pattern.test(url) == result.has_value(), "test and exec agree");
    check(pattern.test(url.href()) == result.has_value(), "a URL and its serialisation match alike");
}

void check_own_components(const Url& url)
{
    UrlPatternInit init;
    init.protocol = escaped(url.scheme());
    init.username = escaped(url.username_view());
    init.password = escaped(url.password_view());
    init.hostname = escaped(url.hostname_view());
    init.port = escaped(url.port_view());
    init.pathname = escaped(url.pathname_view());
    init.search = escaped(url.query());
    init.hash = escaped(url.fragment());
    const auto pattern = UrlPattern::compile(init);
    check(pattern.has_value(), "a URL's own components compile as a pattern");
    const auto result = pattern->exec(url);
    check(result.has_value(), "a pattern made from a URL's own components matches it");
    check(pattern->test(url), "test agrees");
    check((*result)[UrlPatternComponent::Protocol].input == url.scheme(), "protocol input");
    check((*result)[UrlPatternComponent::Hostname].input == url.hostname_view(), "hostname input");
    check((*result)[UrlPatternComponent::Port].input == url.port_view(), "port input");
    check((*result)[UrlPatternComponent::Pathname].input == url.pathname_view(), "pathname input");
    check((*result)[UrlPatternComponent::Search].input == url.query(), "search input");
    check((*result)[UrlPatternComponent::Hash].input == url.fragment(), "hash input");
    for (const auto& component : result->components)
        check(component.groups.empty(), "fixed text has no groups");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [source_view, input_view] = murvo::fuzz::split_parts(murvo::fuzz::as_text(data, size));
    const std::string source(source_view);
    const std::optional<Url> url = input_view ? Url::parse(std::string(*input_view)) : Url::parse(source);

    const auto plain = UrlPattern::compile(source);
    const auto grant = murvo::runtime::compile_grant_pattern(source);
    // A base URL lets relative constructor strings compile too.
    const auto relative = UrlPattern::compile(source, std::string_view("https://murvo.app/inbox/"));
    if (url) {
        for (const auto* pattern : { &plain, &grant, &relative }) {
            if (*pattern)
                check_agreement(pattern->value(), *url);
        }
        // The standard canonicalises hostname and search patterns as those of
        // a special URL (its dummy URL is an https one), whatever the
        // protocol: a non-special URL's opaque host, or a "'" in its query,
        // need not read back as itself.
        if (url->is_special())
            check_own_components(*url);
    }
    return 0;
}
