#!/usr/bin/env python3
"""Sorts the rows of a CSV dump (with a RecordID first column) as an index orders them, from the
collation's frozen weight and case tables alone.

usage: index_order.py WEIGHTS.cpp ROWS.csv FIELDS [--text NAMES] [--unique] [--nocase]
FIELDS: comma list of column names, each optionally followed by ' DESC'; text columns are
those named by --text (comma list). Prints the RecordIDs of the rows in index order.

Turkish comparison, written from its description: the collation elements (primary weight and
an upper-case flag per element, up to three per byte, none for an ignored byte) of both texts
are compared on the primary weights first (a shorter sequence that is a prefix sorts first),
then on the case flags (lower case first). A NULL sorts before every value, after every value
in a descending field; rows equal on every field follow their RecordID when the index is not
unique.
"""
import csv
import functools
import re
import sys


def load_tables(path):
    text = open(path, encoding="utf-8").read()
    weights = []
    for count, p1, p2, p3, mask in re.findall(r"\{(\d+), \{\s*(\d+),\s*(\d+),\s*(\d+)\}, (\d+)\}", text):
        count = int(count)
        prim = [int(p1), int(p2), int(p3)][:count]
        weights.append([(prim[i], (int(mask) >> i) & 1) for i in range(count)])
    assert len(weights) == 256, len(weights)
    upper_block = text[text.index("kTurkishUpper"):text.index("kTurkishLower")]
    upper = [int(h, 16) for h in re.findall(r"0x([0-9A-Fa-f]{2})", upper_block)]
    assert len(upper) == 256
    return weights, upper


def elements(weights, data):
    out = []
    for b in data:
        out.extend(weights[b])
    return out


def compare_text(weights, a, b):
    ea, eb = elements(weights, a), elements(weights, b)
    pa, pb = [e[0] for e in ea], [e[0] for e in eb]
    if pa != pb:
        return -1 if pa < pb else 1
    ca, cb = [e[1] for e in ea], [e[1] for e in eb]
    return (ca > cb) - (ca < cb)


def main():
    args = sys.argv[1:]
    weights_path, rows_path, fields_spec = args[0], args[1], args[2]
    unique = "--unique" in args
    nocase = "--nocase" in args
    text_fields = set()
    if "--text" in args:
        text_fields = set(args[args.index("--text") + 1].split(","))
    weights, upper = load_tables(weights_path)
    fields = []
    for part in fields_spec.split(","):
        words = part.split()
        fields.append((words[0], len(words) > 1 and words[1].upper() == "DESC"))

    with open(rows_path, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        header = next(reader)
        rows = list(reader)
    column = {name: i for i, name in enumerate(header)}

    def value(row, name):
        cell = row[column[name]]
        if cell == "":
            return None  # tvx writes NULL as an empty field, an empty text as ""
        if name in text_fields:
            data = cell.encode("cp1254")
            if nocase:
                data = bytes(upper[b] for b in data)
            return data
        return int(cell)

    def compare(r1, r2):
        for name, descending in fields:
            a, b = value(r1, name), value(r2, name)
            if a is None or b is None:
                c = (a is not None) - (b is not None)
            elif name in text_fields:
                c = compare_text(weights, a, b)
            else:
                c = (a > b) - (a < b)
            if descending:
                c = -c
            if c:
                return c
        if unique:
            return 0
        a, b = int(r1[0]), int(r2[0])
        return (a > b) - (a < b)

    rows.sort(key=functools.cmp_to_key(compare))
    for row in rows:
        print(row[0])


if __name__ == "__main__":
    main()
