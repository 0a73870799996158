#!/usr/bin/env python3
# Reads a table's data file on its own, without the engine: the header, the field
# definitions and every slot in use. For each record it checks that the stored RecordHash is
# the MD5 of the slot's bytes from offset 25 to the end of the record, and prints one line:
# RecordID, "hash-ok" or "hash-BAD", then FIELD=VALUE for each string and integer field
# (texts decoded from Windows-1254, NULL for a field without a value). In a table with BLOB
# fields the hash counts the BLOB fields as zero bytes; given the BLOB file, memo fields are
# printed too, read from their block chains (18-byte block headers: previous, next, u16 data
# length, revision, size; blocks from offset 512).
# Usage: read_records.py FILE.dat [FILE.blb]
import hashlib
import struct
import sys

HEADER = 512
FIELD_DEF = 768

with open(sys.argv[1], "rb") as f:
    data = f.read()

next_slot, = struct.unpack_from("<I", data, 29)
record_count, = struct.unpack_from("<I", data, 41)
record_size, field_count = struct.unpack_from("<HH", data, 45)
blob_block_size, = struct.unpack_from("<I", data, 51)
blobs = open(sys.argv[2], "rb").read() if len(sys.argv) > 2 else None


def memo(first):
    text, number = bytearray(), first
    while number != 0:
        at = 512 + (number - 1) * blob_block_size
        number, length = struct.unpack_from("<IH", blobs, at + 4)
        text += blobs[at + 18:at + 18 + length]
    return text.decode("cp1254")


fields = []
for i in range(field_count):
    at = HEADER + i * FIELD_DEF
    name = data[at + 3:at + 3 + data[at + 2]].decode("cp1254")
    ftype, subtype = data[at + 164], data[at + 165]
    storage, = struct.unpack_from("<H", data, at + 169)
    offset, = struct.unpack_from("<H", data, at + 172)
    fields.append((name, ftype, subtype, storage, offset))
has_blobs = any(f[1] == 3 for f in fields)

first_slot = HEADER + FIELD_DEF * field_count
live = 0
for slot in range(1, next_slot):
    at = first_slot + (slot - 1) * record_size
    record = data[at:at + record_size]
    if len(record) < record_size or record[0] != 3:
        continue
    live += 1
    record_id, = struct.unpack_from("<I", record, 5)
    hashed = record
    if has_blobs:
        hashed = bytearray(record_size)
        for name, ftype, subtype, storage, offset in fields:
            if ftype != 3:
                hashed[offset:offset + 1 + storage] = record[offset:offset + 1 + storage]
    ok = hashlib.md5(bytes(hashed[25:record_size])).digest() == record[9:25]
    parts = [str(record_id), "hash-ok" if ok else "hash-BAD"]
    for name, ftype, subtype, storage, offset in fields:
        if ftype not in (1, 6) and not (ftype == 3 and subtype == 22 and blobs):
            continue
        if record[offset] == 0:
            value = "NULL"
        elif ftype == 1:
            raw = record[offset + 1:offset + 1 + storage]
            value = raw.split(b"\0", 1)[0].decode("cp1254")
        elif ftype == 6:
            value = str(struct.unpack_from("<i", record, offset + 1)[0])
        elif ftype == 3:
            value = memo(struct.unpack_from("<I", record, offset + 1)[0])
        parts.append(name + "=" + value)
    print(" ".join(parts))
print("count", record_count, "live", live)
