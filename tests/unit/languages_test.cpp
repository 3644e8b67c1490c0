// The user's languages for web content, from the POSIX locale settings.

#include <murvo/runtime/languages.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using murvo::runtime::language_tag_from_locale;
using murvo::runtime::LocaleEnvironment;
using murvo::runtime::preferred_language_tags;

// The table pins the conversion of one locale name on its own; the choice between several settings
// is tested separately below. A name converts as a whole or not at all: "en_" and "en_US_x" yield
// no tag, although both start with a usable "en".
TEST(LanguageTagFromLocale, ConvertsPosixLocaleNames)
{
    struct Row {
        std::string locale;
        // Empty means the name is rejected, which is distinct from the "en-US" that the C locale
        // names give.
        std::optional<std::string> tag;
    };
    // The rows also fix the order of work. In "de_DE.ISO-8859-15@euro" the hyphens belong to the
    // charset, so that part has to go before the rest is read as subtags. In "sr_RS.UTF-8@latin"
    // the modifier comes last, yet its script lands between language and region. Case is folded
    // for languages ("EN_us") but not for the special name: "C" gives "en-US", "c" nothing.
    const Row rows[] = {
        { "en_US.UTF-8", "en-US" },
        { "de_DE@euro", "de-DE" },
        { "de_DE.ISO-8859-15@euro", "de-DE" },
        { "de", "de" },
        { "pt_BR", "pt-BR" },
        { "es_419.UTF-8", "es-419" },
        { "ast_ES.UTF-8", "ast-ES" },
        // Case as BCP 47 writes it, whatever the name used.
        { "EN_us", "en-US" },
        // The modifiers that pick a script give its subtag; others go.
        { "sr_RS.UTF-8@latin", "sr-Latn-RS" },
        { "uz_UZ@cyrillic", "uz-Cyrl-UZ" },
        { "ca_ES@valencia", "ca-ES" },
        // A tag already, as some put in LANGUAGE.
        { "zh-Hant-TW", "zh-Hant-TW" },
        { "de-CH-1901", "de-CH-1901" },
        { "sl_IT_rozaj", "sl-IT-rozaj" },
        // The C locale's messages are American English.
        { "C", "en-US" },
        { "POSIX", "en-US" },
        { "C.UTF-8", "en-US" },
        { "C.utf8", "en-US" },
        // Not a language.
        { "", std::nullopt },
        { ".UTF-8", std::nullopt },
        { "@euro", std::nullopt },
        { "e", std::nullopt },
        { "english", std::nullopt },
        { "toolonglanguage", std::nullopt },
        { "12_US", std::nullopt },
        { "en_", std::nullopt },
        { "en_US_x", std::nullopt },
        { "en US", std::nullopt },
        { "c", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(language_tag_from_locale(row.locale), row.tag);
    }
}

// Unlike the single-name conversion, each row here ends in at least one tag, with "en-US" as the
// last resort.
TEST(PreferredLanguageTags, FollowsTheLocaleSettingsInGettextsOrder)
{
    struct Row {
        const char* what;
        // Rows name only the settings they need. Designated initializers must follow the
        // declaration order of the members, so a new row keeps language, lc_all, lc_messages,
        // lang.
        LocaleEnvironment environment;
        // Compared element by element, so the order of preference counts.
        std::vector<std::string> tags;
    };
    // Repeats are judged on the finished tags, not the names: "de_DE.UTF-8" and "de_DE@euro" both
    // become "de-DE" and count once, while "fr" and "fr-FR" both stay. Likewise "de:C:en_US" gives
    // "de", then "en-US" from "C", and the final entry adds nothing.
    const Row rows[] = {
        { "nothing set is the C locale", {}, { "en-US" } },
        { "LANG=C", { .lang = "C" }, { "en-US" } },
        { "LC_ALL=C over a German LANG", { .lc_all = "C", .lang = "de_DE.UTF-8" }, { "en-US" } },
        { "LANG alone", { .lang = "de_DE.UTF-8" }, { "de-DE" } },
        { "LC_MESSAGES over LANG", { .lc_messages = "fr_FR.UTF-8", .lang = "de_DE.UTF-8" }, { "fr-FR" } },
        { "LC_ALL over LC_MESSAGES", { .lc_all = "it_IT", .lc_messages = "fr_FR", .lang = "de_DE" }, { "it-IT" } },
        { "LANGUAGE lists the languages instead", { .language = "de:fr", .lang = "de_DE.UTF-8" }, { "de", "fr" } },
        { "LANGUAGE in locale names", { .language = "pt_BR:pt:en_GB", .lang = "pt_BR.UTF-8" },
            { "pt-BR", "pt", "en-GB" } },
        // gettext ignores LANGUAGE under the C locale, and so do pages.
        { "LANGUAGE under LANG=C", { .language = "de:fr", .lang = "C" }, { "en-US" } },
        { "LANGUAGE under LC_ALL=POSIX", { .language = "de", .lc_all = "POSIX", .lang = "fr_FR" }, { "en-US" } },
        { "LANGUAGE without any locale", { .language = "de" }, { "en-US" } },
        // C.UTF-8 is another locale to gettext, which then reads LANGUAGE.
        { "LANGUAGE under C.UTF-8", { .language = "de", .lang = "C.UTF-8" }, { "de" } },
        { "C.UTF-8 alone", { .lang = "C.UTF-8" }, { "en-US" } },
        { "repeats are dropped, order kept", { .language = "de_DE.UTF-8:fr:de_DE@euro:fr_FR:fr", .lang = "de_DE" },
            { "de-DE", "fr", "fr-FR" } },
        { "C in LANGUAGE", { .language = "de:C:en_US", .lang = "de_DE" }, { "de", "en-US" } },
        { "empty and unusable entries are skipped", { .language = "::x:de::", .lang = "fr_FR" }, { "de" } },
        { "an unusable LANGUAGE leaves the locale", { .language = "1:2", .lang = "fr_FR.UTF-8" }, { "fr-FR" } },
        { "an unusable locale leaves en-US", { .lang = "???" }, { "en-US" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // EXPECT_EQ does not stop the test, so one run reports every failing row, each with its
        // label.
        EXPECT_EQ(preferred_language_tags(row.environment), row.tags);
    }
}
