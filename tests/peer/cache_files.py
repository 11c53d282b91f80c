#!/usr/bin/python3
"""Reader and writer of the client's page-file cache "webhtml.db" and resource index "sfi.db".

Written from the file descriptions alone, never from the client's code. Little-endian
integers; texts in the compact encoding behind 64-bit locators (offset << 32 | length).

  write-webhtml   JSON {"seller": 0, "entries": [{"name", "seller_id", "client", "server",
                  "code"}]} in, file bytes out ("count" replaces the stored count)
  read-webhtml    file bytes in, JSON out: header fields and entries with their texts,
                  "in_order": the string area holds the texts entry by entry (name, client,
                  server, code) without gaps, starting at 144 + 168 x count
  write-sfi       JSON [{"name", "version"}] in, file bytes out
  read-sfi        file bytes in, JSON {"count", "entries", "in_order"} out
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo"))
import codec  # noqa: E402

WEB_MAGIC = 842006
SFI_MAGIC = 51577126


def loc_text(buf, base, loc):
    if loc == 0:
        return ""
    off, n = base + (loc >> 32), loc & 0xFFFFFFFF
    return codec.compact_decode(buf[off:off + n])


def write_webhtml(spec):
    entries = spec["entries"]
    count = spec.get("count", len(entries))
    area = bytearray()
    table = bytearray()

    def put(text):
        enc = codec.compact_encode(text)
        loc = (len(area) << 32 | len(enc)) if enc else 0
        area.extend(enc)
        return loc

    for e in entries:
        name, client, server = put(e["name"]), put(e.get("client", "")), put(e.get("server", ""))
        code = put(e.get("code", ""))
        table += struct.pack("<qi4xqqq128x", name, e.get("seller_id", 0), client, server, code)
    head = struct.pack("<iiii", WEB_MAGIC, spec.get("seller", 0), count, 144 + 168 * len(entries)) + bytes(128)
    return head + table + area


def read_webhtml(buf):
    magic, seller, count, area_at = struct.unpack_from("<iiii", buf, 0)
    base = 144 + 168 * count
    out = {"magic": magic, "seller": seller, "count": count, "area": area_at, "reserved_zero": buf[16:144] == bytes(128),
           "entries": []}
    running = base
    in_order = True
    for i in range(count):
        at = 144 + 168 * i
        name, seller_id = struct.unpack_from("<qi", buf, at)
        client, server, code = struct.unpack_from("<qqq", buf, at + 16)
        for loc in (name, client, server, code):
            if loc:
                if base + (loc >> 32) != running:
                    in_order = False
                running = base + (loc >> 32) + (loc & 0xFFFFFFFF)
        out["entries"].append({"name": loc_text(buf, base, name), "seller_id": seller_id,
                               "client": loc_text(buf, base, client), "server": loc_text(buf, base, server),
                               "code": loc_text(buf, base, code),
                               "zero": buf[at + 12:at + 16] == bytes(4) and buf[at + 40:at + 168] == bytes(128)})
    out["in_order"] = in_order and running == len(buf)
    return out


def write_sfi(entries):
    area = bytearray()
    table = bytearray()
    for e in entries:
        for text in (e["name"], e.get("version", "")):
            enc = codec.compact_encode(text)
            table += struct.pack("<q", (len(area) << 32 | len(enc)) if enc else 0)
            area += enc
    return struct.pack("<ii", SFI_MAGIC, len(entries)) + table + area


def read_sfi(buf):
    magic, count = struct.unpack_from("<ii", buf, 0)
    base = 8 + 16 * count
    out = {"magic": magic, "count": count, "entries": []}
    running = base
    in_order = True
    for i in range(count):
        name, version = struct.unpack_from("<qq", buf, 8 + 16 * i)
        for loc in (name, version):
            if loc:
                if base + (loc >> 32) != running:
                    in_order = False
                running = base + (loc >> 32) + (loc & 0xFFFFFFFF)
        out["entries"].append({"name": loc_text(buf, base, name), "version": loc_text(buf, base, version)})
    out["in_order"] = in_order and running == len(buf)
    return out


def main():
    cmd = sys.argv[1]
    data = sys.stdin.buffer.read()
    if cmd == "write-webhtml":
        sys.stdout.buffer.write(write_webhtml(json.loads(data)))
    elif cmd == "write-sfi":
        sys.stdout.buffer.write(write_sfi(json.loads(data)))
    elif cmd == "read-webhtml":
        sys.stdout.write(json.dumps(read_webhtml(data), ensure_ascii=False))
    elif cmd == "read-sfi":
        sys.stdout.write(json.dumps(read_sfi(data), ensure_ascii=False))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
