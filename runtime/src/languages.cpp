/*
 * Turns locale names and the locale environment into language tags in order of preference. A
 * single name loses its modifier and codeset and is then read subtag by subtag in a fixed order,
 * while the environment's values decide which names are converted at all. Names that yield no tag
 * are skipped, and "en-US" stands in when nothing is left.
 */
#include <murvo/runtime/languages.h>

#include <murvo/web/ascii.h>

#include <algorithm>

namespace murvo::runtime {

namespace {

// Plain ASCII ranges keep the result independent of the process's C locale, which the <cctype>
// functions would follow.
bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_alnum(char c)
{
    return is_alpha(c) || is_digit(c);
}
char to_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for empty text, so the callers below test the length as well.
bool all_of(std::string_view text, bool (*test)(char))
{
    return std::all_of(text.begin(), text.end(), test);
}

std::string uppered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), to_upper);
    return out;
}

std::string titled(std::string_view text)
{
    std::string out = web::ascii_lowercase(text);
    if (!out.empty())
        out[0] = to_upper(out[0]);
    return out;
}

// The glibc modifiers that select a script rather than a variant.
std::string_view script_of_modifier(std::string_view modifier)
{
    if (modifier == "latin")
        return "Latn";
    if (modifier == "cyrillic")
        return "Cyrl";
    if (modifier == "devanagari")
        return "Deva";
    return {};
}

// ISO 639's two- and three-letter codes; BCP 47's longer form has no
// registered language, and a word such as "english" is a glibc alias that
// names no tag.
bool is_language(std::string_view s)
{
    return s.size() >= 2 && s.size() <= 3 && all_of(s, is_alpha);
}
bool is_script(std::string_view s)
{
    return s.size() == 4 && all_of(s, is_alpha);
}
bool is_region(std::string_view s)
{
    return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
bool is_variant(std::string_view s)
{
    // Four characters count only with a leading digit, as in "1996"; four letters have the shape
    // of a script.
    return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s[0]))) && all_of(s, is_alnum);
}

} // namespace

// For example, "sr_RS.UTF-8@latin" is cut to "sr_RS" with the modifier "latin" and becomes
// "sr-Latn-RS".
std::optional<std::string> language_tag_from_locale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]: the codeset says nothing
    // about the language, and most modifiers ("euro") nothing either.
    std::string_view modifier;
    if (const std::size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const std::size_t dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    // Compared after the codeset is gone, so "C.UTF-8" gives "en-US" too.
    if (locale == "C" || locale == "POSIX")
        return "en-US";

    // There is always at least one subtag, so reading the first is valid even for an empty name,
    // which then fails the language test.
    std::vector<std::string_view> subtags;
    while (true) {
        const std::size_t end = locale.find_first_of("_-");
        subtags.push_back(locale.substr(0, end));
        if (end == std::string_view::npos)
            break;
        locale.remove_prefix(end + 1);
    }

    std::size_t i = 0;
    if (!is_language(subtags[i]))
        return std::nullopt;
    std::string tag = web::ascii_lowercase(subtags[i++]);
    std::string_view script = script_of_modifier(modifier);
    // A script written in the name itself wins over the one from the modifier.
    if (i < subtags.size() && is_script(subtags[i]))
        script = subtags[i++];
    if (!script.empty())
        tag += "-" + titled(script);
    if (i < subtags.size() && is_region(subtags[i]))
        tag += "-" + uppered(subtags[i++]);
    // One leftover that is not a variant rejects the whole name. That includes subtags out of
    // order: "en_US_Latn" gives no tag.
    for (; i < subtags.size(); ++i) {
        if (!is_variant(subtags[i]))
            return std::nullopt;
        tag += "-" + web::ascii_lowercase(subtags[i]);
    }
    return tag;
}

std::vector<std::string> preferred_language_tags(const LocaleEnvironment& environment)
{
    std::string_view messages = "C";
    // The first value that is not empty wins, in the usual order of LC_ALL, LC_MESSAGES and LANG.
    for (std::string_view value : { environment.lc_all, environment.lc_messages, environment.lang }) {
        if (!value.empty()) {
            messages = value;
            break;
        }
    }

    std::vector<std::string> tags;
    // Duplicates are found after conversion, so "de_DE.UTF-8:de_DE" adds "de-DE" once.
    const auto add = [&tags](std::string_view name) {
        auto tag = language_tag_from_locale(name);
        if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end())
            tags.push_back(std::move(*tag));
    };
    // As in gettext, the language list has no effect in the C locale. The comparison is exact, so
    // "C.UTF-8" still reads the list.
    if (messages != "C" && messages != "POSIX") {
        std::string_view list = environment.language;
        while (!list.empty()) {
            const std::size_t colon = list.find(':');
            add(list.substr(0, colon));
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }
    // The locale itself counts only if the list gave no tag.
    if (tags.empty())
        add(messages);
    if (tags.empty())
        tags.emplace_back("en-US");
    return tags;
}

} // namespace murvo::runtime
