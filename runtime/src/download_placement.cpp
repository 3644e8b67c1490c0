// The placement of a complete download, shared by the backends; only the
// move itself is the platform's (system.h).

#include <murvo/runtime/download_placement.h>

#include "system.h"

#include <utility>

namespace murvo::runtime {

std::optional<std::filesystem::path> place_complete_download(const std::filesystem::path& file,
    std::filesystem::path destination, const DownloadRequest& first_request,
    const std::function<void(DownloadRequest&)>& download_requested)
{
    for (int attempt = 0; attempt < download_placement_attempts; ++attempt) {
        switch (system::move_without_replacing(file, destination)) {
        case system::Move::Done:
            return destination;
        case system::Move::Failed:
            return std::nullopt;
        case system::Move::Taken:
            break;
        }
        if (!download_requested)
            return std::nullopt;
        DownloadRequest again = first_request;
        download_requested(again);
        // The same answer again means there is nothing free on offer.
        if (again.destination == destination)
            return std::nullopt;
        destination = std::move(again.destination);
    }
    return std::nullopt;
}

} // namespace murvo::runtime
