/*
 * Decides whether a page may run a command in a given window. A table is built from plain command
 * data, and remote URL patterns are compiled at that point, so a bad one fails the build instead
 * of surfacing at a call. A query finds the command by its exact name, passes over entries whose
 * labels do not fit the window, and tests the page's URL against the local origins or the entry's
 * compiled pattern. Whatever matches no entry is denied.
 */
#include <murvo/runtime/grants.h>

#include <algorithm>
#include <utility>

namespace murvo::runtime {

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views)
{
    // Each view is copied into a string of its own, so the entries do not depend on how long the
    // input data lives.
    return { views.begin(), views.end() };
}

} // namespace

Result<web::UrlPattern> compile_grant_pattern(std::string_view constructor_string)
{
    Result<web::UrlPatternInit> init = web::UrlPattern::process(constructor_string);
    if (!init)
        return init.error();
    // Parts left empty are widened to match anything, so a pattern with the path "/docs" keeps
    // that path but accepts any query and fragment.
    if (init->search->empty())
        init->search = "*";
    if (init->hash->empty())
        init->hash = "*";
    // A lone "/" is widened as well, which means that a grant cannot be limited to an origin's
    // root page by writing "/".
    if (init->pathname->empty() || *init->pathname == "/")
        init->pathname = "*";
    return web::UrlPattern::compile_processed(*init, web::UrlPatternHostnameWildcard::WholeLabels);
}

// The whole label has to match, and "*" stands for any run of characters, the empty one included.
// With "*ab" and "aab", the first "a" matches, "b" then fails against the second "a", and the
// retry from there matches "ab".
bool label_matches(std::string_view pattern, std::string_view label)
{
    // Greedy glob matching with one backtrack point: the last "*" seen is
    // the only one whose extent can still change, which keeps this linear
    // in practice and never recursive.
    std::size_t p = 0;
    std::size_t l = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (l < label.size()) {
        // The star is tested before the literal comparison, since a label that itself holds "*"
        // would otherwise use it up as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes in one more character, and matching starts again
            // just after it.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "main*" accepts "main"; any other remainder means the
    // label ended too early.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Both lists are tested against the same window label, and one match in either is enough. An entry
// with two empty lists applies to no window.
bool GrantEntry::applies_to(std::string_view window_label) const
{
    const auto matches = [&](const std::string& pattern) { return label_matches(pattern, window_label); };
    return std::any_of(m_window_labels.begin(), m_window_labels.end(), matches)
        || std::any_of(m_webview_labels.begin(), m_webview_labels.end(), matches);
}

// Stops at the first fault and returns only the error, so a partly filled table never reaches the
// caller.
Result<GrantTable> GrantTable::build(std::span<const GrantCommandData> commands, std::vector<LocalOrigin> local_origins)
{
    GrantTable table;
    table.m_local_origins = std::move(local_origins);
    for (const GrantCommandData& command : commands) {
        const std::string name(command.command);
        if (name.empty())
            return Error { "a grant names an empty command" };
        // Without this check, emplace would keep the first listing and silently drop the entries
        // of the second.
        if (table.m_commands.contains(name))
            return Error { "the command \"" + name + "\" is listed twice" };
        std::vector<GrantEntry> entries;
        entries.reserve(command.entries.size());
        for (const GrantEntryData& data : command.entries) {
            GrantEntry entry;
            entry.m_context = data.context;
            entry.m_window_labels = to_strings(data.window_labels);
            entry.m_webview_labels = to_strings(data.webview_labels);
            if (data.context == GrantContext::Local) {
                // is_allowed never looks at the pattern of a local entry, so accepting one here
                // would grant more than the data appears to say.
                if (!data.pattern.empty())
                    return Error { "a local grant of \"" + name + "\" carries a URL pattern" };
            } else {
                if (data.pattern.empty())
                    return Error { "a remote grant of \"" + name + "\" has no URL pattern" };
                auto pattern = compile_grant_pattern(data.pattern);
                if (!pattern)
                    return Error { "the URL pattern \"" + std::string(data.pattern) + "\" of \"" + name
                        + "\" does not compile: " + pattern.error().message };
                entry.m_pattern_source = std::string(data.pattern);
                entry.m_pattern.emplace(std::move(pattern).value());
            }
            entries.push_back(std::move(entry));
        }
        // A command without entries is stored too: commands() lists it, but is_allowed refuses it
        // everywhere.
        table.m_commands.emplace(name, std::move(entries));
    }
    return table;
}

bool GrantTable::is_local_page(const web::Url& page_url) const
{
    // A port other than the scheme's default makes it a different origin,
    // and so does any difference in the host: nothing is normalised here
    // beyond what the URL parser did.
    if (page_url.port_number())
        return false;
    const std::string_view scheme = page_url.scheme();
    const std::string host = page_url.hostname();
    return std::any_of(m_local_origins.begin(), m_local_origins.end(),
        [&](const LocalOrigin& origin) { return origin.scheme == scheme && origin.host == host; });
}

bool GrantTable::is_allowed(std::string_view command, std::string_view window_label, const web::Url& page_url) const
{
    const auto found = m_commands.find(command);
    if (found == m_commands.end())
        return false;
    std::optional<bool> local; // computed at most once per call
    for (const GrantEntry& entry : found->second) {
        if (!entry.applies_to(window_label))
            continue;
        if (entry.m_context == GrantContext::Local) {
            if (!local)
                local = is_local_page(page_url);
            // A local entry that does not fit only moves the search on, as a later remote entry
            // may still allow the page. No entry can forbid, so their order does not change the
            // result.
            if (*local)
                return true;
        } else if (entry.m_pattern && entry.m_pattern->test(page_url)) {
            return true;
        }
    }
    return false;
}

// The result is empty both for an unknown command and for one without entries. The span points
// into the table and must not outlive it.
std::span<const GrantEntry> GrantTable::entries(std::string_view command) const
{
    const auto found = m_commands.find(command);
    if (found == m_commands.end())
        return {};
    return found->second;
}

// The names are views of the table's own keys, so they are valid only as long as the table is.
std::vector<std::string_view> GrantTable::commands() const
{
    std::vector<std::string_view> names;
    names.reserve(m_commands.size());
    for (const auto& [name, entries] : m_commands)
        names.emplace_back(name);
    return names;
}

} // namespace murvo::runtime
