"""Checks of the front-panel bitmap catalogue: sizes, the transparent key colour, distinct frames,
the BMP files as Windows reads them, the resource fragment and header, and the table of
every bitmap in the panels' README."""

import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import encoders  # noqa: E402
import panels  # noqa: E402
import panelskins  # noqa: E402

README = os.path.join(HERE, "..", "..", "..", "app", "panels", "README.md")


def read_bmp(data):
    """(width, height, bits, pixel(x, y)) of a bottom-up BMP of 8 bits with a palette or 24 bits."""
    magic, _, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    assert magic == b"BM" and bits in (8, 24)
    stride = (width * bits // 8 + 3) & ~3

    def pixel(x, y):
        at = offset + (height - 1 - y) * stride + x * bits // 8
        if bits == 8:
            at = 14 + 40 + 4 * data[at]
        b, g, r = data[at:at + 3]
        return (r << 16) | (g << 8) | b
    return width, height, bits, pixel


def contrast(a, b):
    """The contrast ratio of two colours, from their relative luminance."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c <= 10 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class Catalogue(unittest.TestCase):
    def setUp(self):
        self.catalogue = panels.catalogue()

    def test_ids_and_names_are_unique(self):
        self.assertEqual(len({b.id for b in self.catalogue}), len(self.catalogue))
        self.assertEqual(len({b.name for b in self.catalogue}), len(self.catalogue))

    def test_every_picture_has_its_size_distinct_frames_and_the_key_colour_only_on_skins(self):
        for bitmap in self.catalogue:
            canvas = bitmap.draw()
            self.assertEqual((canvas.width, canvas.height), bitmap.size, bitmap.name)
            panelskins.check_frames(bitmap, canvas)
            has_key = panels.TRANSPARENT in canvas.pixels
            self.assertEqual(bitmap.name.startswith("IDB_SKIN_"), has_key, bitmap.name)

    def test_skins_are_transparent_outside_their_rounded_corners_only(self):
        for bitmap in (b for b in self.catalogue if b.name.startswith("IDB_SKIN_")):
            canvas = bitmap.draw()
            w, h = bitmap.size
            for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                self.assertEqual(panels.TRANSPARENT, canvas.get(x, y), bitmap.name)
            for x, y in ((w // 2, 1), (0, h // 2), (w // 2, h // 2)):
                self.assertNotEqual(panels.TRANSPARENT, canvas.get(x, y), bitmap.name)

    def test_bmp_files_keep_size_and_pixels_with_and_without_a_palette(self):
        for id, bits in ((169, 24), (193, 8), (213, 8)):
            bitmap = next(b for b in self.catalogue if b.id == id)
            canvas = bitmap.draw()
            width, height, written_bits, pixel = read_bmp(encoders.bmp(canvas.width, canvas.height, canvas.pixels))
            self.assertEqual((bitmap.size, bits), ((width, height), written_bits), bitmap.name)
            for x, y in ((0, 0), (5, height - 1), (width // 2, height // 2), (width - 1, 3)):
                r, g, b, _ = canvas.get(x, y)
                self.assertEqual((r << 16) | (g << 8) | b, pixel(x, y), (bitmap.name, x, y))

    def test_outputs_name_every_bitmap_once(self):
        with tempfile.TemporaryDirectory() as out:
            rc, header = (os.path.join(out, n) for n in ("p.rc", "p.h"))
            self.assertEqual(0, panelskins.main(["--out-dir", out, "--rc", rc, "--header", header]))
            rc_lines = [line for line in open(rc).read().splitlines() if " BITMAP " in line]
            self.assertEqual(sorted(str(b.id) for b in self.catalogue), sorted(line.split()[0] for line in rc_lines))
            for line in rc_lines:
                self.assertTrue(os.path.isfile(line.split('"')[1]), line)
            text = open(header).read()
            for bitmap in self.catalogue:
                self.assertIn(f"#define {bitmap.name:<24} {bitmap.id}\n", text)

    def test_texts_drawn_over_the_pictures_stand_on_one_readable_colour(self):
        """Where a caption, face text or channel name is drawn (a button's caption is inset 3 pixels
        on each side), the picture holds one colour that the text's colour stands out from."""
        by_name = {b.name: b for b in self.catalogue}
        white, black, name_grey = (255, 255, 255), (0, 0, 0), (0x60, 0x60, 0x60)
        cases = [(n, 0, white) for n in ("IDB_FACE_ROW", "IDB_FACE_ROW_WIDE", "IDB_FACE_SMALL",
                                         "IDB_FACE_OUTPUT", "IDB_FACE_DEFEAT")]
        cases += [("IDB_PAGE", 0, white), ("IDB_PAGE", 1, black), ("IDB_HEADER", 0, name_grey)]
        for name, frame, ink in cases:
            bitmap = by_name[name]
            canvas = bitmap.draw()
            w, h = bitmap.frame
            area = {canvas.get(frame * w + x, y)[:3] for x in range(3, w - 3) for y in range(3, h - 3)}
            self.assertEqual(1, len(area), (name, frame))
            self.assertGreaterEqual(contrast(ink, area.pop()), 4.5, (name, frame))
        for bitmap in (b for b in self.catalogue if b.name.split("_")[1] in ("INPUTS", "OUTPUTS", "MIXER")):
            canvas = bitmap.draw()
            band = {canvas.get(x, y)[:3] for x in range(bitmap.size[0]) for y in range(16)}
            self.assertEqual(1, len(band), bitmap.name)
            self.assertGreaterEqual(contrast(name_grey, band.pop()), 4.5, bitmap.name)

    def test_readme_table_is_current(self):
        table = panelskins.markdown(self.catalogue)
        self.assertIn(table, open(README).read(), "regenerate with panelskins.py --markdown")


if __name__ == "__main__":
    unittest.main()
