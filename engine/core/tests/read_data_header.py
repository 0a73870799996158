#!/usr/bin/env python3
"""Prints every field of a table data file's 512-byte header as name=value lines, read at
the documented offsets (little-endian), then the first slot offset and each field
definition's name, type, size, offset and storage size."""
import struct
import sys


def text(raw, at, capacity):
    length = min(raw[at], capacity)
    return raw[at + 1:at + 1 + length].decode('cp1254')


def main():
    data = open(sys.argv[1], 'rb').read()
    h = data[:512]
    if len(h) < 512:
        sys.exit('short header')
    fields = {
        'change_counter': struct.unpack_from('<I', h, 0)[0],
        'reserved4': h[4:8].hex(),
        'version': h[8],
        'signature': h[9:25].hex(),
        'first_free_slot': struct.unpack_from('<I', h, 25)[0],
        'next_slot': struct.unpack_from('<I', h, 29)[0],
        'last_record_id': struct.unpack_from('<I', h, 33)[0],
        'last_autoinc': struct.unpack_from('<I', h, 37)[0],
        'record_count': struct.unpack_from('<I', h, 41)[0],
        'record_size': struct.unpack_from('<H', h, 45)[0],
        'field_count': struct.unpack_from('<H', h, 47)[0],
        'blob_field_count': struct.unpack_from('<H', h, 49)[0],
        'blob_block_size': struct.unpack_from('<I', h, 51)[0],
        'last_blob_revision': struct.unpack_from('<I', h, 55)[0],
        'index_page_size': struct.unpack_from('<I', h, 59)[0],
        'last_update': '%.6f' % (struct.unpack_from('<d', h, 63)[0] + 693594.0),
        'description': text(h, 71, 100),
        'encrypted': h[172],
        'password_check': h[173:189].hex(),
        'locale': struct.unpack_from('<I', h, 189)[0],
        'user_major': struct.unpack_from('<H', h, 193)[0],
        'user_minor': struct.unpack_from('<H', h, 195)[0],
        'changed_mark': h[197],
        'reserved_tail_zero': int(h[198:512] == bytes(314)),
    }
    n = fields['field_count']
    fields['first_slot_offset'] = 512 + 768 * n
    fields['slot_bytes'] = len(data) - fields['first_slot_offset']
    for k, v in fields.items():
        print('%s=%s' % (k, v))
    if fields['encrypted']:
        return
    for i in range(n):
        d = data[512 + 768 * i:512 + 768 * (i + 1)]
        number = struct.unpack_from('<H', d, 0)[0]
        print('field%d=%d,%s,%d,%d,%d,%d' % (i + 1, number, text(d, 2, 60), d[164],
                                            struct.unpack_from('<H', d, 166)[0],
                                            struct.unpack_from('<H', d, 172)[0],
                                            struct.unpack_from('<H', d, 169)[0]))


main()
