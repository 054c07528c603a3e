#!/usr/bin/env python3
"""Independent safety numbers, built only from the description of the scheme.

Reads lines "<key a hex> <key b hex>" from standard input and prints one number per line:
SHA-256 over the 13-byte label, the lower key and the higher key (unsigned byte order), then SHA-256
of that digest; the 64 bytes of both digests read as twelve big-endian 40-bit groups (the last four
bytes unused), each modulo 100000 as five digits, joined by single spaces.
"""
import hashlib
import sys

LABEL = b"zenth-safety1"


def safety_number(a, b):
    if len(a) != 32 or len(b) != 32:
        return ""
    lower, higher = (a, b) if a <= b else (b, a)
    first = hashlib.sha256(LABEL + lower + higher).digest()
    both = first + hashlib.sha256(first).digest()
    groups = [int.from_bytes(both[5 * i:5 * i + 5], "big") % 100000 for i in range(12)]
    return " ".join("%05d" % g for g in groups)


for line in sys.stdin:
    words = line.split()
    if len(words) == 2:
        print(safety_number(bytes.fromhex(words[0]), bytes.fromhex(words[1])))
