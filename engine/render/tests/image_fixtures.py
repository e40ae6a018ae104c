#!/usr/bin/python3
"""Test images for the image readers, written by encoders of their own.

  image_fixtures.py write FOLDER   writes the files and FOLDER/cases.txt, one
                                   line per case: file, file type, load
                                   flags, target format, expected format,
                                   width, height; FILE.expect holds the
                                   expected level-0 bytes (top row first,
                                   rows tightly packed) and FILE.pal the
                                   expected palette of an Index8 result.
  image_fixtures.py decode FOLDER  decodes every FOLDER/*.bmp with Pillow
                                   into FILE.rgba (width, height as 32-bit
                                   little-endian words, then RGBA rows).
"""
import os
import struct
import sys
import zlib

# Format codes of the engine.
INDEX8, ARGB1555, ARGB4444, RGB565, BGR888, BGRA8888, GREY8 = 0, 1, 2, 3, 4, 5, 6
DETECT, BMP, PNG, TGA = 0, 1, 2, 3
NO_MIPS = 0x10

cases = []


def case(folder, name, data, file_type, flags, target, fmt, w, h, expect, palette=None):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".expect"), "wb") as f:
        f.write(bytes(expect))
    if palette is not None:
        with open(os.path.join(folder, name + ".pal"), "wb") as f:
            f.write(bytes(palette))
    cases.append(f"{name} {file_type} {flags} {target} {fmt} {w} {h}")


def pattern(w, h, channels, seed):
    """Rows of distinct byte values, top row first."""
    return [[[(seed + 37 * x + 91 * y + 53 * c) % 256 for c in range(channels)] for x in range(w)]
            for y in range(h)]


# ---------------------------------------------------------------- BMP

