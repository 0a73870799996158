#!/usr/bin/env python3
"""Damages a table's files in one named way, working from the documented layouts only.

usage: damage_table.py FOLDER TABLE KIND [ARGS...]

Data file: a 512-byte header (u32 first free slot at 25, next slot at 29, last RecordID at 33,
u16 record size at 45, u16 field count at 47), then 768-byte field definitions (u16 number at
0, name length byte and text at 2, type at 164, u16 offset at 172), then the slots. A slot:
status (1 free, 3 in use) at 0, u32 link at 1, u32 RecordID at 5, 16-byte RecordHash at 9. A
BLOB field (type 3) is a has-value byte, u32 first block, u32 revision.
BLOB file: a 512-byte header, then blocks of the data header's block size (u32 at 51): u32
previous, u32 next, u16 data length, u32 revision, u32 total size (first block only).
Index file: a 512-byte header (u32 root page of index n at 34 + 4n), 32 descriptors of 768
bytes (u16 key length at 61), then pages of the data header's page size (u32 at 59) from
25088: kind at 0 (3 a root leaf), u16 entry count at 1, u16 packed size at 11 (0: entries
stored whole as key and u32 slot), entries from 13.

Kinds:
  flip-field SLOT FIELD       flips the low bit of the field's first value byte
  copy-id FROM TO             copies slot FROM's RecordID onto slot TO
  blob-self-link SLOT FIELD   the BLOB's second block links to itself
  blob-size SLOT FIELD DELTA  adds DELTA to the BLOB's total size
  zero-index-entry INDEX      zeroes the first entry of the index's root leaf
  id-counter VALUE            sets the RecordID counter
  index-root INDEX VALUE      sets the root page of the index in the index header
  free-slot-blob SLOT FIELD BLOCK
                              gives the free slot's BLOB field a first block
  field-type FIELD VALUE      sets the type byte (at 164) of the field's definition
Prints what it changed.
"""
import struct
import sys


def u16(raw, at):
    return struct.unpack_from('<H', raw, at)[0]


def u32(raw, at):
    return struct.unpack_from('<I', raw, at)[0]


class Table:
    def __init__(self, folder, name):
        self.paths = {ext: f'{folder}/{name.lower()}.{ext}' for ext in ('dat', 'idx', 'blb')}
        self.data = bytearray(open(self.paths['dat'], 'rb').read())
        self.fields = {}
        for i in range(u16(self.data, 47)):
            at = 512 + i * 768
            name = self.data[at + 3:at + 3 + self.data[at + 2]].decode('cp1254')
            self.fields[name] = (self.data[at + 164], u16(self.data, at + 172))
        self.record_size = u16(self.data, 45)
        self.slots_start = 512 + len(self.fields) * 768

    def slot(self, n):
        return self.slots_start + (n - 1) * self.record_size

    def field_at(self, slot, field):
        return self.slot(slot) + self.fields[field][1]

    def blob(self):
        return bytearray(open(self.paths['blb'], 'rb').read()), u32(self.data, 51)

    def save(self, ext, raw):
        open(self.paths[ext], 'wb').write(raw)


def block_at(block_size, number):
    return 512 + (number - 1) * block_size


def main():
    folder, name, kind, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    t = Table(folder, name)
    if kind == 'flip-field':
        at = t.field_at(int(args[0]), args[1]) + 1
        t.data[at] ^= 1
        t.save('dat', t.data)
    elif kind == 'copy-id':
        source, target = t.slot(int(args[0])) + 5, t.slot(int(args[1])) + 5
        t.data[target:target + 4] = t.data[source:source + 4]
        t.save('dat', t.data)
    elif kind in ('blob-self-link', 'blob-size'):
        first = u32(t.data, t.field_at(int(args[0]), args[1]) + 1)
        blob, block_size = t.blob()
        if kind == 'blob-self-link':
            second = u32(blob, block_at(block_size, first) + 4)
            assert second != 0, 'the BLOB has one block'
            struct.pack_into('<I', blob, block_at(block_size, second) + 4, second)
            print(f'block {second} links to itself')
        else:
            at = block_at(block_size, first) + 14
            struct.pack_into('<I', blob, at, u32(blob, at) + int(args[2]))
        t.save('blb', blob)
    elif kind == 'zero-index-entry':
        index = bytearray(open(t.paths['idx'], 'rb').read())
        number = int(args[0])
        root = u32(index, 34 + 4 * number)
        key_length = struct.unpack_from('<h', index, 512 + number * 768 + 61)[0]
        page = 25088 + (root - 1) * u32(t.data, 59)
        assert index[page] == 3 and u16(index, page + 11) == 0, 'not a root leaf stored whole'
        index[page + 13:page + 13 + key_length + 4] = bytes(key_length + 4)
        open(t.paths['idx'], 'wb').write(index)
    elif kind == 'index-root':
        index = bytearray(open(t.paths['idx'], 'rb').read())
        struct.pack_into('<I', index, 34 + 4 * int(args[0]), int(args[1]))
        open(t.paths['idx'], 'wb').write(index)
    elif kind == 'field-type':
        number = list(t.fields).index(args[0])
        t.data[512 + number * 768 + 164] = int(args[1])
        t.save('dat', t.data)
    elif kind == 'id-counter':
        struct.pack_into('<I', t.data, 33, int(args[0]))
        t.save('dat', t.data)
    elif kind == 'free-slot-blob':
        slot = t.slot(int(args[0]))
        assert t.data[slot] == 1, 'the slot is in use'
        struct.pack_into('<I', t.data, t.field_at(int(args[0]), args[1]) + 1, int(args[2]))
        t.save('dat', t.data)
    else:
        sys.exit(f'unknown kind {kind}')
    print('damaged: ' + kind)


if __name__ == '__main__':
    main()
