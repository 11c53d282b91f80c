"""Writes ".wqf" table files, the client's own table format, for the demo's report plug-ins.

Written from the file layout alone: a 320-byte header, the sheet headers, column widths, row
heights, 200-byte cell records, merged areas and the string area of compact texts, sealed with
the SHA-256 of everything after the header.
"""
import hashlib
import struct
import time

MAGIC = 0x00AB840313CDEF13
HEADER, SHEET, CELL, MERGE = 320, 32, 200, 20
BIG_NUMBER = 131072  # the cell flag that shows a money amount from its hundredths
DT_MONEY = 16
ALIGN_RIGHT = 2


def compact(text):
    """The compact UTF-16 form: one byte below 0x80, two below 0x2000, else 0xA0 and two."""
    out = bytearray()
    units = text.encode("utf-16-le")
    for k in range(0, len(units), 2):
        u = units[k] | units[k + 1] << 8
        if u < 0x80:
            out.append(u)
        elif u < 0x2000:
            out += bytes((0x80 | u >> 8, u & 0xFF))
        else:
            out += bytes((0xA0, u >> 8, u & 0xFF))
    return bytes(out)


class Strings:
    def __init__(self):
        self.area = bytearray()

    def put(self, text):
        if not text:
            return 0
        data = compact(text)
        locator = len(self.area) << 32 | len(data)
        self.area += data
        return locator


def digest_groups(body):
    d = hashlib.sha256(body).digest()
    return b"".join(d[k:k + 8][::-1] for k in range(0, 32, 8)) + bytes(32)


def cell_record(strings, cell):
    """cell: row, col (1-based), value, and optionally money (hundredths shown as yuan), bold,
    font_size, align."""
    rec = bytearray(CELL)
    onoff = BIG_NUMBER if cell.get("money") else 0
    # Thin grey sides all round, dark text on white, as a new grid's cells are.
    struct.pack_into("<iiiI", rec, 0, cell["row"], cell["col"], onoff, 0x10101010)
    struct.pack_into("<4I", rec, 16, *([0xFF999C9E] * 4))
    struct.pack_into("<II", rec, 32, 0xFF333333, 0xFFFFFFFF)
    struct.pack_into("<ii", rec, 40, 0, cell.get("font_size", 14))
    struct.pack_into("<q", rec, 48, strings.put(cell.get("font_name", "")))
    struct.pack_into("<q", rec, 56, strings.put(cell.get("value", "")))
    struct.pack_into("<q", rec, 64, strings.put(cell.get("function", "")))
    for j in range(8):
        struct.pack_into("<q", rec, 72 + 8 * j, strings.put(""))
    struct.pack_into("<q", rec, 136, strings.put(""))
    struct.pack_into("<q", rec, 160, strings.put(""))
    rec[179] = cell.get("align", ALIGN_RIGHT if cell.get("money") else 0)
    rec[180] = DT_MONEY if cell.get("money") else 0
    rec[181] = 2 if cell.get("money") else 0
    rec[182] = 2 if cell.get("money") else 0
    return bytes(rec)


def table_file(name, sheets, file_type=1, save_time=None):
    """The sealed file of sheets: each {name, rows, cols, widths, heights, cells, fixed_rows}."""
    strings = Strings()
    header = bytearray(HEADER)
    struct.pack_into("<Q", header, 0, MAGIC)
    header[8] = 1
    header[32] = file_type
    struct.pack_into("<q", header, 112, strings.put(save_time or time.strftime("%Y%m%d%H%M%S")))
    struct.pack_into("<q", header, 128, strings.put(""))
    struct.pack_into("<q", header, 16, strings.put(name))
    heads, widths, heights, cells = bytearray(), bytearray(), bytearray(), bytearray()
    for s in sheets:
        ordered = sorted(s["cells"], key=lambda c: (c["row"], c["col"]))
        heads += struct.pack("<q6i", strings.put(s["name"]), s["rows"], s["cols"], s.get("fixed_rows", 0), 0,
                             len(ordered), 0)
        widths += b"".join(struct.pack("<i", w) for w in s["widths"])
        heights += b"".join(struct.pack("<i", h) for h in s["heights"])
        cells += b"".join(cell_record(strings, c) for c in ordered)
    blocks = [(heads, len(sheets)), (widths, len(widths) // 4), (heights, len(heights) // 4),
              (cells, len(cells) // CELL), (b"", 0)]
    body = bytearray()
    for k, (data, count) in enumerate(blocks):
        struct.pack_into("<ii", header, 136 + 8 * k, HEADER + len(body), count)
        body += data
    struct.pack_into("<ii", header, 184, HEADER + len(body), len(strings.area))
    body += strings.area
    struct.pack_into("<ii", header, 176, HEADER + len(body), 0)
    header[40:104] = digest_groups(bytes(body))
    return bytes(header) + bytes(body)


def signature(data):
    """The file's signature as the plug-in row names it: the digest's four groups as 64 upper-case
    hex digits, most significant byte first."""
    return hashlib.sha256(data[HEADER:]).hexdigest().upper()
