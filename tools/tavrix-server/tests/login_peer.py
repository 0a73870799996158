#!/usr/bin/env python3
"""A client of the server's main port written from the protocol alone (hashlib, zlib and the
Blowfish cipher of python3-cryptography): connects, logs in, re-connects with the secret the
login handed out (a proof of it under a growing attempt number; a replayed re-connect is
refused), makes a request and logs out; a client whose process text is a wildcard gets no
in-memory database. Prints one line per step; exits 1 on the first
surprise. Usage: login_peer.py PORT USER PASSWORD ENCRYPTION_PASSWORD"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import time
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish

SIGNATURE = hashlib.md5(b"TAVRIX-ENG").digest()
HEADER = 27
VERSION = 42400


class Peer:
    def __init__(self, port, cipher_password):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.key = hashlib.md5(cipher_password.encode("cp1254")).digest()
        self.encrypted = False
        self.first = True

    def _cipher(self):
        return Cipher(Blowfish(self.key), modes.CBC(bytes(8)))

    def encipher(self, data):
        whole = len(data) // 8 * 8
        e = self._cipher().encryptor()
        return e.update(data[:whole]) + e.finalize() + data[whole:]

    def decipher(self, data):
        whole = len(data) // 8 * 8
        d = self._cipher().decryptor()
        return d.update(data[:whole]) + d.finalize() + data[whole:]

    def send(self, code, items, level=0):
        payload = b"".join(struct.pack("<i", len(i)) + i for i in items)
        if level:
            payload = zlib.compress(payload, level)
        total = (HEADER + len(payload) + 7) // 8 * 8
        message = bytearray(SIGNATURE + struct.pack("<iBHi", total, level, code, len(payload)) + payload)
        message += bytes(total - len(message))
        if self.encrypted and not self.first:
            message[20:] = self.encipher(bytes(message[20:]))
        self.sock.sendall(message)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                return None
            data += part
        return data

    def receive(self):
        head = self._exact(20)
        if head is None:
            return None
        if head[:16] != SIGNATURE:
            raise SystemExit("bad signature in reply")
        total = struct.unpack("<i", head[16:20])[0]
        rest = self._exact(total - 20)
        if self.encrypted and not self.first:
            rest = self.decipher(rest)
        self.first = False
        compression, status, length = struct.unpack("<BHi", rest[:7])
        payload = rest[7:7 + length]
        level = compression if compression < 10 else compression % 10
        if level:
            payload = zlib.decompress(payload)
        items, at = [], 0
        while at + 4 <= len(payload):
            n = struct.unpack("<i", payload[at:at + 4])[0]
            items.append(payload[at + 4:at + 4 + n])
            at += 4 + n
        return status, items

    def block(self, plain):
        plain += bytes(-len(plain) % 8)
        return [struct.pack("<i", len(plain)), self.encipher(plain)]

    def close(self):
        self.sock.close()


def expect(what, got, wanted):
    print(what, got)
    if got != wanted:
        print("expected", wanted)
        sys.exit(1)


def main():
    port, user, password, cipher_password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    process = ("PYPEER" + str(os.getpid())).encode()
    hello = [struct.pack("<q", VERSION), b"\x01", process, struct.pack("<i", 7)]

    peer = Peer(port, cipher_password)
    peer.encrypted = True
    peer.send(0, hello)
    status, items = peer.receive()
    expect("connect", status, 0)
    handle = items[0]
    expect("server version", struct.unpack("<q", items[1])[0], 42400)
    expect("third item", struct.unpack("<i", items[2])[0], 1)

    # The bytes the configuration holds (the test writes them as UTF-8).
    u, p = user.encode(), password.encode()
    wrong = bytes([len(u)]) + u + bytes([len(p)]) + p.upper()
    peer.send(20, peer.block(wrong))
    expect("wrong password", peer.receive()[0], 11287)
    peer.send(20, peer.block(bytes([len(u)]) + u + bytes([len(p)]) + p), level=6)
    status, items = peer.receive()
    expect("login", status, 0)
    secret = peer.decipher(items[1])
    expect("secret length", len(secret), 16)
    peer.send(4321, [])
    expect("unknown request", peer.receive()[0], 11308)
    peer.send(60, [b"Memory", b"\x00"])
    expect("own in-memory database", peer.receive()[0], 0)
    peer.close()

    # A process text with a wildcard would name every client's in-memory folder: none is given.
    # The user may hold one connection: the closed one gives it back once the server has seen
    # the close, so a refusal for the limit (11282) is asked again on a new connection.
    for attempt in range(200):
        wild = Peer(port, cipher_password)
        wild.encrypted = True
        wild.send(0, hello[:2] + [b"*"] + hello[3:])
        expect("connect as *", wild.receive()[0], 0)
        wild.send(20, wild.block(bytes([len(u)]) + u + bytes([len(p)]) + p))
        status = wild.receive()[0]
        if status != 11282:
            break
        wild.close()
        time.sleep(0.05)
    expect("login as *", status, 0)
    wild.send(60, [b"Memory", b"\x00"])
    expect("in-memory database of *", wild.receive()[0], 11294)
    wild.send(30, [])
    wild.close()

    # The session outlives the connection; handle, process and thread alone do not reach it.
    again = hello[:1] + [handle] + hello[1:]
    thief = Peer(port, cipher_password)
    thief.send(10, again)
    expect("re-connect without secret", thief.receive()[0], 11280)
    thief.close()
    def proof(attempt):
        number = struct.pack("<Q", attempt)
        return [struct.pack("<i", 24), peer.encipher(number + hmac.new(secret, number, hashlib.md5).digest())]

    # A connection that ended gives the user's one connection back once the server has seen it
    # end; a re-connect refused for the limit meanwhile is sent again with the next number.
    def reconnect(attempt):
        for _ in range(200):
            peer = Peer(port, cipher_password)
            peer.encrypted = True
            sent = proof(attempt)
            peer.send(10, again + sent)
            status, items = peer.receive()
            if status != 11282:
                return peer, status, items, attempt, sent
            peer.close()
            attempt += 1
            time.sleep(0.05)
        return peer, status, items, attempt, sent

    peer, status, items, attempt, first = reconnect(1)
    expect("re-connect", status, 0)
    expect("re-connect items", items, [])
    peer.close()
    # The same bytes again, as someone who captured them would send them: refused.
    peer = Peer(port, cipher_password)
    peer.send(10, again + first)
    expect("replayed re-connect", peer.receive()[0], 11280)
    peer.close()
    peer, status, items, attempt, _ = reconnect(attempt + 1)
    expect("next re-connect", status, 0)
    peer.send(4321, [])
    expect("request after re-connect", peer.receive()[0], 11308)
    peer.send(30, [])
    expect("logout reply", peer.receive(), None)
    print("done")


if __name__ == "__main__":
    main()
