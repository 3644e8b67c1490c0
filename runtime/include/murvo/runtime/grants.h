// The script bridge's access control: which page, in which window, may run
// which command. The program's capability files are resolved at build time
// into constant data (GrantCommandData); GrantTable compiles that data once
// and answers every bridge call with is_allowed before the command runs.
#pragma once

#include <murvo/runtime/result.h>
#include <murvo/web/url.h>
#include <murvo/web/url_pattern.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

enum class GrantContext : std::uint8_t {
    // The packaged content, served by the window shell's own scheme.
    Local,
    // Remote pages whose URL matches the entry's URL pattern.
    Remote,
};

// One grant entry as the build writes it. Label patterns are exact labels in
// which "*" stands for any run of characters.
struct GrantEntryData {
    GrantContext context = GrantContext::Local;
    // The URL pattern's source text; only for remote entries.
    std::string_view pattern;
    std::span<const std::string_view> window_labels;
    std::span<const std::string_view> webview_labels;
};

struct GrantCommandData {
    std::string_view command;
    std::span<const GrantEntryData> entries;
};

// An origin under which the window shell serves the packaged content: a
// scheme and host, on the scheme's default port (or without a port).
struct LocalOrigin {
    std::string scheme;
    std::string host;
};

class GrantEntry {
public:
    [[nodiscard]] GrantContext context() const { return m_context; }
    // The remote pattern's source text; empty for a local entry.
    [[nodiscard]] const std::string& pattern_source() const { return m_pattern_source; }
    [[nodiscard]] const std::vector<std::string>& window_labels() const { return m_window_labels; }
    [[nodiscard]] const std::vector<std::string>& webview_labels() const { return m_webview_labels; }

    // Whether the entry covers a call from this window. A webview label
    // pattern is matched against the calling webview's label, which for the
    // one webview of a window is the window's label.
    [[nodiscard]] bool applies_to(std::string_view window_label) const;

private:
    friend class GrantTable;
    GrantEntry() = default;

    GrantContext m_context = GrantContext::Local;
    std::string m_pattern_source;
    std::optional<web::UrlPattern> m_pattern;
    std::vector<std::string> m_window_labels;
    std::vector<std::string> m_webview_labels;
};

// The resolved grants: command to the entries that allow it. Immutable once
// built, so it may be read from any thread.
class GrantTable {
public:
    // Compiles every remote pattern up front, so a call never pays for it
    // and a bad pattern is found here, not on some later call. Fails on a
    // remote entry without a pattern, a pattern that does not compile, a
    // local entry with a pattern, or a command listed twice.
    [[nodiscard]] static Result<GrantTable> build(
        std::span<const GrantCommandData> commands, std::vector<LocalOrigin> local_origins);

    // True when one of the command's entries applies to the calling window
    // and its context matches the calling page. Everything else is refused:
    // an unknown command, another window, a page on no granted origin.
    [[nodiscard]] bool is_allowed(
        std::string_view command, std::string_view window_label, const web::Url& page_url) const;

    // The command's entries in their resolved order; empty when the command
    // is not granted at all.
    [[nodiscard]] std::span<const GrantEntry> entries(std::string_view command) const;
    [[nodiscard]] std::vector<std::string_view> commands() const;
    [[nodiscard]] std::size_t command_count() const { return m_commands.size(); }
    [[nodiscard]] const std::vector<LocalOrigin>& local_origins() const { return m_local_origins; }

    // Whether the page is packaged content.
    [[nodiscard]] bool is_local_page(const web::Url& page_url) const;

private:
    GrantTable() = default;

    std::map<std::string, std::vector<GrantEntry>, std::less<>> m_commands;
    std::vector<LocalOrigin> m_local_origins;
};

// Compiles the URL pattern of a remote grant. It is compiled like the
// constructor string, and then:
// - an empty search or hash (both "*" already when the string leaves them
//   out) becomes "*", and so does an empty pathname or "/", so that
//   "https://host" and "https://host/*" cover the same pages;
// - a "*" in the hostname stands for one or more whole labels only, so
//   "https://*.host" matches "a.host" and "a.b.host" but neither "host" nor
//   the degenerate ".host" that the URL parser accepts.
[[nodiscard]] Result<web::UrlPattern> compile_grant_pattern(std::string_view constructor_string);

// Matches a label against a label pattern in which "*" stands for any run of
// characters (including none) and every other character for itself.
[[nodiscard]] bool label_matches(std::string_view pattern, std::string_view label);

} // namespace murvo::runtime
