#!/usr/bin/env python3
"""Derives, independently of the program, the bytes of the preferences file that a first
run writes at quit: the default settings in the close step's key order, fields separated
by 0x01 with none after the last, enciphered whole with RC4 under the default key.
PrefsClassTest.cpp holds the printed hex text; rerun this script to renew it."""

KEY = b"plentiwax"
PAIRS = [("defCreator", "ogle"), ("topText", ""), ("preload", "false"), ("EditAppPath", ""),
         ("webemailAdd", ""), ("webauthor", ""), ("webtext", ""), ("webtitle", ""),
         ("subdir", "false")] + [("mark%d" % (i + 1), name) for i, name in enumerate(
             ["First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth", "Ninth"])]


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


plain = b"\x01".join(name.encode() + b"\x01" + value.encode() for name, value in PAIRS)
print(rc4(KEY, plain).hex())
