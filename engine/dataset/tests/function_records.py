#!/usr/bin/env python3
"""Reads a file of 260-byte custom function declaration records and prints, one line per
record, the name, the result's engine type and subtype, and the parameter type pairs, from the
record layout; any stray byte is an error."""
import sys

SIZE = 260


def record(buf):
    length = buf[0]
    if length > 128:
        raise ValueError("name length %d" % length)
    if any(buf[1 + length:129]):
        raise ValueError("bytes after the name")
    name = buf[1:1 + length].decode("cp1254")
    count = buf[131]
    if count > 64:
        raise ValueError("parameter count %d" % count)
    pairs = ["%d/%d" % (buf[132 + 2 * i], buf[133 + 2 * i]) for i in range(count)]
    if any(buf[132 + 2 * count:SIZE]):
        raise ValueError("bytes after the parameters")
    return "%s result=%d/%d params=%d [%s]" % (name, buf[129], buf[130], count, " ".join(pairs))


data = open(sys.argv[1], "rb").read()
if len(data) % SIZE:
    raise SystemExit("not a whole number of records")
for at in range(0, len(data), SIZE):
    sys.stdout.buffer.write((record(data[at:at + SIZE]) + "\n").encode("utf-8"))
