"""The one reader of a stored voucher, used by everything in the demo server that sums vouchers:
the ledger rows and trial balance, the month end's checks, carry and stored figures, the year
end, the closed months' snapshot the statements and designed reports read, the voucher index and
the new book of an import.

A voucher is stored in one of three forms, and reads the same in each:
- the compact body ("~1|" head, "|>" per line) the client posts, whose month is only the head's
  "M";
- the same body behind a "month:" field, as the demo's own books and the server's carries are
  written;
- keyed fields ("hb" month, "hc" word, "hd" number, "hf" date, "hu" status, "ht" type) with the
  lines in "fenlu:[...]", as the second sample book keeps half of its vouchers.
"""
import functools
import json

import cache_server

to_int = cache_server.to_int
get_field = cache_server.get_field
# The keyed form's line fields of the four archive kinds; item groups come as "jv" pairs.
KEY_KINDS = {"js": -1, "jq": -2, "jt": -3, "jr": -4}


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append(text[i + 1])
            i += 2
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def _month_of(month, date, text, fields=None):
    month = to_int(month) or to_int(fields.get("month", "") if fields is not None else get_field(text, "month"))
    if not month and len(date) >= 7:
        month = to_int(date[5:7])
    return month


def head(text, word=1):
    """{month, day, date, word, no, status, kind} of a stored voucher in any form; month 0 when
    none can be read, the given word when it names none."""
    return dict(_head(text, word))


# The ledger sums, the numbering and the month index each read a voucher: a text is read once,
# and read again only when it changes.
@functools.lru_cache(maxsize=1 << 17)
def _head(text, word):
    body = cache_server.compact_part(text)
    if body is not None:
        h = {}
        for p in cache_server.voucher_header_pieces(body)[0]:
            if p:
                h.setdefault(p[:1], p[1:])
        date = _unescape(h.get("+", ""))
        out = {"month": _month_of(h.get("M"), date, text), "word": to_int(h.get("@"), word), "no": to_int(h.get("*")),
               "status": to_int(h.get("H")), "kind": to_int(h.get("Q"))}
    else:
        # The fields split out once, the first of each name kept, as get_field finds it.
        f = {}
        for p in cache_server.split_fields(text):
            name, colon, value = p.partition(":")
            if colon:
                f.setdefault(name.lower(), value)
        date = f.get("hf", "")
        out = {"month": _month_of(f.get("hb", ""), date, text, f), "word": to_int(f.get("hc", ""), word),
               "no": to_int(f.get("hd", "")), "status": to_int(f.get("hu", "")),
               "kind": to_int(f.get("ht", ""))}
    out["date"] = date
    out["day"] = to_int(date[8:10]) if len(date) >= 10 else 0
    return out


# The lines come as (account id, or 0 with the account's serial, debit, credit, memo): the serial is
# looked up per read, as the accounts may have changed since.
def _compact_lines(body):
    lines, auxes, memo = [], [], ""
    for chunk in body.split("|>")[1:]:
        pieces = cache_server.split_escaped(chunk)
        f = {}
        for p in pieces:
            if p and p[:1] not in f:
                f[p[:1]] = p[1:]
        memo = _unescape(f["G"]) if "G" in f else memo  # a line without a memo carries the one above
        amount, account, sn = to_int(f.get("J")), to_int(f.get("R")), None
        if not account and f.get("9"):
            sn = to_int(f["9"])
        credit = "Z" in f and f["Z"] in ("", "2")
        lines.append((account, sn, 0 if credit else amount, amount if credit else 0, memo))
        auxes.append(tuple(sorted((to_int(k), to_int(i)) for k, _, i in
                                  (p[1:].partition(".") for p in pieces if p.startswith(";") and "." in p))))
    return lines, auxes


def _keyed_lines(text):
    at = text.find("fenlu:")
    if at < 0:
        return None
    try:
        fenlu = json.JSONDecoder().raw_decode(text[at + 6:])[0]
    except ValueError:
        return None
    lines, auxes = [], []
    for f in fenlu if isinstance(fenlu, list) else []:
        if not isinstance(f, dict):
            continue
        amount = to_int(f.get("jj"))
        debit = to_int(f.get("jk"), 1) == 1
        lines.append((0, to_int(f.get("jx")), amount if debit else 0, 0 if debit else amount, str(f.get("jh", ""))))
        items = [(k, to_int(f.get(key))) for key, k in KEY_KINDS.items() if to_int(f.get(key)) > 0]
        items += [(to_int(d.get("gid")), to_int(d.get("did"))) for d in f.get("jv", []) if isinstance(d, dict)]
        auxes.append(tuple(sorted(items)))
    return lines, auxes


def read(text, account_of_sn):
    """The voucher of a stored row: head() with "lines", each (account id, debit, credit, memo),
    and "aux", per line a sorted tuple of (kind, item id). A line names its account by id, or by
    serial through account_of_sn. None when the text is no complete voucher."""
    got = _lines(text)
    if got is None:
        return None
    v = head(text)
    if not 1 <= v["month"] <= 12 or not got[0]:
        return None
    v["lines"] = [(account if sn is None else account_of_sn.get(sn, 0), debit, credit, memo)
                  for account, sn, debit, credit, memo in got[0]]
    v["aux"] = list(got[1])
    return v


@functools.lru_cache(maxsize=1 << 17)
def _lines(text):
    body = cache_server.compact_part(text)
    got = _compact_lines(body) if body is not None else _keyed_lines(text)
    return None if got is None else (tuple(got[0]), tuple(got[1]))


def accounts_by_sn(server, book, year):
    """The account id of each live account serial of the book year."""
    return {r["sn"]: r["id"] for r in server.table(60, book, year).values() if not r["deleted"]}


def live(server, book, year, account_of_sn=None, months=None, void=False):
    """(row, voucher) of the book year's live vouchers in id order, void ones left out unless
    asked for, those of the given months only when months is given."""
    of_sn = accounts_by_sn(server, book, year) if account_of_sn is None else account_of_sn
    out = []
    for r in sorted(server.table(63, book, year).values(), key=lambda r: r["id"]):
        if r["deleted"]:
            continue
        v = read(r["text"], of_sn)
        if v is None or (months is not None and v["month"] not in months):
            continue
        if v["status"] == VOID_STATUS and not void:
            continue
        out.append((r, v))
    return out


VOID_STATUS = 6