def bmp_file(bits, w, h, rows_bottom_up, compression=0, masks=None, palette=b"", colours_used=0):
    pixel_data = b"".join(rows_bottom_up)
    extra = (struct.pack("<3I", *masks) if masks else b"") + palette
    offset = 14 + 40 + len(extra)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, len(pixel_data), 2835, 2835,
                       colours_used, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixel_data), 0, 0, offset) + info + extra + pixel_data


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def bmp_cases(folder):
    from PIL import Image

    # 24-bit through Pillow: bottom-up, padded rows (width 3: 9 bytes + 3).
    w, h = 3, 4
    px = pattern(w, h, 3, 1)
    img = Image.new("RGB", (w, h))
    img.putdata([(p[0], p[1], p[2]) for row in px for p in row])
    img.save(os.path.join(folder, "pil24.bmp"))
    with open(os.path.join(folder, "pil24.bmp"), "rb") as f:
        data = f.read()
    case(folder, "pil24.bmp", data, DETECT, 0, 0, BGR888, w, h,
         [v for row in px for p in row for v in (p[2], p[1], p[0])])

    # 32-bit: the fourth byte is alpha, zero included.
    w, h = 5, 3
    px = pattern(w, h, 4, 7)
    px[0][0][3] = 0
    rows = [pad(bytes(v for p in px[y] for v in p)) for y in reversed(range(h))]
    case(folder, "bgra32.bmp", bmp_file(32, w, h, rows), BMP, 0, 0, BGRA8888, w, h,
         [v for row in px for p in row for v in p])

    # Top-down 24-bit (negative height).
    w, h = 4, 3
    px = pattern(w, h, 3, 11)
    rows = [pad(bytes(v for p in px[y] for v in p)) for y in range(h)]
    case(folder, "topdown24.bmp", bmp_file(24, w, -h, rows), DETECT, 0, 0, BGR888, w, h,
         [v for row in px for p in row for v in p])

    # 8-bit with a 16-entry palette; indices past it are black.
    w, h = 6, 3
    pal = [(i * 13 % 256, i * 29 % 256, i * 71 % 256) for i in range(16)]
    idx = [[(x * 3 + y * 5) % 20 for x in range(w)] for y in range(h)]
    rows = [pad(bytes(idx[y])) for y in reversed(range(h))]
    palette = b"".join(bytes((b, g, r, 0)) for (b, g, r) in pal)
    data = bmp_file(8, w, h, rows, palette=palette, colours_used=16)
    full = [v for (b, g, r) in pal for v in (b, g, r, 255)] + [0, 0, 0, 255] * 240
    case(folder, "short_palette8.bmp", data, BMP, 0, 0, INDEX8, w, h, [i for row in idx for i in row], full)
    transparent = list(full)
    transparent[3] = 0
    case(folder, "short_palette8_t.bmp", data, BMP, 0x20, 0, INDEX8, w, h, [i for row in idx for i in row],
         transparent)
    # The same file converted to true colour on load.
    expect = []
    for row in idx:
        for i in row:
            b, g, r = pal[i] if i < 16 else (0, 0, 0)
            expect += [b, g, r]
    case(folder, "palette8_to24.bmp", data, BMP, 0x02, BGR888, BGR888, w, h, expect)

    # 16-bit: bit fields 565 and 4444, plain 1555.
    w, h = 3, 2
    vals = [[(x * 7919 + y * 104729 + 12345) & 0xFFFF for x in range(w)] for y in range(h)]
    for name, compression, masks, fmt in (("f565.bmp", 3, (0xF800, 0x7E0, 0x1F), RGB565),
                                          ("f4444.bmp", 3, (0xF00, 0xF0, 0xF), ARGB4444),
                                          ("plain1555.bmp", 0, None, ARGB1555),
                                          ("f1555.bmp", 3, (0x7C00, 0x3E0, 0x1F), ARGB1555)):
        rows = [pad(b"".join(struct.pack("<H", v) for v in vals[y])) for y in reversed(range(h))]
        case(folder, name, bmp_file(16, w, h, rows, compression, masks), BMP, 0, 0, fmt, w, h,
             [b for row in vals for v in row for b in struct.pack("<H", v)])

    # 4-bit and 1-bit files load as Index8.
    w, h = 5, 2
    idx = [[(x + 3 * y) % 16 for x in range(w)] for y in range(h)]
    pal = [(i * 16, 255 - i * 16, i * 5) for i in range(16)]
    rows = []
    for y in reversed(range(h)):
        r = idx[y] + [0]
        rows.append(pad(bytes((r[i] << 4) | r[i + 1] for i in range(0, w, 2))))
    palette = b"".join(bytes((b, g, r, 0)) for (b, g, r) in pal)
    case(folder, "nibble4.bmp", bmp_file(4, w, h, rows, palette=palette), BMP, 0, 0, INDEX8, w, h,
         [i for row in idx for i in row], [v for (b, g, r) in pal for v in (b, g, r, 255)] + [0, 0, 0, 255] * 240)
    # 2-bit: four entries, four pixels a byte.
    w, h = 7, 3
    idx = [[(x * 3 + y) % 4 for x in range(w)] for y in range(h)]
    pal = [(10, 20, 30), (40, 50, 60), (70, 80, 90), (100, 110, 120)]
    rows = []
    for y in reversed(range(h)):
        r = idx[y] + [0] * (-w % 4)
        rows.append(pad(bytes(r[i] << 6 | r[i + 1] << 4 | r[i + 2] << 2 | r[i + 3] for i in range(0, len(r), 4))))
    palette = b"".join(bytes((b, g, r, 0)) for (b, g, r) in pal)
    case(folder, "crumb2.bmp", bmp_file(2, w, h, rows, palette=palette), BMP, 0, 0, INDEX8, w, h,
         [i for row in idx for i in row], [v for (b, g, r) in pal for v in (b, g, r, 255)] + [0, 0, 0, 255] * 252)
    w, h = 10, 2
    img = Image.new("1", (w, h))
    bitsv = [[(x + y) % 3 == 0 for x in range(w)] for y in range(h)]
    img.putdata([255 if b else 0 for row in bitsv for b in row])
    img.save(os.path.join(folder, "pil1.bmp"))
    with open(os.path.join(folder, "pil1.bmp"), "rb") as f:
        data = f.read()
    case(folder, "pil1.bmp", data, BMP, 0x02, BGR888, BGR888, w, h,
         [255 if b else 0 for row in bitsv for b in row for _ in range(3)])


