// Per-user folders, from the XDG base-directory variables.

#include "gtk_backend.h"

#include <cstdlib>

namespace murvo::runtime::gtk {

namespace {

// A relative XDG_* value is invalid by the base-directory rules and must be
// ignored, or files would land wherever the process was started.
std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home)
{
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, like a relative one: XDG_CACHE_HOME="" or "cache" with
    // home /home/u gives /home/u/.cache, while "/var/c" is taken as it stands.
    if (value && *value && g_path_is_absolute(value))
        return value;
    return std::filesystem::path(g_get_home_dir()) / fallback_under_home;
}

class XdgPaths final : public Paths {
public:
    explicit XdgPaths(std::string_view identifier)
        : m_identifier(identifier)
    {
    }

    Result<std::filesystem::path> download_dir() const override
    {
        // Without a user-dirs.dirs entry GLib has no Downloads folder; the
        // conventional one is created rather than writing into the home.
        g_reload_user_special_dirs_cache();
        const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        std::filesystem::path home = g_get_home_dir();
        std::filesystem::path path
            = folder && g_path_is_absolute(folder) ? std::filesystem::path(folder) : home / "Downloads";
        // The error from creating the folder is not read. The directory test below decides, so a
        // folder that already exists passes, and a plain file of that name ends in the Error.
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (!std::filesystem::is_directory(path, error))
            return Error { "no Downloads folder at " + path.string() };
        return path;
    }

    Result<std::filesystem::path> app_config_dir() const override
    {
        // Only builds the path; nothing is created on disk here, unlike the Downloads folder
        // above.
        return xdg_dir("XDG_CONFIG_HOME", ".config") / m_identifier;
    }

private:
    std::string m_identifier;
};

} // namespace

std::filesystem::path user_data_dir()
{
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path user_cache_dir()
{
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}

std::unique_ptr<Paths> make_paths(std::string_view identifier)
{
    return std::make_unique<XdgPaths>(identifier);
}

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image)
{
    // g_bytes_new copies the pixels, so the pixbuf stays valid after the caller's image is gone.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    // Rows are tightly packed RGBA, 8 bits a channel: a 16-pixel row has a stride of 64 bytes, and
    // the buffer must hold height times that.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(image.width), static_cast<int>(image.height), static_cast<int>(image.width * 4)));
    // The pixbuf keeps its own reference to the bytes; this drops only the local one.
    g_bytes_unref(bytes);
    return pixbuf;
}

} // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::optional<RgbaImage> decode_icon_image(std::span<const std::uint8_t> encoded)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Closing tells the loader that the data has ended, so truncated input can fail here even
    // though the write succeeded.
    bool ok = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr);
    // Borrowed from the loader, so the pixels must be copied out before the loader is released
    // below.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<RgbaImage> image;
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB
        && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        int width = gdk_pixbuf_get_width(pixbuf);
        int height = gdk_pixbuf_get_height(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf);
        // Rows may be padded: five RGB pixels take 15 bytes, but the stride may be 16. Stepping by
        // width times channels would skew the image.
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        image.emplace();
        image->width = static_cast<std::uint32_t>(width);
        image->height = static_cast<std::uint32_t>(height);
        // Widened before multiplying, so that a large image does not overflow int.
        image->rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const guint8* p = row + x * channels;
                // The result has four bytes per pixel whatever the source: RGB 10, 20, 30 becomes
                // 10, 20, 30, 255, fully opaque.
                image->rgba.insert(image->rgba.end(), { p[0], p[1], p[2], channels == 4 ? p[3] : guint8 { 255 } });
            }
        }
    }
    if (!ok)
        gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return image;
}

} // namespace murvo::runtime
