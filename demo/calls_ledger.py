"""The demo server's ledger rows: what the client's ledger views, voucher list and trial balance
read but do not compute themselves.

The client builds its general ledger and subledger tables from two server scenes: the subledger
(one row per voucher line, under the line's account and each of its parents) and the general
ledger (one row per account and month with the month's debit and credit). Both start with a
month-0 row holding the account's opening balance. The server keeps them in step with the
vouchers: after the book is loaded, after a test command and after every stored post they are
computed again, and only rows whose text changed are written, so a client's differential update
carries just those. A row's id is its order inside its account (the client sorts ledger rows by
id), so each account owns a block of ids.
"""
import json
import sys

import cache_server

VOUCHER, OPENING, ACCOUNT = 63, 61, 60
SUBLEDGER, GENERAL = 66, 67
ID_BLOCK = 100000  # ids per account: room for a year of lines
say = cache_server.say
get_field = cache_server.get_field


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


def _split_escaped(text):
    """Fields of a compact body, split at "|" not escaped by a backslash (escapes kept)."""
    pieces, cur, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur.append(text[i:i + 2])
            i += 2
            continue
        if c == "|":
            pieces.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    pieces.append("".join(cur))
    return pieces


def read_voucher(text, account_of_sn):
    """The voucher of a stored row in either body form as {month, day, word, no, lines}, a line
    being (account id, debit, credit, memo); None when it is no complete voucher."""
    body = cache_server.compact_part(text)
    if body is not None:
        head = {p[:1]: p[1:] for p in _split_escaped(body.split("|>", 1)[0])[1:] if p}
        date = _unescape(head.get("+", ""))
        lines, memo = [], ""
        for chunk in body.split("|>")[1:]:
            f = {}
            for p in _split_escaped(chunk):
                if p and p[:1] not in f:
                    f[p[:1]] = p[1:]
            memo = _unescape(f["G"]) if "G" in f else memo  # a line without a memo carries the one above
            amount, account = cache_server.to_int(f.get("J")), cache_server.to_int(f.get("R"))
            if not account and f.get("9"):
                account = account_of_sn.get(cache_server.to_int(f["9"]), 0)
            credit = "Z" in f and f["Z"] in ("", "2")
            lines.append((account, 0 if credit else amount, amount if credit else 0, memo))
        month = cache_server.to_int(head.get("M")) or cache_server.to_int(get_field(text, "month"))
        word, number = cache_server.to_int(head.get("@"), 1), cache_server.to_int(head.get("*"))
    else:
        at = text.find("fenlu:")
        if at < 0:
            return None
        try:
            fenlu = json.JSONDecoder().raw_decode(text[at + 6:])[0]
        except ValueError:
            return None
        lines = []
        for f in fenlu:
            amount = cache_server.to_int(f.get("jj"))
            account = account_of_sn.get(cache_server.to_int(f.get("jx")), 0)
            debit = cache_server.to_int(f.get("jk"), 1) == 1
            lines.append((account, amount if debit else 0, 0 if debit else amount, str(f.get("jh", ""))))
        date = get_field(text, "hf")
        month = cache_server.to_int(get_field(text, "hb")) or cache_server.to_int(get_field(text, "month"))
        word, number = cache_server.to_int(get_field(text, "hc"), 1), cache_server.to_int(get_field(text, "hd"))
    day = cache_server.to_int(date[8:10]) if len(date) >= 10 else 0
    if not 1 <= month <= 12 or not lines:
        return None
    return {"month": month, "day": day, "word": word, "no": number, "lines": lines}


def _accounts(server, book, year):
    """id -> (sn, parent id, order) of the live accounts, and the account id of each serial."""
    out, of_sn = {}, {}
    for r in server.table(ACCOUNT, book, year).values():
        if r["deleted"]:
            continue
        out[r["id"]] = (r["sn"], cache_server.to_int(get_field(r["text"], "P")))
        of_sn[r["sn"]] = r["id"]
    order = {rid: n for n, rid in enumerate(sorted(out))}
    return {rid: (sn, parent, order[rid]) for rid, (sn, parent) in out.items()}, of_sn


