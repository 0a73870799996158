#!/usr/bin/env python3
"""Restores the plain bytes of a file written as the engine's copy stream.

Usage: read_compressed_stream.py STREAM OUTPUT [LEVEL]

A compressed stream is the MD5 digest of the marker text, one level byte, then chunks of
u32 little-endian length + one zlib stream each; anything else is the plain bytes. Exits 2
when the stream breaks the format, 3 when it is plain but LEVEL was expected.
"""
import hashlib
import struct
import sys
import zlib

MARKER = hashlib.md5(b"TAVRIX.ZLIB").digest()
PIECE = 65528
CHUNK_LIMIT = 131056


def restore(data, expected_level):
    if data[:16] != MARKER:
        if expected_level is not None:
            sys.exit(3)
        return data
    level = data[16]
    if expected_level is not None and level != expected_level:
        sys.exit(2)
    out = bytearray()
    at = 17
    lengths = []
    while at < len(data):
        if at + 4 > len(data):
            sys.exit(2)
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        if length < 1 or length > CHUNK_LIMIT or at + length > len(data):
            sys.exit(2)
        # Inflate no more than one piece and a byte: a longer chunk is refused unread.
        inflater = zlib.decompressobj()
        try:
            plain = inflater.decompress(data[at:at + length], PIECE + 1)
        except zlib.error:
            sys.exit(2)
        if len(plain) > PIECE or not inflater.eof:
            sys.exit(2)
        at += length
        lengths.append(len(plain))
        out += plain
    # Every chunk but the last holds exactly one piece.
    if any(n != PIECE for n in lengths[:-1]) or (lengths and not 1 <= lengths[-1] <= PIECE):
        sys.exit(2)
    return bytes(out)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    expected = int(sys.argv[3]) if len(sys.argv) > 3 else None
    with open(sys.argv[2], "wb") as f:
        f.write(restore(data, expected))


if __name__ == "__main__":
    main()
