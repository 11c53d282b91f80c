"""The demo's table report plug-ins: a small table of account balances in two versions, their
table files served by id in pieces, and the stored results of the closed months.

The 科目余额简表 was first made with five accounts (version 905); from July on its current version
(904, same edition group) has a sixth. The closed months keep the results they were closed with,
made with the old version, so a closed month opens that version and its stored numbers, while
the open month opens the current version, which the client fills from its own cache.
"""
import struct

import cache_server
import calls_report
import wqf_write

PLUS_SCENE, TABLE_DATA_SCENE, CODE_SCENE, SUMMARY_SCENE, CLOSE_SCENE = 7, 68, 60, 70, 65
PIECE = 40960
GROUP = 904
OLD_ID, CURRENT_ID = 905, 904
NAME = "科目余额简表"
OLD_ACCOUNTS = [("1001", "库存现金"), ("1002", "银行存款"), ("1122", "应收账款"), ("1405", "库存商品"),
                ("2202", "应付账款")]
VERSIONS = {
    OLD_ID: {"accounts": OLD_ACCOUNTS, "path": "plus/wqf/balances_1.wqf", "current": 0},
    CURRENT_ID: {"accounts": OLD_ACCOUNTS + [("2221", "应交税费")], "path": "plus/wqf/balances_2.wqf", "current": 1},
}
HEADINGS = ("科目", "本期借方", "本期贷方", "期末余额")
FIXED_SAVE_TIME = "20240701000000"
TABLE_DATA_FIRST_ID = 90000
# The first month the current version reports; the months before it closed with the old one.
FIRST_CURRENT_MONTH = 7


def cell_calls(code):
    """The report calls of an account's three amount cells, each cell's calls subtracted in turn:
    the month's debits, its credits and the closing balance (each leaf's balance on its own side,
    debit less credit)."""
    return [["$借方发生额(%s)" % code], ["$贷方发生额(%s)" % code],
            ["$本期末级科目余额取借方(%s)" % code, "$本期末级科目余额取贷方(%s)" % code]]


def function_list(accounts):
    """Every call of the table, numbered from 1, as the plug-in row's function list."""
    return [call for code, _ in accounts for cell in cell_calls(code) for call in cell]


def table_bytes(pid):
    accounts = VERSIONS[pid]["accounts"]
    cells = [{"row": 1, "col": c + 1, "value": h, "align": 1} for c, h in enumerate(HEADINGS)]
    for r, (code, title) in enumerate(accounts, 2):
        cells.append({"row": r, "col": 1, "value": "%s %s" % (code, title)})
        for c, calls in enumerate(cell_calls(code), 2):
            cells.append({"row": r, "col": c, "value": "-".join(calls), "money": True})
    rows = len(accounts) + 1
    sheet = {"name": NAME, "rows": rows, "cols": 4, "fixed_rows": 1, "widths": [150, 130, 130, 150],
             "heights": [30] * rows, "cells": cells}
    return wqf_write.table_file(NAME, [sheet], file_type=1, save_time=FIXED_SAVE_TIME)


def plus_row(pid, data):
    v = VERSIONS[pid]
    return ("I%d|E%d|T%s|style:1|sort:4|status:1|page_type:0|sign:%s|file_path:%s|plus_edition_group_id:%d|"
            "is_current:%d|fun_info:%s|have_list_function:0" % (
                pid, pid, NAME, wqf_write.signature(data), v["path"], GROUP, v["current"],
                calls_report.fun_info(function_list(v["accounts"]))))


def leaf_months(server, book, year):
    """Each leaf's debit and credit per month (0 the opening) from the closed months' snapshot,
    the codes of the accounts, and the last closed month."""
    rows = [r for r in server.table(SUMMARY_SCENE, book, year).values() if not r["deleted"]]
    accounts = {r["id"]: cache_server.get_field(r["text"], "C")
                for r in server.table(CODE_SCENE, book, year).values() if not r["deleted"]}
    months = {}
    for r in rows:
        rid = cache_server.to_int(cache_server.get_field(r["text"], "code_id"))
        for piece in cache_server.split_fields(r["text"]):
            side, _, rest = piece.partition("_")
            month, _, amount = rest.partition(":")
            if side in ("jie", "dai") and month.isdigit():
                cell = months.setdefault((rid, int(month)), [0, 0])
                cell[0 if side == "jie" else 1] += cache_server.to_int(amount)
    return months, accounts


