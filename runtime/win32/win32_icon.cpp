// The default window icon, read from the executable's own icon resource into
// the RGBA form that windows and the tray take.

#include "win32_backend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace murvo::runtime {

namespace win32 {

namespace {

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using DcHandle = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// The bitmap as 32-bit pixels (blue, green, red, alpha), top row first, read
// through a memory device context of its own. A read of fewer rows than the
// image has is a failure: the rest of the buffer would be left as it was.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_pixels(HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // Negative: top-down rows, as RgbaImage has them.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    const DcHandle dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return Error { "CreateCompatibleDC failed: " + system_error_text(GetLastError()) };
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    if (rows < height)
        return Error { "GetDIBits read " + std::to_string(rows < 0 ? 0 : rows) + " of " + std::to_string(height)
            + " rows" };
    return pixels;
}

} // namespace

Result<RgbaImage> rgba_from_icon(HICON icon, int width, int height)
{
    if (width < 1 || height < 1)
        return Error { "the icon has no pixels" };
    ICONINFO info {};
    if (!GetIconInfo(icon, &info))
        return Error { "GetIconInfo failed: " + system_error_text(GetLastError()) };
    // GetIconInfo hands over copies of both bitmaps, which are ours to delete.
    const BitmapHandle color(info.hbmColor);
    const BitmapHandle mask(info.hbmMask);
    if (!color)
        return Error { "monochrome icons are not supported" };

    auto pixels = read_pixels(color.get(), width, height);
    if (!pixels)
        return pixels.error();
    std::vector<std::uint8_t>& bgra = *pixels;

    bool has_alpha = false;
    for (std::size_t i = 3; i < bgra.size() && !has_alpha; i += 4)
        has_alpha = bgra[i] != 0;
    if (!has_alpha) {
        // An icon from before alpha channels: its transparency is the mask,
        // whose set bits (white, read as 32-bit pixels) are the transparent
        // ones.
        auto mask_pixels = read_pixels(mask.get(), width, height);
        if (!mask_pixels)
            return mask_pixels.error();
        const std::size_t count = std::min(bgra.size(), mask_pixels->size());
        for (std::size_t i = 0; i + 3 < count; i += 4)
            bgra[i + 3] = (*mask_pixels)[i] == 0 ? 255 : 0;
    }
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);

    return RgbaImage { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(bgra) };
}

} // namespace win32

std::optional<RgbaImage> load_window_icon_resource(int resource_id, IconSize size)
{
    // The standard size: the large one is what the title bar and the task
    // switcher scale from, the small one what the notification area shows
    // (scaled down from the large image it would lose its lines). A display
    // that reports none gets the classic size.
    const bool small = size == IconSize::Small;
    int width = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    int height = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
    if (width < 1)
        width = small ? 16 : 32;
    if (height < 1)
        height = small ? 16 : 32;

    const win32::IconHandle icon(static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource_id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon)
        return std::nullopt;
    // Without an icon the windows take the system's default one; the reason
    // is of no use to anyone at startup.
    auto image = win32::rgba_from_icon(icon.get(), width, height);
    if (!image)
        return std::nullopt;
    return std::move(*image);
}

} // namespace murvo::runtime
