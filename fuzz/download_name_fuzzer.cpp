// The download-name chooser, on the file name that the page (or the server's
// Content-Disposition) proposes.
//
// Input: two bytes for the file system's name limit and how many candidate
// names are taken, then the proposed path's bytes.
// Properties: the chosen path is always a direct child of the folder, with a
// name that is a single well-formed UTF-8 component within the limit (never
// "." or ".."), never one that the folder already holds, and it is found
// only among the names that were asked about.
#include "fuzz_check.h"

#include "downloads.h"

#include <murvo/web/utf8.h>

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    namespace fs = std::filesystem;
    if (size < 2)
        return 0;
    // 1 to 256 bytes: below the usual 255 as well as above it.
    const std::size_t limit = std::size_t { data[0] } + 1;
    const unsigned taken_count = data[1] % 8;
    const std::string proposed(murvo::fuzz::as_text(data + 2, size - 2));

    const fs::path folder = "/home/user/Downloads";
    std::set<fs::path> asked;
    const murvo::PathIsTaken is_taken = [&](const fs::path& candidate) {
        asked.insert(candidate);
        // The first few names asked about are taken.
        return asked.size() <= taken_count;
    };
    // A small last number keeps each run short; the loop's end is tested
    // the same way as at the real one.
    const auto chosen = murvo::choose_download_path(folder, fs::path(proposed), limit, is_taken, 16);
    if (!chosen)
        return 0;
    check(chosen->parent_path() == folder, "the path is directly inside the folder");
    const std::string name = chosen->filename().string();
    check(*chosen == folder / name, "the path is the folder and one name");
    check(!name.empty() && name != "." && name != "..", "the name is a file name");
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos, "the name is one component");
    check(name.size() <= limit, "the name fits the file system");
    check(murvo::web::is_valid_utf8(name), "the name is UTF-8");
    check(chosen->lexically_normal().parent_path() == folder, "the normal form stays in the folder");
    check(asked.contains(*chosen) && asked.size() > taken_count, "the name was asked about and was free");
    return 0;
}
