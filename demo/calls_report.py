"""The demo server's report side: the report tables the balance sheet and income statement pages
calculate, and the closed months' account snapshot their formulas read.

The client evaluates a report itself over its cache: months up to the last closed one come from
the period-end snapshot rows (one per leaf account, with the debit and credit of month 0, the
opening, and of every closed month), the open month from its vouchers. The snapshot is derived
from the book whenever the server starts, so it always agrees with the vouchers it serves.
"""
import json
import os
import re

import cache_server
import calls_ledger
import make_book
import read_submit

TEMPLATE_SCENE, SHOP_USER_SCENE, PLUS_SCENE = 3, 5, 7
TEMPLATE_ID = 1
NEW_BOOK_MEMBER_FLOOR = 100
CODE_SCENE, OPENING_SCENE, VOUCHER_SCENE, CLOSE_SCENE, SUMMARY_SCENE = 60, 61, 63, 65, 70
CELL_SEP = "\ue796"  # between the cells of a report's formula list
VOID_STATUS = 6

BALANCE_SHEET_ID, INCOME_ID = 901, 902
# The two report tables and the pages that lay them out. A page writes its lines' formulas for
# the month it shows; the table lists every call of every month, so the client evaluates the
# year once and a change of month only fills the cells again.
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
REPORTS = {BALANCE_SHEET_ID: ("资产负债表", "balance_sheet.html"), INCOME_ID: ("利润表", "income.html")}
MONTHS = range(1, 13)
# A line of a statement page: bsLine(row, label, accounts, side) or isLine(...), side D or C.
PAGE_LINE = re.compile(r'^(bsLine|isLine)\(\d+, "[^"]*", "([^"]+)", "([DC])"\);$', re.M)


def line_calls(kind, codes, side):
    """The report function calls a page line writes, for every month it can show."""
    own, other = ("借", "贷") if side == "D" else ("贷", "借")
    if kind == "bsLine":
        # Balances of each leaf taken on its own side, so a line of accounts of both directions
        # (input and output VAT, a contra account) nets correctly.
        calls = ["$年初%s方余额(%s)" % (own, codes), "$年初%s方余额(%s)" % (other, codes)]
        for m in MONTHS:
            calls += ["$科目%s方余额(%s,%d)" % (own, codes, m), "$科目%s方余额(%s,%d)" % (other, codes, m)]
        return calls
    # Gross amounts on the line's own side: the carry to 本年利润 posts on the other side.
    return [c for m in MONTHS for c in ("$累计%s方发生额(%s,%d)" % (own, codes, m),
                                        "$累计%s方发生额(%s,1-%d)" % (own, codes, m))]


def page_calls(page):
    with open(os.path.join(PAGES, page), encoding="utf-8") as f:
        text = f.read()
    calls = [c for kind, codes, side in PAGE_LINE.findall(text) for c in line_calls(kind, codes, side)]
    return list(dict.fromkeys(calls))


SUMMARY_FIRST_ID = 7001
# The plug-in catalogue beside the two reports: (id, name, style, sort); style 1 is a report.
CATALOGUE = [(903, "现金流量表", 1, 3), (911, "固定资产卡片", 2, 11), (912, "进销存", 2, 12), (913, "工资条", 2, 13)]


def fun_info(calls):
    return CELL_SEP.join("%d:%s" % (n, f) for n, f in enumerate(calls, 1))


def plus_row(pid):
    name, page = REPORTS[pid]
    formulas = page_calls(page)
    return "I%d|E%d|T%s|style:1|sort:%d|status:1|fun_info:%s|have_list_function:0" % (
        pid, pid, name, pid - 900, fun_info(formulas))


def catalogue_rows():
    return ["I%d|E%d|T%s|style:%d|sort:%d|status:1|ico:%s" % (pid, pid, name, style, sort,
                                                             "table" if style == 1 else "puzzle-piece")
            for pid, name, style, sort in CATALOGUE]


def field(text, key):
    return cache_server.get_field(text, key)


def voucher_status(text):
    body = cache_server.compact_part(text)
    if body is not None:
        return cache_server.to_int(cache_server.voucher_get(body, "H"))
    return cache_server.to_int(field(text, "hu"))


