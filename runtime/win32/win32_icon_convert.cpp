// Icons from the RGBA images that the portable code hands around (the
// window icon decoded from the program's PNG, the tray's image).

#include "win32_backend.h"

#include <cstdint>
#include <vector>

namespace murvo::runtime::win32 {

HICON icon_from_rgba(const RgbaImage& image)
{
    // Larger images than this are not icons, and their byte count would
    // overflow what a bitmap's header can say.
    constexpr std::uint32_t largest = 4096;
    if (image.width == 0 || image.height == 0 || image.width > largest || image.height > largest
        || image.rgba.size() != std::size_t { image.width } * image.height * 4)
        return nullptr;

    BITMAPV5HEADER header {};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    // Negative: the rows run top-down, as the image's do.
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color
        = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr || bits == nullptr) {
        if (color != nullptr)
            DeleteObject(color);
        return nullptr;
    }
    // Icons take straight (not premultiplied) alpha, in BGRA order.
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::uint8_t* in = image.rgba.data();
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = in[i + 3];
    }
    GdiFlush();

    // Where the colour bitmap has alpha, the mask is ignored; it still marks
    // the fully transparent pixels, for whatever draws icons the old way.
    // Its rows are whole 16-bit words, leftmost pixel in the highest bit.
    const std::size_t mask_stride = ((std::size_t { image.width } + 15) / 16) * 2;
    std::vector<std::uint8_t> transparent(mask_stride * image.height, 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            if (in[(y * image.width + x) * 4 + 3] == 0)
                transparent[y * mask_stride + x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
        }
    }
    HBITMAP mask
        = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, transparent.data());
    if (mask == nullptr) {
        DeleteObject(color);
        return nullptr;
    }

    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // The icon holds copies of both bitmaps.
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

} // namespace murvo::runtime::win32