def call_value(call, month, months, accounts):
    """A call's value for a closed month, in hundredths, as the client's evaluation gives it."""
    name, _, rest = call[1:].partition("(")
    code = rest.rstrip(")")
    leaves = {rid for rid, c in accounts.items() if c.startswith(code)} & {rid for rid, _ in months}
    if name in ("借方发生额", "贷方发生额"):
        k = 0 if name == "借方发生额" else 1
        return sum(months.get((rid, month), [0, 0])[k] for rid in leaves)
    total = 0
    for rid in leaves:
        balance = sum(months.get((rid, m), [0, 0])[0] - months.get((rid, m), [0, 0])[1] for m in range(month + 1))
        total += max(balance, 0) if name == "本期末级科目余额取借方" else max(-balance, 0)
    return total


def month_row(server, book, year, month, pid):
    """The row of a version's results for a closed month, as the book keeps its closed reports."""
    months, accounts = leaf_months(server, book, year)
    calls = function_list(VERSIONS[pid]["accounts"])
    data = calls_report.CELL_SEP.join("%d:%d" % (n, call_value(c, month, months, accounts))
                                      for n, c in enumerate(calls, 1))
    rid = TABLE_DATA_FIRST_ID + pid % 100 * 100 + month
    return "I%d|E%d|month:%d|day:0|plus_id:%d|functionmd5:|data:%s" % (rid, rid, month, pid, data)


def stored_results(server, book, year):
    """The old version's results of the months closed before the current version was made."""
    last = max([cache_server.to_int(cache_server.get_field(r["text"], "month"))
                for r in server.table(CLOSE_SCENE, book, year).values()
                if not r["deleted"] and cache_server.to_int(cache_server.get_field(r["text"], "status")) == 1] + [0])
    return [month_row(server, book, year, m, OLD_ID) for m in range(1, min(last, FIRST_CURRENT_MONTH - 1) + 1)]


def month_closed(server, book, year, month):
    """A month closed with the current version: its results are kept as the close left them."""
    calls_report.put_if_changed(server, TABLE_DATA_SCENE, book, year, month_row(server, book, year, month, CURRENT_ID))


def month_reopened(server, book, year, month):
    for pid in VERSIONS:
        row = server.table(TABLE_DATA_SCENE, book, year).get(TABLE_DATA_FIRST_ID + pid % 100 * 100 + month)
        if row is not None and not row["deleted"]:
            row["deleted"], row["key"] = True, server.bump()


def byid_messages(pid, isplus, data):
    """The download of a file by id: its piece count, then every piece of at most 40960 bytes."""
    head = lambda kind: struct.pack("<iBiB", 0, kind, pid, isplus)
    count = (len(data) + PIECE - 1) // PIECE
    yield head(2) + struct.pack("<ii", count, 0)
    for k in range(count):
        piece = data[k * PIECE:(k + 1) * PIECE]
        yield head(3) + struct.pack("<ii", k, len(piece)) + piece


def error_message(pid, isplus, text):
    body = wqf_write.compact(text)
    return struct.pack("<iBiB", 0, 1, pid, isplus) + struct.pack("<q", 18 << 32 | len(body)) + body


def on_byid(server, conn, ref, text):
    query = dict(kv.split("=", 1) for kv in text.split("&") if "=" in kv)
    pid, isplus = cache_server.to_int(query.get("id", "0")), cache_server.to_int(query.get("isplus", "0"))
    data = server.plus_files.get(pid) if isplus == 1 else None
    cache_server.say("byid id=%d isplus=%d %s" % (pid, isplus, "found" if data else "missing"))
    if data is None:
        server.send_text(conn, 4, ref, "", buf=error_message(pid, isplus, "服务器上没有这个插件文件"))
        return
    for message in byid_messages(pid, isplus, data):
        server.send_text(conn, 4, ref, "", buf=message)


def add_plugins(server):
    server.plus_files = {pid: table_bytes(pid) for pid in VERSIONS}
    for pid, data in server.plus_files.items():
        calls_report.put_if_changed(server, PLUS_SCENE, 0, 0, plus_row(pid, data))
    books = {(b, y) for (s, b, y) in server.tables if s == SUMMARY_SCENE}
    for book, year in sorted(books):
        for text in stored_results(server, book, year):
            calls_report.put_if_changed(server, TABLE_DATA_SCENE, book, year, text)


def register(server):
    load = server.load

    # After the report module's own rows: the stored results read the closed months' snapshot.
    def load_with_plugins(seed, reset):
        load(seed, reset)
        with server.state:
            add_plugins(server)
        server.save()

    server.load = load_with_plugins
    server.on_byid = lambda conn, ref, text: on_byid(server, conn, ref, text)
