"""A small RGBA canvas with the shapes the skin images are made of: rectangles, outlines, discs,
rings, thick lines, polygons and words in a 5 x 7 pixel font, all clipped to the canvas. Colours are
(r, g, b, a) tuples."""

import math


def rgb(value):
    """0xRRGGBB to an opaque colour."""
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, 0xFF)


def shade(colour, factor):
    """factor < 1 darkens, > 1 lightens towards white."""
    if factor <= 1:
        return tuple(int(c * factor) for c in colour[:3]) + (0xFF,)
    amount = min(1.0, factor - 1)
    return tuple(int(c + (255 - c) * amount) for c in colour[:3]) + (0xFF,)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a[:3], b[:3])) + (0xFF,)


# Capital letters and digits, 5 x 7 pixels each, one string per row ("#" set).
FONT = {
    "A": (".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "B": ("####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."),
    "C": (".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."),
    "D": ("####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."),
    "E": ("#####", "#....", "#....", "####.", "#....", "#....", "#####"),
    "F": ("#####", "#....", "#....", "####.", "#....", "#....", "#...."),
    "G": (".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"),
    "H": ("#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "I": (".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."),
    "K": ("#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"),
    "L": ("#....", "#....", "#....", "#....", "#....", "#....", "#####"),
    "M": ("#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"),
    "N": ("#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"),
    "O": (".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "P": ("####.", "#...#", "#...#", "####.", "#....", "#....", "#...."),
    "R": ("####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"),
    "S": (".####", "#....", "#....", ".###.", "....#", "....#", "####."),
    "T": ("#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."),
    "U": ("#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "V": ("#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."),
    "W": ("#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"),
    "Y": ("#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."),
    "4": ("...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."),
    "8": (".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."),
}
GLYPH_WIDTH, GLYPH_HEIGHT, GLYPH_GAP = 5, 7, 1


def text_width(word):
    return len(word) * (GLYPH_WIDTH + GLYPH_GAP) - GLYPH_GAP

class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [colour] * (width * height)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def rect(self, left, top, right, bottom, colour):
        """Fills [left, right) x [top, bottom)."""
        left, right = max(0, left), min(self.width, right)
        top, bottom = max(0, top), min(self.height, bottom)
        if left >= right:
            return
        run = [colour] * (right - left)
        for y in range(top, bottom):
            start = y * self.width
            self.pixels[start + left:start + right] = run

    def outline(self, left, top, right, bottom, colour, thickness=1):
        self.rect(left, top, right, top + thickness, colour)
        self.rect(left, bottom - thickness, right, bottom, colour)
        self.rect(left, top, left + thickness, bottom, colour)
        self.rect(right - thickness, top, right, bottom, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
                    self.put(x, y, colour)

    def ring(self, cx, cy, outer, inner, colour):
        for y in range(int(cy - outer) - 1, int(cy + outer) + 2):
            for x in range(int(cx - outer) - 1, int(cx + outer) + 2):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if inner ** 2 < d <= outer ** 2:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thickness=1.0):
        length = max(abs(x1 - x0), abs(y1 - y0), 1)
        steps = int(length * 2) + 1
        half = thickness / 2
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            if thickness <= 1:
                self.put(int(round(x)), int(round(y)), colour)
            else:
                self.disc(x, y, half, colour)

    def polygon(self, points, colour):
        """Even-odd fill of a closed polygon, sampled at pixel centres."""
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(math.ceil(max(ys))) + 1)):
            sy = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                self.rect(int(math.ceil(a - 0.5)), y, int(math.floor(b - 0.5)) + 1, y + 1, colour)

    def paste(self, other, left, top):
        for y in range(other.height):
            for x in range(other.width):
                self.put(left + x, top + y, other.pixels[y * other.width + x])

    def text(self, left, top, word, colour):
        """A word in the 5 x 7 font, its top-left corner at (left, top); blanks leave a gap."""
        for i, letter in enumerate(word):
            rows = FONT.get(letter)
            if rows is None:
                continue
            x0 = left + i * (GLYPH_WIDTH + GLYPH_GAP)
            for y, row in enumerate(rows):
                for x, bit in enumerate(row):
                    if bit == "#":
                        self.put(x0 + x, top + y, colour)
