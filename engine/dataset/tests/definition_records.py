#!/usr/bin/env python3
"""Reads a file holding one 768-byte field-definition record followed by one 768-byte index
descriptor and prints what each holds, one "name=value" per line, from the record layouts."""
import struct
import sys

SIZE = 768


def text(buf, offset, size):
    length = buf[offset]
    if length > size - 1:
        raise ValueError("length byte %d too large at %d" % (length, offset))
    if any(buf[offset + 1 + length:offset + size]):
        raise ValueError("bytes after the text at %d" % offset)
    return buf[offset + 1:offset + 1 + length].decode("cp1254")


def u16(buf, offset):
    return struct.unpack_from("<H", buf, offset)[0]


def field(buf):
    out = [
        ("number", u16(buf, 0)),
        ("name", text(buf, 2, 61)),
        ("description", text(buf, 63, 101)),
        ("type", buf[164]),
        ("subtype", buf[165]),
        ("size", u16(buf, 166)),
        ("scale", buf[168]),
        ("stored_size", u16(buf, 169)),
        ("stored_scale", buf[171]),
        ("offset", u16(buf, 172)),
        ("required", buf[174]),
        ("case", buf[175]),
        ("minimum", text(buf, 176, 101)),
        ("maximum", text(buf, 277, 101)),
        ("default", text(buf, 378, 101)),
        ("compression", buf[479]),
        ("sql_bytes", sum(buf[480:485])),
        ("hidden", buf[485]),
        ("origin", text(buf, 486, 101)),
        ("origin_number", u16(buf, 587)),
        ("origin_database", text(buf, 591, 101)),
        ("tail", sum(buf[692:768]) + sum(buf[589:591])),
    ]
    return ["field." + k + "=" + str(v) for k, v in out]


def index(buf):
    count = buf[130]
    numbers = [u16(buf, 259 + 2 * i) for i in range(count)]
    desc = [buf[131 + i] for i in range(count)]
    used = set(range(0, 63)) | set(range(126, 131)) | set(range(131, 131 + count)) \
        | set(range(259, 259 + 2 * count)) | {515}
    stray = sum(b for i, b in enumerate(buf) if i not in used)
    out = [
        ("name", text(buf, 0, 61)),
        ("key_length", u16(buf, 61)),
        ("descending", buf[126]),
        ("case_insensitive", buf[127]),
        ("unique", buf[128]),
        ("compression", buf[129]),
        ("count", count),
        ("fields", ",".join(map(str, numbers))),
        ("desc", ",".join(map(str, desc))),
        ("full_text", buf[515]),
        ("stray", stray),
    ]
    return ["index." + k + "=" + str(v) for k, v in out]


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) != 2 * SIZE:
        raise SystemExit("expected %d bytes, got %d" % (2 * SIZE, len(data)))
    print("\n".join(field(data[:SIZE]) + index(data[SIZE:])))


if __name__ == "__main__":
    main()
