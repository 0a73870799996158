"""Decodes greyscale PNG files with the zxing-cpp reader.

usage: zxing_read.py [--hex] [--blank X0 X1] IMAGE...
For every symbol found prints one line: the image path, a tab, the format name
(EAN13, EAN8, UPCA, UPCE, ITF, ...), a tab, the text (add-on digits after a blank).
--hex prints the symbol's bytes in hex instead of the text (control characters, binary
PDF417 data); --blank X0 X1 paints the pixel columns X0 to X1 - 1 white before reading
(a damaged symbol, for error-correction tests).
The PNG is decoded here with zlib (8-bit grey, no interlace, any filter type), so the
file is also checked by a reader that is not the writer.
"""
import struct
import sys
import zlib

import numpy as np
import zxingcpp


def read_grey_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(path + ": bad CRC in chunk " + kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 0 or interlace != 0:
        raise ValueError(path + ": not an 8-bit greyscale PNG")
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        filt, line = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width if filt else 0):
            left = line[x - 1] if x else 0
            up, upleft = prev[x], (prev[x - 1] if x else 0)
            if filt == 1:
                line[x] = (line[x] + left) & 0xFF
            elif filt == 2:
                line[x] = (line[x] + up) & 0xFF
            elif filt == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif filt == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width)


def main():
    args = sys.argv[1:]
    as_hex, blank = False, None
    while args and args[0].startswith("--"):
        if args[0] == "--hex":
            as_hex, args = True, args[1:]
        elif args[0] == "--blank":
            blank, args = (int(args[1]), int(args[2])), args[3:]
        else:
            raise SystemExit("unknown option " + args[0])
    for path in args:
        image = read_grey_png(path)
        if blank:
            image = image.copy()
            image[:, blank[0]:blank[1]] = 255
        for result in zxingcpp.read_barcodes(image, ean_add_on_symbol=zxingcpp.EanAddOnSymbol.Read):
            text = result.bytes.hex() if as_hex else result.text
            print("%s\t%s\t%s" % (path, result.format.name, text))


if __name__ == "__main__":
    main()
