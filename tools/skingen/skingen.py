#!/usr/bin/env python3
"""Writes the project's skin images: bitmap strips of equal frames, each a flat colour with a
simple mark, so that screenshots can be checked by pixel. Only the standard library is used.

  skingen.py --out FILE --frame WxH [--background RRGGBB] --frames COLOUR:MARK[,COLOUR:MARK...]
             [--vertical]

MARK is one of: disc (a filled circle with a small highlight), folder (a folder picture),
fill (the whole frame), none (background only). COLOUR is RRGGBB.
"""

import argparse
import sys

import encoders

MARKS = ("disc", "folder", "fill", "none")


def parse_colour(text):
    if len(text) != 6:
        raise ValueError(f"colour must be RRGGBB: {text!r}")
    value = int(text, 16)
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, 0xFF)


def lighter(colour, amount=0.5):
    return tuple(int(c + (255 - c) * amount) for c in colour[:3]) + (0xFF,)


def darker(colour, amount=0.3):
    return tuple(int(c * (1 - amount)) for c in colour[:3]) + (0xFF,)


def draw_frame(pixels, stride, left, top, width, height, colour, mark):
    def put(x, y, value):
        if 0 <= x < width and 0 <= y < height:
            pixels[(top + y) * stride + left + x] = value

    if mark == "fill":
        for y in range(height):
            for x in range(width):
                put(x, y, colour)
    elif mark == "disc":
        # A disc centred in the frame; its centre stays the flat colour.
        cx, cy = (width - 1) / 2, (height - 1) / 2
        radius = min(width, height) * 0.4
        for y in range(height):
            for x in range(width):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
                    put(x, y, colour)
        hx, hy, hr = cx - radius * 0.45, cy - radius * 0.45, max(1.0, radius * 0.18)
        highlight = lighter(colour)
        for y in range(height):
            for x in range(width):
                if (x - hx) ** 2 + (y - hy) ** 2 <= hr ** 2:
                    put(x, y, highlight)
    elif mark == "folder":
        # A tab, the back of the folder, and a lighter front flap across the lower part.
        body_top, body_bottom = height * 0.3, height * 0.85
        body_left, body_right = width * 0.12, width * 0.88
        back = darker(colour)
        for y in range(height):
            for x in range(width):
                in_tab = height * 0.2 <= y < body_top and body_left <= x < width * 0.45
                in_body = body_top <= y < body_bottom and body_left <= x < body_right
                if in_tab or in_body:
                    put(x, y, back)
        for y in range(height):
            for x in range(width):
                if height * 0.42 <= y < body_bottom and body_left + width * 0.04 <= x < body_right:
                    put(x, y, colour)


def render(frame_width, frame_height, background, frames, vertical):
    count = len(frames)
    width = frame_width * (1 if vertical else count)
    height = frame_height * (count if vertical else 1)
    pixels = [background] * (width * height)
    for index, (colour, mark) in enumerate(frames):
        left = 0 if vertical else index * frame_width
        top = index * frame_height if vertical else 0
        draw_frame(pixels, width, left, top, frame_width, frame_height, colour, mark)
    return width, height, pixels


def parse_frames(text):
    frames = []
    for spec in text.split(","):
        colour, _, mark = spec.partition(":")
        mark = mark or "fill"
        if mark not in MARKS:
            raise ValueError(f"unknown mark {mark!r}; use one of {', '.join(MARKS)}")
        frames.append((parse_colour(colour), mark))
    return frames


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--frame", required=True, help="frame size WxH")
    parser.add_argument("--background", default="000000")
    parser.add_argument("--frames", required=True)
    parser.add_argument("--vertical", action="store_true", help="stack the frames instead of side by side")
    args = parser.parse_args(argv)
    try:
        frame_width, frame_height = (int(v) for v in args.frame.lower().split("x"))
        if frame_width <= 0 or frame_height <= 0:
            raise ValueError("frame size must be positive")
        width, height, pixels = render(frame_width, frame_height, parse_colour(args.background),
                                       parse_frames(args.frames), args.vertical)
    except ValueError as error:
        print(f"skingen: {error}", file=sys.stderr)
        return 2
    with open(args.out, "wb") as out:
        out.write(encoders.png(width, height, pixels))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
