"""The demo server's ledger rows: what the client's ledger views, voucher list and trial balance
read but do not compute themselves.

The client builds its general ledger and subledger tables from two server scenes: the subledger
(one row per voucher line, under the account the line names only: a parent's subledger is the
client's gathering of its sub-accounts' rows) and the general ledger (one row per account and
month with the month's debit and credit, parents carrying their children's). Both start with
month-0 rows of opening balances, the subledger's each account's own, the general ledger's with
the children's. The server keeps them in step with the vouchers: after the book is loaded, after
a test command and after every stored post they are computed again, and only rows whose text
changed are written, so a client's differential update carries just those. The client sorts
ledger rows by id and runs a balance down them, so ids follow the order a ledger is read in:
the general ledger's a block per account, the subledger's openings first and then every line of
the year in date order, since a parent's subledger interleaves its children's lines. The sums
and the lines' ids are kept between posts (ledger_totals.py): a post writes the rows it moved.
"""
import json
import sys

import begin_text
import cache_server
import calls_report
import ledger_totals
import stored_voucher

VOUCHER, OPENING, ACCOUNT = 63, 61, 60
SUBLEDGER, GENERAL, SUMMARY = 66, 67, 70
ID_BLOCK = 100000  # general-ledger ids per account; the subledger's openings below SUB_LINES
SUB_LINES = ledger_totals.FIRST_LINE  # the first subledger line's id: room below for every account's opening
say = cache_server.say
get_field = cache_server.get_field


# The one reader of a stored voucher, in any of its forms.
read_voucher = stored_voucher.read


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


def account_totals(server, book, year):
    """The accounts, and per account its opening (debit, credit) and its (debit, credit) per month,
    parents carrying their children's amounts; then each account's own opening and the year's
    subledger lines as (sort key, row text) under the account each line names, sorted (kept
    between calls: not to be changed)."""
    t = ledger_totals.totals(server, book, year)
    opening, months, own_opening = t.rolled()
    return t.accounts, opening, months, own_opening, t.lines


def ledger_texts(server, book, year, with_lines=True):
    """The texts the two ledger scenes should hold, by row id; without the subledger's voucher
    lines when with_lines is false."""
    accounts, opening, months, own_opening, lines = account_totals(server, book, year)
    sub, gen = {}, {}
    parents = {parent for _, parent, _ in accounts.values()}
    for a, (_, _, order) in accounts.items():
        base = (order + 1) * ID_BLOCK
        # Every ledger opens with its opening row, a zero one too: the client draws a year's
        # 上年结转 line only from such a row. A parent's subledger gathers its leaves' rows.
        if a in own_opening or a not in parents:
            sub[ID_BLOCK + order] = "month:0|ac_code_id:%d|jie:%d|dai:%d|type:0" % (a, *own_opening.get(a, (0, 0)))
        gen[base] = "month:0|ac_code_id:%d|jie:%d|dai:%d" % (a, *opening.get(a, (0, 0)))
        for m in range(1, 13):
            if (a, m) in months:
                # The client shows a general-ledger line by its memo: the month's total line.
                gen[base + m] = "month:%d|ac_code_id:%d|memo:本月合计|jie:%d|dai:%d" % (m, a, *months[(a, m)])
    if with_lines:
        sub.update(ledger_totals.totals(server, book, year).body_of)
    return {SUBLEDGER: sub, GENERAL: gen}


