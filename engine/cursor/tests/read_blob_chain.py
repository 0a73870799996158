#!/usr/bin/env python3
"""Reads one BLOB's block chain from a raw BLOB file, independently of the engine.

usage: read_blob_chain.py BLOB_FILE BLOCK_SIZE FIRST_BLOCK EXPECTED_FILE [--zlib]

The file is a 512-byte header (u32 first free block at 25, u32 next block at 29) and blocks
of BLOCK_SIZE bytes from offset 512; block b sits at 512 + (b - 1) * BLOCK_SIZE. A block has
an 18-byte header: u32 previous, u32 next, u16 data length, u32 revision, u32 size (the stored
size, in the first block only), all little-endian, then its data. Prints the chain, its
revisions, the stored size, the free chain, and whether the content (inflated with --zlib)
equals EXPECTED_FILE.
"""
import struct
import sys
import zlib


def main():
    path, block_size, first, expected_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    inflate = "--zlib" in sys.argv[5:]
    raw = open(path, "rb").read()
    first_free, next_block = struct.unpack_from("<II", raw, 25)
    count = next_block - 1
    assert len(raw) >= 512 + count * block_size, "file shorter than its blocks"

    def block(number):
        assert 1 <= number <= count, "block %d outside the file" % number
        at = 512 + (number - 1) * block_size
        prev, nxt, length, revision, size = struct.unpack_from("<IIHII", raw, at)
        return prev, nxt, length, revision, size, raw[at + 18:at + 18 + length]

    chain, revisions, data = [], set(), bytearray()
    stored_size, number, previous = None, first, 0
    while number != 0:
        assert number not in chain, "chain loops"
        prev, nxt, length, revision, size, payload = block(number)
        assert prev == previous, "block %d links back to %d, not %d" % (number, prev, previous)
        if stored_size is None:
            stored_size = size
        else:
            assert size == 0, "size field set in a later block"
        chain.append(number)
        revisions.add(revision)
        data += payload
        previous, number = number, nxt
    assert stored_size == len(data), "stored size %d, chain holds %d" % (stored_size, len(data))

    free, number = [], first_free
    while number != 0:
        assert number not in free, "free chain loops"
        free.append(number)
        number = block(number)[1]

    content = zlib.decompress(bytes(data)) if inflate else bytes(data)
    expected = open(expected_path, "rb").read()
    print("blocks=" + ",".join(map(str, chain)))
    print("revisions=" + ",".join(map(str, sorted(revisions))))
    print("stored=%d" % stored_size)
    print("free=" + ",".join(map(str, free)))
    print("content=" + ("equal" if content == expected else "differs"))


if __name__ == "__main__":
    main()
