#include "downloads.h"

#include "shell_url.h"

#include <murvo/web/utf8.h>

#include <cassert>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace murvo {

namespace fs = std::filesystem;

namespace {

// File names are bytes on POSIX systems and UTF-16 units on Windows; either
// may hold something that is not Unicode text.
#ifdef _WIN32
bool is_unicode_name(std::wstring_view native)
{
    return web::utf16_to_utf8(native).has_value();
}
#else
bool is_unicode_name(std::string_view native)
{
    return web::is_valid_utf8(native);
}
#endif

std::string to_utf8(const fs::path& name)
{
    const std::u8string text = name.u8string();
    return { text.begin(), text.end() };
}

fs::path from_utf8(std::string_view name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

// The longest start of well-formed UTF-8 text that fits in `max_bytes`
// without splitting a code point.
std::string_view cut_at_code_point(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    while (end > 0 && web::is_utf8_continuation_byte(text[end]))
        --end;
    return text.substr(0, end);
}

// stem + number + extension in at most `max_bytes`: the stem gives way, and
// keeps at least one code point. Without room for that, an extension is no
// longer worth keeping whole and is cut with the stem.
std::optional<std::string> fit_name(
    std::string_view stem, std::string_view number, std::string_view extension, std::size_t max_bytes)
{
    const std::size_t fixed = number.size() + extension.size();
    if (fixed < max_bytes) {
        const std::string_view kept = cut_at_code_point(stem, max_bytes - fixed);
        if (!kept.empty()) {
            std::string name;
            name.reserve(kept.size() + fixed);
            name += kept;
            name += number;
            name += extension;
            // Only a limit of a byte or two could leave these; they are not
            // file names.
            if (name == "." || name == "..")
                return std::nullopt;
            return name;
        }
    }
    if (!extension.empty())
        return fit_name(std::string(stem) + std::string(extension), number, {}, max_bytes);
    return std::nullopt;
}

// Characters that no Windows file name holds. NUL is left out: a name
// holding one has already fallen back to "download".
bool windows_refuses(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte > 0 && byte < 0x20) || std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos;
}

bool ends_in_dot_or_space(std::string_view name)
{
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

void drop_trailing_dots_and_spaces(std::string& name)
{
    while (ends_in_dot_or_space(name))
        name.pop_back();
}

// Windows opens a device, not a file, when the part of the name before its
// first dot, less trailing spaces, is one of the old DOS device names, in
// any case and wherever the folder is. COM0, LPT0, CONIN$ and CONOUT$ are
// ordinary file names inside a folder.
bool is_windows_device_name(std::string_view name)
{
    std::string_view device = name.substr(0, name.find('.'));
    while (!device.empty() && device.back() == ' ')
        device.remove_suffix(1);
    std::string upper(device);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    const std::string_view text = upper;
    if (!text.starts_with("COM") && !text.starts_with("LPT"))
        return false;
    // A digit from 1 to 9, or a superscript one, two or three (U+00B9,
    // U+00B2, U+00B3), which Windows counts as digits here.
    const std::string_view unit = text.substr(3);
    return (unit.size() == 1 && unit[0] >= '1' && unit[0] <= '9') || unit == "\xC2\xB9" || unit == "\xC2\xB2"
        || unit == "\xC2\xB3";
}

// Whether Windows creates a file under exactly this name: it would drop a
// trailing dot or space (and so write to another name than the one found
// free), and it opens the device for a device name.
bool windows_creates_as_named(std::string_view name)
{
    return !ends_in_dot_or_space(name) && !is_windows_device_name(name);
}

// A device name with its number right after the device, which makes it a
// file name again: "NUL (1).tar.gz". When it does not fit, what follows the
// device gives way instead of the device, so that the number stays right
// after it; cut, that rest may end in a dot or a space, which Windows would
// drop, so they go.
std::optional<std::string> fit_device_name(
    std::string_view device, std::string_view number, std::string_view rest, std::size_t max_bytes)
{
    if (device.size() + number.size() >= max_bytes)
        return fit_name(device, number, {}, max_bytes);
    std::string name;
    name += device;
    name += number;
    name += cut_at_code_point(rest, max_bytes - name.size());
    drop_trailing_dots_and_spaces(name);
    return name;
}

} // namespace

std::string download_file_name(const fs::path& proposed, FileNameRules rules)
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
    if (rules == FileNameRules::Windows) {
        // Windows would refuse these characters and fail the download, and
        // would save "report.pdf " as "report.pdf" after this program had
        // checked (and numbered) a name that nothing can ever occupy.
        for (char& c : name) {
            if (windows_refuses(c))
                c = '_';
        }
        drop_trailing_dots_and_spaces(name);
        if (name.empty())
            return std::string(DOWNLOAD_FALLBACK_NAME);
    }
    return name;
}