def money(cents):
    return "%s%d.%02d" % ("-" if cents < 0 else "", abs(cents) // 100, abs(cents) % 100)


def trial_balance(server, book, year, first, last):
    """Rows of the trial balance for months first..last: per account in code order its balance
    before the period, the period's debit and credit, and its balance after, each balance on its
    own side; then the total of the first-level accounts."""
    accounts, opening, months, _, _ = account_totals(server, book, year)
    rows, total = [], [0] * 6
    texts = {r["id"]: r["text"] for r in server.table(ACCOUNT, book, year).values() if not r["deleted"]}
    for a in sorted(accounts, key=lambda a: get_field(texts[a], "C")):
        text = texts[a]
        od, oc = opening.get(a, (0, 0))
        for m in range(1, first):
            d, c = months.get((a, m), (0, 0))
            od, oc = od + d, oc + c
        pd = sum(months.get((a, m), (0, 0))[0] for m in range(first, last + 1))
        pc = sum(months.get((a, m), (0, 0))[1] for m in range(first, last + 1))
        if not (od or oc or pd or pc):
            continue
        before, after = od - oc, od - oc + pd - pc
        values = [max(before, 0), max(-before, 0), pd, pc, max(after, 0), max(-after, 0)]
        level = cache_server.to_int(get_field(text, "L"), 1)
        if level == 1:
            total = [t + v for t, v in zip(total, values)]
        rows.append(dict({"id": a, "code": get_field(text, "C"), "title": get_field(text, "T"), "level": level},
                         **dict(zip(TRIAL_FIELDS, map(money, values)))))
    rows.append(dict({"id": 0, "code": "", "title": "合计", "level": 1}, **dict(zip(TRIAL_FIELDS, map(money, total)))))
    return rows


TRIAL_FIELDS = ("begin_jie", "begin_dai", "jie", "dai", "end_jie", "end_dai")


def on_trial_balance(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book, year = cache_server.to_int(q.get("shop_id")), cache_server.to_int(q.get("year"))
    # The page asks for a year of its own; the client's "year" is its work year.
    year = cache_server.to_int(q.get("view_year"), year) or year
    first = min(max(cache_server.to_int(q.get("month_from"), 1), 1), 12)
    last = min(max(cache_server.to_int(q.get("month_to"), 12), first), 12)
    rows = trial_balance(server, book, year, first, last)
    say("trial book=%d year=%d months=%d-%d rows=%d" % (book, year, first, last, len(rows)))
    server.reply(conn, ref, {"code": 200, "data": "<1|1>" + json.dumps(rows, ensure_ascii=False)})


def refresh(server, book, year, push=True):
    """Writes the ledger rows and the closed months' snapshot rows that changed; with push, tells a
    connected client which scenes did. The snapshot holds the openings the statements read, so an
    opening saved moves it as it moves the ledgers. Only the rows that may have changed are
    looked at: the voucher lines put or moved since, the rows whose wanted text changed, and the
    rows changed by anyone else since the last refresh."""
    scenes = ledger_texts(server, book, year, with_lines=False)
    _, snapshot = calls_report.summary_rows(server, book, year)
    scenes[SUMMARY] = {cache_server.to_int(get_field(t, "I")): t.split("|", 2)[2] for t in snapshot}
    lines = ledger_totals.totals(server, book, year)
    touched = lines.take_line_changes()
    for scene, texts in scenes.items():
        rows = server.table(scene, book, year)
        kept = ledger_totals.written(server, book, year, scene)
        check, whole = kept.to_check(rows, texts)
        if scene == SUBLEDGER:
            check.update(lines.body_of if whole else touched)
        changed = False
        for rid in sorted(check):
            body = lines.body_of.get(rid) if scene == SUBLEDGER and rid >= SUB_LINES else texts.get(rid)
            row = rows.get(rid)
            if body is not None:
                text = "I%d|E%d|%s" % (rid, rid, body)
                if row is None or row["deleted"] or row["text"] != text:
                    server.put_row(scene, book, year, text)
                    changed = True
            elif row is not None and not row["deleted"]:
                row["deleted"], row["key"] = True, server.bump()
                changed = True
        kept.done(rows, texts)
        if changed and push and server.conn is not None:
            server.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, server.table_key(rows)))


