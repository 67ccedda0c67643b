#!/usr/bin/env python3
"""Writes the large inputs of the command benchmark into a folder.

Each picture is a gradient with noise in every sample: it hardly compresses,
so decoding is dominated by inflating and unfiltering, as for photographs:

  rgb-4000x3000.png         truecolour, 8 bits
  rgba-4000x3000.png        truecolour with alpha, 8 bits; alpha sweeps 0..255
  palette-4000x3000.png     256-entry palette with a partial-alpha tRNS
  rgb-adam7-4000x3000.png   truecolour, 8 bits, Adam7-interlaced
  rgba-10000x10000.png      (with --huge) a very large RGBA picture

Usage: make_command_inputs.py OUTDIR [--huge]
"""

import os
import random
import struct
import sys
import zlib

ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def noise_table(seed, size=1 << 16):
    rng = random.Random(seed)
    return bytes(rng.randrange(0, 24) for _ in range(size))


def rows_rgb(width, height, channels, noise):
    """Rows of a gradient picture; the alpha channel (if any) sweeps across."""
    xs = range(width)
    for y in range(height):
        row = bytearray(width * channels)
        g = (y * 255) // max(1, height - 1)
        row[0::channels] = bytes(((x * 255) // max(1, width - 1) + noise[(x + y * 131) & 0xFFFF]) & 255 for x in xs)
        row[1::channels] = bytes((g + noise[(x * 7 + y) & 0xFFFF]) & 255 for x in xs)
        row[2::channels] = bytes(((x + y) * 3 + noise[(x * 13 + y * 5) & 0xFFFF]) & 255 for x in xs)
        if channels == 4:
            row[3::channels] = bytes(((x * 255) // max(1, width - 1) + y) & 255 for x in xs)
        yield bytes(row)


def rows_palette(width, height, noise):
    for y in range(height):
        yield bytes(((x >> 4) + (y >> 4) + noise[(x + y * 977) & 0xFFFF] // 8) & 255 for x in range(width))


def scanlines(rows, width, height, pixel_bytes, interlaced):
    """Filter-type 0 scanlines, sequential or in the seven Adam7 passes."""
    if not interlaced:
        for row in rows:
            yield b"\0" + row
        return
    image = list(rows)
    for x0, y0, dx, dy in ADAM7:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            row = image[y]
            out = bytearray(((width - x0 + dx - 1) // dx) * pixel_bytes)
            for i in range(pixel_bytes):
                out[i::pixel_bytes] = row[x0 * pixel_bytes + i :: dx * pixel_bytes]
            yield b"\0" + bytes(out)


def write_png(path, width, height, bit_depth, colour_type, rows, pixel_bytes, extra=b"", interlaced=False):
    compressor = zlib.compressobj(6)
    idat = bytearray()
    for line in scanlines(rows, width, height, pixel_bytes, interlaced):
        idat += compressor.compress(line)
    idat += compressor.flush()
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 1 if interlaced else 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra)
        for at in range(0, len(idat), 1 << 20):
            f.write(chunk(b"IDAT", bytes(idat[at : at + (1 << 20)])))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    noise = noise_table(5)
    w, h = 4000, 3000
    jobs = [
        ("rgb-4000x3000.png", lambda p: write_png(p, w, h, 8, 2, rows_rgb(w, h, 3, noise), 3)),
        ("rgba-4000x3000.png", lambda p: write_png(p, w, h, 8, 6, rows_rgb(w, h, 4, noise), 4)),
        (
            "palette-4000x3000.png",
            lambda p: write_png(
                p, w, h, 8, 3, rows_palette(w, h, noise), 1,
                chunk(b"PLTE", bytes(v for i in range(256) for v in (i, (i * 5) & 255, 255 - i)))
                + chunk(b"tRNS", bytes(255 if i % 3 else 96 for i in range(256))),
            ),
        ),
        ("rgb-adam7-4000x3000.png", lambda p: write_png(p, w, h, 8, 2, rows_rgb(w, h, 3, noise), 3, interlaced=True)),
    ]
    if "--huge" in sys.argv[2:]:
        jobs.append(("rgba-10000x10000.png", lambda p: write_png(p, 10000, 10000, 8, 6, rows_rgb(10000, 10000, 4, noise), 4)))
    for name, make in jobs:
        path = os.path.join(out, name)
        if os.path.exists(path):
            continue
        make(path)
        print("wrote", path, file=sys.stderr)


if __name__ == "__main__":
    main()
