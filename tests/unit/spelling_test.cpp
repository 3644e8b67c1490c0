// The spell-checking dictionaries chosen for the user's languages.

#include <murvo/runtime/spelling.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using murvo::runtime::spelling_dictionaries;

TEST(SpellingDictionaries, BestFitPerLanguageInTheUsersOrder)
{
    struct Row {
        std::vector<std::string> tags;
        std::vector<std::string> installed;
        std::vector<std::string> chosen;
    };
    const std::vector<std::string> english = { "en_US" };
    const std::vector<std::string> many
        = { "de_CH", "de_DE", "en_AU", "en_GB", "en_US", "fr", "pt_BR", "pt_PT", "sr", "sr_Latn_RS" };
    const Row rows[] = {
        // The locale's own dictionary.
        { { "en-US" }, english, { "en_US" } },
        { { "de-DE", "en-US" }, many, { "de_DE", "en_US" } },
        { { "en-GB" }, many, { "en_GB" } },
        { { "sr-Latn-RS" }, many, { "sr_Latn_RS" } },
        // The language alone, then its usual region, then any of it.
        { { "fr-CA" }, many, { "fr" } },
        { { "de" }, many, { "de_DE" } },
        { { "de-AT" }, many, { "de_DE" } },
        { { "en" }, many, { "en_US" } },
        { { "en-NZ" }, many, { "en_US" } },
        { { "pt" }, many, { "pt_BR" } },
        { { "pt-AO" }, { "pt_PT" }, { "pt_PT" } },
        { { "de-AT" }, { "de_LI", "de_CH" }, { "de_CH" } },
        { { "sr-RS" }, many, { "sr" } },
        // A variant names no dictionary of its own.
        { { "de-CH-1901" }, many, { "de_CH" } },
        // Languages without a dictionary are left out; with none, English.
        { { "nl-NL", "de-DE" }, many, { "de_DE" } },
        { { "de-DE" }, english, { "en_US" } },
        { { "de-DE", "fr-FR" }, {}, { "en_US" } },
        { {}, many, { "en_US" } },
        { { "not a tag", "x" }, many, { "en_US" } },
        // Each dictionary once, in the order of the first language it serves.
        { { "de-AT", "de-DE", "en-US", "de" }, many, { "de_DE", "en_US" } },
        // Names as the dictionary spells them, matched without case or dash.
        { { "EN-us" }, { "en-us" }, { "en-us" } },
        { { "de-de" }, { "DE_de" }, { "DE_de" } },
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const auto& tag : row.tags)
            trace += tag + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(spelling_dictionaries(row.tags, row.installed), row.chosen);
    }
}
