// Downloads: every file goes straight into the user's Downloads folder under
// a name that overwrites nothing, and its end is announced with a desktop
// notification.
#pragma once

#include <murvo/runtime/services.h>
#include <murvo/runtime/webview.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace murvo {

inline constexpr std::string_view DOWNLOAD_FALLBACK_NAME = "download";
inline constexpr std::string_view DOWNLOAD_NOTIFICATION_TITLE = "Murvo";
inline constexpr std::string_view DOWNLOAD_SUCCEEDED_TEXT = "Saved to your Downloads folder.";
inline constexpr std::string_view DOWNLOAD_FAILED_TEXT = "The download didn't finish.";

// Whether something already occupies a path.
using PathIsTaken = std::function<bool(const std::filesystem::path&)>;

// Which file names the Downloads folder's system can create as asked.
// Posix: any component but "." and "..", without "/" or NUL. Windows also
// refuses < > : " / \ | ? * and the control characters 1 to 31, silently
// drops trailing dots and spaces (so "notes." is the file "notes"), and
// opens a device instead of a file for CON, PRN, AUX, NUL, COM1 to COM9 and
// LPT1 to LPT9 (and COM or LPT with a superscript 1, 2 or 3), whatever
// follows them after a dot, in any case, with or without spaces before that
// dot. A name that these rules accept is named as everywhere else; only
// what Windows would fail, rename or open as a device is changed.
enum class FileNameRules { Posix, Windows };
#ifdef _WIN32
inline constexpr FileNameRules PLATFORM_FILE_NAME_RULES = FileNameRules::Windows;
#else
inline constexpr FileNameRules PLATFORM_FILE_NAME_RULES = FileNameRules::Posix;
#endif

// The file name the download is saved under before numbering: the last
// component of the proposed destination, or "download" when there is none,
// when it is not Unicode text, or when it could name anything other than a
// file directly inside the folder ("." or "..", a separator, a NUL). Under
// the Windows rules, each character that Windows refuses becomes "_" and
// trailing dots and spaces are dropped ("download" when nothing is left), so
// that the name checked for collisions is the one Windows would create.
[[nodiscard]] std::string download_file_name(
    const std::filesystem::path& proposed, FileNameRules rules = PLATFORM_FILE_NAME_RULES);

// The longest file name, in bytes, that the folder's file system holds: its
// NAME_MAX where it reports one, else the usual 255.
inline constexpr std::size_t USUAL_FILE_NAME_LIMIT = 255;
[[nodiscard]] std::size_t file_name_limit(const std::filesystem::path& folder);

// The first free path among `folder`/name, then name with " (1)", " (2)" and
// so on before its extension. Always a direct child of `folder`, with a name
// of at most `max_name_bytes` bytes: a longer name loses the end of its stem,
// cut between code points, so that the number and the extension stay whole
// (an extension too long to leave room for any of the stem is cut as part of
// the name). None when no name fits, or when every number up to
// `last_number` is taken as well; numbers never wrap around to names that
// were already tried.
// Under the Windows rules a candidate that Windows would not create under
// that very name (a device name, or a name that a cut left ending in a dot
// or a space) counts as taken without being asked about. A device name
// takes its number right after the device ("NUL.tar.gz" becomes
// "NUL (1).tar.gz"), since before the last dot ("NUL.tar (1).gz") it would
// still open the device.
[[nodiscard]] std::optional<std::filesystem::path> choose_download_path(const std::filesystem::path& folder,
    const std::filesystem::path& proposed, std::size_t max_name_bytes, const PathIsTaken& is_taken,
    std::uint32_t last_number = std::numeric_limits<std::uint32_t>::max(),
    FileNameRules rules = PLATFORM_FILE_NAME_RULES);

// The same against the real file system, its limit for `folder` and the
// platform's file name rules. A path counts as taken when its own metadata
// can be read (a dangling symbolic link occupies its name); any failure to
// read it, absence or otherwise, counts as free.
[[nodiscard]] std::optional<std::filesystem::path> choose_download_path(
    const std::filesystem::path& folder, const std::filesystem::path& proposed);

[[nodiscard]] bool path_is_taken(const std::filesystem::path& path);

// The download hooks; every download may start. The first replaces the
// webview's proposed destination with a free path in the Downloads folder;
// when the folder cannot be determined, or no free name is left, the
// webview's own proposal stands. (The webview asks again with the same
// proposal when the path it was given is taken by the time the file is
// complete; the answer is then the next free name.) The second announces the
// end of a download with a text that never names the file.
void handle_download_requested(runtime::DownloadRequest& request, const runtime::Paths& paths);
void handle_download_finished(const runtime::DownloadOutcome& outcome, runtime::Notifier& notifier);

// The same two, reaching the services through the application handle that
// the hooks hold.
void handle_download(runtime::DownloadRequest& request, runtime::AppHandle& app);
void handle_download(const runtime::DownloadOutcome& outcome, runtime::AppHandle& app);

} // namespace murvo
