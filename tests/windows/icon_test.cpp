// The executable's Windows resources as they are built (this test program
// links the same ones as the program), and the default window icon read from
// them: the icon at the system's size and in the mark's colours, the mask as
// the alpha channel of an icon that has none, and the version block, the icon
// group and the manifest read back from the module.

#include "../../runtime/win32/win32_backend.h"

#include <murvo/runtime/app.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace murvo::runtime {
namespace {

constexpr int APPLICATION_ICON = 32512;
constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The bytes of a resource of this module in US English; empty when there is
// none in that language.
std::span<const std::uint8_t> resource_bytes(LPCWSTR type, LPCWSTR name)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, name, ENGLISH_US);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr)
        return {};
    return { static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(module, found) };
}

// ---------------------------------------------------------------------------
// The default window icon

// The mark is drawn in one colour on a transparent background, so that a
// dark taskbar or notification area shows through around it: the corners
// and much of the area are clear, the strokes strong, and every pixel with
// enough coverage to carry a colour has the brand colour (straight alpha,
// not darkened). The large icon is the window's; the small one the
// notification area's, loaded from the group's own small image at the
// system's small-icon size.
TEST(WindowIconResource, LoadsTheMarkOnATransparentBackgroundAtTheSystemSizes)
{
    struct Case {
        IconSize size;
        int metric_x;
        int metric_y;
        int expected;
    };
    for (const Case& c : { Case { IconSize::Large, SM_CXICON, SM_CYICON, 32 },
             Case { IconSize::Small, SM_CXSMICON, SM_CYSMICON, 16 } }) {
        SCOPED_TRACE("size " + std::to_string(c.expected));
        ASSERT_EQ(GetSystemMetrics(c.metric_x), c.expected) << "Wine's icon size";
        ASSERT_EQ(GetSystemMetrics(c.metric_y), c.expected);
        const auto side = static_cast<std::uint32_t>(c.expected);

        const std::optional<RgbaImage> icon = load_window_icon_resource(APPLICATION_ICON, c.size);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, side);
        EXPECT_EQ(icon->height, side);
        ASSERT_EQ(icon->rgba.size(), side * side * 4u);

        constexpr std::array<int, 3> brand { 232, 82, 66 };
        int clear = 0;
        int strong = 0;
        for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
            SCOPED_TRACE("pixel " + std::to_string(i / 4));
            const std::uint8_t* p = &icon->rgba[i];
            clear += p[3] == 0;
            strong += p[3] >= 128;
            // Red-green-blue, not the system's blue-green-red: swapped, the
            // brand colour would be rgb(66, 82, 232) and fail here.
            if (p[3] >= 64) {
                for (std::size_t channel = 0; channel < 3; ++channel)
                    ASSERT_NEAR(p[channel], brand[channel], 4) << "channel " << channel << " at alpha " << int { p[3] };
            }
        }
        // The lines of the mark, smoothed more at the small size, where
        // none of them covers a whole pixel.
        EXPECT_GT(strong, c.expected) << "the frame, bubbles and check mark";
        EXPECT_GT(clear, c.expected * c.expected / 4) << "the background";
        for (const std::uint32_t corner : { 0u, side - 1, side * (side - 1), side * side - 1 })
            EXPECT_EQ(icon->rgba[corner * 4 + 3], 0) << "corner pixel " << corner;
    }
}

TEST(WindowIconResource, AMissingResourceGivesNone)
{
    EXPECT_FALSE(load_window_icon_resource(4242).has_value());
    EXPECT_FALSE(load_window_icon_resource(4242, IconSize::Small).has_value());
}

// An icon made in the test from its own colour bitmap (blue, green, red,
// alpha per pixel, top row first) and mask (one byte per pixel here, 1 for a
// set bit).
struct IconPixels {
    int width;
    int height;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> mask;
};

class TestIcon {
public:
    explicit TestIcon(const IconPixels& pixels)
    {
        // Rows of a monochrome bitmap are padded to 16 bits.
        const int stride = (pixels.width + 15) / 16 * 2;
        std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>(stride * pixels.height), 0);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.mask[static_cast<std::size_t>(y * pixels.width + x)] != 0)
                    mask_bits[static_cast<std::size_t>(y * stride + x / 8)]
                        |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        HBITMAP mask = CreateBitmap(pixels.width, pixels.height, 1, 1, mask_bits.data());

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = pixels.width;
        info.bmiHeader.biHeight = -pixels.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (color != nullptr && bits != nullptr) {
            std::memcpy(bits, pixels.bgra.data(), pixels.bgra.size());
            GdiFlush();
        }

        ICONINFO icon {};
        icon.fIcon = TRUE;
        icon.hbmColor = color;
        icon.hbmMask = mask;
        if (color != nullptr && mask != nullptr)
            m_icon = CreateIconIndirect(&icon);
        if (color != nullptr)
            DeleteObject(color);
        if (mask != nullptr)
            DeleteObject(mask);
    }
    ~TestIcon()
    {
        if (m_icon != nullptr)
            DestroyIcon(m_icon);
    }
    TestIcon(const TestIcon&) = delete;
    TestIcon& operator=(const TestIcon&) = delete;
    [[nodiscard]] HICON get() const { return m_icon; }

