#!/usr/bin/env python3
"""A model of full-text search with the default parameters and locale 0.

Reads a file of lines "R <id> <hex text>" (one record's indexed text) and "Q <hex query>",
and prints for each query, in order, a line "<record-by-record ids> | <index ids>": the ids of
the records whose text matches, record by record and as the full-text index answers.
"""
import sys

STOP = {"A", "AN", "AND", "BE", "FOR", "HOW", "IN", "IS", "IT", "OF", "ON", "OR", "THAT", "THE",
        "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"}
SPACE = set(range(1, 33)) | set(range(42, 48)) | set(range(58, 63)) | {92, 96}
INCLUDE = set(range(ord("A"), ord("Z") + 1)) | set(range(ord("a"), ord("z") + 1)) | \
    set(range(ord("0"), ord("9") + 1)) | {ord("_")} | set(range(128, 255))


def upper(word):
    return bytes(c - 32 if ord("a") <= c <= ord("z") else c for c in word)


def words(text, search):
    found, word = set(), bytearray()
    for c in text + b" ":
        star = search and c == ord("*")
        if c in SPACE and not star:
            if word:
                found.add(upper(bytes(word)))
            word = bytearray()
        elif c in INCLUDE or star:
            if len(word) < 60:
                word.append(c)
    return found


def matches(query, text, from_index):
    # Stop words have no entries, and a prefix matches none of them either way.
    field = {w for w in words(text, False) if w.decode("latin-1") not in STOP}
    wanted = words(query, True)
    useful = [w for w in wanted if w.endswith(b"*") or w.decode("latin-1") not in STOP]
    if from_index and not useful:
        return False
    for w in useful:
        if w.endswith(b"*"):
            if not any(f.startswith(w[:-1]) for f in field):
                return False
        elif w not in field:
            return False
    return True


def main():
    records = []
    out = []
    with open(sys.argv[1]) as source:
        for line in source:
            parts = line.split()
            if parts[0] == "R":
                records.append((int(parts[1]), bytes.fromhex(parts[2]) if len(parts) > 2 else b""))
            else:
                query = bytes.fromhex(parts[1]) if len(parts) > 1 else b""
                sides = []
                for from_index in (False, True):
                    sides.append(" ".join(str(i) for i, t in records if matches(query, t, from_index)))
                out.append(sides[0] + " | " + sides[1])
    print("\n".join(out))


main()
