#!/usr/bin/env python3
"""Share of a PNG's pixels, in a box, that differ from its commonest colour.

    png_ink.py FILE.png [X0 Y0 X1 Y1]

Prints the share (0 to 1). A blank or single-colour image prints 0. Reads
8-bit greyscale, RGB and RGBA images without interlacing, as headless
Chromium writes them; needs nothing beyond the standard library.
"""
import struct
import sys
import zlib
from collections import Counter


def pixels(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(path + ': not a PNG file')
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    channels = {0: 1, 2: 3, 6: 4, 4: 2}[colour]
    if depth != 8 or interlace:
        raise SystemExit(path + ': only 8-bit images without interlacing')
    raw, stride = zlib.decompress(idat), width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def main():
    width, height, channels, rows = pixels(sys.argv[1])
    x0, y0, x1, y1 = (int(v) for v in sys.argv[2:6]) if len(sys.argv) >= 6 else (0, 0, width, height)
    x1, y1 = min(x1, width), min(y1, height)
    seen = Counter()
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            seen[row[x * channels:(x + 1) * channels]] += 1
    total = sum(seen.values())
    print('%.4f' % (1 - seen.most_common(1)[0][1] / total if total else 0))


main()
