#!/usr/bin/env python3
"""Reads a table of the current file version (data, index and BLOB files) at the documented
offsets and compares it with the JSON that make_old_table.py wrote. Prints one line per
difference and exits 1 when there is any, else prints "ok".

usage: check_upgraded_table.py FOLDER TABLE EXPECTED.json [--repaired]

With --repaired the table has been through the upgrade's closing repair, which rewrites the
counters, builds the index pages (with key lengths of the current form) and writes the
full-text parameters again: those values are not compared, the rows and BLOBs still are."""
import hashlib
import json
import struct
import sys

STORAGE = {1: None, 2: 4, 3: 8, 4: 2, 5: 2, 6: 4, 7: 8, 8: 34, 9: None, 10: 4, 11: 8, 12: 2, 15: None, 18: 8}
problems = []
REPAIRED = '--repaired' in sys.argv[4:]
REWRITTEN = ('header last_record_id', 'header last_autoinc', 'header change_counter', 'BLOB change counter',
             'index change counter', 'index next page', 'index roots', 'index 0 key_length', 'index 1 key_length',
             'full-text parameter page', 'parameter page')


def check(what, actual, expected):
    if REPAIRED and what.startswith(REWRITTEN):
        return
    if actual != expected:
        problems.append(f'{what}: {actual!r} != {expected!r}')


def text(raw, at, capacity):
    return raw[at + 1:at + 1 + min(raw[at], capacity)].decode('cp1254')


def u16(raw, at):
    return struct.unpack_from('<H', raw, at)[0]


def u32(raw, at):
    return struct.unpack_from('<I', raw, at)[0]


