// Where a complete download goes once the webview has written it into the
// backend's private folder: to the name the download hook chose, without
// replacing anything that is there.
#pragma once

#include <murvo/runtime/webview.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace murvo::runtime {

// A complete file that cannot find a free name after this many moves (each
// name taken between the hook's choice and the move) is given up.
inline constexpr int download_placement_attempts = 100;

// Moves the complete `file` to `destination`, never over a file that is
// there. When the name is taken (something came there while the file
// downloaded), `download_requested` (the window's download hook, which may
// be empty) is asked again with `first_request`, the download's URL and the
// webview's own proposal, and the file goes to its new answer. The hook
// giving the same answer again means that nothing free is on offer. Returns
// where the file now is, or none when it stays where it was (a move that
// failed, no free name): the caller then removes it with its folder.
[[nodiscard]] std::optional<std::filesystem::path> place_complete_download(const std::filesystem::path& file,
    std::filesystem::path destination, const DownloadRequest& first_request,
    const std::function<void(DownloadRequest&)>& download_requested);

} // namespace murvo::runtime