def summary_rows(server, book, year):
    """The period-end snapshot of every leaf account with amounts, months 0 to the last closed."""
    tables = server.tables
    live = lambda scene: [r for r in tables.get((scene, book, year), {}).values() if not r["deleted"]]
    accounts = live(CODE_SCENE)
    parents = {cache_server.to_int(field(r["text"], "P")) for r in accounts}
    id_of_sn = {r["sn"]: r["id"] for r in accounts}
    leaves = {r["id"] for r in accounts if r["id"] not in parents}
    last = max([cache_server.to_int(field(r["text"], "month")) for r in live(CLOSE_SCENE)
                if cache_server.to_int(field(r["text"], "status")) == 1] + [0])
    amounts = {}  # (account id, month) -> [debit, credit]

    def add(rid, month, debit, credit):
        cell = amounts.setdefault((rid, month), [0, 0])
        cell[0] += debit
        cell[1] += credit

    for r in live(OPENING_SCENE):
        rid = cache_server.to_int(field(r["text"], "code_id"))
        add(rid, 0, cache_server.to_int(field(r["text"], "d2")), cache_server.to_int(field(r["text"], "d3")))
    for r in live(VOUCHER_SCENE):
        month = cache_server.to_int(field(r["text"], "month"))
        if not 1 <= month <= last or voucher_status(r["text"]) == VOID_STATUS:
            continue
        voucher = calls_ledger.read_voucher(r["text"], id_of_sn)
        for rid, debit, credit, _memo in voucher["lines"] if voucher else []:
            add(rid, month, debit, credit)
    rows = []
    for n, rid in enumerate(sorted(leaves)):
        pairs = ["%s_%d:%d" % (side, m, amounts[(rid, m)][k]) for m in range(last + 1) if (rid, m) in amounts
                 for k, side in ((0, "jie"), (1, "dai"))]
        if pairs:
            rows.append("I%d|E%d|code_id:%d|%s" % (SUMMARY_FIRST_ID + n, SUMMARY_FIRST_ID + n, rid, "|".join(pairs)))
    return last, rows


def template_row():
    """The chart template a voucher workbook is mapped to when it makes a new book: the sample
    book's own chart."""
    accounts = ";".join("I%d|C%s|T<d>%s</d>|ct:%d|fx:%d|ibc:0|ic:0" % (21 + n, code, title, ctype, fx)
                        for n, (code, title, fx, ctype, _) in enumerate(make_book.ACCOUNTS))
    return "I%d|E%d|T小企业会计准则|accodelist:<d>%s</d>" % (TEMPLATE_ID, TEMPLATE_ID, accounts)


def on_new_book(server, conn, ref, data):
    """A workbook import's submission: read on its own terms (the cache server's answer and its
    "excelbook" line); the new book is kept as a membership of the demo user before the answer
    is made, so the book is on disk when the client hears of it."""
    try:
        info = read_submit.info_of(data)
        fields, vouchers = read_submit.read(info or "")
        unit = read_submit.texts(info or "")[0]
    except ValueError:
        server.on_excel_book(conn, ref, data, make_book.USER_ID)
        return
    members = server.table(SHOP_USER_SCENE, 0, 0)
    shops = [cache_server.to_int(field(r["text"], "shop_id")) for r in members.values()]
    mid = max(list(members) + [NEW_BOOK_MEMBER_FLOOR]) + 1
    shop = max(shops + [make_book.BOOK]) + 1
    name = (unit or "导入账套").replace("|", " ")
    server.cache_command("member", "%d %d %d %d-01-01 %d 1 %s" % (mid, make_book.USER_ID, shop, make_book.YEAR,
                                                                   make_book.YEAR, name))
    server.on_excel_book(conn, ref, data, make_book.USER_ID)
    cache_server.say("newbook " + json.dumps({"shop": shop, "name": name, "vouchers": len(vouchers)},
                                             ensure_ascii=False))


def put_if_changed(server, scene, book, year, text):
    rid = cache_server.to_int(field(text, "I"))
    row = server.table(scene, book, year).get(rid)
    if row is None or row["deleted"] or row["text"] != text:
        server.put_row(scene, book, year, text)


def add_report_rows(server):
    for text in [plus_row(pid) for pid in REPORTS] + catalogue_rows():
        put_if_changed(server, PLUS_SCENE, 0, 0, text)
    put_if_changed(server, TEMPLATE_SCENE, 0, 0, template_row())
    books = {(b, y) for (s, b, y) in server.tables if s == CODE_SCENE}
    for book, year in sorted(books):
        last, rows = summary_rows(server, book, year)
        for text in rows:
            put_if_changed(server, SUMMARY_SCENE, book, year, text)
        cache_server.say("reports book=%d year=%d closed=%d snapshot=%d" % (book, year, last, len(rows)))


def register(server):
    load = server.load

    # The snapshot follows the book as loaded (made afresh or restored), so it is added after.
    def load_with_reports(seed, reset):
        load(seed, reset)
        with server.state:
            add_report_rows(server)
        server.save()

    server.load = load_with_reports
    server.own["AcDocument\\postExcelData"] = lambda conn, ref, data: on_new_book(server, conn, ref, data)
