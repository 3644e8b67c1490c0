/*
 * Chooses the installed spelling dictionaries that suit a list of language tags. Tags and
 * dictionary names are folded to one form, and each tag then tries looser and looser matches: the
 * exact name, the bare language, the language with its usual region, and finally any dictionary of
 * that language. The result keeps the installed spelling of the names and the order of the tags,
 * without repeats.
 */
#include <murvo/runtime/spelling.h>

#include <murvo/web/ascii.h>

#include <unicode/uloc.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace murvo::runtime {

namespace {

// The form names are compared in: lower case, "_" for "-".
std::string folded(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        out.push_back(c == '-' ? '_' : web::ascii_lower(c));
    return out;
}

std::string_view first_part(std::string_view folded_name)
{
    return folded_name.substr(0, folded_name.find('_'));
}

bool all_alpha(std::string_view s)
{
    // Expects folded text, so upper case fails. Empty text passes, which is why parse_tag checks
    // sizes too.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool all_digit(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The script and region are empty when the tag has none.
struct Language {
    std::string language; // all in folded form
    std::string script;
    std::string region;
};

// language[-script][-region][-variant...]; variants name no dictionary of
// their own and are dropped.
std::optional<Language> parse_tag(std::string_view tag)
{
    // This string owns the characters that rest and each part view, so it has to stay in place
    // while they are in use.
    const std::string text = folded(tag);
    std::string_view rest = text;
    auto next = [&rest]() {
        // Once the text is used up, next returns empty parts; they fail the size tests below, so
        // missing subtags need no check of their own.
        std::string_view part = rest.substr(0, rest.find('_'));
        rest = part.size() < rest.size() ? rest.substr(part.size() + 1) : std::string_view();
        return part;
    };
    Language parsed;
    std::string_view part = next();
    if (part.size() < 2 || part.size() > 3 || !all_alpha(part))
        return std::nullopt;
    parsed.language = part;
    part = next();
    if (part.size() == 4 && all_alpha(part)) {
        parsed.script = part;
        part = next();
    }
    // "zh-Hant-TW" ends up as "zh", "hant" and "tw".
    if ((part.size() == 2 && all_alpha(part)) || (part.size() == 3 && all_digit(part)))
        parsed.region = part;
    return parsed;
}

// The region where the language is mostly written, as ICU's likely
// subtags give it ("en" is written in the US), in folded form.
std::string usual_region(const Language& language)
{
    // The tag's own region is left out on purpose, since the exact name with it has already
    // failed. From "en" ICU builds "en_Latn_US", which yields "us".
    std::string id = language.language;
    if (!language.script.empty())
        id += "_" + language.script;
    char maximized[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(id.c_str(), maximized, ULOC_FULLNAME_CAPACITY, &status);
    if (U_FAILURE(status))
        return {};
    char country[ULOC_COUNTRY_CAPACITY] = {};
    uloc_getCountry(maximized, country, ULOC_COUNTRY_CAPACITY, &status);
    return U_FAILURE(status) ? std::string() : folded(country);
}

} // namespace

std::vector<std::string> spelling_dictionaries(
    std::span<const std::string> language_tags, std::span<const std::string> installed)
{
    // Kept index for index with installed, so that a match on a folded name leads back to the
    // original spelling.
    std::vector<std::string> names;
    names.reserve(installed.size());
    for (const std::string& name : installed)
        names.push_back(folded(name));
    auto find = [&](std::string_view wanted) -> std::optional<std::size_t> {
        auto it = std::find(names.begin(), names.end(), wanted);
        return it == names.end() ? std::nullopt : std::optional<std::size_t>(it - names.begin());
    };

    std::vector<std::string> chosen;
    for (const std::string& tag : language_tags) {
        auto language = parse_tag(tag);
        if (!language)
            continue;
        std::string exact = language->language;
        if (!language->script.empty())
            exact += "_" + language->script;
        if (!language->region.empty())
            exact += "_" + language->region;
        std::optional<std::size_t> pick = find(exact);
        // With only "en_GB" and "en_US" installed, "en-AU" fails here as well and gets "en_US"
        // through the usual region.
        if (!pick)
            pick = find(language->language);
        if (!pick) {
            std::string usual = usual_region(*language);
            if (!usual.empty())
                pick = find(language->language + "_" + usual);
        }
        if (!pick) {
            // Any other dictionary of the language, the same one whatever
            // order the dictionaries were found in.
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The smallest folded name wins. Comparing the whole first part keeps a two-letter
                // language from matching a three-letter one that begins with it.
                if (first_part(names[i]) == language->language && (!pick || names[i] < names[*pick]))
                    pick = i;
            }
        }
        // Several tags can lead to the same dictionary, which is listed once, at its earliest
        // place.
        if (pick && std::find(chosen.begin(), chosen.end(), installed[*pick]) == chosen.end())
            chosen.push_back(installed[*pick]);
    }
    // The fallback is named whether or not it is installed, so the result is never empty.
    if (chosen.empty())
        chosen.emplace_back(fallback_spelling_dictionary);
    return chosen;
}

} // namespace murvo::runtime
