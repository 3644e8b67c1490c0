// Spell checking in the user's languages: which of the installed
// dictionaries serve the languages the user prefers.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace murvo::runtime {

// The dictionary checked when none fits the user's languages.
inline constexpr char fallback_spelling_dictionary[] = "en_US";

// The dictionaries to check text against, in the order of the user's
// languages (BCP 47 tags, most preferred first), chosen from the installed
// ones, which are named as Enchant names them: "en_US", "de_DE",
// "sr_Latn_RS", "de". For each language the best fit is taken: the
// dictionary of exactly that language, script and region; else the one of
// the language alone; else the one of the language's usual region ("en"
// and "en-NZ" take "en_US", "pt" takes "pt_BR"); else the first other one of
// the language. A language without any is left out; when none of them has
// one, the list is the fallback dictionary alone. Names compare without
// regard to case or to "-" against "_", and each dictionary is listed once.
[[nodiscard]] std::vector<std::string> spelling_dictionaries(
    std::span<const std::string> language_tags, std::span<const std::string> installed);

} // namespace murvo::runtime
