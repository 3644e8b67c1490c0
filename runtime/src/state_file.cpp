// The state files' reading and atomic writing, which the window-state and
// zoom-state services share.

#include "system.h"

#include <murvo/runtime/state_file.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace murvo::runtime {

namespace {

// Takes the number as an argument because building the message could change errno before it is
// read.
std::string error_text(std::string_view what, int error_number)
{
    return std::string(what) + ": " + std::generic_category().message(error_number);
}

} // namespace

// A missing file, a folder and a failed read all give no value, while an empty file gives an empty
// string.
std::optional<std::string> read_state_file(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    std::array<char, 8192> buffer {};
    // The last, short read sets the fail state but still delivers bytes, hence the gcount test. A
    // file of 10000 bytes comes as 8192 and then 1808.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets only eof and fail; bad means a real read error, and the part read so
    // far is dropped.
    if (in.bad())
        return std::nullopt;
    return text;
}

namespace {

// Four draws of 16 bits each give 16 hex digits.
std::string random_suffix()
{
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        const unsigned bits = device();
        for (int j = 0; j < 4; ++j)
            suffix.push_back(hex[(bits >> (4 * j)) & 0xf]);
    }
    return suffix;
}

} // namespace

// The text goes to a temporary file in the target's own folder, is flushed and closed, and only
// then takes the target's place. A failure before that step leaves the old file as it was.
Status write_state_file_atomically(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    const std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return Error { "cannot create " + folder.string() + ": " + error.message() };
    }

    std::filesystem::path temporary;
    int fd = -1;
    // The name is random so that two processes saving at once never write
    // into the same temporary file; O_EXCL makes a clash an error to retry.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = file;
        temporary += ".tmp-" + random_suffix();
        fd = system::open_new_file(temporary);
        // Only a name clash is worth another try; other errors are reported at once.
        if (fd < 0 && errno != EEXIST) {
            const int error_number = errno;
            return Error { error_text("cannot create " + temporary.string(), error_number) };
        }
    }
    if (fd < 0)
        return Error { "cannot create a temporary file beside " + file.string() };

    // The error number is passed in because closing and removing may overwrite errno.
    auto fail = [&](std::string_view what, int error_number, bool close_first) -> Status {
        if (close_first)
            (void)system::close_file(fd);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error { error_text(what, error_number) };
    };

    std::size_t written = 0;
    while (written < text.size()) {
        const long n = system::write_some(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            const int error_number = errno;
            // An interrupted write is repeated from the same offset, and a short one goes on where
            // it stopped.
            if (error_number == EINTR)
                continue;
            return fail("cannot write " + temporary.string(), error_number, true);
        }
        written += static_cast<std::size_t>(n);
    }
    // The flush has to precede the replacement, or a crash could leave the final name on a file
    // whose data never reached the disk.
    if (system::flush_to_disk(fd) != 0) {
        const int error_number = errno;
        return fail("cannot flush " + temporary.string(), error_number, true);
    }
    // Some file systems report a delayed write error only on close.
    if (system::close_file(fd) != 0) {
        const int error_number = errno;
        // The descriptor is not closed again, because after a failed close its number may already
        // belong to another file.
        return fail("cannot close " + temporary.string(), error_number, false);
    }

    if (Status replaced = system::replace_file(temporary, file); !replaced) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return replaced;
    }
    // Comes last because the replacement changed the folder's entry. The new text is already in
    // place, so this step does not affect the status.
    system::flush_folder(folder);
    return {};
}

} // namespace murvo::runtime
