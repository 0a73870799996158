#!/usr/bin/env python3
"""Writes a table in one of the old file versions 0..5 (data, index and BLOB files), built
from the old layouts with struct, and a JSON file of what an upgrade to version 6 must give.

usage: make_old_table.py FOLDER TABLE VERSION EXPECTED.json

Old data file: 512-byte header area (127 bytes used), field definitions from 512 (265 bytes
in versions 0-2, 768 in 3-5), then slots of the old record size. BLOB links are byte
offsets in versions 0-4, block numbers in 5."""
import json
import struct
import sys

BLOCK = 100          # old BLOB block size; upgraded tables round it up to 104
SLOTS = 4


def short(text, capacity):
    raw = text.encode('cp1254')
    return bytes([len(raw)]) + raw.ljust(capacity, b'\0')


def old_decimal(text):
    """The old 64-bit decimal: the digits of the value followed by one digit of decimals."""
    negative = text.startswith('-')
    whole, _, frac = text.lstrip('-').partition('.')
    value = int((whole + frac) or '0') * 10 + len(frac)
    return -value if negative else value


def bcd(text, places):
    negative = text.startswith('-')
    whole, _, frac = text.lstrip('-').partition('.')
    digits = (whole + frac.ljust(places, '0')[:places]).rjust(32, '0')
    out = bytes([32, (0x80 if negative else 0) | places])
    out += bytes(int(digits[i]) << 4 | int(digits[i + 1]) for i in range(0, 32, 2))
    return out.ljust(34, b'\0')


