#!/usr/bin/env python3
"""Writes table streams in the older layouts, independently of the engine's writer.

usage: make_old_stream.py FOLDER VERSION...   (writes FOLDER/oldVERSION.str for each)

Fields: ID (INTEGER, 4 bytes), NAME (string, 11 bytes), PRICE (FLOAT, 8 bytes). Records in
mode 1 (with record headers): (slot, RecordID, ID, NAME, PRICE); NAME of the second is NULL.
Versions below 40200 give field sizes in one byte; versions below 41800 carry no RecordHash.
"""
import hashlib
import struct
import sys

fields = [(6, 4, 0, b"ID"), (1, 11, 0, b"NAME"), (7, 8, 0, b"PRICE")]
records = [(1, 7, 10, "Çay".encode("cp1254"), 2.5), (2, 9, 20, None, -1.25), (3, 12, 30, b"kalem", 0.0)]


def stream(version):
    block = hashlib.md5(b"TAVRIX-ENG").digest() + struct.pack("<qH", version, len(fields))
    for ftype, size, scale, name in fields:
        block += bytes([ftype]) + (struct.pack("<B", size) if version < 40200 else struct.pack("<H", size))
        block += bytes([scale, len(name)]) + name
    for slot, record_id, ident, name, price in records:
        block += struct.pack("<II", slot, record_id)
        if version >= 41800:
            block += bytes(range(16))
        block += bytes([3])
        block += b"\x01" + struct.pack("<i", ident)
        block += b"\x00" if name is None else b"\x01" + name.ljust(11, b"\x00")
        block += b"\x01" + struct.pack("<d", price)
    return block


for version in map(int, sys.argv[2:]):
    with open(f"{sys.argv[1]}/old{version}.str", "wb") as f:
        f.write(stream(version))
