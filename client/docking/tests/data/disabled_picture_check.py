"""Judges a disabled toolbar picture drawn through its image list.

Arguments: the normal picture (PNG), the disabled picture as drawn over a plain fill (PNG), the
fill colour and the button-shadow colour (each as r,g,b). Every pixel of the normal picture that
has the colour of its pixel (0,0) stays as it is, white ones let the fill show through (they
become the list's transparent colour), every other one becomes the button shadow. Prints "ok" or
the first pixels that differ.
"""
import sys

from PIL import Image


def colour(text):
    return tuple(int(part) for part in text.split(","))


def main():
    normal = Image.open(sys.argv[1]).convert("RGB")
    drawn = Image.open(sys.argv[2]).convert("RGB")
    fill, shadow = colour(sys.argv[3]), colour(sys.argv[4])
    if normal.size != drawn.size:
        print("sizes differ: %s %s" % (normal.size, drawn.size))
        return
    background = normal.getpixel((0, 0))
    faults = []
    for y in range(normal.height):
        for x in range(normal.width):
            source = normal.getpixel((x, y))
            if source == background:
                want = source
            elif source == (255, 255, 255):
                want = fill
            else:
                want = shadow
            got = drawn.getpixel((x, y))
            if got != want:
                faults.append("(%d,%d) %s: %s, want %s" % (x, y, source, got, want))
    print("ok" if not faults else "; ".join(faults[:5]))


main()
