#!/usr/bin/env python3
"""Draws the module's pictures: the icon groups (16 colours) and the About picture.

Run it from anywhere; it rewrites the .ico and .bmp files beside itself. The output is
deterministic, so the committed files are exactly what this script makes.
"""
import os
import struct

# The standard 16-colour palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
CLEAR = -1

# A 5x7 font for the texts the pictures carry.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    'a': ["00000", "00000", "01110", "00001", "01111", "10001", "01111"],
    'c': ["00000", "00000", "01110", "10000", "10000", "10001", "01110"],
    'd': ["00001", "00001", "01101", "10011", "10001", "10001", "01111"],
    'e': ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    'h': ["10000", "10000", "10110", "11001", "10001", "10001", "10001"],
    'i': ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    'l': ["01100", "00100", "00100", "00100", "00100", "00100", "01110"],
    'm': ["00000", "00000", "11010", "10101", "10101", "10101", "10101"],
    'n': ["00000", "00000", "10110", "11001", "10001", "10001", "10001"],
    'o': ["00000", "00000", "01110", "10001", "10001", "10001", "01110"],
    'p': ["00000", "00000", "11110", "10001", "11110", "10000", "10000"],
    'r': ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    's': ["00000", "00000", "01111", "10000", "01110", "00001", "11110"],
    't': ["01000", "01000", "11100", "01000", "01000", "01001", "00110"],
    'u': ["00000", "00000", "10001", "10001", "10001", "10011", "01101"],
    'f': ["00110", "01001", "01000", "11100", "01000", "01000", "01000"],
    'w': ["00000", "00000", "10001", "10001", "10101", "10101", "01010"],
    'x': ["00000", "00000", "10001", "01010", "00100", "01010", "10001"],
    'v': ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    ' ': ["00000"] * 7,
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
}


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT.get(ch, FONT[' '])
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == '1':
                        self.rect(x + gx * scale, y + gy * scale,
                                  x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 6 * scale
        return x

    @staticmethod
    def text_width(s, scale=1):
        return len(s) * 6 * scale - scale


def zip_folder(cv, x, y, w, h):
    """A yellow folder with a zipper down its front, filling the box (x, y, w, h)."""
    tab_w, tab_h = max(3, w * 2 // 5), max(2, h // 8)
    body_top = y + tab_h
    cv.rect(x + 1, y, x + tab_w, body_top + 1, OLIVE)          # tab
    cv.rect(x + 2, y + 1, x + tab_w - 1, body_top + 1, YELLOW)
    cv.rect(x, body_top, x + w, y + h, OLIVE)                  # body outline
    cv.rect(x + 1, body_top + 1, x + w - 1, y + h - 1, YELLOW)
    cv.rect(x + 1, body_top + 1, x + w - 1, body_top + 2, WHITE)
    cv.rect(x + 1, y + h - 2, x + w - 1, y + h - 1, OLIVE)
    # The zipper: a dark track with alternating teeth and a pull tab near the top.
    cx = x + w // 2
    tooth = max(1, w // 16)
    top, bottom = body_top + 2, y + h - 2
    cv.rect(cx - tooth // 2, top, cx + (tooth + 1) // 2, bottom, GREY)
    step = max(2, tooth * 2)
    for i, ty in enumerate(range(top, bottom, step)):
        if i % 2 == 0:
            cv.rect(cx - tooth * 2, ty, cx, ty + max(1, step // 2), BLACK)
        else:
            cv.rect(cx, ty, cx + tooth * 2, ty + max(1, step // 2), BLACK)
    pull_w, pull_h = max(3, tooth * 3), max(3, h // 6)
    cv.rect(cx - pull_w // 2, top + 1, cx - pull_w // 2 + pull_w, top + 1 + pull_h, SILVER)
    cv.frame(cx - pull_w // 2, top + 1, cx - pull_w // 2 + pull_w, top + 1 + pull_h, BLACK)


def dib_rows(cv, transparent_as):
    """4-bit rows, bottom-up, each padded to 4 bytes; and the 1-bit AND mask rows."""
    xor, mask = b"", b""
    xor_stride = ((cv.w * 4 + 31) // 32) * 4
    mask_stride = ((cv.w + 31) // 32) * 4
    for y in range(cv.h - 1, -1, -1):
        row = [transparent_as if c == CLEAR else c for c in cv.px[y]]
        if len(row) % 2:
            row.append(0)
        data = bytes((row[i] << 4) | row[i + 1] for i in range(0, len(row), 2))
        xor += data + b"\0" * (xor_stride - len(data))
        bits = bytearray(mask_stride)
        for x, c in enumerate(cv.px[y]):
            if c == CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return xor, mask


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def write_ico(path, cv):
    xor, mask = dib_rows(cv, BLACK)
    header = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette_bytes() + xor + mask
    ico = struct.pack("<HHH", 0, 1, 1)
    ico += struct.pack("<BBBBHHII", cv.w & 0xFF, cv.h & 0xFF, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(ico + image)


def write_bmp(path, cv):
    xor, _ = dib_rows(cv, BLACK)
    header = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 4, 0, len(xor), 2835, 2835, 16, 16)
    body = header + palette_bytes() + xor
    offset = 14 + 40 + 64
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, offset) + body)


def banner(w, h, title, colour_bg):
    cv = Canvas(w, h, colour_bg)
    cv.frame(0, 0, w, h, GREY)
    size = min(h - 6, 48)
    zip_folder(cv, 3, 3, size, h - 6) if h >= 16 else None
    tx = 3 + size + 4 if h >= 16 else 3
    # As large as the height allows, but never wider than the room right of the folder.
    scale = max(1, (h - 8) // 8)
    while scale > 1 and tx + Canvas.text_width(title, scale) > w - 3:
        scale -= 1
    cv.text(tx, (h - 7 * scale) // 2, title, NAVY, scale)
    return cv


def main():
    here = os.path.dirname(os.path.abspath(__file__))

    archive = Canvas(32, 32)
    zip_folder(archive, 1, 3, 30, 26)
    write_ico(os.path.join(here, "archive.ico"), archive)            # group 101

    member = Canvas(32, 32)                                          # group 106: a page
    member.rect(7, 2, 25, 30, BLACK)
    member.rect(8, 3, 24, 29, WHITE)
    for y in range(7, 27, 4):
        member.rect(10, y, 22, y + 1, GREY)
    zip_folder(member, 14, 16, 16, 14)
    write_ico(os.path.join(here, "member.ico"), member)

    tall = Canvas(185, 244, TEAL)                                    # group 117
    zip_folder(tall, 22, 40, 140, 120)
    tall.text(92 - Canvas.text_width("BundleScope", 2) // 2, 190, "BundleScope", WHITE, 2)
    write_ico(os.path.join(here, "splash.ico"), tall)

    write_ico(os.path.join(here, "label.ico"), banner(130, 28, "BundleScope", SILVER))   # group 118
    write_ico(os.path.join(here, "extract.ico"), banner(253, 23, "Extract From ZIP", SILVER))  # group 119
    logo = Canvas(136, 64, SILVER)                                   # group 122
    zip_folder(logo, 4, 4, 52, 56)
    logo.text(61, 18, "Bundle", NAVY, 2)
    logo.text(61, 36, "Scope", NAVY, 2)
    write_ico(os.path.join(here, "logo.ico"), logo)

    about = Canvas(469, 244, NAVY)                                   # bitmap 109
    for y in range(0, 244, 4):
        about.rect(0, y, 469, y + 2, BLUE if (y // 4) % 2 else NAVY)
    about.rect(20, 20, 449, 224, SILVER)
    about.frame(20, 20, 449, 224, BLACK)
    zip_folder(about, 40, 44, 150, 150)
    about.text(210, 64, "BundleScope", NAVY, 3)
    about.text(212, 108, "ZIP archives", BLACK, 2)
    about.text(212, 128, "as folders", BLACK, 2)
    about.text(212, 170, "Browse  Extract  Add  Test", GREY, 1)
    write_bmp(os.path.join(here, "about.bmp"), about)


if __name__ == "__main__":
    main()
