#!/usr/bin/python3
"""Codec half of the loopback server peer.

Written from the wire format descriptions alone (compact text, client and server frames,
LZ4 framing through python3-lz4, file-transfer records), never from the client's code, so
that one misreading cannot hide on both sides.

Commands (bytes and JSON on stdin/stdout):
  decode-client        client frames in, JSON list of frames out
  write-server         JSON script in, JSON {"stream": hex, "expect": [...]} out
  read-piece           piece packet in, JSON out (or {"error": ...})
  read-upload-header   upload header in, JSON out (or {"error": ...})
  write-piece          JSON in, piece packet out
  write-upload-header  JSON in, upload header out
"""
import json
import struct
import sys

import lz4.block

START = b"oo__"
END = b"__OO"
CAP_BASE = 0x4D360000
MAX_RAW = 64 * 1024 * 1024
CONTROLS_AND_SPACE = "".join(chr(c) for c in range(0x21))


# ---- compact text -------------------------------------------------------------------------
def compact_encode(text):
    data = text.encode("utf-16-le", "surrogatepass")
    out = bytearray()
    for k in range(0, len(data), 2):
        c = data[k] | data[k + 1] << 8
        if c <= 0x7F:
            out.append(c)
        elif c <= 0x1FFF:
            out += bytes((0x80 | c >> 8, c & 0xFF))
        else:
            out += bytes((0xA0, c >> 8, c & 0xFF))
    return bytes(out)


def compact_decode(data):
    units = []
    i = 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            units.append(b)
            i += 1
        elif b & 0xE0 == 0x80 and i + 2 <= len(data):
            units.append((b & 0x1F) << 8 | data[i + 1])
            i += 2
        elif b & 0xE0 == 0xA0 and i + 3 <= len(data):
            units.append(data[i + 1] << 8 | data[i + 2])
            i += 3
        elif b & 0xE0 == 0xC0 and i + 4 <= len(data):
            units.append(data[i + 2] << 8 | data[i + 3])
            i += 4
        else:
            break
    raw = b"".join(struct.pack("<H", u) for u in units)
    return raw.decode("utf-16-le", "replace")


def cap_valid(word):
    return CAP_BASE <= word <= CAP_BASE + 7


def lz4_frame(raw):
    return struct.pack(">I", len(raw)) + lz4.block.compress(raw, store_size=False)


def lz4_unframe(framed):
    n = struct.unpack(">I", framed[:4])[0]
    return lz4.block.decompress(framed[4:], uncompressed_size=n)


# ---- client frames ------------------------------------------------------------------------
def decode_client(stream):
    frames = []
    pos = 0
    while pos + 28 <= len(stream):
        if stream[pos:pos + 4] != START:
            raise ValueError("no start marker at %d" % pos)
        kind, ref, n, word = struct.unpack(">iiiI", stream[pos + 4:pos + 20])
        payload = stream[pos + 20:pos + 20 + n]
        if stream[pos + 20 + n:pos + 24 + n] != END or stream[pos + 24 + n:pos + 28 + n] != b"\0\0\0\0":
            raise ValueError("bad frame end at %d" % pos)
        packed = cap_valid(word) and word & 2 != 0
        raw = lz4_unframe(payload) if packed else payload
        frame = {"kind": kind, "ref": ref, "word": word, "wire_length": n, "compressed": packed,
                 "bytes": raw.hex()}
        if kind not in (5, 6):
            frame["text"] = compact_decode(raw)
        frames.append(frame)
        pos += 28 + n
    if pos != len(stream):
        raise ValueError("%d trailing bytes" % (len(stream) - pos))
    return frames


# ---- server frames ------------------------------------------------------------------------
def server_frame(kind, ref, msg, buf, word, m=None, b=None, end=END):
    m = len(msg) if m is None else m
    b = len(buf) if b is None else b
    return START + struct.pack(">iiIII", kind, ref, m & 0xFFFFFFFF, b & 0xFFFFFFFF, word) + msg + buf + end


def write_server(script):
    """Each item is a frame, or garbage / a fault form. `expect` lists the messages the
    client must take out, in order."""
    stream = bytearray()
    expect = []
    for item in script:
        kind = item.get("kind", 2)
        ref = item.get("ref", 1)
        word = item.get("word", CAP_BASE | 1)
        msg = compact_encode(item.get("msg", ""))
        buf = bytes.fromhex(item["buf_hex"]) if "buf_hex" in item else item.get("buf", "").encode("utf-8")
        fault = item.get("fault")
        if fault == "garbage":
            stream += bytes.fromhex(item.get("bytes", "00016f6f5f"))
            continue
        if fault is None:
            wire = buf
            if item.get("compress"):
                word |= 2
                wire = lz4_frame(buf)
            stream += server_frame(kind, ref, msg, wire, word)
            expect.append({"kind": kind, "ref": ref, "msg": item.get("msg", "").strip(CONTROLS_AND_SPACE),
                           "buf": buf.hex(), "word": word})
        elif fault == "bad_end":
            stream += server_frame(kind, ref, msg, buf, word, end=b"__OX")
        elif fault == "huge_length":
            stream += server_frame(kind, ref, msg, buf, word, b=0x7FFFFFF0)
        elif fault == "negative_length":
            stream += server_frame(kind, ref, msg, buf, word, m=-5)
        elif fault == "empty_lz4":
            stream += server_frame(kind, ref, msg, b"", word | 2)
        elif fault == "corrupt_lz4":
            framed = bytearray(lz4_frame(buf))
            framed[0:4] = struct.pack(">I", len(buf) + 7)  # decodes short of the stated length
            stream += server_frame(kind, ref, msg, bytes(framed), word | 2)
        elif fault == "over_64mib":
            stream += server_frame(kind, ref, msg, struct.pack(">I", MAX_RAW + 1) + b"\x1f\x41\x01\x00\xff\x00",
                                   word | 2)
        else:
            raise ValueError("unknown fault " + fault)
    return {"stream": bytes(stream).hex(), "expect": expect}