def save_openings(server, book, year, rows):
    """Stores the opening balances of a saved sheet ("~2" rows: account id R, code C, serial E,
    debit d[1], credit d[2]) on the book's opening rows; answers "serial|id" per row."""
    accounts, _ = _accounts(server, book, year)
    by_code = {get_field(r["text"], "C"): r["id"] for r in server.table(ACCOUNT, book, year).values()
               if not r["deleted"]}
    table = server.table(OPENING, book, year)
    by_account = {cache_server.to_int(get_field(r["text"], "code_id")): r for r in table.values() if not r["deleted"]}
    pairs = []
    for row in rows:
        account = by_code.get(row["C"]) or (row["R"] if row["R"] in accounts else 0)
        if account not in accounts:
            continue
        debit, credit = row["d"][1], row["d"][2]
        old = by_account.get(account)
        rid = old["id"] if old else max(list(table) + [400]) + 1
        sn = old["sn"] if old else (row["E"] or 8000 + rid)
        if debit == 0 and credit == 0:
            if old:
                old["deleted"], old["key"] = True, server.bump()
        else:
            text = "I%d|E%d|code_id:%d|code_sn:%d" % (rid, sn, account, accounts[account][0])
            text += "".join("|%s:%d" % (k, v) for k, v in (("d2", debit), ("d3", credit)) if v)
            if old and get_field(old["text"], "e2"):
                text += "|e2:" + get_field(old["text"], "e2")
            by_account[account] = server.put_row(OPENING, book, year, text, sn)
        pairs.append("%d|%d" % (row["E"] or sn, rid))
    return pairs


def on_begin_save(server, conn, ref, data):
    """The opening-balance save of the page: kept in the book, so the ledgers and the trial balance
    start from it, and answered with the rows' server ids. Both save forms are read: the sheet's
    rows "id|code|sn" with twelve slots, and the "~2" text."""
    q = cache_server.query_fields(data)
    book, year = cache_server.to_int(q.get("shop_id")), cache_server.to_int(q.get("year"))
    if cache_server.is_sheet_save(data):
        sheet = cache_server.read_sheet_save(data)
        rows = [{"R": r["id"], "C": r["code"], "E": r["sn"], "d": r["d"]} for r in sheet["rows"]] if sheet["ok"] else None
    else:
        info = next((value for name, value in cache_server.form_fields(data) if name == "info"), "")
        rows = begin_text.read(info)
        for row in rows or []:
            for aux in row["aux"]:
                aux["T"] = cache_server.decode_placeholders(aux["T"])
    if rows is None:
        say("beginsave refused")
        server.reply(conn, ref, {"code": 400, "msg": "期初数据无法读取"})
        return
    pairs = save_openings(server, book, year, rows)
    server.reply(conn, ref, {"code": 200, "data": ",".join(["1"] + pairs)})
    say("beginsave book=%d year=%d rows=%d" % (book, year, len(pairs)))
    refresh(server, book, year)
    server.save()


def book_years(server, book):
    """The years of a book that hold vouchers or opening balances, ascending."""
    return sorted({y for (s, b, y), rows in list(server.tables.items())
                   if s in (VOUCHER, OPENING) and b == book and y and any(not r["deleted"] for r in rows.values())})


def on_book_years(server, conn, ref, data):
    """The years the ledger pages can pick, as "2023,2024"."""
    book = cache_server.to_int(cache_server.query_fields(data).get("shop_id"))
    years = book_years(server, book) if book > 0 else []
    if not years:
        say("ledger years book=%d none" % book)
        server.reply(conn, ref, {"code": 404, "msg": "这个账套还没有账"})
        return
    say("ledger years book=%d %s" % (book, ",".join(map(str, years))))
    server.reply(conn, ref, {"code": 200, "data": ",".join(map(str, years))})


def _voucher_books(server):
    # A year opened by a year end has openings and no vouchers yet: its ledgers start from those.
    return sorted({(b, y) for (s, b, y) in list(server.tables) if s in (VOUCHER, OPENING) and b > 0})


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
    server.own["ledger/trialBalance"] = lambda conn, ref, data: on_trial_balance(server, conn, ref, data)
    server.own["ledger/years"] = lambda conn, ref, data: on_book_years(server, conn, ref, data)
    server.own["Blanace/saveBlanace"] = lambda conn, ref, data: on_begin_save(server, conn, ref, data)


if __name__ == "__main__":
    sys.exit("calls_ledger.py is part of demo/server.py")
