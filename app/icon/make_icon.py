#!/usr/bin/env python3
"""Writes the application's icon (resource 128) as a .ico file with 16 x 16 and 32 x 32 images:
a flat dark-teal tile with rounded corners and three light-green level bars, so that screenshots can
be checked by pixel. Only the standard library is used.

  make_icon.py OUTPUT
"""

import struct
import sys

TILE = (0x1E, 0x5A, 0x78)
BAR = (0x7C, 0xD9, 0x58)


def pixel(size, x, y):
    """RGBA of one pixel; None where the tile's rounded corner leaves it transparent."""
    radius = size // 8
    for cx, cy in ((radius, radius), (size - 1 - radius, radius), (radius, size - 1 - radius),
                   (size - 1 - radius, size - 1 - radius)):
        inside_corner_box = (x < radius if cx == radius else x > size - 1 - radius) and \
                            (y < radius if cy == radius else y > size - 1 - radius)
        if inside_corner_box and (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
            return None
    # Three bars, a quarter of the tile wide in all, rising from left to right.
    bar_width = max(1, size // 8)
    gap = max(1, size // 16)
    left = (size - (3 * bar_width + 2 * gap)) // 2
    bottom = size - size // 5
    for index, height in enumerate((size // 4, size * 2 // 5, size * 3 // 5)):
        bar_left = left + index * (bar_width + gap)
        if bar_left <= x < bar_left + bar_width and bottom - height <= y < bottom:
            return BAR
    return TILE


def image(size):
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row_mask = bytearray(mask_stride)
        for x in range(size):
            colour = pixel(size, x, y)
            if colour is None:
                pixels += bytes((0, 0, 0, 0))
                row_mask[x // 8] |= 0x80 >> (x % 8)
            else:
                r, g, b = colour
                pixels += bytes((b, g, r, 0xFF))
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sizes = (16, 32)
    images = [image(size) for size in sizes]
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
