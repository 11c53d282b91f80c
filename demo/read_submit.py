#!/usr/bin/env python3
"""Reads a new-book submission text (the file named on the command line) on its own terms:
fields joined by "|", lists in <d>...</d> blocks with ";" between items, a voucher's lines
each in a block of their own; texts carry "<" and "&" as "&lt" and "&amp". The query value
"&info=" comes with the placeholders of an escaped query value when it holds "&". Prints one
line per voucher: its id and, per line, account, debit and credit in cents (with --texts the
unit, the new accounts and every line's memo instead; with --opening one line per opening
balance: account id, code, name, debit and credit in cents); exits 1 when a voucher (or, with
--opening, the opening balance) does not balance or the text is malformed."""
import re
import sys

# The client's placeholders for structure characters in escaped values.
_PLACEHOLDERS = dict(zip("ノハバパフブウゥクソゾッツイアミチナ", "&\"/\\<>,;|{}[]():=#"))


def info_of(data):
    """The new-book text of a postExcelData query, its placeholders undone; None without one."""
    _, found, value = data.partition("&info=")
    if not found:
        return None
    return "".join(_PLACEHOLDERS.get(c, c) for c in value)


def text_of(value):
    """A text value as the user wrote it."""
    return re.sub(r"&(amp|lt)", lambda m: "&" if m.group(1) == "amp" else "<", value)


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


def text_value(value):
    """A "T" field's text, wrapped or not."""
    return text_of(unwrap(value) if value.startswith("<d>") else value)


def texts(text):
    """The unit, the new accounts as (id, code, name) and each voucher's line memos."""
    fields, _ = read(text)
    accounts, memos = [], []
    for item in split_top(unwrap(fields["hna"]), ";") if "hna" in fields else []:
        aid, code, name = 0, "", ""
        for f in split_top(item, "|"):
            if f.startswith("I"):
                aid = int(f[1:])
            elif f.startswith("C"):
                code = text_of(f[1:])
            elif f.startswith("T"):
                name = text_value(f[1:])
        accounts.append((aid, code, name))
    for voucher in split_top(unwrap(fields["hv"]), ";") if "hv" in fields else []:
        lines = []
        for f in split_top(voucher, "|"):
            if f.startswith("hfl:"):
                lines = blocks(unwrap(f[4:]))
        out = []
        for line in lines:
            memo = ""
            for f in split_top(line, "|"):
                if f.startswith("T"):
                    memo = text_value(f[1:])
            out.append(memo)
        memos.append(out)
    return text_of(fields.get("hun", "")), accounts, memos


def opening(text):
    """The opening balances ("hqc") as (id, code, name, debit, credit), amounts in cents."""
    fields, _ = read(text)
    out = []
    for item in split_top(unwrap(fields["hqc"]), ";") if "hqc" in fields else []:
        aid, code, name, d, c = 0, "", "", 0, 0
        for f in split_top(item, "|"):
            if f.startswith("hj:"):
                d = cents(f[3:])
            elif f.startswith("hd:"):
                c = cents(f[3:])
            elif f.startswith("I"):
                aid = int(f[1:])
            elif f.startswith("C"):
                code = text_of(f[1:])
            elif f.startswith("T"):
                name = text_value(f[1:])
        out.append((aid, code, name, d, c))
    return out


# A line's auxiliary item by the key it is sent under.
LINE_AUX = {"hde": "dept", "hpe": "person", "hsu": "supplier", "hcu": "customer"}
# An account's auxiliary switches by their flag.
ACCOUNT_AUX = {"hde:1": "dept", "hpe:1": "person", "hcu:1": "customer", "hsu:1": "supplier"}


def words(text):
    """The voucher words ("hvw") in their order; a voucher's "hw" counts from 0 in it."""
    fields, _ = read(text)
    return [w for w in fields.get("hvw", "").split(",") if w.strip()]


def archives(text):
    """The archive items ("hia") as dicts {id, code, name, type, group}: custom groups (type
    "cgroup"), auxiliary items and persons, in their order."""
    fields, _ = read(text)
    out = []
    for item in split_top(unwrap(fields["hia"]), ";") if "hia" in fields else []:
        a = {"id": 0, "code": "", "name": "", "type": "", "group": 0}
        for f in split_top(item, "|"):
            if f.startswith("htp:"):
                a["type"] = f[4:]
            elif f.startswith("hg:"):
                a["group"] = int(f[3:] or 0)
            elif f.startswith("I"):
                a["id"] = int(f[1:])
            elif f.startswith("C"):
                a["code"] = text_of(f[1:])
            elif f.startswith("T"):
                a["name"] = text_value(f[1:])
        out.append(a)
    return out


def account_settings(text):
    """The accounts' auxiliary settings ("hasw", and the same flags of "hna"): account id ->
    (set of auxiliary kinds, [custom group ids])."""
    fields, _ = read(text)
    out = {}
    for key in ("hna", "hasw"):
        for item in split_top(unwrap(fields[key]), ";") if key in fields else []:
            aid, kinds, groups = 0, set(), []
            for f in split_top(item, "|"):
                if f in ACCOUNT_AUX:
                    kinds.add(ACCOUNT_AUX[f])
                elif f.startswith("hdi:"):
                    groups = [int(g) for g in f[4:].split(",") if g.strip()]
                elif f.startswith("I"):
                    aid = int(f[1:])
            if aid and (kinds or groups):
                have = out.setdefault(aid, (set(), []))
                have[0].update(kinds)
                have[1].extend(g for g in groups if g not in have[1])
    return out


def voucher_extras(text):
    """Per voucher its word's position ("hw", 0 when left out) and per line its auxiliary items:
    a dict kind -> archive id, custom items under "custom" as [(group id, item id)]."""
    fields, _ = read(text)
    out = []
    for voucher in split_top(unwrap(fields["hv"]), ";") if "hv" in fields else []:
        word, lines = 0, []
        for f in split_top(voucher, "|"):
            if f.startswith("hw:"):
                word = int(f[3:] or 0)
            elif f.startswith("hfl:"):
                lines = blocks(unwrap(f[4:]))
        extras = []
        for line in lines:
            aux, item = {}, None
            for f in split_top(line, "|"):
                key, _, value = f.partition(":")
                if key in LINE_AUX:
                    aux[LINE_AUX[key]] = int(value or 0)
                elif key == "hdi":
                    item = int(value or 0)
                elif key == "hdg" and item:
                    aux.setdefault("custom", []).append((int(value or 0), item))
                    item = None
            extras.append(aux)
        out.append((word, extras))
    return out


def balanced(lines):
    return sum(d for _, d, _ in lines) == sum(c for _, _, c in lines)


def main():
    text = open(sys.argv[-1], encoding="utf-8").read()
    if "--texts" in sys.argv:
        unit, accounts, memos = texts(text)
        print("unit " + unit)
        for acc in accounts:
            print("account %d %s %s" % acc)
        for n, lines in enumerate(memos):
            print("memos %d %s" % (n, "|".join(lines)))
        return 0
    if "--opening" in sys.argv:
        rows = opening(text)
        for row in rows:
            print("opening %d %s %s %d %d" % row)
        return 0 if sum(r[3] for r in rows) == sum(r[4] for r in rows) else 1
    _, vouchers = read(text)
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
