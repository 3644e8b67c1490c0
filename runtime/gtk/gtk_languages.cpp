// The languages that pages see (navigator.language and navigator.languages,
// the Accept-Language header, Intl's default locale). Left to itself WebKit
// reads the process locale, so under the C locale pages are told the language
// "C", which is none.

#include "gtk_backend.h"

#include <murvo/runtime/languages.h>

namespace murvo::runtime::gtk {

std::vector<std::string> user_language_tags()
{
    const auto read = [](const char* name) -> std::string_view {
        const char* value = g_getenv(name);
        return value ? value : "";
    };
    return preferred_language_tags({
        .language = read("LANGUAGE"),
        .lc_all = read("LC_ALL"),
        .lc_messages = read("LC_MESSAGES"),
        .lang = read("LANG"),
    });
}

void apply_preferred_languages(WebKitWebContext* context)
{
    const std::vector<std::string> tags = user_language_tags();
    std::vector<const char*> list;
    list.reserve(tags.size() + 1);
    for (const std::string& tag : tags)
        list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

} // namespace murvo::runtime::gtk
