#!/usr/bin/env python3
"""Independent Ed25519 message signatures, built only from the payload layout.

Payload (little endian): u16 length + label "zenth-msgsig-1" | u32 channel | u32 author | u64 reply_to |
u64 edited_id | i64 signed_at | u16 length + text | u32 length + file digests.

Each input line: "<private key hex> <channel> <author> <reply_to> <edited_id> <signed_at> <text hex>
<digests hex or ->"; each output line: "<public key hex> <signature hex>".
"""
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

LABEL = b"zenth-msgsig-1"


def payload(channel, author, reply_to, edited, signed_at, text, digests):
    return (struct.pack("<H", len(LABEL)) + LABEL + struct.pack("<IIQQq", channel, author, reply_to, edited, signed_at)
            + struct.pack("<H", len(text)) + text + struct.pack("<I", len(digests)) + digests)


for line in sys.stdin:
    w = line.split()
    if len(w) != 8:
        continue
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(w[0]))
    text = bytes.fromhex(w[6]) if w[6] != "-" else b""
    digests = bytes.fromhex(w[7]) if w[7] != "-" else b""
    data = payload(int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5]), text, digests)
    pub = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    print(pub.hex(), key.sign(data).hex())
