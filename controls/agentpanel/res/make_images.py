#!/usr/bin/python3
"""Draws the panel's bitmap strips (16 x 16 images side by side, magenta where transparent) and
its icons.

Run from this folder after changing a picture: ./make_images.py
"""
from PIL import Image, ImageDraw

KEY = (255, 0, 255)  # the mask colour: the strips' top-left pixel


def strip(count):
    image = Image.new("RGB", (16 * count, 16), KEY)
    return image, ImageDraw.Draw(image)


def card(draw, x):
    draw.rectangle((x + 2, 2, x + 13, 13), fill=(255, 255, 255), outline=(96, 96, 96))
    for y in (5, 8, 11):
        draw.line((x + 4, y, x + 11, y), fill=(40, 80, 170))


def bolt(draw, x):
    draw.polygon([(x + 10, 0), (x + 5, 8), (x + 8, 8), (x + 6, 15), (x + 13, 6), (x + 10, 6), (x + 12, 0)],
                 fill=(250, 170, 0), outline=(150, 70, 0))


def handset(draw, x, colour):
    draw.rectangle((x + 2, 3, x + 5, 12), fill=colour)
    draw.rectangle((x + 2, 2, x + 8, 4), fill=colour)
    draw.rectangle((x + 2, 11, x + 8, 13), fill=colour)


# The campaign list: an ordinary item, a power-dialling item.
items, draw = strip(2)
card(draw, 0)
card(draw, 16)
bolt(draw, 16)
items.save("campaign_items.bmp")

# The page tab: General, Active Call, Campaign Items.
pages, draw = strip(3)
draw.ellipse((4, 1, 11, 8), fill=(60, 110, 200), outline=(20, 50, 120))
draw.pieslice((1, 8, 14, 22), 180, 360, fill=(60, 110, 200), outline=(20, 50, 120))
handset(draw, 16, (0, 150, 60))
draw.arc((16 + 8, 4, 16 + 15, 11), 300, 60, fill=(0, 150, 60))
card(draw, 32)
pages.save("page_tabs.bmp")

# The indicators: fax, voice, e-mail, campaign, ACD, each in the colours of its five images (not
# logged in, none, waiting, alarm, disabled: crossed out).
EDGE = (40, 40, 40)
COLOURS = [(110, 110, 110), (70, 110, 170), (0, 160, 0), (220, 0, 0), (190, 190, 190)]


def indicator(draw, x, kind, colour):
    box = dict(fill=colour, outline=EDGE)
    if kind == "fax":  # a sheet in a machine
        draw.rectangle((x + 1, 7, x + 14, 14), **box)
        draw.rectangle((x + 4, 1, x + 11, 8), **box)
    elif kind == "voice":  # a cassette
        draw.rectangle((x + 1, 1, x + 14, 14), **box)
        draw.ellipse((x + 3, 6, x + 6, 9), outline=EDGE)
        draw.ellipse((x + 10, 6, x + 13, 9), outline=EDGE)
    elif kind == "mail":  # an envelope
        draw.rectangle((x + 1, 1, x + 14, 14), **box)
        draw.line((x + 1, 1, x + 8, 8, x + 14, 1), fill=EDGE)
    elif kind == "campaign":  # a list
        draw.rectangle((x + 2, 1, x + 13, 14), **box)
        for y in (4, 7, 10):
            draw.line((x + 4, y, x + 11, y), fill=EDGE)
    else:  # the ACD: a handset
        draw.rounded_rectangle((x + 1, 1, x + 14, 14), radius=3, **box)
        draw.rectangle((x + 5, 7, x + 10, 14), **box)


KINDS = ["fax", "voice", "mail", "campaign", "acd"]
lights, draw = strip(len(KINDS) * len(COLOURS))
for k, kind in enumerate(KINDS):
    for c, colour in enumerate(COLOURS):
        x = 16 * (k * len(COLOURS) + c)
        indicator(draw, x, kind, colour)
        if c == 4:
            draw.line((x + 1, 1, x + 14, 14), fill=(160, 0, 0))
