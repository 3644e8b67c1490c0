// Per-user folders, from the shell's known folders.

#include "win32_backend.h"

#include <shlobj.h>

#include <cstdio>
#include <memory>

namespace murvo::runtime::win32 {

namespace {

struct TaskMemFree {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::string hresult_text(HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return system_error_text(static_cast<DWORD>(result)) + " (" + code + ")";
}

// The folder's path as the shell knows it. Created if it is missing, as
// Explorer would: a user who removed the Downloads folder still gets the
// download, where the user expects it.
Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, std::string_view what)
{
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    std::unique_ptr<wchar_t, TaskMemFree> path(raw);
    if (FAILED(result) || !path)
        return Error { "no " + std::string(what) + " folder: " + hresult_text(result) };
    return std::filesystem::path(std::wstring(path.get()));
}

class KnownFolderPaths final : public Paths {
public:
    explicit KnownFolderPaths(std::string_view identifier)
        : m_identifier(wide(identifier))
    {
    }

    Result<std::filesystem::path> download_dir() const override
    {
        return known_folder(FOLDERID_Downloads, "Downloads");
    }

    Result<std::filesystem::path> app_config_dir() const override
    {
        auto roaming = known_folder(FOLDERID_RoamingAppData, "roaming application data");
        if (!roaming)
            return roaming.error();
        return *roaming / m_identifier;
    }

private:
    std::wstring m_identifier;
};

} // namespace

std::unique_ptr<Paths> make_paths(std::string_view identifier)
{
    return std::make_unique<KnownFolderPaths>(identifier);
}

} // namespace murvo::runtime::win32
