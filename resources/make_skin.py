#!/usr/bin/env python3
"""Draws the Tarvelo skin: the frame pieces and the button images, as BMP files.

Each piece has a few dozen colours at most, so each is written with a colour table of just
its own colours and 4 or 8 bits a pixel: the same pixels in a quarter of the room that
24-bit files take in the library.

The frame is drawn once as a whole window and the pieces are cut from it, so the edge tiles
repeat seamlessly and the corners match them.
Usage: make_skin.py OUTPUT_DIR
"""
import os
import struct
import sys

from PIL import Image, ImageDraw

W, H = 690, 530
BORDER = 25


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def frame_colour(d, title):
    # d: distance from the outer edge, 0..24. A bevelled steel-blue band.
    outer, mid, inner = (150, 170, 200), (44, 58, 84), (18, 24, 38)
    if title:
        outer, mid, inner = (170, 190, 220), (52, 70, 104), (22, 30, 48)
    if d == 0:
        return outer
    if d == BORDER - 1:
        return (8, 10, 16)
    if d < 6:
        return lerp(outer, mid, d / 6.0)
    return lerp(mid, inner, (d - 6) / (BORDER - 7.0))


def draw_frame():
    img = Image.new("RGB", (W, H), (0, 0, 0))
    px = img.load()
    for y in range(H):
        for x in range(W):
            d = min(x, y, W - 1 - x, H - 1 - y)
            if d < BORDER:
                px[x, y] = frame_colour(d, y < BORDER and d == y)
    draw = ImageDraw.Draw(img)
    # A small mark before the logo.
    draw.ellipse((9, 7, 21, 19), outline=(255, 214, 64), fill=(96, 64, 8))
    draw.line((15, 9, 15, 17), fill=(255, 240, 160))
    # Resize grip: three diagonal ridges in the bottom-right corner.
    for k in range(3):
        o = 6 + 5 * k
        draw.line((W - 4, H - o, W - o, H - 4), fill=(190, 205, 230))
        draw.line((W - 4, H - o + 1, W - o + 1, H - 4), fill=(20, 26, 40))
    # Glyphs under the full-screen and close buttons (seen if their images are missing).
    fx, cx = W - 36, W - 21
    draw.rectangle((fx, 8, fx + 9, 18), outline=(210, 220, 240))
    draw.line((cx, 8, cx + 9, 18), fill=(210, 220, 240))
    draw.line((cx + 9, 8, cx, 18), fill=(210, 220, 240))
    return img


PIECES = {
    104: (0, 0, 170, 30),
    119: (W - 60, 0, W, 30),
    112: (0, H - 30, 30, H),
    110: (W - 30, H - 30, W, H),
    113: (170, 0, 190, 25),
    116: (30, H - 25, 50, H),
    114: (W - 25, 30, W, 50),
    115: (0, 30, 25, 50),
}

SHADES = {  # normal, pressed, hover
    "text": [(200, 212, 235), (120, 130, 150), (255, 230, 120)],
    "back": [(44, 58, 84), (24, 32, 50), (60, 78, 112)],
}


# The title's letters, 5 x 7 pixels each. Drawn from this table rather than from a font, so
# every letter reads the same whichever fonts the build machine has (the bitmap font that
# came with the imaging library drew "T" like "I").
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    " ": ["....."] * 7,
}
TITLE = "TARVELO VISUALIZER"


def draw_title(img, ink):
    """The title centred in the image, one pixel between letters."""
    px = img.load()
    width = len(TITLE) * 6 - 1
    x0 = (img.width - width) // 2
    y0 = (img.height - 7) // 2
    for i, ch in enumerate(TITLE):
        for y, row in enumerate(GLYPHS[ch]):
            for x, cell in enumerate(row):
                if cell == "#":
                    px[x0 + 6 * i + x, y0 + y] = ink


def logo(shade):
    img = Image.new("RGB", (135, 15), SHADES["back"][shade])
    draw_title(img, SHADES["text"][shade])
    return img


def small_button(kind, shade):
    img = Image.new("RGB", (10, 11), SHADES["back"][shade])
    draw = ImageDraw.Draw(img)
    ink = SHADES["text"][shade]
    if kind == "close":
        draw.line((1, 1, 8, 9), fill=ink)
        draw.line((8, 1, 1, 9), fill=ink)
    else:
        draw.rectangle((1, 1, 8, 9), outline=ink)
        draw.rectangle((3, 3, 6, 7), fill=ink)
    return img


def save_indexed(img, path):
    """A bottom-up BMP with a colour table of exactly the image's colours (in order of first
    use), 4 bits a pixel for up to 16 colours, else 8; refuses an image of more than 256."""
    img = img.convert("RGB")
    w, h = img.size
    pixels = list(img.getdata())
    table = list(dict.fromkeys(pixels))
    if len(table) > 256:
        raise SystemExit("%s: %d colours, a colour table holds 256" % (path, len(table)))
    index = {c: i for i, c in enumerate(table)}
    bits = 4 if len(table) <= 16 else 8
    stride = ((w * bits + 31) // 32) * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = [index[p] for p in pixels[y * w:(y + 1) * w]]
        if bits == 4:
            row += [0] * (len(row) % 2)
            data = bytes((row[i] << 4) | row[i + 1] for i in range(0, len(row), 2))
        else:
            data = bytes(row)
        rows.append(data + b"\0" * (stride - len(data)))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in table)
    offset = 14 + 40 + len(palette)
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(image), 2835, 2835,
                       len(table), len(table))
    with open(path, "wb") as f:
        f.write(header + info + palette + image)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    frame = draw_frame()

    def save(img, rid):
        save_indexed(img, os.path.join(out, "skin_%d.bmp" % rid))

    for rid, box in PIECES.items():
        save(frame.crop(box), rid)
    for shade in range(3):
        save(logo(shade), 120 + shade)
        save(small_button("close", shade), 123 + shade)
        save(small_button("full", shade), 126 + shade)


if __name__ == "__main__":
    main()
