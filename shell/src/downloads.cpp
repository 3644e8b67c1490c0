#include "downloads.h"

#include "shell_url.h"

#include <murvo/runtime/utf8.h>

#include <system_error>

namespace murvo {

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] bool is_valid_utf16(std::wstring_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size())
                return false;
            const auto next = static_cast<std::uint32_t>(text[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// File names are bytes on POSIX systems and UTF-16 units on Windows; either
// may hold something that is not Unicode text.
[[maybe_unused]] bool is_unicode_name(std::string_view native)
{
    return runtime::is_valid_utf8(native);
}

[[maybe_unused]] bool is_unicode_name(std::wstring_view native)
{
    return is_valid_utf16(native);
}

std::string to_utf8(const fs::path& name)
{
    const std::u8string text = name.u8string();
    return {text.begin(), text.end()};
}

fs::path from_utf8(std::string_view name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

std::string download_file_name(const fs::path& proposed)
{
    const fs::path last = proposed.filename();
    if (last.empty() || !is_unicode_name(last.native()))
        return std::string(DOWNLOAD_FALLBACK_NAME);
    std::string name = to_utf8(last);
    // The proposal comes from the page. Whatever it says, the file must land
    // directly in the Downloads folder: a name that the file system would
    // read as the folder itself, its parent, another folder, or (cut at a
    // NUL) as something shorter than what was checked is not a file name.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos || name.find('/') != std::string::npos)
        return std::string(DOWNLOAD_FALLBACK_NAME);
    if constexpr (fs::path::preferred_separator != '/') {
        if (name.find(static_cast<char>(fs::path::preferred_separator)) != std::string::npos)
            return std::string(DOWNLOAD_FALLBACK_NAME);
    }
    return name;
}

std::optional<fs::path> choose_download_path(const fs::path& folder, const fs::path& proposed,
                                             const PathIsTaken& is_taken, std::uint32_t last_number)
{
    const std::string name = download_file_name(proposed);
    fs::path candidate = folder / from_utf8(name);
    if (!is_taken(candidate))
        return candidate;

    // The extension is what follows the last dot, unless that dot starts the
    // name (".bashrc" is all stem). A trailing dot leaves an empty extension,
    // which keeps its dot: "notes." becomes "notes (1).".
    std::string_view stem = name;
    std::string_view extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = std::string_view(name).substr(0, dot);
        extension = std::string_view(name).substr(dot);
    }

    // Counted in 64 bits so that the last 32-bit number ends the loop instead
    // of wrapping around to names already found taken.
    for (std::uint64_t n = 1; n <= last_number; ++n) {
        std::string numbered;
        numbered.reserve(name.size() + 14);
        numbered += stem;
        numbered += " (";
        numbered += std::to_string(n);
        numbered += ')';
        numbered += extension;
        candidate = folder / from_utf8(numbered);
        if (!is_taken(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool path_is_taken(const fs::path& path)
{
    // The link itself, not its target: a dangling link still occupies the
    // name, and the webview would refuse to write through it or follow it.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return false;
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

std::optional<fs::path> choose_download_path(const fs::path& folder, const fs::path& proposed)
{
    return choose_download_path(folder, proposed, path_is_taken);
}

void handle_download_requested(runtime::DownloadRequest& request, const runtime::Paths& paths)
{
    auto folder = paths.download_dir();
    if (!folder)
        return;  // The webview's own proposal stands; the download still starts.
    if (auto chosen = choose_download_path(*folder, request.destination))
        request.destination = std::move(*chosen);
}

void handle_download_finished(const runtime::DownloadOutcome& outcome, runtime::Notifier& notifier)
{
    const runtime::NotificationContent content{
        .title = std::string(DOWNLOAD_NOTIFICATION_TITLE),
        .body = std::string(outcome.success ? DOWNLOAD_SUCCEEDED_TEXT : DOWNLOAD_FAILED_TEXT),
    };
    // Nobody could act on a failure to show it; the download itself is over.
    (void)notifier.show(content);
}

void handle_download(runtime::DownloadRequest& request, runtime::AppHandle& app)
{
    handle_download_requested(request, app.paths());
}

void handle_download(const runtime::DownloadOutcome& outcome, runtime::AppHandle& app)
{
    handle_download_finished(outcome, app.notifier());
}

}  // namespace murvo