lights.save("indicators.bmp")

# The button kit, 12 x 12: the state light off, on and disabled; the check box empty, ticked and
# ticked while disabled; the class button's tick and its disabled form.
FRAME = (60, 60, 60)
GREY_TEXT = (128, 128, 128)


def tick(draw, x, colour, box):
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    draw.line((x + left + w // 6, top + h // 2, x + left + w * 2 // 5, bottom - h // 5, x + right - w // 6, top + h // 5),
              fill=colour, width=2)


kit = Image.new("RGB", (12 * 8, 12), KEY)
draw = ImageDraw.Draw(kit)
for i, light in enumerate([(150, 150, 150), (0, 190, 0), (200, 200, 200)]):
    draw.ellipse((12 * i + 1, 1, 12 * i + 10, 10), fill=light, outline=FRAME)
for i, mark in enumerate([None, (0, 0, 0), GREY_TEXT]):
    x = 12 * (3 + i)
    draw.rectangle((x + 1, 1, x + 10, 10), fill=(255, 255, 255), outline=FRAME)
    if mark:
        tick(draw, x, mark, (1, 1, 11, 11))
for i, mark in enumerate([(0, 140, 0), GREY_TEXT]):
    tick(draw, 12 * (6 + i), mark, (0, 0, 12, 12))
kit.save("button_kit.bmp")

# The active call's direction: incoming (an arrow into the box), outgoing (out of it).
arrows, draw = strip(2)
incoming = [(14, 7), (9, 7), (9, 1), (1, 8), (9, 15), (9, 9), (14, 9)]
draw.polygon(incoming, fill=(0, 160, 0), outline=(40, 40, 40))
draw.polygon([(16 + 15 - x, y) for x, y in incoming], fill=(0, 90, 200), outline=(40, 40, 40))
arrows.save("direction.bmp")

# The icons (.ico, 32 x 32 and 16 x 16, transparent around the picture): the panel's window (a
# white handset on the ACD's green) and the message window's exclamation mark and information.


def icon_image(size, draw_picture):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw_picture(ImageDraw.Draw(image), size / 32)
    return image


def panel_picture(draw, k):
    draw.rounded_rectangle((1 * k, 1 * k, 31 * k - 1, 31 * k - 1), radius=6 * k, fill=(0, 160, 0), outline=(0, 80, 0))
    white = (255, 255, 255)
    draw.rectangle((8 * k, 9 * k, 13 * k - 1, 24 * k - 1), fill=white)   # the grip
    draw.rectangle((8 * k, 6 * k, 19 * k - 1, 10 * k - 1), fill=white)   # ear piece
    draw.rectangle((8 * k, 23 * k, 19 * k - 1, 27 * k - 1), fill=white)  # mouth piece
    draw.arc((17 * k, 10 * k, 27 * k - 1, 22 * k - 1), 300, 60, fill=white, width=max(1, int(2 * k)))


def message_picture(face, mark, exclamation):
    def picture(draw, k):
        draw.ellipse((1 * k, 1 * k, 31 * k - 1, 31 * k - 1), fill=face, outline=(60, 60, 60))
        if exclamation:
            draw.rectangle((14 * k, 6 * k, 18 * k - 1, 20 * k - 1), fill=mark)
            draw.rectangle((14 * k, 23 * k, 18 * k - 1, 27 * k - 1), fill=mark)
        else:
            draw.rectangle((14 * k, 6 * k, 18 * k - 1, 10 * k - 1), fill=mark)
            draw.rectangle((14 * k, 13 * k, 18 * k - 1, 27 * k - 1), fill=mark)
    return picture


def save_icon(name, picture):
    large, small = icon_image(32, picture), icon_image(16, picture)
    large.save(name, sizes=[(32, 32), (16, 16)], append_images=[small], bitmap_format="bmp")


save_icon("panel.ico", panel_picture)
save_icon("exclamation.ico", message_picture((240, 176, 0), (0, 0, 0), True))
save_icon("information.ico", message_picture((0, 90, 200), (255, 255, 255), False))
