#!/usr/bin/python3
"""Draws two_sizes.ico and two_pixels.bmp for the resource image tests (run from this folder:
./make_icons.py).

16 x 16 green and 32 x 32 blue, each with its top-left 4 x 4 corner transparent; the large one
has a red pixel at (20, 10) so that a picture drawn upside down shows. The bitmap is a red and a
blue pixel side by side.
"""
from PIL import Image


def image(size, colour):
    im = Image.new("RGBA", (size, size), colour + (255,))
    for y in range(4):
        for x in range(4):
            im.putpixel((x, y), (0, 0, 0, 0))
    return im


small, large = image(16, (0, 160, 0)), image(32, (0, 0, 200))
large.putpixel((20, 10), (255, 0, 0, 255))
large.save("two_sizes.ico", sizes=[(16, 16), (32, 32)], append_images=[small], bitmap_format="bmp")

pixels = Image.new("RGB", (2, 1), (255, 0, 0))
pixels.putpixel((1, 0), (0, 0, 255))
pixels.save("two_pixels.bmp")
