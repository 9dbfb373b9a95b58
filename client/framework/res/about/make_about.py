# Draws the about box pictures: one per picture mode, in full colour (24 bits) and for displays of
# at most 256 colours (8 bits, palette). Each is a flat field in the mode's colour with a band of
# lighter stripes at the bottom and a corner mark, so that text laid over the field stays legible.
# Run with /usr/bin/python3 (PIL) in this folder; the bitmaps are kept in the repository.
from PIL import Image, ImageDraw

# mode: (many-colour id, few-colour id, size, field colour, few-colour field colour)
PICTURES = {
    0: (17503, 17504, (400, 338), (32, 64, 128), (0, 64, 128)),
    1: (17513, 17514, (400, 338), (24, 112, 72), (0, 128, 64)),
    2: (17518, 17517, (400, 338), (120, 40, 96), (128, 0, 128)),
    3: (17505, 17506, (640, 400), (96, 72, 24), (128, 64, 0)),
    4: (17515, 17516, (400, 338), (40, 96, 112), (0, 128, 128)),
}

def draw(size, field):
    w, h = size
    img = Image.new("RGB", size, field)
    d = ImageDraw.Draw(img)
    lighter = tuple(min(255, c + 64) for c in field)
    for i in range(6):
        y = h - 60 + i * 10
        d.rectangle([0, y, w - 1, y + 4], fill=lighter)
    d.rectangle([w - 40, 8, w - 9, 39], outline=(255, 255, 255), width=3)
    d.ellipse([w - 32, 16, w - 17, 31], fill=(255, 255, 255))
    return img

for mode, (many, few, size, field, field8) in PICTURES.items():
    draw(size, field).save(f"about{many}.bmp")
    draw(size, field8).quantize(colors=16).convert("P").save(f"about{few}.bmp")
