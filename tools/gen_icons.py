#!/usr/bin/env python3
"""Draws the 14 system icons under images/: a cartridge per system in its own
colours with its short name on the label, 256 x 256, indexed colour with a
transparent background. Standard library only (the PNG is written by hand).

usage: gen_icons.py <output folder>
"""
import os
import struct
import sys
import zlib

SIZE = 256

# 5 x 7 glyphs, one string per row, '#' = ink.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
}

# name: (text, body, body shade, label, ink, accent)
ICONS = {
    "dump": ("DUMP", (0x3A, 0x6E, 0xC8), (0x24, 0x48, 0x8A), (0xF2, 0xF4, 0xF8), (0x1A, 0x2A, 0x50), (0xF0, 0xA0, 0x20)),
    "fc":   ("FC",   (0xB8, 0x2A, 0x2A), (0x7A, 0x18, 0x18), (0xF4, 0xE8, 0xD0), (0x50, 0x10, 0x10), (0xE0, 0xC0, 0x40)),
    "gb":   ("GB",   (0x8C, 0x8C, 0x94), (0x5C, 0x5C, 0x64), (0xC8, 0xD8, 0x8C), (0x20, 0x3C, 0x20), (0x30, 0x30, 0x80)),
    "gba":  ("GBA",  (0x4C, 0x38, 0x9C), (0x30, 0x22, 0x68), (0xEC, 0xEA, 0xF6), (0x26, 0x1A, 0x52), (0xC0, 0xC0, 0xD0)),
    "gg":   ("GG",   (0x30, 0x30, 0x34), (0x18, 0x18, 0x1A), (0xE8, 0xE8, 0xE8), (0x10, 0x10, 0x10), (0x30, 0x90, 0xE0)),
    "md":   ("MD",   (0x26, 0x26, 0x2A), (0x10, 0x10, 0x12), (0xF0, 0xF0, 0xF0), (0xC0, 0x18, 0x18), (0xC0, 0x18, 0x18)),
    "msx":  ("MSX",  (0x2C, 0x5C, 0x3C), (0x1A, 0x3A, 0x26), (0xEE, 0xF2, 0xE6), (0x14, 0x38, 0x20), (0xE0, 0xD0, 0x60)),
    "n64":  ("N64",  (0x50, 0x50, 0x58), (0x30, 0x30, 0x36), (0xF4, 0xF4, 0xF4), (0x20, 0x40, 0xA0), (0xE0, 0x30, 0x30)),
    "nes":  ("NES",  (0x9C, 0x9C, 0xA0), (0x64, 0x64, 0x68), (0x22, 0x22, 0x26), (0xE8, 0x24, 0x24), (0xE8, 0x24, 0x24)),
    "ngp":  ("NGP",  (0x1E, 0x4E, 0x7E), (0x12, 0x30, 0x50), (0xF0, 0xF4, 0xF8), (0x10, 0x2C, 0x4C), (0xF0, 0xC8, 0x30)),
    "pce":  ("PCE",  (0xE6, 0xE2, 0xD6), (0xA8, 0xA2, 0x90), (0x28, 0x28, 0x2C), (0xF4, 0xF4, 0xF4), (0xF0, 0x8C, 0x10)),
    "sfc":  ("SFC",  (0xA8, 0xA8, 0xB4), (0x70, 0x70, 0x7C), (0xF4, 0xF4, 0xF8), (0x2C, 0x2C, 0x48), (0x64, 0x4C, 0xB4)),
    "sms":  ("SMS",  (0x1C, 0x1C, 0x20), (0x08, 0x08, 0x0A), (0xF2, 0xF2, 0xF2), (0xC8, 0x14, 0x14), (0xC8, 0x14, 0x14)),
    "wsc":  ("WSC",  (0x38, 0x9C, 0xA8), (0x22, 0x66, 0x6E), (0xF2, 0xF8, 0xF8), (0x10, 0x40, 0x48), (0xF4, 0x70, 0x60)),
}

TRANSPARENT, BODY, SHADE, LABEL, INK, ACCENT, PIN, OUTLINE = range(8)


def rounded_rect(img, x0, y0, x1, y1, r, colour):
    """Fills [x0, x1) x [y0, y1) with corners of radius r."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(x0 + r - x - 0.5, 0, x - (x1 - r) + 0.5)
            dy = max(y0 + r - y - 0.5, 0, y - (y1 - r) + 0.5)
            if dx * dx + dy * dy <= r * r:
                img[y][x] = colour


def text(img, word, cx, cy, max_w, max_h, colour):
    cols = len(word) * 6 - 1
    scale = max(1, min(max_w // cols, max_h // 7))
    x = cx - cols * scale // 2
    y0 = cy - 7 * scale // 2
    for ch in word:
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    for yy in range(y0 + row * scale, y0 + (row + 1) * scale):
                        for xx in range(x + col * scale, x + (col + 1) * scale):
                            img[yy][xx] = colour
        x += 6 * scale


def draw(word, arrow):
    img = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    # Shell with a darker outline, a grip of ridges on top and the contacts below.
    rounded_rect(img, 18, 10, 238, 230, 24, OUTLINE)
    rounded_rect(img, 24, 16, 232, 224, 20, BODY)
    for i in range(6):
        y = 28 + i * 9
        rounded_rect(img, 58, y, 198, y + 4, 2, SHADE)
    rounded_rect(img, 40, 216, 216, 248, 6, OUTLINE)
    rounded_rect(img, 46, 218, 210, 244, 4, SHADE)
    for i in range(10):
        x = 54 + i * 16
        rounded_rect(img, x, 224, x + 10, 244, 2, PIN)
    # Label with an accent bar and the system's name.
    rounded_rect(img, 40, 88, 216, 204, 12, OUTLINE)
    rounded_rect(img, 44, 92, 212, 200, 10, LABEL)
    rounded_rect(img, 44, 92, 212, 112, 10, ACCENT)
    for y in range(104, 112):
        for x in range(44, 212):
            img[y][x] = ACCENT
    if arrow:
        # A downward arrow: data read out of the cartridge.
        for y in range(118, 150):
            for x in range(120, 136):
                img[y][x] = INK
        for i in range(16):
            for x in range(128 - 22 + i, 128 + 22 - i):
                img[150 + i][x] = INK
        text(img, word, 128, 184, 150, 28, INK)
    else:
        text(img, word, 128, 156, 156, 72, INK)
    return img


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(img, palette):
    raw = b"".join(b"\x00" + bytes(row) for row in img)
    plte = b"".join(bytes(c) for c in palette)
    trns = b"\x00"  # index 0 transparent, the rest opaque
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", plte)
            + chunk(b"tRNS", trns)
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (word, body, shade, label, ink, accent) in ICONS.items():
        palette = [(0, 0, 0), body, shade, label, ink, accent, (0xD8, 0xB0, 0x40), (0x14, 0x14, 0x18)]
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(draw(word, name == "dump"), palette))


if __name__ == "__main__":
    main()
