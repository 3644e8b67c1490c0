// Spell checking in text fields, text areas and editable content. WebKit
// underlines misspelt words as the user types and, once checking is on, puts
// its suggestions for the word under the pointer at the top of the context
// menu. The dictionaries are the system's, found through Enchant (the
// Hunspell dictionaries of the distribution): WebKit loads only names that
// match an installed dictionary exactly, so the names are chosen here from
// the installed ones, and a user whose languages have none still gets
// English rather than no checking at all.

#include "gtk_backend.h"

#include <murvo/runtime/spelling.h>

#include <enchant.h>

#include <memory>

namespace murvo::runtime::gtk {

namespace {

struct BrokerFree {
    void operator()(EnchantBroker* broker) const { enchant_broker_free(broker); }
};

std::vector<std::string> installed_dictionaries()
{
    std::vector<std::string> names;
    std::unique_ptr<EnchantBroker, BrokerFree> broker(enchant_broker_init());
    if (!broker)
        return names;
    enchant_broker_list_dicts(
        broker.get(),
        [](const char* const tag, const char* const, const char* const, const char* const, void* data) {
            if (tag)
                static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
        },
        &names);
    return names;
}

} // namespace

void enable_spell_checking(WebKitWebContext* context)
{
    // Finding and loading the dictionaries takes tens of milliseconds, which
    // the first window need not wait for: no page has text to check before
    // the service is up.
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* web_context = static_cast<WebKitWebContext*>(data);
            const std::vector<std::string> chosen
                = spelling_dictionaries(user_language_tags(), installed_dictionaries());
            std::vector<const char*> list;
            list.reserve(chosen.size() + 1);
            for (const std::string& name : chosen)
                list.push_back(name.c_str());
            list.push_back(nullptr);
            webkit_web_context_set_spell_checking_languages(web_context, list.data());
            webkit_web_context_set_spell_checking_enabled(web_context, TRUE);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(context), g_object_unref);
}

void learn_spelling(WebKitWebContext* context, const char* word)
{
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context);
    if (!languages || !word || !*word)
        return;
    std::unique_ptr<EnchantBroker, BrokerFree> broker(enchant_broker_init());
    if (!broker)
        return;
    // The engine's checker reads the same personal word lists and takes in
    // a change to one of them at its next check, so the word is accepted
    // wherever it is typed next (and in sessions to come).
    for (const gchar* const* language = languages; *language; ++language) {
        if (EnchantDict* dictionary = enchant_broker_request_dict(broker.get(), *language)) {
            enchant_dict_add(dictionary, word, -1);
            enchant_broker_free_dict(broker.get(), dictionary);
        }
    }
}

} // namespace murvo::runtime::gtk
