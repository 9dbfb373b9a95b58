#!/usr/bin/python3
"""Test helper of the fax monitor: makes driver token streams from PBM pages and judges the FAX
and TIFF files coded from them with libtiff's tools and Pillow.

  gen DIR MODE PAGES SEED [PAPER]  writes DIR/page<k>.pbm and DIR/stream.bin
  tiff FILE DIR MAXLINES           checks a TIFF file against DIR's pages
  fax FILE DIR MAXLINES            checks a FAX file against DIR's pages
  info FILE                        prints width, height and first black row of each TIFF page
Exit status 0 when the check holds; the reason on stderr otherwise."""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

from PIL import Image

MODES = {  # token, value, width
    "g3_200": ("FG3_RESOLU", 200, 1728), "g3_100": ("FG3_RESOLU", 100, 1728),
    "g3_150": ("FG3_RESOLU", 150, 1728), "g4_200": ("FG4_RESOLU", 200, 1728),
    "g4_240": ("FG4_RESOLU", 240, 2074), "g4_300": ("FG4_RESOLU", 300, 2592),
    "g4_400": ("FG4_RESOLU", 400, 3456),
}


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def text_like_page(rnd, width, height):
    """A page of black word boxes on white, with a few long rules and single pixels."""
    img = Image.new("1", (width, height), 1)
    px = img.load()
    y = rnd.randrange(4, 30)
    while y + 12 < height:
        x = rnd.randrange(8, 80)
        while x < width - 40:
            w = rnd.randrange(3, 60)
            for yy in range(y, y + rnd.randrange(4, 12)):
                for xx in range(x, min(x + w, width)):
                    if rnd.random() < 0.7:
                        px[xx, yy] = 0
            x += w + rnd.randrange(2, 20)
        y += rnd.randrange(14, 40)
    for _ in range(3):
        yy = rnd.randrange(height)
        for xx in range(width):
            px[xx, yy] = 0
    px[width - 1, 0] = 0  # the last pixel of a line, in an odd last byte when the width is odd bytes
    return img


def gen(out, mode, pages, seed, paper="A4"):
    tag, value, width = MODES[mode]
    rnd = random.Random(int(seed))
    stream = bytearray()
    stream += b"PAPERSIZE_" + paper.encode()[:2]
    stream += b"PORTRAIT__" + tag.encode() + b"%03d" % value
    for k in range(int(pages)):
        height = rnd.randrange(40, 160)
        img = text_like_page(rnd, width, height)
        img.save(os.path.join(out, "page%d.pbm" % k))
        stream += b"BEGINPAGE_"
        row_bytes = (width + 7) // 8
        data = img.tobytes()  # 1 = white in Pillow's "1" rows
        blank = 0
        for y in range(height):
            row = bytes(~b & 0xFF for b in data[y * row_bytes:(y + 1) * row_bytes])  # 1 = black
            trimmed = row.rstrip(b"\0")
            if not trimmed:
                blank += 1
                continue
            if blank:  # white lines as cursor moves: 1200/value per line (0 at 150: 1200/100)
                step = 12 if value in (100, 150) else 1200 // value
                stream += b"CURSORDOWN%05d" % (blank * step)
                blank = 0
            stream += b"SEND_BLOCK%03d" % len(trimmed) + trimmed
        stream += b"ENDPAGE___"
    stream += b"ENDDOC____"
    with open(os.path.join(out, "stream.bin"), "wb") as f:
        f.write(stream)


def expected(dirname, k, height):
    img = Image.open(os.path.join(dirname, "page%d.pbm" % k)).convert("1")
    padded = Image.new("1", (img.width, max(height, img.height)), 1)
    padded.paste(img, (0, 0))
    return padded


def same_pixels(got, want, what, white_tail=0):
    """Equal pixels; up to white_tail white rows more at the bottom of `got` are allowed (fax2tiff
    turns the EOLs of a G3 page's RTC, and a G4 page's EOFB, into blank rows)."""
    got = got.convert("1")
    extra = got.height - want.height
    if got.width == want.width and 0 < extra <= white_tail:
        tail = got.crop((0, want.height, got.width, got.height))
        if tail.tobytes() != Image.new("1", tail.size, 1).tobytes():
            fail("%s: rows after the page are not white" % what)
        got = got.crop((0, 0, got.width, want.height))
    if got.size != want.size:
        fail("%s: size %s, expected %s" % (what, got.size, want.size))
    if got.tobytes() != want.tobytes():
        fail("%s: pixels differ" % what)


