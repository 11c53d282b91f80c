#!/usr/bin/env python3
"""Independent QR oracle for the encoder tests (python3-qrcode).

Each input line: <hex bytes or "-"> <version> <level 0..3 = L,M,Q,H> <mask 0..7>.
Each output line: the symbol's modules row by row as "0"/"1", no quiet zone.
"""
import sys

import qrcode
import qrcode.constants as c
import qrcode.util as u

LEVELS = [c.ERROR_CORRECT_L, c.ERROR_CORRECT_M, c.ERROR_CORRECT_Q, c.ERROR_CORRECT_H]

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    data = b"" if parts[0] == "-" else bytes.fromhex(parts[0])
    version, level, mask = int(parts[1]), int(parts[2]), int(parts[3])
    qr = qrcode.QRCode(version=version, error_correction=LEVELS[level], mask_pattern=mask, border=0)
    qr.add_data(u.QRData(data, mode=u.MODE_8BIT_BYTE))
    qr.make(fit=False)
    print("".join("1" if m else "0" for row in qr.modules for m in row))
