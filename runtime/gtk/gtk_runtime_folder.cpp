// A private runtime folder for the engine when the session has none.

#include "gtk_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace murvo::runtime::gtk {

namespace {

// The sandbox's longest socket name under the folder: the engine's folder
// and a proxy socket ("webkitgtk/a11y-proxy-XXXXXX"), which must fit in a
// socket address.
constexpr std::size_t longest_socket_name = 32;

// Whether the open folder is one of this user's that nobody else may enter.
bool is_private(int fd)
{
    struct stat info { };
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// XDG_RUNTIME_DIR when it is what the base-directory rules promise: an
// absolute path to a folder of this user's that nobody else may enter.
bool session_folder_is_private()
{
    const char* value = g_getenv("XDG_RUNTIME_DIR");
    if (!value || !g_path_is_absolute(value))
        return false;
    const int fd = open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool result = is_private(fd);
    close(fd);
    return result;
}

// A fixed folder in the user's cache folder, so that runs do not leave one
// behind each: made 0700, or taken when it is already there and the user's
// own (a symbolic link is not followed), and closed to others if it was
// not. None when the path is too long for the sockets under it.
std::optional<std::string> cache_folder(std::string_view identifier)
{
    const std::filesystem::path parent = user_cache_dir() / std::string(identifier);
    const std::string folder = (parent / "runtime").string();
    if (folder.size() + longest_socket_name >= sizeof(sockaddr_un::sun_path))
        return std::nullopt;
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0)
        return std::nullopt;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    bool usable = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && ((info.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
    close(fd);
    if (!usable)
        return std::nullopt;
    return folder;
}

} // namespace

void give_engine_a_private_runtime_folder(std::string_view identifier)
{
    if (session_folder_is_private())
        return;
    std::optional<std::string> folder = cache_folder(identifier);
    if (!folder) {
        // A fresh folder in the temporary folder, which mkdtemp makes 0700
        // under a name nobody could have taken first.
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp((std::string(identifier) + "-XXXXXX").c_str(), &error);
        g_clear_error(&error);
        if (!made)
            return;
        folder = made;
        g_free(made);
    }
    g_setenv("XDG_RUNTIME_DIR", folder->c_str(), TRUE);
}

} // namespace murvo::runtime::gtk
