#!/usr/bin/env python3
"""Reference values of two text hashes of the cache, written from their definitions.

Reads one text per line, hex-encoded UTF-8, from stdin; writes per line the post body hash
("&info=": h = rotl32(h, 5) xor u over the UTF-16 code units) and the text signature (Bob
Jenkins' lookup3 hashlittle, initial value 0, over the UTF-16LE bytes; "0" for an empty text),
both as signed 32-bit decimals, separated by a blank.

With --selftest it checks hashlittle against the published vectors and exits.
"""
import sys

M = 0xFFFFFFFF


def signed32(v):
    v &= M
    return v - (1 << 32) if v & 0x80000000 else v


def rot(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def hashlittle(data, initval=0):
    length = len(data)
    a = b = c = (0xDEADBEEF + length + initval) & M

    def mix(a, b, c):
        a = (a - c) & M; a ^= rot(c, 4); c = (c + b) & M
        b = (b - a) & M; b ^= rot(a, 6); a = (a + c) & M
        c = (c - b) & M; c ^= rot(b, 8); b = (b + a) & M
        a = (a - c) & M; a ^= rot(c, 16); c = (c + b) & M
        b = (b - a) & M; b ^= rot(a, 19); a = (a + c) & M
        c = (c - b) & M; c ^= rot(b, 4); b = (b + a) & M
        return a, b, c

    def final(a, b, c):
        c ^= b; c = (c - rot(b, 14)) & M
        a ^= c; a = (a - rot(c, 11)) & M
        b ^= a; b = (b - rot(a, 25)) & M
        c ^= b; c = (c - rot(b, 16)) & M
        a ^= c; a = (a - rot(c, 4)) & M
        b ^= a; b = (b - rot(a, 14)) & M
        c ^= b; c = (c - rot(b, 24)) & M
        return a, b, c

    k = 0
    while length > 12:
        a = (a + int.from_bytes(data[k:k + 4], 'little')) & M
        b = (b + int.from_bytes(data[k + 4:k + 8], 'little')) & M
        c = (c + int.from_bytes(data[k + 8:k + 12], 'little')) & M
        a, b, c = mix(a, b, c)
        length -= 12
        k += 12
    if length == 0:
        return c
    tail = data[k:k + length] + bytes(12 - length)
    a = (a + int.from_bytes(tail[0:4], 'little')) & M
    b = (b + int.from_bytes(tail[4:8], 'little')) & M
    c = (c + int.from_bytes(tail[8:12], 'little')) & M
    a, b, c = final(a, b, c)
    return c


def info_hash(text):
    units = text.encode('utf-16-le')
    h = 0
    for i in range(0, len(units), 2):
        u = units[i] | (units[i + 1] << 8)
        h = rot(h, 5) ^ u
    return signed32(h)


def text_signature(text):
    if not text:
        return "0"
    return str(signed32(hashlittle(text.encode('utf-16-le'), 0)))


def selftest():
    assert hashlittle(b"", 0) == 0xDEADBEEF
    assert hashlittle(b"Four score and seven years ago", 0) == 0x17770551
    assert hashlittle(b"Four score and seven years ago", 1) == 0xCD628161
    print("ok")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--selftest":
        selftest()
        return
    for line in sys.stdin:
        text = bytes.fromhex(line.strip()).decode('utf-8')
        print(info_hash(text), text_signature(text))


if __name__ == "__main__":
    main()