private:
    HICON m_icon = nullptr;
};

// Five by three, so that a mix-up of rows and columns shows; every pixel has
// its own colour.
IconPixels pixels_with_alpha(std::array<std::uint8_t, 15> alpha)
{
    IconPixels pixels { 5, 3, {}, {} };
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        pixels.bgra.insert(pixels.bgra.end(),
            { static_cast<std::uint8_t>(10 + n), static_cast<std::uint8_t>(100 + n), static_cast<std::uint8_t>(200 + n),
                alpha[i] });
    }
    // The mask's set bits: a diagonal and the whole last row.
    pixels.mask = { 1, 0, 0, 0, 0, //
        0, 1, 0, 0, 0, //
        1, 1, 1, 1, 1 };
    return pixels;
}

TEST(IconPixels, AlphaComesFromTheMaskOnlyWhenTheImageHasNone)
{
    struct Case {
        const char* name;
        std::array<std::uint8_t, 15> alpha;
        std::array<std::uint8_t, 15> expected_alpha;
    };
    const Case cases[] = {
        { "all-zero alpha takes the mask (set bit: transparent)", {},
            { 0, 255, 255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0 } },
        { "one pixel with a little alpha keeps the image's own", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
            { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "straight alpha is kept as it is, whatever the mask says",
            { 255, 128, 1, 0, 64, 255, 255, 7, 200, 0, 255, 90, 30, 0, 255 },
            { 255, 128, 1, 0, 64, 255, 255, 7, 200, 0, 255, 90, 30, 0, 255 } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const IconPixels pixels = pixels_with_alpha(row.alpha);
        const TestIcon icon(pixels);
        ASSERT_NE(icon.get(), nullptr);

        const Result<RgbaImage> image = win32::rgba_from_icon(icon.get(), pixels.width, pixels.height);
        ASSERT_TRUE(image.has_value()) << image.error().message;
        EXPECT_EQ(image->width, 5u);
        EXPECT_EQ(image->height, 3u);
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < row.alpha.size(); ++i) {
            const auto n = static_cast<std::uint8_t>(i);
            expected.insert(expected.end(),
                { static_cast<std::uint8_t>(200 + n), static_cast<std::uint8_t>(100 + n),
                    static_cast<std::uint8_t>(10 + n), row.expected_alpha[i] });
        }
        EXPECT_EQ(image->rgba, expected);
    }
}

TEST(IconPixels, AMonochromeIconIsRefused)
{
    // A monochrome icon is one bitmap twice the icon's height: the AND mask
    // over the XOR image.
    const std::vector<std::uint8_t> bits(2 * 16 * 2, 0xF0);
    HBITMAP mask = CreateBitmap(16, 32, 1, 1, bits.data());
    ASSERT_NE(mask, nullptr);
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    ASSERT_NE(icon, nullptr);

    const Result<RgbaImage> image = win32::rgba_from_icon(icon, 16, 16);
    DestroyIcon(icon);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, "monochrome icons are not supported");
}

// ---------------------------------------------------------------------------
// The resources as built

class VersionBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto bytes = resource_bytes(RT_VERSION, MAKEINTRESOURCEW(1));
        ASSERT_FALSE(bytes.empty()) << "no version block 1 in US English";
        // VerQueryValueW may write into the block it reads (its ANSI half),
        // so it reads a copy.
        m_block.assign(bytes.begin(), bytes.end());
    }

    template <typename T> [[nodiscard]] std::span<const T> value(const wchar_t* path)
    {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(m_block.data(), path, &data, &length) || data == nullptr)
            return {};
        // The length of a string is in characters, of anything else in bytes.
        if constexpr (std::is_same_v<T, wchar_t>)
            return { static_cast<const T*>(data), length };
        else
            return { static_cast<const T*>(data), length / sizeof(T) };
    }

private:
    std::vector<std::uint8_t> m_block;
};