def count_pages(dirname):
    return len([n for n in os.listdir(dirname) if n.endswith(".pbm")])


def check_tiff(path, dirname, maxlines):
    maxlines = int(maxlines)
    dump = subprocess.run(["tiffdump", path], capture_output=True, text=True)
    if dump.returncode != 0:
        fail("tiffdump: " + dump.stderr)
    dirs = [l for l in dump.stdout.splitlines() if l.startswith("Directory ")]
    pages = count_pages(dirname)
    if len(dirs) != pages:
        fail("%d directories for %d pages" % (len(dirs), pages))
    blocks = dump.stdout.split("Directory ")[1:]
    tag = re.compile(r"^\S.* \(\d+\) \S+ \(\d+\) \d+<", re.M)
    if [len(tag.findall(b)) for b in blocks] != [13] * pages:
        fail("not 13 entries per directory:\n" + dump.stdout)
    for tag in ("XResolution (282) RATIONAL (5) 1<", "StripOffsets (273) LONG (4) 1<"):
        if dump.stdout.count(tag) != pages:
            fail("missing %s:\n%s" % (tag, dump.stdout))
    info = subprocess.run(["tiffinfo", "-D", path], capture_output=True, text=True)
    if info.returncode != 0 or "error" in info.stderr.lower():
        fail("tiffinfo -D: " + info.stderr)
    img = Image.open(path)
    for k in range(pages):
        img.seek(k)
        same_pixels(img, expected(dirname, k, maxlines), "TIFF page %d" % k)


def check_fax(path, dirname, maxlines):
    maxlines = int(maxlines)
    data = open(path, "rb").read()
    sig, two_hundred, resword, paper, zero, count = struct.unpack_from("<2sHHBBH", data, 0)
    if sig not in (b"FX", b"F4") or two_hundred != 200 or zero != 0:
        fail("bad header %r" % (data[:10],))
    pages = count_pages(dirname)
    if count != pages:
        fail("header counts %d pages, expected %d" % (count, pages))
    g4 = sig == b"F4"
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(count):
            width, length, orient, offset, size = struct.unpack_from("<HHHII", data, 54 + 56 * k)
            c1, c2 = struct.unpack_from("<II", data, 54 + 56 * k + 48)
            if (orient, c1, c2) != (0, 9240, 13200) or length != maxlines:
                fail("page %d entry %r" % (k, (width, length, orient, c1, c2)))
            raw = os.path.join(tmp, "p%d.raw" % k)
            with open(raw, "wb") as f:
                f.write(data[offset:offset + size])
            out = os.path.join(tmp, "p%d.tif" % k)
            args = ["fax2tiff", "-4" if g4 else "-3", "-L" if g4 else "-M", "-X", str(width), "-u",
                    "-o", out, raw]
            run = subprocess.run(args, capture_output=True, text=True)
            if run.returncode != 0 or "bad code" in run.stderr.lower():
                fail("fax2tiff page %d: %s" % (k, run.stderr))
            same_pixels(Image.open(out), expected(dirname, k, maxlines), "FAX page %d" % k, white_tail=6)


def info(path):
    """One line per TIFF page: width, height and the first row holding black (-1 when none)."""
    img = Image.open(path)
    k = 0
    while True:
        img.seek(k)
        page = img.convert("1")
        row_bytes = (page.width + 7) // 8
        data = page.tobytes()
        full = bytes([0xFF]) * row_bytes
        mask_last = (0xFF << (8 - page.width % 8)) & 0xFF if page.width % 8 else 0xFF
        first = -1
        for y in range(page.height):
            row = data[y * row_bytes:(y + 1) * row_bytes]
            if row[:-1] != full[:-1] or (row[-1] & mask_last) != mask_last:
                first = y
                break
        print(page.width, page.height, first)
        k += 1
        try:
            img.seek(k)
        except EOFError:
            break


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"gen": gen, "tiff": check_tiff, "fax": check_fax, "info": info}[cmd](*args)