def main():
    folder, table, version, expected_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    long_form = version >= 3
    defsize = 768 if long_form else 265
    blob_value = 9 if version >= 4 else 5
    decimal_value = 35 if version == 5 else 9
    links_are_offsets = version <= 4

    # name, type, subtype, size, scale, old value bytes, minimum, maximum, default,
    # and the texts the upgrade must give
    fields = [
        ('ID', 6, 29, 0, 0, 4, '', '', '', ('', '', '')),
        ('NAME', 1, 0, 20, 0, 22, '', '', 'yok', ('', '', 'yok')),
        ('PRICE', 8, 0, 0, 2, decimal_value, '', '1000.00', '', ('', '1000', '')),
        ('NOTE', 3, 22, 0, 0, blob_value, '', '', '', ('', '', '')),
        ('STAMP', 11, 0, 0, 0, 9, '', '', 'NOW', ('', '', 'CURRENT_TIMESTAMP')),
        ('RecordHash', 6, 0, 0, 0, 5, '', '', '', ('', '', '')),
        ('QTY', 7, 0, 0, 0, 9, '0.50', '', '2.50', ('0.5', '', '2.5')),
        ('DAY', 2, 0, 0, 0, 5, '', '', 'date', ('', '', 'CURRENT_DATE')),
    ]
    if version == 5:   # version 5 keeps the texts in their current form
        fields = [f[:6] + f[9] + (f[9],) for f in fields]
    offsets, at = [], 9
    for f in fields:
        offsets.append(at)
        at += f[5]
    record_size = at + 3  # a little slack, as old tables had

    # BLOB values: slot 1 spans four blocks (three once packed into 104-byte blocks), slot 4
    # one; block 5 is free. The upgrade packs the chains from block 1 in slot order.
    data_size = BLOCK - 18
    note1 = bytes((i * 7) % 251 for i in range(250))
    note4 = 'Kısa not: Şükrü'.encode('cp1254')
    chains = {1: (note1, [2, 3, 4, 6]), 4: (note4, [1])}
    revisions = {1: 7, 4: 8} if version >= 4 else {}
    last_blob_number = 9

    def link(block):
        if block == 0:
            return 0
        return 512 + (block - 1) * BLOCK if links_are_offsets else block

    rows = {
        1: dict(status=3, id=1, NAME='Ali Veli', PRICE='123.45', STAMP=63840000000000.0, RecordHash=7,
                QTY=1.5, DAY=738000),
        2: dict(status=1, id=0),
        3: dict(status=3, id=2, NAME=None, PRICE=None, STAMP=None, RecordHash=None, QTY=None, DAY=None),
        4: dict(status=3, id=5, NAME='Şükrü Öz', PRICE='-0.05', STAMP=63840000001234.0, RecordHash=-3,
                QTY=-2.25, DAY=1),
    }

    # ---- data file ----
    header = bytearray(512)
    struct.pack_into('<IIB', header, 0, 41, BLOCK, version)
    struct.pack_into('<III', header, 9, 2, SLOTS + 1, 5)
    struct.pack_into('<HHH', header, 21, record_size, len(fields), 1)
    struct.pack_into('<d', header, 27, 45000.5)
    header[35:86] = short('Eski tablo ' + str(version), 50)
    header[86] = 0
    struct.pack_into('<HHHH', header, 103, 0, 0, 3, 11)
    struct.pack_into('<I', header, 112, last_blob_number)

    definitions = bytearray()
    for number, (f, offset) in enumerate(zip(fields, offsets), start=1):
        name, ftype, sub, size, scale, _, minimum, maximum, default, _ = f
        d = bytearray(defsize)
        struct.pack_into('<H', d, 0, number)
        d[2:33] = short(name, 30)
        d[33:84] = short('alan ' + name, 50)
        d[84], d[85], d[86], d[87] = ftype, sub, size, scale
        if long_form:
            d[89] = scale
            struct.pack_into('<H', d, 90, offset)
            d[92] = 1 if name == 'NAME' else 0
            if version >= 4:
                d[93] = 2 if name == 'NAME' else 0
            base = 94
        else:
            struct.pack_into('<H', d, 88, offset)
            d[90] = 1 if name == 'NAME' else 0
            base = 92
        d[base:base + 51] = short(minimum, 50)
        d[base + 51:base + 102] = short(maximum, 50)
        d[base + 102:base + 153] = short(default, 50)
        definitions += d

    slots = bytearray()
    for slot in range(1, SLOTS + 1):
        row = rows[slot]
        r = bytearray(record_size)
        r[0] = row['status']
        struct.pack_into('<I', r, 1, 0 if slot != 2 else 0)
        struct.pack_into('<I', r, 5, row['id'])
        if row['status'] == 3:
            values = {
                'ID': struct.pack('<i', row['id'] * 10),
                'NAME': (b'\x01' + row['NAME'].encode('cp1254')).ljust(22, b'\0') if row['NAME'] else b'\0' * 22,
                'PRICE': (b'\x01' + (bcd(row['PRICE'], 2) if version == 5 else
                                     struct.pack('<q', old_decimal(row['PRICE']))) if row['PRICE'] else
                          b'\0' * decimal_value),
                'STAMP': b'\x01' + struct.pack('<d', row['STAMP']) if row['STAMP'] else b'\0' * 9,
                'RecordHash': b'\x01' + struct.pack('<i', row['RecordHash']) if row['RecordHash'] else b'\0' * 5,
                'QTY': b'\x01' + struct.pack('<d', row['QTY']) if row['QTY'] else b'\0' * 9,
                'DAY': b'\x01' + struct.pack('<i', row['DAY']) if row['DAY'] else b'\0' * 5,
            }
            if slot in chains:
                note = b'\x01' + struct.pack('<I', link(chains[slot][1][0]))
                if version >= 4:
                    note += struct.pack('<I', revisions[slot])
            else:
                note = b'\0' * blob_value
            values['NOTE'] = note
            for f, offset in zip(fields, offsets):
                value = values[f[0]]
                assert len(value) == f[5], f[0]
                r[offset:offset + len(value)] = value
        slots += r
    with open(f'{folder}/{table}.dat', 'wb') as out:
        out.write(bytes(header) + bytes(definitions) + bytes(slots))

    # ---- BLOB file ----
    blob_header = bytearray(512)
    struct.pack_into('<I', blob_header, 0, 12)
    struct.pack_into('<II', blob_header, 9, link(5), link(7))
    blocks = {}
    for slot, (value, chain) in chains.items():
        for i, block in enumerate(chain):
            piece = value[i * data_size:(i + 1) * data_size]
            b = bytearray(BLOCK)
            prev = chain[i - 1] if i > 0 else 0
            nxt = chain[i + 1] if i + 1 < len(chain) else 0
            struct.pack_into('<IIHII', b, 0, link(prev), link(nxt), len(piece), 99, len(value) if i == 0 else 0)
            b[18:18 + len(piece)] = piece
            blocks[block] = b
    free = bytearray(BLOCK)
    blocks[5] = free
    with open(f'{folder}/{table}.blb', 'wb') as out:
        out.write(bytes(blob_header) + b''.join(bytes(blocks[b]) for b in range(1, 7)))

    # ---- index file ----
    size = 4096 if long_form else 2560
    index = bytearray(4096 * 3 if version == 5 else size)
    struct.pack_into('<I', index, 0, 77)
    index[13] = 1
    dsize = 120 if long_form else 76

    def descriptor(at, name, key_length, descending, nocase, unique, compression, numbers):
        index[at:at + 31] = short(name, 30)
        if long_form:
            struct.pack_into('<H', index, at + 31, key_length)
            index[at + 33], index[at + 34], index[at + 35] = descending, nocase, unique
            index[at + 36], index[at + 37] = compression, len(numbers)
            for k, n in enumerate(numbers):
                struct.pack_into('<H', index, at + 54 + 2 * k, n)
        else:
            index[at + 31], index[at + 32], index[at + 33], index[at + 34] = key_length, descending, nocase, unique
            index[at + 35] = len(numbers)
            for k, n in enumerate(numbers):
                struct.pack_into('<H', index, at + 36 + 2 * k, n)

    descriptor(14, '', 5, 0, 0, 1, 1, [1])
    descriptor(14 + dsize, 'ByName', 26, 1, 1, 0, 3, [2, 1])
    if long_form:
        index[3891] = 2
        struct.pack_into('<HH', index, 3908, 2, 4)
        index[3978] = 1 if version == 4 else 0
    params = [b'stop words ' + bytes([version]) * 20, b'space chars' + b'\x20\x2c' * 10]
    if version == 5:
        struct.pack_into('<I', index, 3950, 1)
        for n, body in ((1, params[0]), (2, params[1])):
            page = bytearray(4096)
            page[0] = 4
            struct.pack_into('<I', page, 7, 2 if n == 1 else 0)
            page[13:13 + len(body)] = body
            index[n * 4096:(n + 1) * 4096] = page
    with open(f'{folder}/{table}.idx', 'wb') as out:
        out.write(bytes(index))

    # ---- what the upgrade must give ----
    expected_fields = []
    for number, f in enumerate(fields, start=1):
        name = '_RecordHash' if f[0] == 'RecordHash' else f[0]
        expected_fields.append(dict(number=number, name=name, type=f[1], subtype=f[2], size=f[3],
                                    scale=f[4], required=1 if f[0] == 'NAME' else 0,
                                    case=2 if f[0] == 'NAME' and version >= 4 else 0,
                                    minimum=f[9][0], maximum=f[9][1], default=f[9][2]))
    expected_rows = []
    for slot in range(1, SLOTS + 1):
        row = rows[slot]
        if row['status'] != 3:
            expected_rows.append(dict(slot=slot, status=1))
            continue
        revision = revisions.get(slot, slot) if slot in chains else (slot if version <= 3 else 0)
        expected_rows.append(dict(
            slot=slot, status=3, id=row['id'],
            values=dict(ID=row['id'] * 10, NAME=row['NAME'],
                        PRICE=None if row['PRICE'] is None else row['PRICE'],
                        NOTE=chains[slot][0].hex() if slot in chains else None,
                        STAMP=row['STAMP'], _RecordHash=row['RecordHash'], QTY=row['QTY'], DAY=row['DAY']),
            revision=revision))
    primary = dict(name='', fields=[-1], unique=1, key_length=5) if version == 4 else \
        dict(name='', fields=[1], unique=1, key_length=5)
    expected = dict(
        header=dict(version=6, record_count=3, first_free_slot=2, next_slot=SLOTS + 1, last_record_id=5,
                    last_autoinc=5, field_count=len(fields), blob_field_count=1, blob_block_size=104,
                    last_blob_revision=SLOTS if version <= 3 else last_blob_number, index_page_size=4096,
                    description='Eski tablo ' + str(version), encrypted=0, locale=0, user_major=3, user_minor=11,
                    change_counter=41),
        fields=expected_fields,
        rows=expected_rows,
        indexes=dict(change_counter=77, secondary_count=1, primary=primary,
                     secondary=dict(name='ByName', fields=[2, 1], unique=0, key_length=26, descending=1,
                                    nocase=1, compression=3 if long_form else 0),
                     text_fields=[2, 4] if version == 5 else [],
                     params=[p.hex() for p in params] if version == 5 else [],
                     next_page=3 if version == 5 else 1),
        blob=dict(change_counter=12, first_free_block=0, next_block=5, blocks=4))
    with open(expected_path, 'w') as out:
        json.dump(expected, out, indent=1)


if __name__ == '__main__':
    main()
