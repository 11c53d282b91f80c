#!/usr/bin/python3
"""Independent reader and damager of ".wqf" table files, for the spreadsheet tests.

Written from the file layout alone (never from the client's code), with the standard
library only, so that one misreading cannot hide on both sides.

Commands:
  check FILE             parse and verify FILE; print the table as JSON (exit 1 and a
                         message on stderr when the file breaks the layout)
  craft KIND IN OUT      damage the valid file IN in one way (KIND below) and re-seal it
"""
import hashlib
import json
import struct
import sys

MAGIC = 0x00AB840313CDEF13
HEADER = 320
SHEET = 32
CELL = 200
MERGE = 20


class Broken(Exception):
    pass


def compact_text(data):
    """The compact UTF-16 form: 1 byte below 0x80, 0x80|hi,lo below 0x2000, else 0xA0,hi,lo."""
    units = bytearray()
    i = 0
    while i < len(data):
        lead = data[i]
        if lead < 0x80:
            unit, i = lead, i + 1
        elif lead & 0xE0 == 0x80 and i + 1 < len(data):
            unit, i = (lead & 0x1F) << 8 | data[i + 1], i + 2
        elif lead & 0xE0 == 0xA0 and i + 2 < len(data):
            unit, i = data[i + 1] << 8 | data[i + 2], i + 3
        else:
            raise Broken("bad compact text byte %#x" % lead)
        units += struct.pack("<H", unit)
    return units.decode("utf-16-le", "surrogatepass")