std::optional<fs::path> choose_download_path(const fs::path& folder, const fs::path& proposed,
    std::size_t max_name_bytes, const PathIsTaken& is_taken, std::uint32_t last_number, FileNameRules rules)
{
    const std::string name = download_file_name(proposed, rules);
    const bool windows = rules == FileNameRules::Windows;
    const bool device = windows && is_windows_device_name(name);

    // The extension is what follows the last dot, unless that dot starts the
    // name (".bashrc" is all stem). A trailing dot leaves an empty extension,
    // which keeps its dot: "notes." becomes "notes (1).". A Windows device
    // name splits at its first dot instead: only a number right after the
    // device keeps it from naming the device.
    std::string_view stem = name;
    std::string_view extension;
    if (const std::size_t dot = device ? name.find('.') : name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = std::string_view(name).substr(0, dot);
        extension = std::string_view(name).substr(dot);
    }

    const auto is_free = [&](const std::string& candidate_name) -> std::optional<fs::path> {
        // A name cut to fit may end in a dot or a space, or be a device name
        // once cut; Windows would not create that file under that name.
        if (windows && !windows_creates_as_named(candidate_name))
            return std::nullopt;
        fs::path candidate = folder / from_utf8(candidate_name);
        if (is_taken(candidate))
            return std::nullopt;
        return candidate;
    };

    // A name longer than the file system holds would fail the download, so
    // it is shortened; one that fits is kept exactly.
    if (const auto fitted = fit_name(stem, {}, extension, max_name_bytes)) {
        if (auto candidate = is_free(*fitted))
            return candidate;
    }

    // Counted in 64 bits so that the last 32-bit number ends the loop instead
    // of wrapping around to names already found taken.
    for (std::uint64_t n = 1; n <= last_number; ++n) {
        const std::string number = " (" + std::to_string(n) + ")";
        const auto numbered = device ? fit_device_name(stem, number, extension, max_name_bytes)
                                     : fit_name(stem, number, extension, max_name_bytes);
        if (!numbered)
            return std::nullopt; // longer numbers fit no better
        // Every numbered name is one that Windows creates as named: it ends
        // in ")" or in the extension of a name without trailing dots and
        // spaces, and what precedes its first dot is either the original
        // name's (no device) or ends in ")". So the loop only ever walks
        // past names that are really taken; were a page able to propose a
        // name whose every number is refused, it would spin here for four
        // billion rounds.
        assert(!windows || windows_creates_as_named(*numbered));
        if (auto candidate = is_free(*numbered))
            return candidate;
    }
    return std::nullopt;
}

std::size_t file_name_limit(const fs::path& folder)
{
#ifdef _WIN32
    // NTFS holds 255 UTF-16 units; no UTF-8 text of 255 bytes needs more.
    (void)folder;
    return USUAL_FILE_NAME_LIMIT;
#else
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : USUAL_FILE_NAME_LIMIT;
#endif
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
    return choose_download_path(folder, proposed, file_name_limit(folder), path_is_taken,
        std::numeric_limits<std::uint32_t>::max(), PLATFORM_FILE_NAME_RULES);
}

void handle_download_requested(runtime::DownloadRequest& request, const runtime::Paths& paths)
{
    auto folder = paths.download_dir();
    if (!folder)
        return; // The webview's own proposal stands; the download still starts.
    if (auto chosen = choose_download_path(*folder, request.destination))
        request.destination = std::move(*chosen);
}

void handle_download_finished(const runtime::DownloadOutcome& outcome, runtime::Notifier& notifier)
{
    const runtime::NotificationContent content {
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

} // namespace murvo
