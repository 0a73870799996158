#!/usr/bin/env python3
"""Reads a database backup file and writes the table files it holds into a folder.

Usage: read_backup.py BACKUP OUTDIR

Layout (little-endian; a text is a length byte and that many bytes):
  16 bytes  MD5 of the engine signature "TAVRIX-ENG"
  i64       engine version, f64 backup time, text description
  u32       table count c, then c texts (table names)
  c sections: text data file name, u32 BLOB field count, u64 data size, data stream,
              text index file name, u64 index size, index stream,
              and when the BLOB field count is not 0: text BLOB file name, u64 size, stream.
A stream is either the plain bytes (size of them) or the MD5 of "TAVRIX.ZLIB", a level byte
1..9 and chunks of u32 length + one zlib stream, each inflating to at most 65,528 bytes,
until size plain bytes have come.
After the sections, when there is one: "TVXSUM01", u32 stream count n, n u32 CRC-32 of the
streams' plain bytes in file order, u32 CRC-32 of the block before it; or nothing at all.

Prints "version=", "time=", "description=", "tables=" (names joined with '|'), one
"file=NAME size=N level=L" line per stored file, and "checksums=ok" or "checksums=none".
Exits 2 when the file breaks the layout or a checksum does not match.
"""
import hashlib
import os
import struct
import sys
import zlib

SIGNATURE = hashlib.md5(b"TAVRIX-ENG").digest()
MARKER = hashlib.md5(b"TAVRIX.ZLIB").digest()
PIECE = 65528
CHUNK_LIMIT = 131056


class Broken(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Broken("file ends at %d, %d bytes wanted" % (self.at, n))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def unpack(self, form):
        return struct.unpack(form, self.take(struct.calcsize(form)))[0]

    def text(self):
        return self.take(self.unpack("<B")).decode("cp1254")

    def stream(self, size):
        """The plain bytes of a stored stream of `size` plain bytes, and its level."""
        if self.data[self.at:self.at + 16] != MARKER:
            return self.take(size), 0
        self.take(16)
        level = self.unpack("<B")
        if not 1 <= level <= 9:
            raise Broken("level %d" % level)
        out = bytearray()
        while len(out) < size:
            length = self.unpack("<I")
            if not 1 <= length <= CHUNK_LIMIT:
                raise Broken("chunk length %d" % length)
            inflater = zlib.decompressobj()
            try:
                plain = inflater.decompress(self.take(length), PIECE + 1)
            except zlib.error as error:
                raise Broken(str(error))
            if not inflater.eof or not 1 <= len(plain) <= PIECE or len(out) + len(plain) > size:
                raise Broken("chunk of %d plain bytes" % len(plain))
            out += plain
        return bytes(out), level


def main():
    with open(sys.argv[1], "rb") as f:
        reader = Reader(f.read())
    out_dir = sys.argv[2]
    try:
        if reader.take(16) != SIGNATURE:
            raise Broken("signature")
        print("version=%d" % reader.unpack("<q"))
        print("time=%r" % reader.unpack("<d"))
        print("description=%s" % reader.text())
        names = [reader.text() for _ in range(reader.unpack("<I"))]
        print("tables=%s" % "|".join(names))
        sums = []
        for _ in names:
            files = [reader.text()]
            blob_fields = reader.unpack("<I")
            sizes = [reader.unpack("<Q")]
            streams = [reader.stream(sizes[0])]
            kinds = 2 if blob_fields == 0 else 3
            for _ in range(kinds - 1):
                files.append(reader.text())
                sizes.append(reader.unpack("<Q"))
                streams.append(reader.stream(sizes[-1]))
            for name, size, (plain, level) in zip(files, sizes, streams):
                if "/" in name or "\\" in name or name in ("", ".", ".."):
                    raise Broken("file name %r" % name)
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(plain)
                print("file=%s size=%d level=%d" % (name, size, level))
                sums.append(zlib.crc32(plain))
        if reader.at == len(reader.data):
            print("checksums=none")
        else:
            start = reader.at
            if reader.take(8) != b"TVXSUM01" or reader.unpack("<I") != len(sums):
                raise Broken("checksum block")
            stored = [reader.unpack("<I") for _ in sums]
            block_sum = zlib.crc32(reader.data[start:reader.at])
            if reader.unpack("<I") != block_sum or reader.at != len(reader.data):
                raise Broken("checksum block")
            if stored != sums:
                raise Broken("stream checksums")
            print("checksums=ok")
    except Broken as error:
        print("broken: %s" % error, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
