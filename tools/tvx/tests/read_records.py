#!/usr/bin/env python3
# Reads a table's data file on its own, without the engine: the header, the field
# definitions and every slot in use. For each record it checks that the stored RecordHash is
# the MD5 of the slot's bytes from offset 25 to the end of the record, and prints one line:
# RecordID, "hash-ok" or "hash-BAD", then FIELD=VALUE for each string and integer field
# (texts decoded from Windows-1254, NULL for a field without a value).
# Usage: read_records.py FILE.dat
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

fields = []
for i in range(field_count):
    at = HEADER + i * FIELD_DEF
    name = data[at + 3:at + 3 + data[at + 2]].decode("cp1254")
    ftype, subtype = data[at + 164], data[at + 165]
    storage, = struct.unpack_from("<H", data, at + 169)
    offset, = struct.unpack_from("<H", data, at + 172)
    fields.append((name, ftype, storage, offset))

first_slot = HEADER + FIELD_DEF * field_count
live = 0
for slot in range(1, next_slot):
    at = first_slot + (slot - 1) * record_size
    record = data[at:at + record_size]
    if len(record) < record_size or record[0] != 3:
        continue
    live += 1
    record_id, = struct.unpack_from("<I", record, 5)
    ok = hashlib.md5(record[25:record_size]).digest() == record[9:25]
    parts = [str(record_id), "hash-ok" if ok else "hash-BAD"]
    for name, ftype, storage, offset in fields:
        if ftype not in (1, 6):
            continue
        if record[offset] == 0:
            value = "NULL"
        elif ftype == 1:
            raw = record[offset + 1:offset + 1 + storage]
            value = raw.split(b"\0", 1)[0].decode("cp1254")
        elif ftype == 6:
            value = str(struct.unpack_from("<i", record, offset + 1)[0])
        parts.append(name + "=" + value)
    print(" ".join(parts))
print("count", record_count, "live", live)
