#!/usr/bin/python3
"""Draws the entry and presence image strips (16 pixels high, magenta where transparent), each at
true colour (24 bits) and at 16 colours (4 bits), with the same number of images at both depths.

Run from this folder after changing a picture: ./make_images.py
"""
import struct

KEY = (255, 0, 255)
# The 16 colours of the low-colour strips.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), KEY,
           (0, 255, 255), (255, 255, 255)]


class Strip:
    def __init__(self, cell, count):
        self.cell, self.count = cell, count
        self.w, self.h = cell * count, 16
        self.px = [[KEY] * self.w for _ in range(self.h)]

    def rect(self, x0, y0, x1, y1, fill, outline=None):
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                edge = outline and (x in (x0, x1) or y in (y0, y1))
                self.px[y][x] = outline if edge else fill

    def disc(self, cx, cy, r, fill):
        for y in range(self.h):
            for x in range(max(0, cx - r - 1), min(self.w, cx + r + 2)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px[y][x] = fill

    def save(self, name, bits):
        if bits == 24:
            stride = (self.w * 3 + 3) & ~3
            rows = b"".join(bytes(c for p in row for c in (p[2], p[1], p[0])).ljust(stride, b"\0")
                            for row in reversed(self.px))
            palette = b""
        else:
            def nearest(p):
                return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(p, PALETTE[i])))
            stride = ((self.w + 1) // 2 + 3) & ~3
            out = []
            for row in reversed(self.px):
                idx = [nearest(p) for p in row] + [0]
                out.append(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, self.w, 2)).ljust(stride, b"\0"))
            rows = b"".join(out)
            palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
        offset = 14 + 40 + len(palette)
        head = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, bits, 0, len(rows), 3780, 3780,
                           16 if bits == 4 else 0, 0)
        with open(name, "wb") as f:
            f.write(head + info + palette + rows)


# Pictograms of one cell; x is the cell's left edge, w its width (the large images are 24 wide).
def folder(s, x, w, colour, open_=False):
    s.rect(x + 1, 3, x + 6, 5, colour, (128, 128, 0))
    s.rect(x + 1, 5, x + w - 2, 13, colour, (128, 128, 0))
    if open_:
        s.rect(x + 3, 8, x + w - 1, 13, (255, 255, 0), (128, 128, 0))


def envelope(s, x, w, colour):
    s.rect(x + 1, 4, x + w - 2, 12, (255, 255, 255), colour)
    for i in range((w - 2) // 2):
        s.px[5 + min(i, 5)][x + 1 + i] = colour
        s.px[5 + min(i, 5)][x + w - 2 - i] = colour


def person(s, x, w, colour):
    c = x + w // 2
    s.disc(c, 4, 3, (255, 255, 0))
    s.rect(c - 5, 9, c + 5, 15, colour, (0, 0, 0))


def group(s, x, w, colour):
    for cx, body in ((x + 5, colour), (x + w - 6, (0, 128, 128))):
        s.disc(cx, 4, 2, (255, 255, 0))
        s.rect(cx - 3, 8, cx + 3, 14, body, (0, 0, 0))


def phone(s, x, w, colour):
    s.rect(x + 2, 9, x + w - 3, 14, colour, (0, 0, 0))
    s.rect(x + 1, 3, x + w - 2, 6, colour, (0, 0, 0))


def box(s, x, w, colour):
    s.rect(x + 2, 2, x + w - 3, 13, colour, (0, 0, 0))


GLYPHS = {  # image index: pictogram, colour
    0: (envelope, (0, 0, 128)), 1: (envelope, (0, 128, 0)), 2: (envelope, (128, 0, 128)), 3: (box, (0, 128, 128)),
    12: (box, (255, 0, 0)), 13: (person, (0, 0, 255)), 14: (person, (0, 128, 0)), 15: (group, (0, 0, 255)),
    16: (group, (0, 128, 128)), 17: (box, (128, 128, 128)), 18: (box, (255, 255, 0)), 20: (box, (128, 128, 128)),
    21: (phone, (0, 128, 0)), 23: (box, (0, 0, 128)), 24: (phone, (0, 0, 255)), 26: (group, (0, 128, 0)),
    27: (group, (0, 255, 0)), 28: (group, (128, 0, 128)), 29: (group, (255, 0, 0)), 30: (group, (0, 0, 128)),
    31: (group, (0, 0, 255)), 32: (group, (255, 255, 0)), 36: (box, (0, 0, 255)), 48: (group, (128, 0, 0)),
    49: (phone, (255, 0, 0)), 50: (phone, (0, 255, 0)), 51: (phone, (128, 0, 0)), 52: (phone, (0, 128, 0)),
    56: (envelope, (255, 0, 0)), 60: (person, (255, 0, 0)), 61: (person, (255, 255, 0)), 62: (envelope, (0, 0, 0)),
}


def entry_strip(cell, count):
    s = Strip(cell, count)
    for i in range(count):
        x = i * cell
        if i in (34, 35):
            folder(s, x, cell, (192, 192, 0), open_=i == 35)
        elif i in GLYPHS:
            draw, colour = GLYPHS[i]
            draw(s, x, cell, colour)
        else:  # images the shell icons are appended after
            folder(s, x, cell, PALETTE[2 + i % 12])
    return s


def states():  # login x phone state: 10 images of 21 pixels
    s = Strip(21, 10)
    colours = [(0, 255, 0), (255, 0, 0), (128, 128, 128), (255, 255, 0), (0, 0, 255),
               (0, 128, 0), (128, 0, 0), (192, 192, 192), (128, 128, 0), (0, 0, 128)]
    for i, c in enumerate(colours):
        s.disc(i * 21 + 7, 8, 6, c)
        if i % 2:
            phone(s, i * 21 + 11, 10, (0, 0, 0))
    return s


def markers():  # phone markers: 5 images of 12 pixels
    s = Strip(12, 5)
    for i, c in enumerate([(0, 128, 0), (255, 0, 0), (255, 255, 0), (0, 0, 255), (128, 128, 128)]):
        s.rect(i * 12 + 2, 4 + i, i * 12 + 9, 11, c, (0, 0, 0))
    return s


def activities():  # presence activities: 10 images of 16 pixels
    s = Strip(16, 10)
    for i in range(10):
        s.rect(i * 16 + 2, 14 - i, i * 16 + 13, 14, PALETTE[(i + 1) % 13], (0, 0, 0))
    return s


for ids, strip in (((7254, 7255), entry_strip(16, 66)), ((7268, 7257), entry_strip(24, 16)),
                   ((17147, 17149), states()), ((17170, 17171), markers()), ((17148, 17150), activities())):
    strip.save(f"entry_{ids[0]}.bmp", 24)
    strip.save(f"entry_{ids[1]}.bmp", 4)
