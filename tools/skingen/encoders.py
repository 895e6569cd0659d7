"""Image file writers: PNG (RGBA) and BMP (8-bit with a palette or 24-bit, as the resource compiler
takes it). Pixels are rows of (r, g, b, a) tuples, top row first."""

import struct
import zlib


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) +
            _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _png_chunk(b"IEND", b""))


def _bgr_rows(width, height, pixels, bytes_per_pixel):
    """Bottom-up rows in BGR(A) order, each padded to a multiple of four bytes."""
    stride = (width * bytes_per_pixel + 3) & ~3
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            row += bytes((b, g, r, a)[:bytes_per_pixel])
        row += bytes(stride - len(row))
        out += row
    return bytes(out)


def _info_header(width, height, bits, size_image):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, size_image, 2835, 2835, 0, 0)


def _indexed_rows(width, height, pixels, index):
    stride = (width + 3) & ~3
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytes(index[p] for p in pixels[y * width:(y + 1) * width])
        out += row + bytes(stride - len(row))
    return bytes(out)


def bmp(width, height, pixels):
    """8-bit with a palette when the picture has at most 256 colours (a third of the size), else
    24-bit."""
    colours = sorted(set(pixels))
    if len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b, _ in colours)
        data = _indexed_rows(width, height, pixels, index)
        bits, used = 8, len(colours)
    else:
        palette = b""
        data = _bgr_rows(width, height, pixels, 3)
        bits, used = 24, 0
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, used, used)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + palette + data
