#!/usr/bin/python3
"""Draws the fax viewer's toolbar strip (24-bit BMP, 16 x 16 per button, light grey 0xC0C0C0 is
the mask colour), one picture per button in the toolbar's order. Run from this folder."""
import struct

GREY = (0xC0, 0xC0, 0xC0)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BLUE = (0, 0, 160)
RED = (200, 0, 0)
YELLOW = (255, 230, 0)

# The pictures, in the order of the toolbar's buttons (separators have none).
BUTTONS = ["zoom_out", "zoom_in", "fit_width", "fit_window", "rot90", "rot180", "rot270", "first", "prev",
           "next", "last", "print", "save", "save_copy", "select", "line", "rect", "roundrect", "ellipse",
           "arrow", "text", "stamp", "front", "back", "forward", "backward"]


def page(p):
    for y in range(2, 14):
        for x in range(4, 12):
            p[y][x] = WHITE if 4 < x < 11 and 2 < y < 13 else BLACK


def hline(p, y, x0, x1, c=BLACK):
    for x in range(x0, x1 + 1):
        p[y][x] = c


def vline(p, x, y0, y1, c=BLACK):
    for y in range(y0, y1 + 1):
        p[y][x] = c


def box(p, x0, y0, x1, y1, c=BLACK, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge:
                p[y][x] = c
            elif fill:
                p[y][x] = fill


def triangle(p, tip, direction, c=BLUE):
    """A filled arrow head 7 pixels wide pointing left (-1) or right (+1) with its tip at tip."""
    tx, ty = tip
    for i in range(4):
        vline(p, tx - direction * i, ty - i, ty + i, c)


def draw(kind):
    p = [[GREY] * 16 for _ in range(16)]
    if kind in ("zoom_out", "zoom_in"):
        box(p, 2, 2, 10, 10, BLACK, WHITE)
        hline(p, 6, 4, 8, BLUE)
        if kind == "zoom_in":
            vline(p, 6, 4, 8, BLUE)
        for i in range(4):
            p[11 + i][11 + i] = BLACK
            p[11 + i][12 + i if 12 + i < 16 else 15] = BLACK
    elif kind in ("fit_width", "fit_window"):
        page(p)
        hline(p, 8, 1, 14, BLUE)
        if kind == "fit_window":
            vline(p, 8, 1, 14, BLUE)
    elif kind.startswith("rot"):
        page(p)
        n = {"rot90": 1, "rot180": 2, "rot270": 3}[kind]
        for i in range(n):
            box(p, 1 + 5 * i, 13, 3 + 5 * i, 15, RED, RED)
    elif kind in ("first", "prev", "next", "last"):
        d = -1 if kind in ("first", "prev") else 1
        triangle(p, (4 if d < 0 else 11, 8), d)
        if kind in ("first", "last"):
            vline(p, 3 if d < 0 else 12, 4, 12, BLUE)
    elif kind == "print":
        box(p, 4, 1, 11, 6, BLACK, WHITE)
        box(p, 1, 6, 14, 12, BLACK, (128, 128, 128))
        box(p, 4, 10, 11, 15, BLACK, WHITE)
    elif kind in ("save", "save_copy"):
        box(p, 1, 1, 14, 14, BLACK, BLUE)
        box(p, 4, 1, 11, 6, BLACK, WHITE)
        if kind == "save_copy":
            box(p, 8, 8, 15, 15, BLACK, YELLOW)
    elif kind == "select":
        for y in range(1, 12):
            hline(p, y, 4, 4 + (y - 1) // 2)
        vline(p, 7, 11, 15)
    elif kind == "line":
        for i in range(12):
            p[13 - i][2 + i] = BLACK
    elif kind == "rect":
        box(p, 2, 4, 13, 11)
    elif kind == "roundrect":
        box(p, 2, 4, 13, 11)
        for x, y in ((2, 4), (13, 4), (2, 11), (13, 11)):
            p[y][x] = GREY
    elif kind == "ellipse":
        for y in range(16):
            for x in range(16):
                d = ((x - 7.5) / 6.0) ** 2 + ((y - 7.5) / 4.5) ** 2
                if 0.75 <= d <= 1.15:
                    p[y][x] = BLACK
    elif kind == "arrow":
        hline(p, 8, 2, 12)
        triangle(p, (14, 8), 1, BLACK)
    elif kind == "text":
        hline(p, 2, 3, 12)
        vline(p, 7, 2, 13)
        vline(p, 8, 2, 13)
        hline(p, 13, 5, 10)
    elif kind == "stamp":
        box(p, 1, 3, 14, 12, RED)
        hline(p, 7, 4, 11, RED)
    elif kind in ("front", "back", "forward", "backward"):
        low, high = ((1, 1), (5, 5)) if kind in ("front", "forward") else ((5, 5), (1, 1))
        box(p, low[0], low[1], low[0] + 9, low[1] + 9, BLACK, WHITE)
        box(p, high[0], high[1], high[0] + 9, high[1] + 9, BLACK, BLUE)
        if kind in ("forward", "backward"):
            hline(p, 15, 0, 15, RED)
    return p


def main():
    w, h = 16 * len(BUTTONS), 16
    cells = [draw(k) for k in BUTTONS]
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for c in cells:
            for x in range(16):
                r, g, b = c[y][x]
                line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open("toolbar13001.bmp", "wb") as f:
        f.write(header + info + data)


main()
