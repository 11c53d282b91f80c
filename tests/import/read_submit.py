#!/usr/bin/env python3
"""Reads a new-book submission text (the file named on the command line) on its own terms:
fields joined by "|", lists in <d>...</d> blocks with ";" between items, a voucher's lines
each in a block of their own. Prints one line per voucher: its id and, per line, account,
debit and credit in cents; exits 1 when a voucher does not balance or the text is malformed."""
import sys


def split_top(text, sep):
    """Pieces between separators that stand outside <d> blocks."""
    pieces, depth, start, i = [], 0, 0, 0
    while i < len(text):
        if text.startswith("<d>", i):
            depth += 1
            i += 3
        elif text.startswith("</d>", i):
            depth -= 1
            if depth < 0:
                raise ValueError("unbalanced block")
            i += 4
        elif depth == 0 and text[i] == sep:
            pieces.append(text[start:i])
            i += 1
            start = i
        else:
            i += 1
    if depth != 0:
        raise ValueError("unclosed block")
    pieces.append(text[start:])
    return pieces


def unwrap(text):
    if not (text.startswith("<d>") and text.endswith("</d>")):
        raise ValueError("not a block: " + text[:40])
    return text[3:-4]


def blocks(text):
    """Consecutive <d>...</d> blocks of a text."""
    out, i = [], 0
    while i < len(text):
        if not text.startswith("<d>", i):
            raise ValueError("expected a block")
        depth, j = 0, i
        while True:
            if text.startswith("<d>", j):
                depth += 1
                j += 3
            elif text.startswith("</d>", j):
                depth -= 1
                j += 4
                if depth == 0:
                    break
            else:
                j += 1
        out.append(text[i + 3:j - 4])
        i = j
    return out


def cents(value):
    whole, _, frac = value.partition(".")
    sign = -1 if whole.startswith("-") else 1
    return sign * (abs(int(whole or "0")) * 100 + int((frac + "00")[:2]))


def read(text):
    """The text's top-level fields and its vouchers as (id, [(account, debit, credit)]) in
    cents; raises ValueError when the text is malformed."""
    fields = {}
    for f in split_top(text, "|"):
        key, _, value = f.partition(":")
        fields[key] = value
    vouchers = []
    if "hv" not in fields:
        return fields, vouchers
    for voucher in split_top(unwrap(fields["hv"]), ";"):
        vid, lines, out = None, [], []
        for f in split_top(voucher, "|"):
            if f.startswith("I") and vid is None:
                vid = int(f[1:])
            elif f.startswith("hfl:"):
                lines = blocks(unwrap(f[4:]))
        for line in lines:
            acc, d, c = 0, 0, 0
            for f in split_top(line, "|"):
                if f.startswith("I"):
                    acc = int(f[1:])
                elif f.startswith("hj:"):
                    d = cents(f[3:])
                elif f.startswith("hd:"):
                    c = cents(f[3:])
            out.append((acc, d, c))
        vouchers.append((vid, out))
    return fields, vouchers


def balanced(lines):
    return sum(d for _, d, _ in lines) == sum(c for _, _, c in lines)


def main():
    _, vouchers = read(open(sys.argv[1], encoding="utf-8").read())
    ok = True
    for vid, lines in vouchers:
        ok = ok and balanced(lines)
        print("%d %s" % (vid, " ".join("%d,%d,%d" % line for line in lines)))
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ValueError as e:
        print("malformed:", e)
        sys.exit(2)
