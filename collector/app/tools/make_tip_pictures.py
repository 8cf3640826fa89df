#!/usr/bin/env python3
"""Draws the two pictures of the tip window and writes them as embedded byte arrays.

Both are placeholder cards of our own: a coloured frame around a grid of square modules
with three corner marks and a centre badge (it looks like a payment code but encodes
nothing). The left one (支付宝) is a baseline JPEG, the right one (微信) a PNG, both made
here with no imaging library, so the output depends on this script alone.

Usage: python3 make_tip_pictures.py [output.cpp]   (default: ../tip_pictures.cpp)
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 266, 264
MODULES = 25
MODULE_PX = 8
ORIGIN = 32  # a multiple of 8, so JPEG blocks stay flat and the file stays small


def draw(colour, seed):
    """RGB rows of one card in the brand colour; `seed` varies the module pattern."""
    white = (255, 255, 255)
    pixels = [[white] * WIDTH for _ in range(HEIGHT)]

    def fill(x0, y0, x1, y1, c):
        for y in range(max(y0, 0), min(y1, HEIGHT)):
            row = pixels[y]
            for x in range(max(x0, 0), min(x1, WIDTH)):
                row[x] = c

    # Frame.
    fill(0, 0, WIDTH, 8, colour)
    fill(0, HEIGHT - 8, WIDTH, HEIGHT, colour)
    fill(0, 0, 8, HEIGHT, colour)
    fill(WIDTH - 8, 0, WIDTH, HEIGHT, colour)

    state = seed
    grid = [[False] * MODULES for _ in range(MODULES)]
    for my in range(MODULES):
        for mx in range(MODULES):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            grid[my][mx] = (state >> 16) & 1 == 1

    def corner(cx, cy):
        for dy in range(-1, 8):
            for dx in range(-1, 8):
                x, y = cx + dx, cy + dy
                if 0 <= x < MODULES and 0 <= y < MODULES:
                    ring = max(abs(dx - 3), abs(dy - 3))
                    grid[y][x] = ring in (0, 1, 3) if 0 <= dx < 7 and 0 <= dy < 7 else False

    corner(0, 0)
    corner(MODULES - 7, 0)
    corner(0, MODULES - 7)
    # Room for the centre badge.
    for my in range(9, 16):
        for mx in range(9, 16):
            grid[my][mx] = False

    for my in range(MODULES):
        for mx in range(MODULES):
            if grid[my][mx]:
                x0 = ORIGIN + mx * MODULE_PX
                y0 = ORIGIN + my * MODULE_PX
                fill(x0, y0, x0 + MODULE_PX, y0 + MODULE_PX, colour)

    # Centre badge: a filled square with a white square inside.
    b0 = ORIGIN + 10 * MODULE_PX
    fill(b0, b0, b0 + 5 * MODULE_PX, b0 + 5 * MODULE_PX, colour)
    fill(b0 + 16, b0 + 16, b0 + 24, b0 + 24, white)
    return pixels


# ---------------------------------------------------------------- PNG

def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b in row:
            raw += bytes((r, g, b))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- baseline JPEG

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]

LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]
CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32

# The usual tables of the JPEG standard's annex K.
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a73747576777879"
    "7a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9"
    "cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718"
    "191a262728292a35363738393a434445464748494a535455565758595a636465666768696a73747576777879"
    "7a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8"
    "c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


for _counts, _values in (DC_LUMA, DC_CHROMA, AC_LUMA, AC_CHROMA):
    assert sum(_counts) == len(_values)


def scaled(table, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(max((q * scale + 50) // 100, 1), 255) for q in table]


def huffman_codes(table):
    counts, values = table
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc = 0
                self.count = 0

    def flush(self):
        while self.count:
            self.put(1, 1)


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]
C = [1 / math.sqrt(2)] + [1.0] * 7


def fdct(block):
    tmp = [[sum(block[y][x] * COS[u][x] for x in range(8)) for u in range(8)] for y in range(8)]
    return [[0.25 * C[u] * C[v] * sum(tmp[y][u] * COS[v][y] for y in range(8))
             for u in range(8)] for v in range(8)]


def magnitude(value):
    size = abs(value).bit_length()
    bits = value if value >= 0 else value + (1 << size) - 1
    return size, bits


def jpeg(pixels, quality=90):
    qy, qc = scaled(LUMA_Q, quality), scaled(CHROMA_Q, quality)
    dc_y, ac_y = huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)
    dc_c, ac_c = huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA)

    planes = [[], [], []]
    for row in pixels:
        ys, cbs, crs = [], [], []
        for r, g, b in row:
            ys.append(0.299 * r + 0.587 * g + 0.114 * b)
            cbs.append(-0.168736 * r - 0.331264 * g + 0.5 * b + 128)
            crs.append(0.5 * r - 0.418688 * g - 0.081312 * b + 128)
        planes[0].append(ys)
        planes[1].append(cbs)
        planes[2].append(crs)

    writer = BitWriter()
    previous_dc = [0, 0, 0]
    tables = [(qy, dc_y, ac_y), (qc, dc_c, ac_c), (qc, dc_c, ac_c)]
    for by in range(0, HEIGHT, 8):
        for bx in range(0, WIDTH, 8):
            for comp in range(3):
                plane = planes[comp]
                # Edge blocks repeat the last row and column.
                block = [[plane[min(by + y, HEIGHT - 1)][min(bx + x, WIDTH - 1)] - 128
                          for x in range(8)] for y in range(8)]
                coeffs = fdct(block)
                q, dc_table, ac_table = tables[comp]
                flat = [coeffs[i // 8][i % 8] for i in range(64)]
                zz = [int(round(flat[ZIGZAG[k]] / q[ZIGZAG[k]])) for k in range(64)]
                diff = zz[0] - previous_dc[comp]
                previous_dc[comp] = zz[0]
                size, bits = magnitude(diff)
                writer.put(*dc_table[size])
                writer.put(bits, size)
                run = 0
                for k in range(1, 64):
                    if zz[k] == 0:
                        run += 1
                        continue
                    while run > 15:
                        writer.put(*ac_table[0xF0])
                        run -= 16
                    size, bits = magnitude(zz[k])
                    writer.put(*ac_table[(run << 4) | size])
                    writer.put(bits, size)
                    run = 0
                if run:
                    writer.put(*ac_table[0x00])
    writer.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    dqt = bytes([0]) + bytes(qy[ZIGZAG[k]] for k in range(64)) + \
        bytes([1]) + bytes(qc[ZIGZAG[k]] for k in range(64))
    sof = struct.pack(">BHHB", 8, HEIGHT, WIDTH, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1])
    dht = b""
    for cls_id, (counts, values) in ((0x00, DC_LUMA), (0x10, AC_LUMA), (0x01, DC_CHROMA),
                                     (0x11, AC_CHROMA)):
        dht += bytes([cls_id]) + bytes(counts) + bytes(values)
    sos = bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0])
    return (b"\xFF\xD8" + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00") +
            segment(0xDB, dqt) + segment(0xC0, sof) + segment(0xC4, dht) +
            segment(0xDA, sos) + bytes(writer.out) + b"\xFF\xD9")


# ---------------------------------------------------------------- output

def c_array(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "const unsigned char %s[] = {\n%s\n};\n" % (name, "\n".join(lines))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tip_pictures.cpp")
    alipay = jpeg(draw((0x16, 0x77, 0xFF), seed=20240307))
    wechat = png(draw((0x07, 0xC1, 0x60), seed=19491001))
    with open(target, "w", encoding="utf-8") as out:
        out.write("// Generated by tools/make_tip_pictures.py; do not edit.\n")
        out.write('#include "collector/app/tip_pictures.h"\n\n')
        out.write("namespace quivero {\nnamespace {\n\n")
        out.write(c_array("kAlipayJpeg", alipay))
        out.write("\n")
        out.write(c_array("kWechatPng", wechat))
        out.write("\n}  // namespace\n\n")
        out.write("std::string_view tip_picture_alipay_jpeg() {\n"
                  "    return {reinterpret_cast<const char*>(kAlipayJpeg), sizeof kAlipayJpeg};\n}\n\n")
        out.write("std::string_view tip_picture_wechat_png() {\n"
                  "    return {reinterpret_cast<const char*>(kWechatPng), sizeof kWechatPng};\n}\n\n")
        out.write("}  // namespace quivero\n")


if __name__ == "__main__":
    main()
