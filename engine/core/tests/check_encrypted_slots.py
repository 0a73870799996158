#!/usr/bin/env python3
"""Checks an encrypted table data file with openssl's Blowfish (CBC, zero vector, one
chain per buffer) and hashlib, knowing only the password:
  - the key is the MD5 digest of the password;
  - the header's password check value deciphers to that digest;
  - the field definition block deciphers to definitions numbered 1..n;
  - every record slot deciphers; a slot in use (status 3) carries at 9..25 the MD5 of its
    bytes from offset 25 to the end.
Writes the deciphered slots, one after another, to OUT. Exit 0 when all holds."""
import hashlib
import struct
import subprocess
import sys


def decipher(key_hex, blob):
    base = ['openssl', 'enc', '-d', '-bf-cbc', '-nopad', '-K', key_hex, '-iv', '0' * 16]
    for extra in ([], ['-provider', 'legacy', '-provider', 'default']):
        done = subprocess.run(base + extra, input=blob, capture_output=True)
        if done.returncode == 0:
            return done.stdout
    sys.exit('openssl could not decipher: ' + done.stderr.decode(errors='replace'))


def main():
    path, password, out = sys.argv[1], sys.argv[2], sys.argv[3]
    data = open(path, 'rb').read()
    h = data[:512]
    digest = hashlib.md5(password.encode('cp1254')).digest()
    key = digest.hex()
    if h[172] != 1:
        sys.exit('not encrypted')
    if decipher(key, h[173:189]) != digest:
        sys.exit('password check value does not decipher to the MD5 of the password')
    n = struct.unpack_from('<H', h, 47)[0]
    size = struct.unpack_from('<H', h, 45)[0]
    next_slot = struct.unpack_from('<I', h, 29)[0]
    definitions = decipher(key, data[512:512 + 768 * n])
    for i in range(n):
        if struct.unpack_from('<H', definitions, 768 * i)[0] != i + 1:
            sys.exit('definition %d does not decipher' % (i + 1))
    start = 512 + 768 * n
    plain = b''
    for k in range(next_slot - 1):
        slot = decipher(key, data[start + k * size:start + (k + 1) * size])
        if slot[0] == 3 and hashlib.md5(slot[25:]).digest() != slot[9:25]:
            sys.exit('slot %d: record hash does not match' % (k + 1))
        plain += slot
    open(out, 'wb').write(plain)


main()
