"""What an icon must look like on any panel: the mark on a transparent
background, so that a dark panel shows through around it."""

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402 - after the version is chosen


def assert_transparent_background(width, height, alpha_at, what):
    """alpha_at(x, y) gives a pixel's alpha (0-255). The corners lie outside
    the mark's rounded frame, and most of the area between its strokes is
    background too; the strokes themselves are solid."""
    corners = [alpha_at(x, y) for x in (0, width - 1) for y in (0, height - 1)]
    assert corners == [0, 0, 0, 0], f"{what}: the corners are not transparent: {corners}"
    alphas = [alpha_at(x, y) for y in range(height) for x in range(width)]
    clear = sum(a == 0 for a in alphas)
    solid = sum(a == 255 for a in alphas)
    assert clear > len(alphas) // 4, f"{what}: only {clear} of {len(alphas)} pixels are transparent"
    assert solid > len(alphas) // 20, f"{what}: only {solid} of {len(alphas)} pixels are opaque"


def assert_argb_icon(width, height, argb, what):
    """An icon as ARGB32 bytes in network order (a tray item's pixmap)."""
    assert len(argb) == width * height * 4, f"{what}: {len(argb)} bytes for {width}x{height}"
    assert_transparent_background(width, height, lambda x, y: argb[4 * (y * width + x)], what)


def assert_png_icon(path, size):
    """An installed PNG icon of the given size, read back with GdkPixbuf."""
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
    assert (pixbuf.get_width(), pixbuf.get_height()) == (size, size), path
    assert pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4, f"{path}: no alpha channel"
    pixels = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    assert_transparent_background(size, size, lambda x, y: pixels[y * stride + 4 * x + 3], str(path))
