#!/usr/bin/env python3
"""Reads and writes the database server's configuration file, independently of the server.

Usage:
  config_file_tool.py read FILE PASSWORD        prints the sections as JSON
  config_file_tool.py summary FILE PASSWORD     prints one line per entry
  config_file_tool.py write FILE PASSWORD VERSION writes a sample configuration of that version

File: signed 64-bit little-endian version, then the image compressed with zlib and enciphered
with Blowfish CBC (zero vector, key = MD5 of the password) over its whole 8-byte blocks; a
shorter tail stays plain. The cipher runs through openssl. Exits 2 on a damaged file.
"""
import hashlib
import json
import struct
import subprocess
import sys
import zlib


def blowfish(data, password, decrypt):
    whole = len(data) - len(data) % 8
    if whole == 0:
        return data
    key = hashlib.md5(password.encode("cp1254")).hexdigest()
    base = ["openssl", "enc", "-d" if decrypt else "-e", "-bf-cbc", "-nopad", "-K", key, "-iv", "0" * 16]
    for extra in ([], ["-provider", "legacy", "-provider", "default"]):
        done = subprocess.run(base + extra, input=data[:whole], capture_output=True)
        if done.returncode == 0:
            return done.stdout + data[whole:]
    sys.exit("openssl could not run Blowfish")


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            sys.exit(2)
        value = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return value if len(value) > 1 else value[0]

    def text(self):
        length = self.take("<i")
        if length < 0 or length > 255 or self.at + length > len(self.data):
            sys.exit(2)
        value = self.data[self.at:self.at + length].decode("cp1254")
        self.at += length
        return value

    def count(self):
        n = self.take("<i")
        if n < 0:
            sys.exit(2)
        return n


def parse(path, password):
    raw = open(path, "rb").read()
    (version,) = struct.unpack_from("<q", raw, 0)
    try:
        image = zlib.decompress(blowfish(raw[8:], password, True))
    except zlib.error:
        sys.exit(2)
    r = Reader(image)
    out = {"version": version}
    out["allowed"] = [r.text() for _ in range(r.count())]
    out["blocked"] = [r.text() for _ in range(r.count())]
    out["logins_refused"] = r.take("<B")
    for name in ("max_connections", "receive_wait", "sweep_interval", "expiry", "max_dead_sessions"):
        out[name] = r.take("<H")
    out["temp_directory"] = r.text()
    out["users"] = []
    for _ in range(r.count()):
        user = {"name": r.text(), "title": r.text(), "password": r.text(), "description": r.text(),
                "admin": r.take("<B")}
        user["max_connections"] = r.take("<H") if version >= 40900 else 100
        out["users"].append(user)
    out["databases"] = []
    for _ in range(r.count()):
        db = {"name": r.text()}
        db["description"] = r.text() if version >= 42200 else ""
        db["directory"] = r.text()
        db["users"] = [[r.text(), r.take("<I")] for _ in range(r.count())]
        out["databases"].append(db)
    out["procedures"] = []
    if version > 40400:
        for _ in range(r.count()):
            proc = {"name": r.text()}
            proc["description"] = r.text() if version >= 42300 else ""
            proc["users"] = [[r.text(), r.take("<I")] for _ in range(r.count())]
            out["procedures"].append(proc)
    out["events"] = []
    for _ in range(r.count()):
        ev = {"name": r.text(), "description": r.text(), "kind": r.take("<B")}
        ev["start_date"], ev["end_date"], ev["start_time"], ev["end_time"] = r.take("<4d")
        ev["interval"], sunday, monday = r.take("<HBB")
        ev["weekdays"] = list(r.take("<7B"))
        ev["copied_flags"] = [sunday, monday]
        ev["day_rule"], ev["rule_weekday"] = r.take("<BB")
        ev["months"] = list(r.take("<12B"))
        ev["last_run"] = r.take("<d")
        out["events"].append(ev)
    out["rest"] = len(image) - r.at
    return out


def read(path, password):
    json.dump(parse(path, password), sys.stdout, ensure_ascii=False)


def summary(path, password):
    """One line per entry, for tests that look for what they changed."""
    d = parse(path, password)
    for u in d["users"]:
        print("user", u["name"], u["description"], u["admin"], u["max_connections"], "pw=" + u["password"])
    for b in d["databases"]:
        print("db", b["name"], b["description"], b["directory"], b["users"])
    for p in d["procedures"]:
        print("proc", p["name"], p["description"], p["users"])
    for e in d["events"]:
        print("event", e["name"], e["description"], e["kind"], e["interval"], e["weekdays"], e["day_rule"],
              e["rule_weekday"], repr(e["last_run"]))
    print("config", d["logins_refused"], d["max_connections"], d["receive_wait"], d["sweep_interval"],
          d["allowed"], d["blocked"])


def text(value):
    data = value.encode("cp1254")
    return struct.pack("<i", len(data)) + data


def write(path, password, version):
    img = struct.pack("<i", 2) + text("192.168.*") + text("10.0.0.7")
    img += struct.pack("<i", 1) + text("192.168.1.66")
    img += struct.pack("<BHHHHH", 0, 50, 120, 15, 3600, 8) + text("/tmp/tvx-old")
    img += struct.pack("<i", 2)
    for name, title, pw, desc, admin in (("Boss", "", "BossPw", "the owner", 1),
                                         ("clerk", "", "ClerkPw", "front desk", 0)):
        img += text(name) + text(title) + text(pw) + text(desc) + struct.pack("<B", admin)
        if version >= 40900:
            img += struct.pack("<H", 7)
    img += struct.pack("<i", 1) + text("Sales")
    if version >= 42200:
        img += text("sales books")
    img += text("data\\sales") + struct.pack("<i", 2) + text("*") + struct.pack("<I", 1)
    img += text("clerk") + struct.pack("<I", 0x7FF)
    if version > 40400:
        img += struct.pack("<i", 1) + text("Close")
        if version >= 42300:
            img += text("closing")
        img += struct.pack("<i", 1) + text("clerk") + struct.pack("<I", 1)
    img += struct.pack("<i", 1) + text("Nightly") + text("backup") + struct.pack("<B", 2)
    img += struct.pack("<4d", 45000.0, 47000.0, 2 / 24, 2 / 24 + 59 / 1440)
    img += struct.pack("<HBB", 1, 1, 0) + bytes([1, 0, 0, 0, 0, 0, 1]) + struct.pack("<BB", 0, 0)
    img += bytes([1] * 12) + struct.pack("<d", 45100.5)
    body = blowfish(zlib.compress(img, 9), password, False)
    open(path, "wb").write(struct.pack("<q", version) + body)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "summary":
        summary(sys.argv[2], sys.argv[3])
    else:
        write(sys.argv[2], sys.argv[3], int(sys.argv[4]))