def i32(b, at):
    return struct.unpack_from("<i", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def i64(b, at):
    return struct.unpack_from("<q", b, at)[0]


def digest_groups(body):
    d = hashlib.sha256(body).digest()
    return b"".join(d[k:k + 8][::-1] for k in range(0, 32, 8)) + bytes(32)


def reseal(b):
    b[40:104] = digest_groups(bytes(b[HEADER:]))


def blocks(b):
    names = ["sheets", "widths", "heights", "cells", "merges", "code", "strings"]
    return {n: (i32(b, 136 + 8 * k), i32(b, 140 + 8 * k)) for k, n in enumerate(names)}


def check(b):
    if len(b) < HEADER or struct.unpack_from("<Q", b, 0)[0] != MAGIC:
        raise Broken("no magic")
    if b[8] != 1 or b[32] not in (0, 1, 2):
        raise Broken("header flags")
    if b[40:104] != digest_groups(b[HEADER:]):
        raise Broken("digest groups")
    blk = blocks(b)
    # The writer lays the blocks end to end in this order, the string area last but the code.
    expect = HEADER
    for name, size in (("sheets", SHEET), ("widths", 4), ("heights", 4), ("cells", CELL), ("merges", MERGE)):
        off, count = blk[name]
        if off != expect or count < 0:
            raise Broken("%s block at %d, expected %d" % (name, off, expect))
        expect += count * size
    s_off, s_len = blk["strings"]
    c_off, c_len = blk["code"]
    if s_off != expect or c_off != s_off + s_len or c_off + c_len != len(b):
        raise Broken("string area or code block misplaced")
    area = b[s_off:s_off + s_len]
    used = []

    def text(locator):
        if locator == 0:
            return ""
        off, length = locator >> 32 & 0xFFFFFFFF, locator & 0xFFFFFFFF
        if length == 0 or off + length > len(area):
            raise Broken("locator %#x outside the string area" % locator)
        used.append((off, length))
        return compact_text(area[off:off + length])

    table = {
        "file_type": b[32],
        "cur_sheet": b[104],
        "save_time": text(i64(b, 112)),
        "password": text(i64(b, 128)),
        "file_name": text(i64(b, 16)),
        "code_length": c_len,
        "sheets": [],
    }
    widths = [i32(b, blk["widths"][0] + 4 * k) for k in range(blk["widths"][1])]
    heights = [i32(b, blk["heights"][0] + 4 * k) for k in range(blk["heights"][1])]
    next_cell = next_merge = next_w = next_h = 0
    for k in range(blk["sheets"][1]):
        at = blk["sheets"][0] + SHEET * k
        name = text(i64(b, at))
        rows, cols, fixed_rows, fixed_cols, cell_count, merge_count = struct.unpack_from("<6i", b, at + 8)
        sheet = {"name": name, "rows": rows, "cols": cols, "fixed_rows": fixed_rows, "fixed_cols": fixed_cols,
                 "heights": heights[next_h:next_h + rows], "widths": widths[next_w:next_w + cols],
                 "cells": [], "merges": []}
        next_h += rows
        next_w += cols
        for _ in range(cell_count):
            c = blk["cells"][0] + CELL * next_cell
            next_cell += 1
            row, col, onoff, border = struct.unpack_from("<iiiI", b, c)
            if struct.unpack_from("<q", b, c + 144)[0] != 0 or struct.unpack_from("<q", b, c + 168)[0] != 0:
                raise Broken("buttons or user icons stored")
            if b[c + 183:c + 200] != bytes(17):
                raise Broken("reserved bytes not zero")
            sheet["cells"].append({
                "row": row, "col": col, "onoff": onoff, "border": border,
                "border_colors": list(struct.unpack_from("<4I", b, c + 16)),
                "font_color": u32(b, c + 32), "fill": u32(b, c + 36), "line_height": i32(b, c + 40),
                "font_size": i32(b, c + 44), "font_name": text(i64(b, c + 48)), "value": text(i64(b, c + 56)),
                "function": text(i64(b, c + 64)),
                "other": [text(i64(b, c + 72 + 8 * j)) for j in range(8)],
                "format": text(i64(b, c + 136)), "button_width": i32(b, c + 152),
                "negative_color": u32(b, c + 156), "currency": text(i64(b, c + 160)),
                "child_count": struct.unpack_from("<H", b, c + 176)[0], "level": b[c + 178],
                "align": b[c + 179], "datatype": b[c + 180], "decimals": b[c + 181], "zero_style": b[c + 182],
            })
        for _ in range(merge_count):
            m = blk["merges"][0] + MERGE * next_merge
            next_merge += 1
            if b[m + 1:m + 4] != bytes(3):
                raise Broken("merge padding not zero")
            sheet["merges"].append([b[m]] + list(struct.unpack_from("<4i", b, m + 4)))
        table["sheets"].append(sheet)
    if (next_cell, next_merge, next_w, next_h) != (blk["cells"][1], blk["merges"][1], len(widths), len(heights)):
        raise Broken("sheet headers do not use up the blocks")
    # Texts are written one after another, in order, and fill the area exactly.
    pos = 0
    for off, length in sorted(used):
        if off != pos:
            raise Broken("string area has a gap or an overlap at %d" % off)
        pos += length
    if pos != len(area):
        raise Broken("string area not used up")
    return table


def put32(b, at, v):
    struct.pack_into("<i", b, at, v)


def craft(kind, b):
    blk = blocks(b)
    sheet0 = blk["sheets"][0]
    if kind == "short":
        return b[:HEADER - 1]  # not even a header: nothing to seal
    if kind == "offset_past_end":
        put32(b, 160, len(b))
    elif kind == "count_past_end":
        put32(b, 164, blk["cells"][1] + (len(b) - blk["cells"][0]) // CELL + 1)
    elif kind == "negative_count":
        put32(b, 148, -1)
    elif kind == "huge_count":
        put32(b, 172, 0x7FFFFFFF)
    elif kind == "negative_sheet_cells":
        put32(b, sheet0 + 24, -2)
    elif kind == "rows_past_heights":
        put32(b, sheet0 + 8, blk["heights"][1] + 1)
    elif kind == "rows_times_cols":
        put32(b, sheet0 + 8, 0x7FFFFFFF)
        put32(b, sheet0 + 12, 512)
    elif kind == "cols_600":
        put32(b, sheet0 + 12, 600)
    elif kind == "cells_past_records":
        put32(b, sheet0 + 24, blk["cells"][1] + 1)
    elif kind == "locator_outside_area":
        # the first cell's value points just past the string area, still inside the file
        s_len = blk["strings"][1]
        struct.pack_into("<q", b, blk["cells"][0] + 56, s_len << 32 | 4)
        b += bytes(16)
    elif kind == "locator_huge_offset":
        struct.pack_into("<Q", b, blk["cells"][0] + 56, 0xFFFFFFF0 << 32 | 0x10)
    elif kind == "overlapping_texts":
        # every other text of the first cell names the value's bytes again
        value = i64(b, blk["cells"][0] + 56)
        for j in range(8):
            struct.pack_into("<q", b, blk["cells"][0] + 72 + 8 * j, value)
    elif kind == "locator_past_file_end":
        # the first cell's value starts inside the string area and ends past the file
        struct.pack_into("<q", b, blk["cells"][0] + 56, 2 << 32 | (len(b) - blk["strings"][0]))
    elif kind == "decode_bomb":
        # a string area of 20000 bytes that every text of every cell names whole: far more
        # text to decode than 64 times the file
        pad = 20000
        s_off, s_len = blk["strings"]
        b[s_off + s_len:s_off + s_len] = b"a" * pad
        put32(b, 188, s_len + pad)
        put32(b, 176, blk["code"][0] + pad)
        for k in range(blk["cells"][1]):
            c = blk["cells"][0] + CELL * k
            for at in [48, 56, 64, 136, 160] + [72 + 8 * j for j in range(8)]:
                struct.pack_into("<q", b, c + at, s_len + pad)
    elif kind == "string_area_past_end":
        put32(b, 188, blk["strings"][1] + 1)
    elif kind == "code_past_end":
        put32(b, 180, 10)
    elif kind == "sheet_index_200":
        b[104] = 200
    elif kind == "fixed_above_rows":
        put32(b, sheet0 + 16, 1000)
        put32(b, sheet0 + 20, -3)
    elif kind == "merge_outside":
        m = blk["merges"][0]
        struct.pack_into("<4i", b, m + 4, 9, 0, 40, 70)  # left, top, right, bottom
    elif kind == "truncated":
        b = b[:len(b) - 7]
    elif kind == "file_type_3":
        b[32] = 3
    elif kind == "other_magic":
        b[0] ^= 0xFF
    elif kind == "body_changed":
        b[len(b) - 1] ^= 1
        return b  # not re-sealed
    elif kind == "no_digest":
        b[40:104] = bytes(64)
        return b
    else:
        raise SystemExit("unknown kind " + kind)
    reseal(b)
    return b


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        try:
            table = check(bytearray(open(sys.argv[2], "rb").read()))
        except (Broken, struct.error, UnicodeDecodeError) as e:
            print(str(e), file=sys.stderr)
            return 1
        json.dump(table, sys.stdout, ensure_ascii=False)
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "craft":
        data = craft(sys.argv[2], bytearray(open(sys.argv[3], "rb").read()))
        open(sys.argv[4], "wb").write(bytes(data))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
