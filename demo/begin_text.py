#!/usr/bin/env python3
"""An independent reader of the opening-balance "~2" text.

Reads texts from stdin, one per line (as JSON strings), and prints each one's rows as JSON:
null when the text is not a "~2" text, else a list of rows
{"R", "C", "E", "d": [12 values], "aux": [{"Q", "P", "T", "Y", "U", "X", "J", "v": [9]}]}.
"""
import json
import sys

M64 = 1 << 64


def signed(v):
    return v - M64 if v >= 1 << 63 else v


def low32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def read(text):
    i = 0
    while i < len(text) and text[i] in " \t":
        i += 1
    if text == "":
        return []
    if not text.startswith("~2", i):
        return None
    i += 2
    rows = [new_row()]
    aux = None

    def field():
        nonlocal i
        out = []
        while i < len(text) and text[i] != "|":
            if text[i] == "\\" and i + 1 < len(text):
                i += 1
            out.append(text[i])
            i += 1
        return "".join(out)

    def number():
        value, neg, digits = 0, False, False
        for ch in field():
            if "0" <= ch <= "9":
                value = 9223372036854775807 if value > 922337203685477580 else (value * 10 + int(ch)) % M64
                digits = True
            elif ch == "-" and not digits and not neg:
                neg = True
        if neg:
            value = (-value) % M64
        return value if digits else None

    while i < len(text):
        if text[i] == "|":
            i += 1
            if i >= len(text):
                break
        row = rows[-1]
        ch = text[i]
        if text.startswith("~2", i):
            i += 2
            rows.append(new_row())
            aux = None
        elif ch == ";":
            i += 1
            aux = {"Q": 0, "P": 0, "T": "", "Y": 0, "U": 0, "X": 0, "J": 0, "v": [0] * 9}
            row["aux"].append(aux)
        elif "a" <= ch <= "z" and i + 1 < len(text) and "0" <= text[i + 1] <= "9":
            group, digit = "def".find(ch), int(text[i + 1])
            i += 2
            if i < len(text) and text[i] == ":":
                i += 1
            v = number()
            if v is None or group < 0:
                continue
            if aux is not None:
                if 1 <= digit <= 3:
                    aux["v"][group * 3 + digit - 1] = signed(v)
            elif 1 <= digit <= 4:
                row["d"][group * 4 + digit - 1] = signed(v)
        elif "A" <= ch <= "Z":
            i += 1
            if ch in "CT":
                t = field()
                if ch == "C" and aux is None:
                    row["C"] = t
                if ch == "T" and aux is not None:
                    aux["T"] = t
                continue
            v = number()
            if v is None:
                continue
            if aux is None:
                if ch == "R":
                    row["R"] = low32(v)
                elif ch == "E":
                    row["E"] = v
            elif ch == "J":
                aux["J"] = signed(v)
            elif ch in "QPYUX":
                aux[ch] = low32(v)
        else:
            while i < len(text) and text[i] != "|":
                i += 1
    return rows


def new_row():
    return {"R": 0, "C": "", "E": 0, "d": [0] * 12, "aux": []}


def main():
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line:
            print(json.dumps(read(json.loads(line)), ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
