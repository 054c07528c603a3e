#!/usr/bin/env python3
"""Independent reference for the client's direct-message cryptography (python3-cryptography).

The labels are read from the project's one label header, so this script and the client cannot drift
apart silently; everything else (X25519, HKDF-SHA256, AES-256-GCM with a 12-byte nonce in front and the
16-byte tag behind) is this library's own code.

  seal-dm SENDER_PRIV RECEIVER_PUB CONVERSATION SENDER_ID TEXT_HEX  -> box hex
  seal-key KEY CONVERSATION SENDER_ID TEXT_HEX                      -> box hex (AAD of a direct message)
  open-dm KEY CONVERSATION SENDER_ID BOX                            -> text hex
  unwrap WRAPPED OWN_PRIV OWNER_PUB                                 -> group key hex
  dm-key OWN_PRIV PEER_PUB                                          -> key hex
  seal-channel KEY CHANNEL SENDER_ID TEXT_HEX                      -> box hex (AAD of a channel message)
  open-file KEY IN OUT                                              -> OUT holds the opened file (empty AAD)
"""
import os
import re
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

HERE = os.path.dirname(os.path.abspath(__file__))
LABELS = open(os.path.join(HERE, "..", "..", "..", "shared", "crypto", "labels.hpp")).read()


def label(name):
    m = re.search(name + r'\s*=\s*"([^"]*)"', LABELS)
    if not m:
        sys.exit("label %s not found" % name)
    return m.group(1).encode()


SALT = label("kHkdfSaltStem") + re.search(r"kHkdfSaltTail\s*=\s*'(.)'", LABELS).group(1).encode()


def hkdf(secret, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=SALT, info=info).derive(secret)


def secret(priv_hex, pub_hex):
    priv = X25519PrivateKey.from_private_bytes(bytes.fromhex(priv_hex))
    return priv.exchange(X25519PublicKey.from_public_bytes(bytes.fromhex(pub_hex)))


def dm_aad(conversation, sender):
    return label("kDirectMessageAad") + ("%d|%d" % (int(conversation), int(sender))).encode()


def channel_aad(channel, sender):
    return label("kChannelMessageAad") + ("%d|%d" % (int(channel), int(sender))).encode()


def seal(key, plain, aad):
    nonce = os.urandom(12)
    return nonce + AESGCM(key).encrypt(nonce, plain, aad)


def unseal(key, box, aad):
    return AESGCM(key).decrypt(box[:12], box[12:], aad)


def main(argv):
    cmd = argv[1]
    if cmd == "seal-dm":
        key = hkdf(secret(argv[2], argv[3]), label("kDirectMessageInfo"))
        print(seal(key, bytes.fromhex(argv[6]), dm_aad(argv[4], argv[5])).hex())
    elif cmd == "seal-key":
        print(seal(bytes.fromhex(argv[2]), bytes.fromhex(argv[5]), dm_aad(argv[3], argv[4])).hex())
    elif cmd == "open-dm":
        print(unseal(bytes.fromhex(argv[2]), bytes.fromhex(argv[5]), dm_aad(argv[3], argv[4])).hex())
    elif cmd == "unwrap":
        key = hkdf(secret(argv[3], argv[4]), label("kGroupKeyInfo"))
        print(unseal(key, bytes.fromhex(argv[2]), b"").hex())
    elif cmd == "seal-channel":
        print(seal(bytes.fromhex(argv[2]), bytes.fromhex(argv[5]), channel_aad(argv[3], argv[4])).hex())
    elif cmd == "open-file":
        open(argv[4], "wb").write(unseal(bytes.fromhex(argv[2]), open(argv[3], "rb").read(), b""))
    elif cmd == "dm-key":
        print(hkdf(secret(argv[2], argv[3]), label("kDirectMessageInfo")).hex())
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