TEST_F(VersionBlock, FixedPartIsVersionOneZeroFourZero)
{
    const auto fixed = value<VS_FIXEDFILEINFO>(L"\\");
    ASSERT_EQ(fixed.size(), 1u);
    const VS_FIXEDFILEINFO& info = fixed[0];
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS, MAKELONG(0, 1)) << "1.0";
    EXPECT_EQ(info.dwFileVersionLS, MAKELONG(0, 4)) << "4.0";
    EXPECT_EQ(info.dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(info.dwProductVersionLS, MAKELONG(0, 4));
    EXPECT_EQ(info.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.dwFileFlags, 0u);
    EXPECT_EQ(info.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(info.dwFileSubtype, 0u);
    EXPECT_EQ(info.dwFileDateMS, 0u);
    EXPECT_EQ(info.dwFileDateLS, 0u);
}

TEST_F(VersionBlock, OneLanguageNeutralUnicodeTranslationNamesTheStringTable)
{
    const auto translations = value<WORD>(L"\\VarFileInfo\\Translation");
    ASSERT_EQ(translations.size(), 2u);
    EXPECT_EQ(translations[0], 0x0000) << "language";
    EXPECT_EQ(translations[1], 0x04B0) << "code page";

    // The strings are found under the key that the translation makes, as
    // readers of the block look them up.
    EXPECT_FALSE(value<wchar_t>(L"\\StringFileInfo\\000004b0\\ProductName").empty());
}

TEST_F(VersionBlock, StringsArePackageInformation)
{
    struct Case {
        const wchar_t* name;
        std::wstring_view expected;
    };
    // Non-ASCII on purpose: the description's em dash and the copyright
    // sign survive only if the script is compiled as UTF-8.
    const Case cases[] = {
        { L"CompanyName", L"Orvi" },
        { L"FileDescription", L"Murvo \u2014 Orvi team messaging" },
        { L"FileVersion", L"1.0.4" },
        { L"InternalName", L"murvo" },
        { L"LegalCopyright", L"Copyright \u00A9 2026 Orvi" },
        { L"OriginalFilename", L"murvo.exe" },
        { L"ProductName", L"Murvo" },
        { L"ProductVersion", L"1.0.4" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(win32::narrow(row.name));
        const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + row.name;
        const auto text = value<wchar_t>(path.c_str());
        ASSERT_FALSE(text.empty());
        // The length counts the terminator.
        EXPECT_EQ(std::wstring_view(text.data()), row.expected);
        EXPECT_EQ(text.size(), row.expected.size() + 1);
    }
}

// The GRPICONDIR of an icon group and its entries, as the resource compiler
// writes them (packed; the entry names an RT_ICON resource instead of an
// offset in a file).
#pragma pack(push, 2)
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupHeader) == 6 && sizeof(GroupEntry) == 14);

TEST(IconGroup, SixRgbaPngImagesInUsEnglish)
{
    const auto group = resource_bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(APPLICATION_ICON));
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    GroupHeader header {};
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.type, 1) << "an icon, not a cursor";
    ASSERT_EQ(header.count, 6);
    ASSERT_EQ(group.size(), sizeof header + 6 * sizeof(GroupEntry));

    const std::array<int, 6> sizes { 16, 24, 32, 48, 64, 256 };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("image of " + std::to_string(sizes[i]) + " pixels");
        GroupEntry entry {};
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        // 0 stands for 256.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bit_count, 32);

        const auto image = resource_bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(image.size(), entry.bytes);
        // A PNG whose header says the size and 8-bit RGBA (colour type 6):
        // Windows takes PNG images of icons only in 32-bit RGBA.
        constexpr std::array<std::uint8_t, 16> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
            'I', 'H', 'D', 'R' };
        ASSERT_GE(image.size(), 26u);
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), image.begin()));
        const auto big_endian = [&](std::size_t at) {
            return static_cast<int>(image[at]) << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3];
        };
        EXPECT_EQ(big_endian(16), sizes[i]);
        EXPECT_EQ(big_endian(20), sizes[i]);
        EXPECT_EQ(image[24], 8) << "bit depth";
        EXPECT_EQ(image[25], 6) << "colour type";
    }
}

TEST(Manifest, AsksForCommonControlsSixAndNothingUnlookedFor)
{
    const auto bytes = resource_bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty());
    const std::string manifest(bytes.begin(), bytes.end());
    // Attribute by attribute, in any order, within the one assembly identity
    // of the dependency.
    const auto open = manifest.find("<dependentAssembly>");
    const auto close = manifest.find("</dependentAssembly>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    const std::string dependency = manifest.substr(open, close - open);
    for (const char* attribute :
        { R"(type="win32")", R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
            R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")" }) {
        EXPECT_NE(dependency.find(attribute), std::string::npos) << attribute;
    }
    EXPECT_EQ(manifest.find("<dependency>"), manifest.rfind("<dependency>")) << "a single dependency";
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
}

// The loader reads the manifest: the process runs with what it asks for.
// (Per-monitor awareness is what the version 2 context and the older one it
// falls back on have in common; Wine 8 knows only the older one.)
TEST(Manifest, TakesEffect)
{
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(GetACP(), 65001u);
}

} // namespace
} // namespace murvo::runtime
