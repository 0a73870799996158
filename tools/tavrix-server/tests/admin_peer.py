#!/usr/bin/env python3
"""A client of the server's administration port written from the protocol alone, on the frame
of login_peer.py: a plain connect is refused, an enciphered one logs in as an administrator,
lists, adds and reads back a user (whose password never comes back) and an event, reads the
server settings and the time, and logs out. Prints one line per step; exits 1 on the first
surprise. Usage: admin_peer.py PORT ADMIN_PASSWORD ENCRYPTION_PASSWORD"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_peer import VERSION, Peer, expect  # noqa: E402


def names(items):
    count = struct.unpack("<i", items[0])[0]
    return [i.decode("cp1254") for i in items[1:1 + count]]


def main():
    port, password, cipher_password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    process = ("PYADMIN" + str(os.getpid())).encode()

    plain = Peer(port, cipher_password)
    plain.send(0, [struct.pack("<q", VERSION), b"\x00", process, struct.pack("<i", 3)])
    expect("plain connect", plain.receive()[0], 11277)
    expect("then closed", plain.receive(), None)
    plain.close()

    peer = Peer(port, cipher_password)
    peer.encrypted = True
    peer.send(0, [struct.pack("<q", VERSION), b"\x01", process, struct.pack("<i", 3)])
    status, items = peer.receive()
    expect("connect", status, 0)
    expect("connect items", [len(i) for i in items], [4, 8, 4])
    expect("server version", struct.unpack("<q", items[1])[0], 42400)
    peer.send(850, [])
    expect("before login", peer.receive()[0], 11308)
    peer.send(20, peer.block(b"\x05Admin" + bytes([len(password)]) + password.encode()))
    status, items = peer.receive()
    expect("login", status, 0)

    peer.send(850, [])
    status, items = peer.receive()
    expect("users", names(items), ["Admin"])
    peer.send(860, [b"Peer", b"peer-pw", b"from python", b"\x00", struct.pack("<H", 2)])
    expect("add user", peer.receive()[0], 0)
    peer.send(890, [b"Peer"])
    status, items = peer.receive()
    expect("get user", items, [b"", b"from python", b"\x00", struct.pack("<H", 2)])

    weekdays, months = bytes([0, 1, 0, 0, 0, 0, 0]), bytes([1] * 12)
    dates = [struct.pack("<d", d) for d in (46000.0, 47000.0, 2 / 24, 3 / 24)]
    peer.send(1010, [b"Gece", b"nightly", b"\x02"] + dates + [struct.pack("<H", 1), weekdays, b"\x00", b"\x00", months])
    expect("add event", peer.receive()[0], 0)
    peer.send(1040, [b"Gece"])
    status, items = peer.receive()
    expect("get event sizes", [len(i) for i in items], [7, 1, 8, 8, 8, 8, 2, 7, 1, 1, 12, 8])
    expect("event dates", items[2:6], dates)
    expect("last run", struct.unpack("<d", items[11])[0], 0.0)

    peer.send(1060, [])
    status, items = peer.receive()
    expect("config sizes", [len(i) for i in items[:7]], [1, 2, 2, 2, 2, 2, len(items[6])])
    expect("allowed", names(items[7:]), ["*"])
    peer.send(1240, [])
    status, items = peer.receive()
    expect("date item", len(items[0]), 8)
    peer.send(1171, [])
    expect("main-port request", peer.receive()[0], 11308)
    peer.send(30, [])
    expect("logout reply", peer.receive(), None)

    # A client older than 40900 sends and gets no maximum connections; the user gets 100.
    old = Peer(port, cipher_password)
    old.encrypted = True
    old.send(0, [struct.pack("<q", 40800), b"\x01", process, struct.pack("<i", 4)])
    status, items = old.receive()
    expect("old connect items", [status, len(items)], [0, 2])
    old.send(20, old.block(b"\x05Admin" + bytes([len(password)]) + password.encode()))
    expect("old login", old.receive()[0], 0)
    old.send(860, [b"Eski", b"eski-pw", b"old client", b"\x00"])
    expect("old add user", old.receive()[0], 0)
    old.send(890, [b"Eski"])
    expect("old get user", old.receive()[1], [b"", b"old client", b"\x00"])
    old.send(30, [])
    expect("old logout", old.receive(), None)
    print("done")


if __name__ == "__main__":
    main()