def bcd_text(raw):
    places = raw[1] & 0x3F
    digits = ''.join(f'{b >> 4}{b & 15}' for b in raw[2:2 + (raw[0] + 1) // 2])[:raw[0]]
    whole, frac = digits[:len(digits) - places].lstrip('0') or '0', digits[len(digits) - places:]
    return ('-' if raw[1] & 0x80 else '') + whole + ('.' + frac if places else '')


def main():
    folder, table, expected_path = sys.argv[1:4]
    expected = json.load(open(expected_path))
    data = open(f'{folder}/{table}.dat', 'rb').read()
    blob = open(f'{folder}/{table}.blb', 'rb').read()
    index = open(f'{folder}/{table}.idx', 'rb').read()

    h = data[:512]
    header = dict(
        version=h[8], change_counter=u32(h, 0), first_free_slot=u32(h, 25), next_slot=u32(h, 29),
        last_record_id=u32(h, 33), last_autoinc=u32(h, 37), record_count=u32(h, 41),
        field_count=u16(h, 47), blob_field_count=u16(h, 49), blob_block_size=u32(h, 51),
        last_blob_revision=u32(h, 55), index_page_size=u32(h, 59), description=text(h, 71, 100),
        encrypted=h[172], locale=u32(h, 189), user_major=u16(h, 193), user_minor=u16(h, 195))
    for key, value in expected['header'].items():
        check('header ' + key, header[key], value)
    check('password check value', h[173:189], bytes(16))

    fields, offset = [], 25
    for i, want in enumerate(expected['fields']):
        d = data[512 + 768 * i:512 + 768 * (i + 1)]
        f = dict(number=u16(d, 0), name=text(d, 2, 60), type=d[164], subtype=d[165], size=u16(d, 166),
                 scale=d[168], required=d[174], case=d[175], minimum=text(d, 176, 100),
                 maximum=text(d, 277, 100), default=text(d, 378, 100))
        for key, value in want.items():
            check(f'field {i + 1} {key}', f[key], value)
        storage = STORAGE[f['type']] if STORAGE[f['type']] is not None else f['size'] + 1
        check(f'field {i + 1} storage size', u16(d, 169), storage)
        check(f'field {i + 1} offset', u16(d, 172), offset)
        check(f'field {i + 1} compression', d[479], 0)
        fields.append((f['name'], f['type'], offset, storage))
        offset += storage + 1
    record_size = (offset + 7) // 8 * 8
    check('record size', u16(h, 45), record_size)
    start = 512 + 768 * len(fields)
    check('data file size', len(data), start + (header['next_slot'] - 1) * record_size)

    block_size = header['blob_block_size']
    check('BLOB version', blob[8], 6)
    check('BLOB signature', blob[9:25], h[9:25])
    b = expected['blob']
    check('BLOB change counter', u32(blob, 0), b['change_counter'])
    check('BLOB first free', u32(blob, 25), b['first_free_block'])
    check('BLOB next block', u32(blob, 29), b['next_block'])
    check('BLOB file size', len(blob), 512 + b['blocks'] * block_size)

    def read_chain(first, revision):
        out, block, total, previous = b'', first, None, 0
        for _ in range(b['blocks']):
            at = 512 + (block - 1) * block_size
            prev, nxt, length, rev, size = struct.unpack_from('<IIHII', blob, at)
            if total is None:
                total = size
            check(f'block {block} revision', rev, revision)
            check(f'block {block} previous', prev, previous)
            if nxt != 0:  # every block but the last is full
                check(f'block {block} data length', length, block_size - 18)
            out += blob[at + 18:at + 18 + length]
            if nxt == 0:
                break
            previous, block = block, nxt
        check('BLOB size field', total, len(out))
        return out

    free_chain, in_use = [], 0
    for want in expected['rows']:
        slot = want['slot']
        r = data[start + (slot - 1) * record_size:start + slot * record_size]
        check(f'slot {slot} status', r[0], want['status'])
        if want['status'] != 3:
            free_chain.append((slot, u32(r, 1)))
            continue
        in_use += 1
        check(f'slot {slot} RecordID', u32(r, 5), want['id'])
        image = bytearray(r)
        for name, ftype, at, storage in fields:
            if ftype == 3:
                image[at:at + storage + 1] = bytes(storage + 1)
        check(f'slot {slot} RecordHash', r[9:25], hashlib.md5(bytes(image[25:])).digest())
        for name, ftype, at, storage in fields:
            has, value = r[at], r[at + 1:at + 1 + storage]
            want_value = want['values'][name]
            if ftype == 3:
                check(f'slot {slot} {name} revision', u32(value, 4), want['revision'])
                got = read_chain(u32(value, 0), want['revision']).hex() if has and u32(value, 0) else None
            elif not has:
                got = None
            elif ftype == 1:
                got = value.split(b'\0')[0].decode('cp1254')
            elif ftype == 8:
                got = bcd_text(value)
            elif ftype in (7, 11):
                got = struct.unpack('<d', value)[0]
            else:
                got = struct.unpack('<i', value)[0]
            check(f'slot {slot} {name}', got, want_value)
    check('record count', in_use, header['record_count'])
    for i, (slot, link) in enumerate(free_chain):
        check(f'free slot {slot} link', link, free_chain[i + 1][0] if i + 1 < len(free_chain) else 0)

    x = expected['indexes']
    check('index version', index[8], 6)
    check('index signature', index[9:25], h[9:25])
    check('index change counter', u32(index, 0), x['change_counter'])
    check('index first free page', u32(index, 25), 0)
    check('index next page', u32(index, 29), x['next_page'])
    check('index secondary count', index[33], x['secondary_count'])
    check('index roots', index[34:162], bytes(128))

    def descriptor(i):
        d = index[512 + 768 * i:512 + 768 * (i + 1)]
        count = d[130]
        return dict(name=text(d, 0, 60), key_length=struct.unpack_from('<h', d, 61)[0], descending=d[126],
                    nocase=d[127], unique=d[128], compression=d[129], full_text=d[515],
                    fields=[struct.unpack_from('<h', d, 259 + 2 * k)[0] for k in range(count)],
                    flags=set(d[131:259]))
    for i, want in ((0, x['primary']), (1, x['secondary'])):
        got = descriptor(i)
        for key, value in want.items():
            check(f'index {i} {key}', got[key], value)
        check(f'index {i} field flags', got['flags'], {got['descending']})
    text_index = descriptor(31)
    check('full-text name', text_index['name'], 'Sys Text')
    check('full-text key length', text_index['key_length'], 68)
    check('full-text compression', text_index['compression'], 3)
    check('full-text mark', text_index['full_text'], 1)
    check('full-text fields', text_index['fields'], x['text_fields'])
    check('full-text parameter page', u32(index, 162 + 4 * 31), 1 if x['params'] else 0)
    for n, body in enumerate(x['params'], start=1):
        page = index[25088 + (n - 1) * 4096:25088 + n * 4096]
        check(f'parameter page {n} kind', page[0], 4)
        check(f'parameter page {n} next', u32(page, 7), n + 1 if n < len(x['params']) else 0)
        check(f'parameter page {n} body', page[13:13 + len(body) // 2].hex(), body)

    for line in problems:
        print(line)
    if problems:
        sys.exit(1)
    print('ok')


if __name__ == '__main__':
    main()