# ---- file-transfer records (little-endian) -------------------------------------------------
SN_CHARS = set("-_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
HEADER_TEXTS = [("fileName", 0, 2048), ("SN", 8, 128), ("plus_ico", 40, 65536), ("plus_color", 56, 256),
                ("plus_overcolor", 64, 256), ("plus_bgcolor", 72, 256), ("plus_bgovercolor", 80, 256),
                ("functioninfo", 88, 2097152)]


def strict_text(buf, loc, max_len, running):
    """Returns (text, new running position); raises ValueError when the rule is broken."""
    if loc == 0:
        return "", running
    if loc < 0:
        raise ValueError("negative locator")
    off, length = loc >> 32, struct.unpack("<i", struct.pack("<I", loc & 0xFFFFFFFF))[0]
    if not 1 <= length <= max_len or off != running or off + length > len(buf):
        raise ValueError("locator out of order or range")
    data = buf[off:off + length]
    units = []
    i = 0
    while i < len(data):
        b = data[i]
        if b <= 0x7F:
            u, i = b, i + 1
        elif b <= 0x9F and i + 2 <= len(data):
            u, i = (b & 0x1F) << 8 | data[i + 1], i + 2
            if u < 0x80:
                raise ValueError("overlong")
        elif b == 0xA0 and i + 3 <= len(data):
            u, i = data[i + 1] << 8 | data[i + 2], i + 3
            if u < 0x2000:
                raise ValueError("overlong")
        else:
            raise ValueError("bad lead byte")
        units.append(u)
    text = b"".join(struct.pack("<H", u) for u in units).decode("utf-16-le")  # strict: lone surrogates fail
    if 0 in units:
        raise ValueError("code unit 0")
    return text, running + length


def read_piece(buf):
    if not 20 <= len(buf) <= 41108:
        raise ValueError("size")
    loc, data_off, index, data_len = struct.unpack_from("<qiii", buf, 0)
    if not 0 <= index <= 13107 or not 1 <= data_len <= 40960:
        raise ValueError("index or length")
    sn, running = strict_text(buf, loc, 128, 20)
    if data_off != running or data_len != len(buf) - data_off:
        raise ValueError("data offset")
    if not sn or any(c not in SN_CHARS for c in sn):
        raise ValueError("sn")
    return {"sn": sn, "index": index, "info": buf[data_off:].hex()}


def write_piece(rec):
    sn = compact_encode(rec["sn"])
    info = bytes.fromhex(rec["info"])
    loc = (20 << 32 | len(sn)) if sn else 0
    return struct.pack("<qiii", loc, 20 + len(sn), rec["index"], len(info)) + sn + info


def read_upload_header(buf):
    if not 104 <= len(buf) <= 2097152:
        raise ValueError("size")
    user_id, shop_id, count, total = struct.unpack_from("<iiii", buf, 16)
    is_plus, style, classify, free = buf[32:36]
    ico_size = struct.unpack_from("<i", buf, 48)[0]
    have_list = buf[96]
    if not 1 <= total <= 536870912 or not 1 <= count <= 13108 or count != (total + 40959) // 40960:
        raise ValueError("sizes")
    if user_id <= 0 or shop_id <= 0 or is_plus > 1 or style > 2 or have_list > 1:
        raise ValueError("fields")
    rec = {}
    running = 104
    for name, at, max_len in HEADER_TEXTS:
        rec[name], running = strict_text(buf, struct.unpack_from("<q", buf, at)[0], max_len, running)
    if running != len(buf) or not rec["fileName"] or not rec["SN"] or any(c not in SN_CHARS for c in rec["SN"]):
        raise ValueError("texts")
    rec.update(user_id=user_id, shop_id=shop_id, PicesCount=count, totalSize=total, is_plus=is_plus,
               plus_style=style, plus_classify=classify, plus_free=free, ico_size=ico_size,
               haveListFunction=have_list)
    return rec


def write_upload_header(rec):
    head = bytearray(104)
    struct.pack_into("<iiii", head, 16, rec["user_id"], rec["shop_id"], rec["PicesCount"], rec["totalSize"])
    head[32:36] = bytes((rec["is_plus"], rec["plus_style"], rec["plus_classify"], rec["plus_free"]))
    struct.pack_into("<i", head, 48, rec["ico_size"])
    head[96] = rec["haveListFunction"]
    area = bytearray()
    for name, at, _ in HEADER_TEXTS:
        enc = compact_encode(rec.get(name, ""))
        struct.pack_into("<q", head, at, ((104 + len(area)) << 32 | len(enc)) if enc else 0)
        area += enc
    return bytes(head + area)


def main():
    cmd = sys.argv[1]
    data = sys.stdin.buffer.read()
    if cmd == "decode-client":
        out = decode_client(data)
    elif cmd == "write-server":
        out = write_server(json.loads(data))
    elif cmd in ("read-piece", "read-upload-header"):
        try:
            out = (read_piece if cmd == "read-piece" else read_upload_header)(data)
        except (ValueError, UnicodeDecodeError, struct.error) as e:
            out = {"error": str(e)}
    elif cmd in ("write-piece", "write-upload-header"):
        rec = json.loads(data)
        sys.stdout.buffer.write(write_piece(rec) if cmd == "write-piece" else write_upload_header(rec))
        return
    else:
        raise SystemExit("unknown command " + cmd)
    sys.stdout.write(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main()
