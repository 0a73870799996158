#!/usr/bin/env python3
"""Reads a Barkod.cfg settings record and prints its fields, one "name=value" a line.

usage: barkod_cfg_reader.py FILE

The record is 288 bytes, little-endian: strings are a length byte and a fixed area of
Windows-1254 characters, lengths are IEEE doubles, flags one byte, numbers int32. A file
of another size, or a string longer than its area, ends with exit status 1.
"""
import struct
import sys

STRINGS = [("UlkeKodu", 0, 3), ("UreticiKodu", 4, 5), ("UrunKodu", 10, 5), ("HeaderText", 106, 50),
           ("FooterText", 165, 50), ("BarCode", 228, 50)]
DOUBLES = [("Width", 16), ("Height", 24), ("Left", 40), ("Top", 48), ("Right", 56), ("Bottom", 64),
           ("HorGap", 72), ("VerGap", 80), ("InnerHor", 88), ("InnerVer", 96)]
INTS = [("Count", 32), ("Reserved36", 36), ("HeaderAlign", 160), ("FooterAlign", 216), ("Kind", 224),
        ("Landscape", 280)]
BYTES = [("Security", 104), ("HeaderVisible", 105), ("FooterVisible", 164), ("ShowLabels", 220),
         ("StartStopLines", 221)]


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) != 288:
        print("size=%d" % len(data))
        return 1
    out = {}
    for name, offset, size in STRINGS:
        n = data[offset]
        if n > size:
            print("%s: length %d beyond %d" % (name, n, size))
            return 1
        out[name] = data[offset + 1:offset + 1 + n].decode("cp1254")
    for name, offset in DOUBLES:
        out[name] = repr(struct.unpack_from("<d", data, offset)[0])
    for name, offset in INTS:
        out[name] = str(struct.unpack_from("<i", data, offset)[0])
    for name, offset in BYTES:
        out[name] = str(data[offset])
    for name in sorted(out):
        print("%s=%s" % (name, out[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
