#!/usr/bin/env python3
"""Checks stored password texts with hashlib: each argument is a stored text and the password
(hex of its Windows-1254 bytes), joined by a tab. Prints one line per argument: 1 when the
text's PBKDF2-HMAC-SHA256 with its own salt and count gives its hash, else 0."""
import base64
import hashlib
import sys

for argument in sys.argv[1:]:
    stored, password = argument.split("\t")
    _, scheme, count, salt, digest = stored.split("$")
    made = hashlib.pbkdf2_hmac("sha256", bytes.fromhex(password), base64.b64decode(salt, validate=True), int(count))
    print(1 if scheme == "pbkdf2-sha256" and made == base64.b64decode(digest, validate=True) else 0)
