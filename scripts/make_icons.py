#!/usr/bin/env python3
"""Renders shell/icons/mark.svg into the packaging icons (run by hand when the
mark changes; the results are committed). Needs rsvg-convert (librsvg2-bin).

The .ico holds PNG-compressed images of 16, 24, 32, 48, 64 and 256 pixels;
the .icns holds 128, 256 and 512 pixel PNGs."""
import pathlib
import struct
import subprocess
import tempfile

ICONS = pathlib.Path(__file__).resolve().parent.parent / "shell" / "icons"


def render(size: int) -> bytes:
    with tempfile.NamedTemporaryFile(suffix=".png") as out:
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out.name,
                        str(ICONS / "mark.svg")], check=True)
        return pathlib.Path(out.name).read_bytes()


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
    (ICONS / "icon.ico").write_bytes(ico({s: render(s) for s in (16, 24, 32, 48, 64, 256)}))
    (ICONS / "icon.icns").write_bytes(icns({b"ic07": render(128), b"ic08": render(256), b"ic09": render(512)}))


if __name__ == "__main__":
    main()
