#!/usr/bin/python3
"""Runs the demo as scripts/run does, in a fresh system root, and judges its page picture with
Pillow: a fax page 1728 pixels wide whose ink lies in separate text lines, as many as the letter
has lines with text, in the letter's order. Usage: demo_check.py DEMO_PROGRAM LETTER"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def ink_bands(image):
    """Row ranges (first, last) with ink, separated by rows without ink."""
    width, height = image.size
    pixels = image.convert("L").load()
    bands, start = [], None
    for y in range(height):
        inked = any(pixels[x, y] < 128 for x in range(0, width, 2))
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append((start, y - 1))
            start = None
    if start is not None:
        bands.append((start, height - 1))
    # The dots of capital umlauts stand apart above their line: a band of a few rows is no line.
    return [b for b in bands if b[1] - b[0] >= 6]


def main():
    demo, letter = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as out:
        run = subprocess.run([demo, "--out", out], env=dict(os.environ, VELDRA_ROOT=root),
                             capture_output=True, text=True, timeout=240)
        print(run.stdout, run.stderr)
        steps = [line for line in run.stdout.splitlines() if line.startswith("[")]
        if run.returncode != 0 or len(steps) != 9 or not all(s.startswith("[ok]") for s in steps):
            print(f"demo: exit {run.returncode}, steps {len(steps)}")
            return 1
        image = Image.open(os.path.join(out, "veldra-run-page1.png"))
        if image.size[0] != 1728:
            print(f"page is {image.size[0]} pixels wide, not 1728")
            return 1
        # One band of ink per line with text; box lines drawn with connecting strokes may join.
        text_lines = [l for l in open(letter, encoding="cp850").read().splitlines() if l.strip()]
        bands = ink_bands(image)
        if not (len(text_lines) - 2 <= len(bands) <= len(text_lines)):
            print(f"{len(bands)} inked bands for {len(text_lines)} lines of text: {bands}")
            return 1
        # Blank lines of the letter show as wider gaps: the first gap after the sender's line
        # is wider than the gap between the two address lines below it.
        gaps = [b[0] - a[1] for a, b in zip(bands, bands[1:])]
        if not gaps[0] > gaps[1]:
            print(f"gaps between bands do not follow the letter's blank lines: {gaps}")
            return 1
        print(f"page {image.size[0]} x {image.size[1]}, {len(bands)} text bands")
        return 0


if __name__ == "__main__":
    sys.exit(main())
