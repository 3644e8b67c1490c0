// The per-user folders: the shell's known folders, as the Windows side
// names them.

#include "../../runtime/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;

namespace {

// Gives an empty path when the variable is unset, empty or too long for the buffer.
std::filesystem::path environment_folder(const wchar_t* name)
{
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // On success the length leaves out the terminating null; when the buffer is too small it is
    // the size needed, null included. So 259 characters return 259 and are used, while 260 return
    // 261 and are rejected.
    return length > 0 && length < MAX_PATH ? std::filesystem::path(std::wstring(value, length))
                                           : std::filesystem::path();
}

// Compares what the paths refer to on disk, not their spelling, so differences in case do not
// matter. A path that does not exist gives false instead of an exception.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

TEST(Paths, DownloadsIsTheUsersDownloadsFolder)
{
    auto paths = make_paths("orvi.murvo.desktop");
    auto downloads = paths->download_dir();
    ASSERT_TRUE(downloads) << downloads.error().message;
    EXPECT_TRUE(downloads->is_absolute()) << downloads->string();
    EXPECT_TRUE(std::filesystem::is_directory(*downloads)) << downloads->string();
    // Holds only while the user's Downloads folder has not been moved out of the profile.
    EXPECT_TRUE(same_folder(*downloads, environment_folder(L"USERPROFILE") / L"Downloads")) << downloads->string();
}

TEST(Paths, ConfigurationIsNamedByTheIdentifierInRoamingAppData)
{
    // The identifier is UTF-8 and the folder UTF-16: in the second row the bytes C3 BC must come
    // out as U+00FC.
    const struct {
        const char* identifier;
        const wchar_t* folder;
    } cases[] = {
        { "orvi.murvo.desktop", L"orvi.murvo.desktop" },
        { "orvi.m\xC3\xBCrvo.\xE6\x97\xA5\xE6\x9C\xAC", L"orvi.m\u00FCrvo.\u65E5\u672C" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.identifier);
        auto config = make_paths(row.identifier)->app_config_dir();
        ASSERT_TRUE(config) << config.error().message;
        EXPECT_TRUE(config->is_absolute()) << config->string();
        EXPECT_EQ(config->filename().wstring(), row.folder);
        // The roaming folder itself is there; the program's own folder is
        // made when something is first written into it.
        EXPECT_TRUE(std::filesystem::is_directory(config->parent_path())) << config->string();
        EXPECT_TRUE(same_folder(config->parent_path(), environment_folder(L"APPDATA"))) << config->string();
    }
}

} // namespace
