#!/usr/bin/env python3
"""Reads the full-text parameters of a table's index file (plain, not encrypted) as the format
lays them out, and prints the chain of pages and the items:
  pages=P1,P2,...
  count=N
  word=<hex of the word's bytes>      (one line per stop word, in stored order)
  space=<hex of the 32-byte set>
  include=<hex of the 32-byte set>
Usage: read_text_params.py FILE.idx PAGE_SIZE"""
import struct
import sys

PAGES_START = 25088
PAGE_HEADER = 13


def main():
    data = open(sys.argv[1], 'rb').read()
    page_size = int(sys.argv[2])
    area = page_size - PAGE_HEADER
    first = struct.unpack_from('<I', data, 162 + 4 * 31)[0]
    if first == 0:
        print('pages=')
        return
    chain = [first]

    def page_bytes(number):
        at = PAGES_START + (number - 1) * page_size
        page = data[at:at + page_size]
        if len(page) != page_size or page[0] != 4:
            sys.exit('page %d is not a parameter page' % number)
        return page

    state = {'page': page_bytes(first), 'offset': 0}

    def take(n):
        if state['offset'] + n > area:
            following = struct.unpack_from('<I', state['page'], 7)[0]
            if following == 0:
                sys.exit('chain ends too early')
            chain.append(following)
            state['page'] = page_bytes(following)
            state['offset'] = 0
        at = PAGE_HEADER + state['offset']
        state['offset'] += n
        return state['page'][at:at + n]

    count = struct.unpack('<I', take(4))[0]
    words = []
    for _ in range(count):
        length = struct.unpack('<I', take(4))[0]
        words.append(take(length) if length else b'')
    sets = []
    for _ in range(2):
        if struct.unpack('<I', take(4))[0] != 32:
            sys.exit('set length is not 32')
        sets.append(take(32))
    print('pages=' + ','.join(str(p) for p in chain))
    print('count=%d' % count)
    for w in words:
        print('word=' + w.hex())
    print('space=' + sets[0].hex())
    print('include=' + sets[1].hex())


main()
