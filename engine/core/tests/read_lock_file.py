#!/usr/bin/env python3
"""Reads a database lock file: a u32 change counter, a u32 list length L that counts itself,
then L - 4 bytes of table names, each a length byte and that many Windows-1254 characters;
the i-th name is table slot i. Prints the counter on the first line, then one name per line
(UTF-8). Exit 1 when the file does not hold to that form."""
import struct
import sys


def main():
    data = open(sys.argv[1], 'rb').read()
    if len(data) < 8:
        sys.exit('shorter than its header')
    counter, length = struct.unpack_from('<II', data, 0)
    if length < 4 or 4 + length > len(data):
        sys.exit('list length %d does not fit the file' % length)
    names = data[8:4 + length]
    at = 0
    out = [str(counter)]
    while at < len(names):
        n = names[at]
        if at + 1 + n > len(names):
            sys.exit('name at %d runs past the list' % at)
        out.append(names[at + 1:at + 1 + n].decode('cp1254'))
        at += 1 + n
    sys.stdout.write('\n'.join(out) + '\n')


main()
