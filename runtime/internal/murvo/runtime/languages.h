// The user's languages as web content wants them: BCP 47 language tags,
// derived from the POSIX locale settings of the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// One POSIX locale name, language[_territory][.codeset][@modifier], as a
// BCP 47 tag: "en_US.UTF-8" is "en-US", "de_DE@euro" is "de-DE", and the
// modifiers that name a script become its subtag ("sr_RS@latin" is
// "sr-Latn-RS"). "C" and "POSIX", with any codeset, are "en-US", the
// language of their messages. A hyphen is taken for the underscore, so a
// value that is a tag already stays one. None for anything that names no
// language.
[[nodiscard]] std::optional<std::string> language_tag_from_locale(std::string_view locale);

// The locale settings as the environment holds them; unset and empty are the
// same.
struct LocaleEnvironment {
    std::string_view language = {}; // LANGUAGE, a colon-separated list
    std::string_view lc_all = {}; // LC_ALL
    std::string_view lc_messages = {}; // LC_MESSAGES
    std::string_view lang = {}; // LANG
};

// The user's languages in order of preference, never empty. The locale of
// messages is LC_ALL, else LC_MESSAGES, else LANG, else "C". LANGUAGE, when
// set, lists the languages in its stead, except under the locale "C" (or
// "POSIX"), where gettext ignores it too: pages get the language of the
// program's own messages. Names that are no language are skipped, repeats
// are dropped, and without any usable name the list is "en-US".
[[nodiscard]] std::vector<std::string> preferred_language_tags(const LocaleEnvironment& environment);

} // namespace murvo::runtime
