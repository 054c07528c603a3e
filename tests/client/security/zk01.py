#!/usr/bin/env python3
"""Independent reader and writer of sealed key files, built only from the file layout.

    zk01.py open <path> <password>                  -> prints "<private hex> <public hex>", exit 1 if it fails
    zk01.py seal <path> <password> <priv hex> <pub hex>  writes a 112-byte file

Layout: "ZK01" | salt (16) | nonce (12) | AES-256-GCM ciphertext of private|public (64) | tag (16); the key is
PBKDF2-HMAC-SHA256(password bytes, salt, 100000, 32); no associated data.
"""
import hashlib
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ITERATIONS = 100000


def derive(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, ITERATIONS, 32)


def main(argv):
    if argv[1] == "open":
        data = open(argv[2], "rb").read()
        if len(data) != 112 or data[:4] != b"ZK01":
            print("not a key file")
            return 1
        salt, nonce, sealed = data[4:20], data[20:32], data[32:]
        try:
            plain = AESGCM(derive(argv[3], salt)).decrypt(nonce, sealed, None)
        except Exception as error:  # InvalidTag
            print("does not open:", type(error).__name__)
            return 1
        print(plain[:32].hex(), plain[32:].hex())
        return 0
    if argv[1] == "seal":
        salt, nonce = os.urandom(16), os.urandom(12)
        plain = bytes.fromhex(argv[4]) + bytes.fromhex(argv[5])
        sealed = AESGCM(derive(argv[3], salt)).encrypt(nonce, plain, None)
        with open(argv[2], "wb") as out:
            out.write(b"ZK01" + salt + nonce + sealed)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