# ---------------------------------------------------------------- TGA

def tga_file(image_type, w, h, depth, descriptor, data, cmap=b"", cmap_len=0, cmap_bits=0, footer=True,
             extension=None):
    head = struct.pack("<BBBHHBHHHHBB", 0, 1 if cmap_len else 0, image_type, 0, cmap_len, cmap_bits, 0, 0, w, h,
                       depth, descriptor)
    body = head + cmap + data
    if extension is not None:
        ext_offset = len(body)
        body += extension
    else:
        ext_offset = 0
    if footer:
        body += struct.pack("<II", ext_offset, 0) + b"TRUEVISION-XFILE.\0"
    return body


def tga_cases(folder):
    from PIL import Image

    # 32-bit, top-left origin, with footer: the first row read is the top.
    w, h = 4, 3
    px = pattern(w, h, 4, 3)
    flat = bytes(v for row in px for p in row for v in p)
    case(folder, "top32.tga", tga_file(2, w, h, 32, 0x28, flat), DETECT, 0, 0, BGRA8888, w, h, flat)
    # The same rows with a bottom-left origin and no footer, named by type.
    bottom = [v for row in reversed(px) for p in row for v in p]
    case(folder, "bottom32.tga", tga_file(2, w, h, 32, 0x08, flat, footer=False), TGA, 0, 0, BGRA8888, w, h,
         bottom)

    # 24-bit through Pillow, plain and run-length coded (Pillow writes the
    # footer).
    w, h = 7, 5
    px = pattern(w, h, 3, 5)
    img = Image.new("RGB", (w, h))
    img.putdata([tuple(p) for row in px for p in row])
    for name, kw in (("pil24.tga", {}), ("pil24rle.tga", {"compression": "tga_rle"})):
        img.save(os.path.join(folder, name), **kw)
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        case(folder, name, data, DETECT, 0, 0, BGR888, w, h, [v for row in px for p in row for v in (p[2], p[1], p[0])])

    # 32-bit run-length coded through Pillow, with runs worth coding.
    w, h = 9, 4
    px = [[(x // 3 * 40, y * 30, 200, 255 - (x // 3) * 50) for x in range(w)] for y in range(h)]
    img = Image.new("RGBA", (w, h))
    img.putdata([p for row in px for p in row])
    img.save(os.path.join(folder, "pil32rle.tga"), compression="tga_rle")
    with open(os.path.join(folder, "pil32rle.tga"), "rb") as f:
        data = f.read()
    case(folder, "pil32rle.tga", data, DETECT, 0, 0, BGRA8888, w, h,
         [v for row in px for p in row for v in (p[2], p[1], p[0], p[3])])

    # Run-length packets by hand: a run of four, three literals, and a
    # packet that runs past the row end (the rest is dropped).
    w, h = 7, 2
    a, b, c, d, e = (1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15)
    data = bytes([0x83]) + bytes(a) + bytes([0x02]) + bytes(b + c + d)  # top row: a a a a b c d
    data += bytes([0x89]) + bytes(e)  # bottom row: a run of ten, cut to seven
    expect = list(a * 4 + b + c + d) + list(e * 7)
    case(folder, "packets.tga", tga_file(10, w, h, 24, 0x20, data), TGA, NO_MIPS, 0, BGR888, w, h, expect)

    # 16-bit true colour: all bits, red alone, and more.
    w, h = 4, 1
    vals = [0xFFFF, 0x7C00, 0x03E0, 0x001F]

    def tga565(v):
        r, g, bl = (v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8
        return (bl >> 3) | (g >> 2) << 5 | (r >> 3) << 11

    data = b"".join(struct.pack("<H", v) for v in vals)
    expect = [x for v in vals for x in struct.pack("<H", tga565(v))]
    case(folder, "true16.tga", tga_file(2, w, h, 16, 0x20, data), TGA, 0, 0, RGB565, w, h, expect)
    # The same pixels run-length coded: one literal packet.
    case(folder, "true16rle.tga", tga_file(10, w, h, 16, 0x20, bytes([0x03]) + data), TGA, 0, 0, RGB565, w, h,
         expect)

    # Colour-mapped, 24-bit entries, 8-bit indices, through Pillow.
    w, h = 5, 3
    img = Image.new("P", (w, h))
    pal = [((i * 40) % 256, (i * 90) % 256, (i * 150) % 256) for i in range(6)]
    img.putpalette([v for rgb in pal for v in rgb] + [0] * (3 * 250))
    idx = [[(x + 2 * y) % 6 for x in range(w)] for y in range(h)]
    img.putdata([i for row in idx for i in row])
    img.save(os.path.join(folder, "mapped.tga"))
    with open(os.path.join(folder, "mapped.tga"), "rb") as f:
        data = f.read()
    case(folder, "mapped.tga", data, DETECT, 0, 0, BGR888, w, h,
         [v for row in idx for i in row for v in (pal[i][2], pal[i][1], pal[i][0])])

    # Grey through Pillow.
    w, h = 3, 3
    img = Image.new("L", (w, h))
    greys = [[(x * 80 + y * 30) % 256 for x in range(w)] for y in range(h)]
    img.putdata([g for row in greys for g in row])
    img.save(os.path.join(folder, "grey.tga"))
    with open(os.path.join(folder, "grey.tga"), "rb") as f:
        data = f.read()
    case(folder, "grey.tga", data, DETECT, 0, 0, GREY8, w, h, [g for row in greys for g in row])

    # An extension area with attributes type 3 is accepted.
    ext = bytearray(495)
    ext[0:2] = struct.pack("<H", 495)
    ext[494] = 3
    w, h = 2, 2
    flat = bytes(range(16))
    case(folder, "ext3.tga", tga_file(2, w, h, 32, 0x28, flat, extension=bytes(ext)), DETECT, 0, 0, BGRA8888, w,
         h, flat)


# ---------------------------------------------------------------- PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, bit_depth):
    """Packs a row of samples (already channel-interleaved)."""
    if bit_depth == 8:
        return bytes(samples)
    if bit_depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << bit_depth) | s
        n += bit_depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_file(w, h, colour_type, bit_depth, pixels, plte=None, trns=None, interlace=False):
    """pixels: rows of per-pixel sample tuples."""
    raw = b""
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, h, dy):
                row = [s for x in range(x0, w, dx) for s in pixels[y][x]]
                if row:
                    raw += b"\0" + pack_row(row, bit_depth)
    else:
        for y in range(h):
            raw += b"\0" + pack_row([s for p in pixels[y] for s in p], bit_depth)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0,
                                                          1 if interlace else 0))
    if plte:
        out += chunk(b"PLTE", bytes(v for rgb in plte for v in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def png_cases(folder):
    w, h = 9, 6
    rgb = pattern(w, h, 3, 2)
    rgba = pattern(w, h, 4, 9)
    bgr = [v for row in rgb for p in row for v in (p[2], p[1], p[0])]
    bgra = [v for row in rgba for p in row for v in (p[2], p[1], p[0], p[3])]
    case(folder, "rgb8.png", png_file(w, h, 2, 8, rgb), DETECT, 0, 0, BGR888, w, h, bgr)
    case(folder, "rgb8_interlaced.png", png_file(w, h, 2, 8, rgb, interlace=True), DETECT, 0, 0, BGR888, w, h, bgr)
    case(folder, "rgba8.png", png_file(w, h, 6, 8, rgba), PNG, 0, 0, BGRA8888, w, h, bgra)
    case(folder, "rgba8_to24.png", png_file(w, h, 6, 8, rgba), PNG, 0x02, BGR888, BGR888, w, h,
         [v for row in rgba for p in row for v in (p[2], p[1], p[0])])
    case(folder, "rgb8_to32.png", png_file(w, h, 2, 8, rgb), PNG, 0x02, BGRA8888, BGRA8888, w, h,
         [v for row in rgb for p in row for v in (p[2], p[1], p[0], 255)])
    rgb16 = [[tuple(s * 257 + (x % 3) for s in p) for x, p in enumerate(row)] for row in rgb]
    case(folder, "rgb16.png", png_file(w, h, 2, 16, rgb16), DETECT, 0, 0, BGR888, w, h, bgr)
    rgba16 = [[tuple(s * 257 for s in p) for p in row] for row in rgba]
    case(folder, "rgba16_interlaced.png", png_file(w, h, 6, 16, rgba16, interlace=True), DETECT, 0, 0,
         BGRA8888, w, h, bgra)

    # Palette with transparency for the first entries only.
    plte = [((i * 17) % 256, (i * 45) % 256, (i * 101) % 256) for i in range(12)]
    trns = bytes([0, 60, 128, 200])
    idx = [[(x * 5 + y) % 12 for x in range(w)] for y in range(h)]
    px = [[(i,) for i in row] for row in idx]
    alpha = lambda i: trns[i] if i < len(trns) else 255
    case(folder, "palette_trns.png", png_file(w, h, 3, 8, px, plte, trns), DETECT, 0, 0, BGRA8888, w, h,
         [v for row in idx for i in row for v in (plte[i][2], plte[i][1], plte[i][0], alpha(i))])
    case(folder, "palette4.png", png_file(w, h, 3, 4, px, plte), DETECT, 0, 0, BGR888, w, h,
         [v for row in idx for i in row for v in (plte[i][2], plte[i][1], plte[i][0])])

    # Grey of 1, 2, 8 and 16 bits, grey with alpha, grey with a tRNS key.
    for bits in (1, 2, 8):
        top = (1 << bits) - 1
        grey = [[(x + 2 * y) % (top + 1) for x in range(w)] for y in range(h)]
        scale = 255 // top
        case(folder, f"grey{bits}.png", png_file(w, h, 0, bits, [[(g,) for g in row] for row in grey]), DETECT,
             0, 0, BGR888, w, h, [g * scale for row in grey for g in row for _ in range(3)])
    grey16 = [[(x * 7000 + y * 3001) % 65536 for x in range(w)] for y in range(h)]
    case(folder, "grey16.png", png_file(w, h, 0, 16, [[(g,) for g in row] for row in grey16]), DETECT, 0, 0,
         BGR888, w, h, [g >> 8 for row in grey16 for g in row for _ in range(3)])
    ga = [[((x * 30) % 256, (y * 50 + x) % 256) for x in range(w)] for y in range(h)]
    case(folder, "grey_alpha.png", png_file(w, h, 4, 8, ga), DETECT, 0, 0, BGRA8888, w, h,
         [v for row in ga for (g, a) in row for v in (g, g, g, a)])
    grey = [[(x * 40 + y) % 256 for x in range(w)] for y in range(h)]
    key = grey[1][2]
    case(folder, "grey_trns.png", png_file(w, h, 0, 8, [[(g,) for g in row] for row in grey],
                                           trns=struct.pack(">H", key)), DETECT, 0, 0, BGRA8888, w, h,
         [v for row in grey for g in row for v in (g, g, g, 0 if g == key else 255)])
    # Converted on load to a 16-bit format.
    case(folder, "rgb8_to565.png", png_file(w, h, 2, 8, rgb), PNG, 0x02, RGB565, RGB565, w, h,
         [b for row in rgb for p in row
          for b in struct.pack("<H", (p[2] >> 3) | (p[1] >> 2) << 5 | (p[0] >> 3) << 11)])


def decode(folder):
    from PIL import Image

    for name in sorted(os.listdir(folder)):
        if not name.endswith(".bmp"):
            continue
        img = Image.open(os.path.join(folder, name)).convert("RGBA")
        with open(os.path.join(folder, name + ".rgba"), "wb") as f:
            f.write(struct.pack("<II", *img.size) + img.tobytes())


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "decode":
        decode(folder)
        return
    bmp_cases(folder)
    tga_cases(folder)
    png_cases(folder)
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
