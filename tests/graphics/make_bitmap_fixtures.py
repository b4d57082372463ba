#!/usr/bin/python3
"""Bitmap files made by other programs for the surface's readers.

Writes into OUTDIR: each fixture, its pixels as decoded by ImageMagick or
Pillow (NAME.ref, straight RGBA, 8 bits a channel) and manifest.txt, one line per
fixture: file, width, height, what to compare (rgb, rgba, or rgbNNN for
packed 16-bit pixels, compared at the file's precision). Pillow makes the
pixels and the files neither it nor ImageMagick can write (top-down rows,
bit fields after a 40-byte header, run-length data with 4-bit pixels).
"""
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert-im6.q16"
out = sys.argv[1]
W, H = 13, 7  # odd width: every row is padded


def pattern(alpha):
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            a = (x * y * 9 + 30) % 256 if alpha else 255
            im.putpixel((x, y), ((x * 19 + y * 7) % 256, (x * 5 + y * 37) % 256, (255 - x * 11 - y * 3) % 256, a))
    return im


rgba = pattern(True)
rgb = pattern(False).convert("RGB")
manifest = []


def path(name):
    return f"{out}/{name}"


def add(name, compare, decoder="imagemagick"):
    if decoder == "imagemagick":
        subprocess.run([CONVERT, path(name), "-depth", "8", "RGBA:" + path(name + ".ref")], check=True)
    with Image.open(path(name)) as im:
        w, h = im.size
        if decoder == "pillow":
            with open(path(name + ".ref"), "wb") as f:
                f.write(im.convert("RGBA").tobytes())
    manifest.append(f"{name} {w} {h} {compare}")


def im(src, spec, name, compare, *opts):
    subprocess.run([CONVERT, path(src), *opts, f"{spec}:{path(name)}"], check=True)
    add(name, compare)


def bmp(name, bits, height, pixels, comp=0, masks=b"", table=b""):
    info = struct.pack("<IiiHHIIiiII", 40, W, height, 1, bits, comp, len(pixels), 2835, 2835, len(table) // 4, 0)
    off = 14 + len(info) + len(masks) + len(table)
    head = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    with open(path(name), "wb") as f:
        f.write(head + info + masks + table + pixels)


def rows(bpp, pack):
    data = []
    for y in range(H):
        row = b"".join(pack(*rgb.getpixel((x, y))) for x in range(W))
        data.append(row + b"\0" * ((-len(row)) % 4))
    return data


rgb.save(path("src.png"))
rgba.save(path("alpha.png"))
rgb.quantize(12).save(path("src16.png"))
add("alpha.png", "rgba")

# ImageMagick's own writers.
im("src.png", "BMP3", "bottomup24.bmp", "rgb")
im("src16.png", "BMP2", "os2_4.bmp", "rgb", "-type", "Palette")
im("src.png", "BMP3", "rle8.bmp", "rgb", "-colors", "200", "-type", "Palette", "-compress", "RLE")
im("src.png", "PNG8", "palette.png", "rgb", "-colors", "40")
im("src.png", "PNG", "grey.png", "rgb", "-colorspace", "Gray", "-type", "Grayscale")
im("src.png", "BMP3", "gray8.bmp", "rgb", "-colors", "30", "-type", "Palette")
im("src.png", "PNG", "interlaced.png", "rgb", "-interlace", "PNG")
im("alpha.png", "PNG64", "alpha16.png", "rgb")
im("alpha.png", "PNG", "grey_alpha.png", "rgb", "-colorspace", "Gray")

# Pillow's writers. ImageMagick 6 stores and reads TGA rows against the
# origin bit (its own files put the top row first under a bottom-left
# origin), so Pillow decodes these.
rgb.save(path("id_bottom.tga"), id_section=b"made for the reader")
add("id_bottom.tga", "rgb", "pillow")
rgba.save(path("id_top32.tga"), id_section=b"top-left", orientation=1)
add("id_top32.tga", "rgba", "pillow")
rgb.convert("P", palette=Image.ADAPTIVE, colors=50).save(path("trns.png"), transparency=3)
add("trns.png", "rgb")

# Crafted: top-down rows, bit fields, 4-bit run-length data.
with open(path("a1r5g5b5.tga"), "wb") as f:
    f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 16, 0x21))  # top-left, 1 attribute bit
    for y in range(H):
        for x in range(W):
            r, g, b = rgb.getpixel((x, y))
            f.write(struct.pack("<H", 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3))
add("a1r5g5b5.tga", "rgb555", "pillow")
bmp("topdown24.bmp", 24, -H, b"".join(rows(3, lambda r, g, b: bytes([b, g, r]))))
add("topdown24.bmp", "rgb")
bmp("bf565.bmp", 16, H, b"".join(reversed(rows(2, lambda r, g, b: struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)))),
    3, struct.pack("<III", 0xF800, 0x07E0, 0x001F))
add("bf565.bmp", "rgb565")
bmp("bf555.bmp", 16, H, b"".join(reversed(rows(2, lambda r, g, b: struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)))),
    3, struct.pack("<III", 0x7C00, 0x03E0, 0x001F))
add("bf555.bmp", "rgb555")
table = b"".join(bytes([i * 16, 255 - i * 16, (i * 77) % 256, 0]) for i in range(16))
rle4 = bytes([
    5, 0x12, 8, 0x34, 0, 0,                    # line 0: two alternating runs
    0, 5, 0x56, 0x78, 0x90, 0, 4, 0xAB, 0, 0,  # line 1: an odd literal (padded), a run
    0, 2, 3, 1, 6, 0xCD, 0, 0,                 # lines 2-3: a delta, then a run
    13, 0xEF, 0, 0,                            # line 4
    0, 13, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xD0, 0, 0, 0,  # line 5: literal of 13
    13, 0xFF,                                  # line 6, then the end
    0, 1,
])
bmp("rle4.bmp", 4, H, rle4, 2, b"", table)
add("rle4.bmp", "rgb")

with open(path("manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
