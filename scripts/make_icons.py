#!/usr/bin/env python3
"""Renders shell/icons/mark.svg into the packaging icons (run by hand when the
mark changes; the results are committed). Needs rsvg-convert (librsvg2-bin).

The .ico holds PNG-compressed images of 16, 24, 32, 48, 64 and 256 pixels,
each re-encoded as 8-bit RGBA: Windows reads a PNG image of an icon only in
32-bit RGBA, and rsvg-convert writes an opaque render as 24-bit RGB. The
.icns holds 128, 256 and 512 pixel PNGs."""
import pathlib
import struct
import subprocess
import tempfile
import zlib

ICONS = pathlib.Path(__file__).resolve().parent.parent / "shell" / "icons"


def render(size: int) -> bytes:
    with tempfile.NamedTemporaryFile(suffix=".png") as out:
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out.name,
                        str(ICONS / "mark.svg")], check=True)
        return pathlib.Path(out.name).read_bytes()


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(kind: int, row: bytearray, prior: bytes, bpp: int) -> None:
    for i in range(len(row)):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        row[i] = (row[i] + (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]) & 0xFF


def _filtered(kind: int, row: bytes, prior: bytes, bpp: int) -> bytes:
    out = bytearray(len(row))
    for i in range(len(row)):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        out[i] = (row[i] - (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]) & 0xFF
    return bytes([kind]) + out


def rgba_png(png: bytes) -> bytes:
    """The same pixels as an 8-bit RGBA PNG (an opaque alpha added to RGB)."""
    pos, ihdr, idat = 8, b"", b""
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = data
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (depth, interlace) != (8, 0) or colour not in (2, 6):
        raise ValueError(f"unexpected PNG layout: depth {depth}, colour type {colour}, interlace {interlace}")
    if colour == 6:
        return png
    raw, stride = zlib.decompress(idat), width * 3
    prior, out_prior, encoded = bytes(stride), bytes(width * 4), b""
    for y in range(height):
        start = y * (stride + 1)
        row = bytearray(raw[start + 1:start + 1 + stride])
        _unfilter(raw[start], row, prior, 3)
        prior = bytes(row)
        rgba = bytearray(width * 4)
        for x in range(width):
            rgba[4 * x:4 * x + 3] = row[3 * x:3 * x + 3]
            rgba[4 * x + 3] = 255
        # The filter with the smallest sum of signed bytes, as PNG encoders choose.
        encoded += min((_filtered(k, bytes(rgba), out_prior, 4) for k in range(5)),
                       key=lambda f: sum(v if v < 128 else 256 - v for v in f[1:]))
        out_prior = bytes(rgba)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(encoded, 9))
            + _chunk(b"IEND", b""))


def ico(images: dict[int, bytes]) -> bytes:
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, png in images.items():
        dim = 0 if size >= 256 else size  # 0 means 256 in the directory entry
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def icns(images: dict[bytes, bytes]) -> bytes:
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in images.items())
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    (ICONS / "32x32.png").write_bytes(render(32))
    (ICONS / "128x128.png").write_bytes(render(128))
    (ICONS / "128x128@2x.png").write_bytes(render(256))
    (ICONS / "icon.ico").write_bytes(ico({s: rgba_png(render(s)) for s in (16, 24, 32, 48, 64, 256)}))
    (ICONS / "icon.icns").write_bytes(icns({b"ic07": render(128), b"ic08": render(256), b"ic09": render(512)}))


if __name__ == "__main__":
    main()
