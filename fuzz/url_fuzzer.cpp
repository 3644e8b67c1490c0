// The URL parser, on what pages hand the shell (navigation targets, redirect
// locations, bridge callers' addresses) and on the rehearsal variable.
//
// Input: a URL, optionally followed by the part separator and a base URL.
// Properties: a parsed URL's serialisation is ASCII and parses again, without
// a base, to the same serialisation; its host is ASCII; every component view
// equals its accessor; domain_to_ascii gives ASCII or nothing.
#include "fuzz_check.h"

#include <murvo/web/url.h>

#include <algorithm>
#include <string>

namespace {

using murvo::fuzz::check;
using murvo::web::Url;

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check_url(const Url& url)
{
    check(is_ascii(url.href()), "the serialisation is ASCII");
    check(is_ascii(url.hostname()), "the host is ASCII");
    const std::optional<Url> again = Url::parse(url.href());
    check(again.has_value(), "the serialisation parses again");
    check(again->href() == url.href(), "the serialisation parses again to itself");
    check(again->host_kind() == url.host_kind(), "the reparsed host is of the same kind");

    check(url.username_view() == url.username(), "username view");
    check(url.password_view() == url.password(), "password view");
    check(url.host_view() == url.host(), "host view");
    check(url.hostname_view() == url.hostname(), "hostname view");
    check(url.port_view() == url.port(), "port view");
    check(url.pathname_view() == url.pathname(), "pathname view");
    check(url.search() == (url.query().empty() ? std::string() : "?" + std::string(url.query())), "query view");
    check(url.hash() == (url.fragment().empty() ? std::string() : "#" + std::string(url.fragment())), "fragment view");
    check(url.href().starts_with(url.href_without_fragment()), "the serialisation without fragment is a prefix");
    check(url.has_fragment() == (url.href_without_fragment().size() != url.href().size()),
        "a fragment is what the serialisation has beyond href_without_fragment");
    check(url.protocol() == std::string(url.scheme()) + ":", "protocol");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [input, base_text] = murvo::fuzz::split_parts(murvo::fuzz::as_text(data, size));
    // Exact-size copies, so that ASan sees a read past either part.
    const std::string input_copy(input);
    std::optional<Url> base;
    if (base_text) {
        const std::string base_copy(*base_text);
        base = Url::parse(base_copy);
        if (base)
            check_url(*base);
    }
    if (const std::optional<Url> url = Url::parse(input_copy, base ? &*base : nullptr))
        check_url(*url);
    if (const std::optional<std::string> ascii = murvo::web::domain_to_ascii(input_copy))
        check(is_ascii(*ascii), "domain_to_ascii gives ASCII");
    return 0;
}