def _with_parents(accounts, rid):
    seen = []
    while rid in accounts and rid not in seen:
        seen.append(rid)
        rid = accounts[rid][1]
    return seen


def ledger_texts(server, book, year):
    """The texts the two ledger scenes should hold, by row id."""
    accounts, of_sn = _accounts(server, book, year)
    opening = {}
    for r in server.table(OPENING, book, year).values():
        if r["deleted"]:
            continue
        rid = cache_server.to_int(get_field(r["text"], "code_id"))
        debit, credit = cache_server.to_int(get_field(r["text"], "d2")), cache_server.to_int(get_field(r["text"], "d3"))
        for a in _with_parents(accounts, rid):
            d, c = opening.get(a, (0, 0))
            opening[a] = (d + debit, c + credit)
    entries = {}   # account -> [(sort key, text fields)]
    months = {}    # (account, month) -> [debit, credit]
    for r in server.table(VOUCHER, book, year).values():
        if r["deleted"]:
            continue
        v = read_voucher(r["text"], of_sn)
        if v is None:
            continue
        for n, (account, debit, credit, memo) in enumerate(v["lines"]):
            for a in _with_parents(accounts, account):
                key = (v["month"], v["day"], v["word"], v["no"], r["id"], n)
                entries.setdefault(a, []).append((key, "month:%d|day:%d|ac_code_id:%d|document_type_id:%d|"
                                                  "document_no:%d|document_id:%d|memo:%s|jie:%d|dai:%d|type:1" % (
                                                      v["month"], v["day"], a, v["word"], v["no"], r["id"],
                                                      memo.replace("|", "｜"), debit, credit)))
                total = months.setdefault((a, v["month"]), [0, 0])
                total[0] += debit
                total[1] += credit
    sub, gen = {}, {}
    for a, (_, _, order) in accounts.items():
        base = (order + 1) * ID_BLOCK
        if a in opening:
            sub[base] = "month:0|ac_code_id:%d|jie:%d|dai:%d|type:0" % (a, opening[a][0], opening[a][1])
            gen[base] = "month:0|ac_code_id:%d|jie:%d|dai:%d" % (a, opening[a][0], opening[a][1])
        for n, (_, text) in enumerate(sorted(entries.get(a, [])), 1):
            sub[base + n] = text
        for m in range(1, 13):
            if (a, m) in months:
                gen[base + m] = "month:%d|ac_code_id:%d|jie:%d|dai:%d" % (m, a, *months[(a, m)])
    return {SUBLEDGER: sub, GENERAL: gen}


def refresh(server, book, year, push=True):
    """Writes the ledger rows that changed; with push, tells a connected client which scenes did."""
    for scene, texts in ledger_texts(server, book, year).items():
        rows = server.table(scene, book, year)
        changed = False
        for rid, body in texts.items():
            text = "I%d|E%d|%s" % (rid, rid, body)
            if rid not in rows or rows[rid]["deleted"] or rows[rid]["text"] != text:
                server.put_row(scene, book, year, text)
                changed = True
        for rid, row in rows.items():
            if rid not in texts and not row["deleted"]:
                row["deleted"], row["key"] = True, server.bump()
                changed = True
        if changed and push and server.conn is not None:
            server.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, server.table_key(rows)))


def _voucher_books(server):
    return sorted({(b, y) for (s, b, y) in list(server.tables) if s == VOUCHER})


def register(server):
    load, store, command = server.load, server.store, server.command

    def on_load(*args, **kwargs):
        load(*args, **kwargs)
        with server.state:
            for book, year in _voucher_books(server):
                refresh(server, book, year, push=False)
        server.save()

    def on_store(scene, book, year, *rest):
        item = store(scene, book, year, *rest)
        if scene == VOUCHER:
            refresh(server, book, year)
        return item

    def on_command(line):
        command(line)
        if line.split(" ", 2)[:2] == ["row", str(VOUCHER)] or line.startswith("release"):
            with server.state:
                for book, year in _voucher_books(server):
                    refresh(server, book, year)

    server.load, server.store, server.command = on_load, on_store, on_command


if __name__ == "__main__":
    sys.exit("calls_ledger.py is part of demo/server.py")
