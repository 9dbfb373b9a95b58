#!/usr/bin/python3
"""Writes the hover cursors of the drawing objects (32 x 32, one bit): a cross whose centre is the
hot spot, and beside it a small picture of the object. Run it here after changing a picture."""
import math
import struct

SIZE = 32
HOT = (7, 7)


def cross(px):
    for i in range(1, 14):
        px.add((i, HOT[1]))
        px.add((HOT[0], i))


def rect(px, x0, y0, x1, y1):
    for x in range(x0, x1 + 1):
        px.add((x, y0)); px.add((x, y1))
    for y in range(y0, y1 + 1):
        px.add((x0, y)); px.add((x1, y))


def line(px, x0, y0, x1, y1):
    n = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(n + 1):
        px.add((round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n)))


def ellipse(px, cx, cy, rx, ry):
    for k in range(120):
        a = 2 * math.pi * k / 120
        px.add((round(cx + rx * math.cos(a)), round(cy + ry * math.sin(a))))


def round_rect(px, x0, y0, x1, y1):
    rect(px, x0, y0, x1, y1)
    for c in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
        px.discard(c)
    for x, y in ((x0 + 1, y0 + 1), (x1 - 1, y0 + 1), (x0 + 1, y1 - 1), (x1 - 1, y1 - 1)):
        px.add((x, y))


def text(px):
    line(px, 16, 28, 22, 14); line(px, 22, 14, 28, 28); line(px, 19, 23, 25, 23)


def polygon(px):
    for a, b in (((16, 28), (18, 16)), ((18, 16), (26, 20)), ((26, 20), (29, 28)), ((29, 28), (16, 28))):
        line(px, *a, *b)


def arrow(px):
    line(px, 15, 28, 29, 16); line(px, 29, 16, 24, 17); line(px, 29, 16, 28, 21)


def move(px):
    line(px, 16, 22, 28, 22); line(px, 22, 16, 22, 28)
    for dx, dy in ((1, 1), (1, -1)):
        px.add((17, 22 + dy)); px.add((27, 22 + dy)); px.add((22 + dx, 17)); px.add((22 - dx, 17))
        px.add((22 + dx, 27)); px.add((22 - dx, 27))


PICTURES = {
    13008: move,
    13009: lambda px: line(px, 16, 28, 29, 15),
    13010: lambda px: rect(px, 16, 17, 29, 28),
    13011: lambda px: round_rect(px, 16, 17, 29, 28),
    13012: text,
    13013: lambda px: ellipse(px, 22, 22, 7, 5),
    13014: polygon,
    13015: arrow,
}


def write(cursor_id, draw):
    black = set()
    cross(black)
    draw(black)
    black = {(x, y) for x, y in black if 0 <= x < SIZE and 0 <= y < SIZE}
    # A white rim keeps the cursor visible on black page content.
    white = {(x + dx, y + dy) for x, y in black for dx in (-1, 0, 1) for dy in (-1, 0, 1)} - black
    white = {(x, y) for x, y in white if 0 <= x < SIZE and 0 <= y < SIZE}
    xor_rows, and_rows = [], []
    for y in range(SIZE - 1, -1, -1):  # rows bottom-up
        xr = ar = 0
        for x in range(SIZE):
            bit = 1 << (31 - x)
            if (x, y) in white:
                xr |= bit
            elif (x, y) not in black:
                ar |= bit
        xor_rows.append(struct.pack('>I', xr))
        and_rows.append(struct.pack('>I', ar))
    image = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    image += struct.pack('<II', 0x000000, 0xFFFFFF) + b''.join(xor_rows) + b''.join(and_rows)
    head = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, HOT[0], HOT[1], len(image), 22)
    with open('cursor_%d.cur' % cursor_id, 'wb') as f:
        f.write(head + image)


for cursor_id, draw in PICTURES.items():
    write(cursor_id, draw)
