"""The demo server's month end: closing a month (结账), reopening the last closed one (反结账),
the fixed-asset depreciation check with its voucher, and the carry vouchers a user types.

A close is the server's own work, as a business server does it: the month's profit and loss is
carried to 本年利润 by a carry-over voucher (document type 1), the closed-months snapshot is
made again (it keeps the month's amounts before the carry), the statements' results of the
month are kept as the book's report table data, the month is marked closed and the book's work
period moves on. Closing December also carries 本年利润 to 未分配利润 and opens the next year with
the closing balances as its opening; reopening December takes that next year back, as long as
nothing was done in it. The two accounts are the book's own (carry_accounts): a book whose chart
lacks one is told which account to add. Everything is checked before anything is written: a
close that is refused leaves the book as it was.

A voucher a user saves that only moves profit-and-loss accounts against 4103 is a carry-over
voucher as well; it is stored with document type 1, as the client leaves such vouchers out of an
open month's reports and treats them as system vouchers.
"""
import calendar
import datetime

import cache_server
import calls_ledger
import calls_plugins
import calls_report
import calls_voucher
import stored_voucher

SHOP_USER, CODE, OPENING, WORD, VOUCHER, OVER = 5, 60, 61, 62, 63, 65
TABLE_DATA, SUMMARY, FA_CARD, FA_MOVE = 68, 70, 88, 90
# What the server derives from a year's chart, openings and vouchers: the ledgers and the snapshot.
DERIVED = (66, 67, SUMMARY)
VOID_STATUS, VERIFIED = 6, 2
UNFINISHED = (0, 1, 3)  # draft, waiting for verification, rejected
CARRY_TYPE = 1
PROFIT, RETAINED = "4103", "410401"
PROFIT_TITLE, RETAINED_TITLE, DISTRIBUTION_TITLE = "本年利润", "未分配利润", "利润分配"
NO_PROFIT_ACCOUNT = ("结转损益要转入“本年利润”科目，本账套的科目表里没有这个末级科目；"
                     "请先在科目表里新增（如 4103 本年利润）再结账")
NO_RETAINED_ACCOUNT = ("年末结账要把本年利润转入“利润分配—未分配利润”科目，本账套的科目表里没有这个末级科目；"
                       "请先在科目表里新增（如 4104 利润分配 下的 410401 未分配利润）再结账")
CARRY_MEMO, YEAR_CARRY_MEMO, DEPRECIATION_MEMO = "结转损益", "结转本年利润", "计提折旧"
ACCUMULATED = "1602"
REFUSED = 601  # the page's onAjaxError_601 shows the text
say = cache_server.say
field = cache_server.get_field
to_int = cache_server.to_int


class Refusal(Exception):
    """A month-end step that cannot be done; its text is what the page shows."""


# ---- reading the book ----
def chart(server, book, year):
    """code -> (id, sn, direction) of the live accounts, id -> code, and the leaf codes."""
    rows = [r for r in server.table(CODE, book, year).values() if not r["deleted"]]
    by_code = {field(r["text"], "C"): (r["id"], r["sn"], to_int(field(r["text"], "fx"), 1)) for r in rows}
    code_of = {v[0]: c for c, v in by_code.items()}
    parents = {to_int(field(r["text"], "P")) for r in rows}
    leaves = {c for c, v in by_code.items() if v[0] not in parents}
    return by_code, code_of, leaves


def carry_accounts(server, book, year):
    """The leaf codes of 本年利润 and of the account the year's profit goes to at the year end (未分配利润,
    else a 利润分配 kept without sub-accounts), as the book's chart has them; None for one it lacks.
    The usual codes win where a chart has them; any other code serves by its title."""
    by_code, _, leaves = chart(server, book, year)
    titles = {}
    for r in server.table(CODE, book, year).values():
        code = field(r["text"], "C")
        if not r["deleted"] and code in leaves:
            titles[code] = field(r["text"], "T").replace("<d>", "").replace("</d>", "").strip()

    def first(usual, *wanted):
        if usual in leaves:
            return usual
        for title in wanted:
            found = sorted(c for c, t in titles.items() if t == title)
            if found:
                return found[0]
        return None
    return first(PROFIT, PROFIT_TITLE), first(RETAINED, RETAINED_TITLE, DISTRIBUTION_TITLE)


def voucher_kind(text):
    return stored_voucher.head(text)["kind"]


def voucher_lines(text, id_of_sn):
    """(account id, debit, credit, aux) per line of a stored voucher, and the voucher; aux is a
    sorted tuple of (kind, item id). None when the text is no complete voucher."""
    v = stored_voucher.read(text, id_of_sn)
    if v is None:
        return None
    return [(a, d, c, aux) for (a, d, c, _m), aux in zip(v["lines"], v["aux"])], v


def month_vouchers(server, book, year, month):
    """The live vouchers of the month that are not void: (row, lines, voucher, status, kind)."""
    return [(r, [(a, d, c, aux) for (a, d, c, _m), aux in zip(v["lines"], v["aux"])], v, v["status"], v["kind"])
            for r, v in stored_voucher.live(server, book, year, months=(month,))]


def over_row(server, book, year, month):
    for r in server.table(OVER, book, year).values():
        if not r["deleted"] and to_int(field(r["text"], "month")) == month:
            return r
    return None


def membership_rows(server, book):
    return [r for r in server.table(SHOP_USER, 0, 0).values()
            if not r["deleted"] and to_int(field(r["text"], "shop_id")) == book]


def work_period(server, book):
    """The book's work year and month as its memberships carry them ("date:begin_year_month")."""
    for r in membership_rows(server, book):
        parts = field(r["text"], "date").split("_")
        if len(parts) >= 3:
            return to_int(parts[1]), to_int(parts[2])
    return 0, 0


def set_named(text, values):
    """The row text with its "key:value" fields replaced, those it lacks added at the end."""
    pieces, seen = [], set()
    for p in text.split("|"):
        key = p.split(":", 1)[0] if ":" in p else None
        if key in values:
            p = "%s:%s" % (key, values[key])
            seen.add(key)
        pieces.append(p)
    return "|".join(pieces + ["%s:%s" % kv for kv in values.items() if kv[0] not in seen])


def set_work_period(server, book, year, month):
    for r in membership_rows(server, book):
        parts = field(r["text"], "date").split("_")
        if len(parts) < 3:
            continue
        text = set_named(r["text"], {"date": "%s_%d_%d" % (parts[0], year, month), "yd": year})
        server.put_row(SHOP_USER, 0, 0, text, r["sn"])


# ---- vouchers the server makes ----
def next_voucher_id(server):
    rows = [rid for (s, _b, _y), t in server.tables.items() if s == VOUCHER for rid in t]
    rid = max([server.next_id.get(VOUCHER, 600 + VOUCHER * 1000)] + [i + 1 for i in rows if i < cache_server.LOCAL_ID_FLOOR])
    server.next_id[VOUCHER] = rid + 1
    return rid


def next_number(server, book, year, month, word=1):
    numbers = [0]
    for r in server.table(VOUCHER, book, year).values():
        if not r["deleted"]:
            h = stored_voucher.head(r["text"])
            if (h["month"], h["word"]) == (month, word):
                numbers.append(h["no"])
    return max(numbers) + 1


def put_voucher(server, book, year, month, memo, lines, user, kind=0):
    """Stores a verified voucher dated the month's last day; lines are (code, debit, credit, aux)."""
    by_code, _, _ = chart(server, book, year)
    missing = sorted({l[0] for l in lines} - set(by_code))
    if missing:
        raise Refusal("本账套的科目表里没有科目 %s，不能生成“%s”凭证" % ("、".join(missing), memo))
    rid = next_voucher_id(server)
    day = calendar.monthrange(year, month)[1]
    date = "%d-%02d-%02d" % (year, month, day)
    total = sum(l[1] for l in lines)
    head = "~1|H%d|I%d|M%d|Q%d|V%d|Y%d|@1|*%d|+%s|$%d|1%d|2%s 18:00:00" % (
        VERIFIED, rid, month, kind, user, year, next_number(server, book, year, month), date, total, user, date)
    body = ""
    for code, debit, credit, aux in lines:
        aid, sn, _ = by_code[code]
        pieces = ["G" + memo, "J%d" % (debit or credit), "R%d" % aid] + (["Z"] if credit else []) + ["9%d" % sn]
        body += "|>" + "|".join(pieces + [";%d.%d" % a for a in aux])
    server.put_row(VOUCHER, book, year, "month:%d|%s%s" % (month, head, body), rid)
    return rid


# ---- the month's carry ----
def profit_lines(server, book, year, month, profit=PROFIT):
    """The carry of every profit-and-loss leaf's net of the month, item by item, to 本年利润 (profit)."""
    _, code_of, _ = chart(server, book, year)
    sums = {}
    for _r, lines, _v, _s, _k in month_vouchers(server, book, year, month):
        for aid, debit, credit, aux in lines:
            code = code_of.get(aid, "")
            if code.startswith("6"):
                sums[(code, aux)] = sums.get((code, aux), 0) + debit - credit
    lines = [(code, max(-s, 0), max(s, 0), aux) for (code, aux), s in sorted(sums.items()) if s]
    net = sum(l[1] - l[2] for l in lines)
    if net:
        if profit is None:
            raise Refusal(NO_PROFIT_ACCOUNT)
        lines.append((profit, max(-net, 0), max(net, 0), ()))
    return lines


def year_balance(server, book, year, code):
    """Debit less credit of a leaf over the opening and every voucher of the year (void ones left out)."""
    by_code, _, _ = chart(server, book, year)
    aid = by_code[code][0]
    net = 0
    for r in server.table(OPENING, book, year).values():
        if not r["deleted"] and to_int(field(r["text"], "code_id")) == aid:
            net += to_int(field(r["text"], "d2")) - to_int(field(r["text"], "d3"))
    for m in range(1, 13):
        for _r, lines, _v, _s, _k in month_vouchers(server, book, year, m):
            net += sum(d - c for a, d, c, _ in lines if a == aid)
    return net


def closing_balances(server, book, year):
    """Each balance-sheet leaf's closing balance on its own side, for the next year's opening."""
    by_code, code_of, leaves = chart(server, book, year)
    net = {}
    for r in server.table(OPENING, book, year).values():
        if not r["deleted"]:
            code = code_of.get(to_int(field(r["text"], "code_id")))
            if code:
                net[code] = net.get(code, 0) + to_int(field(r["text"], "d2")) - to_int(field(r["text"], "d3"))
    for m in range(1, 13):
        for _r, lines, _v, _s, _k in month_vouchers(server, book, year, m):
            for aid, debit, credit, _aux in lines:
                code = code_of.get(aid)
                if code:
                    net[code] = net.get(code, 0) + debit - credit
    return {c: (n if by_code[c][2] == 1 else -n) for c, n in net.items()
            if n and c in leaves and not c.startswith("6")}


# ---- the fixed-asset depreciation check ----
def fa_card(server, book):
    for r in server.table(FA_CARD, book, 0).values():
        if not r["deleted"]:
            t = r["text"]
            values = {field(t, "ext_name_%d" % n): field(t, "ext_val_%d" % n) for n in range(1, 9)}
            return r["id"], values
    return None, {}


def depreciated(server, book, year, month):
    by_code, _, _ = chart(server, book, year)
    if ACCUMULATED not in by_code:
        return True
    aid = by_code[ACCUMULATED][0]
    return any(c > 0 and a == aid for _r, lines, _v, _s, _k in month_vouchers(server, book, year, month)
               for a, _d, c, _x in lines)


def put_depreciation_move(server, book, card, year, month, amount, doc):
    """The card's record of a month's depreciation, which the card adds to the figure it was made with."""
    rows = server.table(FA_MOVE, book, 0)
    rid = max(list(rows) + [0]) + 1
    server.put_row(FA_MOVE, book, 0, "I%d|ledger_id:%d|year:%d|month:%d|mv_type:1|amount:%d|doc:%d"
                   % (rid, card, year, month, amount, doc), sn=9000 + rid)


def drop_lost_moves(server, book, year):
    """A depreciation whose voucher is gone (voided or deleted) no longer counts on the card."""
    live = {r["id"] for r, _v in stored_voucher.live(server, book, year)}
    for r in server.table(FA_MOVE, book, 0).values():
        t = r["text"]
        if not r["deleted"] and to_int(field(t, "year")) == year and to_int(field(t, "doc")) not in live:
            r["deleted"], r["key"] = True, server.bump()
            say("depreciation move %d dropped with voucher %d" % (r["id"], to_int(field(t, "doc"))))


def depreciation_gap(server, book, year, month):
    """The month's missing depreciation of the book's card: (card id, name, monthly amount), or None."""
    card, values = fa_card(server, book)
    if card is None:
        return None
    start, life = values.get("开始使用", ""), to_int(values.get("使用年限")) * 12
    cost = to_int(values.get("原值"))
    if not life or not cost or start[:7] > "%d-%02d" % (year, month):
        return None
    used = (year - to_int(start[:4])) * 12 + month - to_int(start[5:7])  # months before this one
    if used >= life or depreciated(server, book, year, month):
        return None
    return card, values.get("资产名称", ""), cost // life


def gap_rows_text(server, book, year, month):
    gap = depreciation_gap(server, book, year, month)
    if gap is None:
        return ""
    card, name, amount = gap
    by_code, _, _ = chart(server, book, year)
    expense = by_code.get("660202", (0,))[0]
    fields = [card, "dep", "%d-%02d" % (year, month), "<d>%s %d月未计提折旧</d>" % (name, month), card, year,
              0, 0, 0, 0, 1, 1, "<d></d>", "<d></d>", "<d></d>", by_code.get(ACCUMULATED, (0,))[0], expense,
              "<d>%s</d>" % name, "<d>本月应计提 %s</d>" % money(amount)]
    return "|".join(str(f) for f in fields)


def money(cents):
    sign = "-" if cents < 0 else ""
    whole, part = divmod(abs(cents), 100)
    return "%s%s.%02d" % (sign, "{:,}".format(whole), part)


# ---- the statements of a closed month ----
def table_row_id(plus_id, period):
    return plus_id * 100 + period


def sealed_periods(month):
    """The report periods a close of the month completes: the month, its quarter, the half year,
    the year."""
    periods = [month]
    if month % 3 == 0:
        periods.append(20 + month // 3)
    if month == 6:
        periods.append(31)
    if month == 12:
        periods.append(32)
    return periods


def report_values(server, book, year):
    """The values of each report's functions over the closed months, as the client's fill takes
    them: "n:value" items (cents) in function order, U+E796 between them."""
    _, code_of, leaves = chart(server, book, year)
    _, rows = calls_report.summary_rows(server, book, year)
    amounts = {}  # (code, month, before the carry) -> [debit, credit]
    for text in rows:
        code = code_of.get(to_int(field(text, "code_id")))
        for piece in text.split("|")[3:]:
            key, _, value = piece.partition(":")
            side, _, m = key.rpartition("_")
            cell = amounts.setdefault((code, to_int(m), side.startswith("o")), [0, 0])
            cell[0 if side.endswith("jie") else 1] += to_int(value)

    def within(code, piece):
        # "1001-1012" is a range of account codes, a leaf under it by its first digits.
        first, _, last = piece.partition("-")
        return first <= code[:len(first)] <= (last or first)

    def under(codes):
        pieces = codes.split("｜")
        return [c for c in leaves if any(within(c, p) for p in pieces)]

    def value(call):
        name, _, args = call[1:].partition("(")
        args = args.rstrip(")").split(",")
        codes = under(args[0])
        if name.startswith("年初") or name.startswith("科目"):
            last = 0 if name.startswith("年初") else to_int(args[1])
            nets = [sum(amounts.get((c, m, False), [0, 0])[0] - amounts.get((c, m, False), [0, 0])[1]
                        for m in range(0, last + 1)) for c in codes]
            # Each leaf's balance on the side it stands on.
            return sum(n for n in nets if n > 0) if "借" in name else -sum(n for n in nets if n < 0)
        first, _, end = args[1].partition("-")
        k = 0 if "借" in name else 1
        return sum(amounts.get((c, m, True), [0, 0])[k] for c in codes
                   for m in range(to_int(first), to_int(end or first) + 1))

    return {pid: calls_report.CELL_SEP.join("%d:%d" % (n, value(c))
                                            for n, c in enumerate(calls_report.page_calls(page), 1))
            for pid, (_name, page) in calls_report.REPORTS.items()}


def put_table_data(server, book, year, month):
    calls_plugins.month_closed(server, book, year, month)
    for pid, data in report_values(server, book, year).items():
        for period in sealed_periods(month):
            rid = table_row_id(pid, period)
            text = "I%d|E%d|month:%d|day:0|plus_id:%d|data:%s" % (rid, rid, period, pid, data)
            calls_report.put_if_changed(server, TABLE_DATA, book, year, text)
    server.uploads.month_closed(book, year, month)


def drop_table_data(server, book, year, month):
    calls_plugins.month_reopened(server, book, year, month)
    for pid in calls_report.REPORTS:
        for period in sealed_periods(month):
            row = server.table(TABLE_DATA, book, year).get(table_row_id(pid, period))
            if row is not None and not row["deleted"]:
                row["deleted"], row["key"] = True, server.bump()
    server.uploads.month_reopened(book, year, month)


def put_past_years_table_data(server):
    """The statements of each closed month of a year before the book's work year, as its closes
    would have kept them; a book loaded with a closed year (made, not closed here) has none."""
    books = {(b, y) for (s, b, y) in server.tables if s == CODE}
    for book, year in sorted(books):
        work_year, _ = work_period(server, book)
        if not work_year or year >= work_year:
            continue
        for month in range(1, calls_voucher.last_closed_month(server, book, year) + 1):
            put_table_data(server, book, year, month)


# ---- close and reopen ----
def check_month(server, book, year, month):
    """Why the month cannot be closed; "" when it can."""
    unfinished = balanced = 0
    for _r, lines, _v, status, _k in month_vouchers(server, book, year, month):
        if status in UNFINISHED:
            unfinished += 1
        balanced += sum(d - c for _a, d, c, _x in lines)
    if unfinished:
        return "有未完成审核的凭证（%d张），不能结账" % unfinished
    if balanced:
        return "借贷不平，不能结账"
    gap = depreciation_gap(server, book, year, month)
    if gap is not None:
        return "%s %d月未计提折旧，不能结账" % (gap[1], month)
    return ""


def close_month(server, book, year, month, user):
    """Closes the month; returns the new work period and the carry vouchers made."""
    work_year, work_month = work_period(server, book)
    first_open = calls_voucher.last_closed_month(server, book, work_year) + 1
    if (year, month) != (work_year, first_open) or first_open > work_month:
        if first_open < work_month:
            # A book whose work period ran ahead of its closes closes its open months in turn.
            raise Refusal("%d年%d月还没有结账，请先结账 %d年%d月" % (work_year, first_open, work_year, first_open))
        raise Refusal("只能结账账套的工作期间 %d年%d月" % (work_year, work_month))
    why = check_month(server, book, year, month)
    if why:
        raise Refusal(why)
    if month == 12 and live_rows(server, CODE, book, year + 1):
        raise Refusal("%d年已经有账，不能再次年末结账" % (year + 1))
    carries = []
    profit_code, retained_code = carry_accounts(server, book, year)
    lines = profit_lines(server, book, year, month, profit_code)
    year_profit = 0
    if month == 12 and profit_code is not None:
        # The year's profit on 本年利润's credit side once this month's carry is in.
        year_profit = -(year_balance(server, book, year, profit_code)
                        + sum(l[1] - l[2] for l in lines if l[0] == profit_code))
        if year_profit and retained_code is None:
            raise Refusal(NO_RETAINED_ACCOUNT)
    if lines:
        carries.append(put_voucher(server, book, year, month, CARRY_MEMO, lines, user, CARRY_TYPE))
    if year_profit:
        carries.append(put_voucher(server, book, year, month, YEAR_CARRY_MEMO,
                                   [(profit_code, max(year_profit, 0), max(-year_profit, 0), ()),
                                    (retained_code, max(-year_profit, 0), max(year_profit, 0), ())], user,
                                   CARRY_TYPE))
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
    old = over_row(server, book, year, month)
    rid = old["id"] if old else month
    server.put_row(OVER, book, year, "I%d|E%d|month:%d|status:1|over_person:%d|over_time:%s|carry_ids:%s" % (
        rid, old["sn"] if old else 7000 + month, month, user, now, ",".join(str(c) for c in carries)))
    new_year, new_month = max((year + 1, 1) if month == 12 else (year, month + 1), (work_year, work_month))
    set_work_period(server, book, new_year, new_month)
    calls_ledger.refresh(server, book, year, push=False)
    calls_report.add_snapshot(server, book, year)
    if month == 12:
        # The new year's statements and ledgers start from its opening at once.
        open_year(server, book, year)
        calls_ledger.refresh(server, book, year + 1, push=False)
        calls_report.add_snapshot(server, book, year + 1)
    put_table_data(server, book, year, month)
    return new_year, new_month, carries


def open_year(server, book, year):
    """The next year's chart, voucher words and opening balances: this year's closing balances."""
    balances = closing_balances(server, book, year)
    by_code, _, _ = chart(server, book, year)
    for r in sorted(server.table(CODE, book, year).values(), key=lambda r: r["id"]):
        if not r["deleted"]:
            server.put_row(CODE, book, year + 1, r["text"], r["sn"])
    for r in sorted(server.table(WORD, book, year).values(), key=lambda r: r["id"]):
        if not r["deleted"]:
            server.put_row(WORD, book, year + 1, r["text"], r["sn"])
    for n, code in enumerate(sorted(balances)):
        aid, sn, fx = by_code[code]
        amount = balances[code]
        side = fx if amount >= 0 else 3 - fx
        server.put_row(OPENING, book, year + 1, "I%d|E%d|code_id:%d|code_sn:%d|d%d:%d" % (
            401 + n, 8401 + n, aid, sn, 1 + side, abs(amount)))


def live_rows(server, scene, book, year):
    return [r for r in server.table(scene, book, year).values() if not r["deleted"]]


def signed_opening(server, book, year):
    """code id -> debit less credit of the year's live opening rows."""
    net = {}
    for r in live_rows(server, OPENING, book, year):
        aid = to_int(field(r["text"], "code_id"))
        net[aid] = net.get(aid, 0) + to_int(field(r["text"], "d2")) - to_int(field(r["text"], "d3"))
    return {a: n for a, n in net.items() if n}


def check_next_year_untouched(server, book, year):
    """The next year may be taken back only as the year end made it: a voucher of it, or a chart
    or opening changed there since, would be lost with it."""
    nxt = year + 1
    vouchers = live_rows(server, VOUCHER, book, nxt)
    if vouchers:
        raise Refusal("%d年已有凭证（%d张），不能反结账 %d年12月；请先删除%d年的凭证" % (nxt, len(vouchers), year, nxt))
    by_code, _, _ = chart(server, book, year)
    expected = {by_code[c][0]: (n if by_code[c][2] == 1 else -n)
                for c, n in closing_balances(server, book, year).items()}
    copied = all({(r["id"], r["text"]) for r in live_rows(server, scene, book, year)} ==
                 {(r["id"], r["text"]) for r in live_rows(server, scene, book, nxt)} for scene in (CODE, WORD))
    if signed_opening(server, book, nxt) != expected or not copied:
        raise Refusal("%d年的科目、凭证字或期初余额已经改动，不能反结账 %d年12月" % (nxt, year))
    others = [s for (s, b, y) in server.tables if b == book and y == nxt and s not in (CODE, WORD, OPENING) + DERIVED
              and live_rows(server, s, book, nxt)]
    if others:
        raise Refusal("%d年已有其他数据，不能反结账 %d年12月" % (nxt, year))


def drop_next_year(server, book, year):
    """What the year end made of the next year: its chart, voucher words and opening, and what was
    derived from them."""
    for scene in (CODE, WORD, OPENING) + DERIVED:
        for row in live_rows(server, scene, book, year + 1):
            row["deleted"], row["key"] = True, server.bump()


def reopen_month(server, book, year, month):
    work_year, work_month = work_period(server, book)
    last = calls_voucher.last_closed_month(server, book, year)
    if month != last or not 1 <= month <= 12:
        raise Refusal("只能反结账最后结账的月份（%d月）" % last if last else "%d年没有结账的月份" % year)
    if (work_year, work_month) != ((year + 1, 1) if month == 12 else (year, month + 1)):
        raise Refusal("账套的工作期间已是 %d年%d月，不能反结账 %d年%d月" % (work_year, work_month, year, month))
    if month == 12:
        check_next_year_untouched(server, book, year)
        drop_next_year(server, book, year)
    row = over_row(server, book, year, month)
    carries = [to_int(c) for c in field(row["text"], "carry_ids").split(",") if c.strip()]
    vouchers = server.table(VOUCHER, book, year)
    for cid in carries:
        if cid in vouchers and not vouchers[cid]["deleted"]:
            vouchers[cid]["deleted"], vouchers[cid]["key"] = True, server.bump()
    server.put_row(OVER, book, year, set_named(row["text"], {"status": 0, "carry_ids": ""}), row["sn"])
    set_work_period(server, book, year, month)
    calls_ledger.refresh(server, book, year, push=False)
    calls_report.add_snapshot(server, book, year)
    drop_table_data(server, book, year, month)
    return carries


# ---- the named calls ----
def period_of(q, prefix):
    return to_int(q.get(prefix + "year")), to_int(q.get(prefix + "month"))


def answer(server, conn, ref, work, tell_caller=False):
    """Runs a change of the book as one piece: refused or failed, the book is left as it was."""
    before, kept = server.seq, server.snapshot()
    try:
        data = work()
    except Refusal as e:
        server.restore(kept)
        say("month refused " + str(e))
        server.reply(conn, ref, {"code": REFUSED, "msg": str(e)})
        return
    except Exception as e:  # noqa: BLE001 - whatever broke, nothing of it is kept
        server.restore(kept)
        say("month failed " + repr(e))
        # What broke is named: the page's word is all the user has to go on.
        server.reply(conn, ref, {"code": 500,
                                 "msg": "服务器处理失败，账套没有改变（%s: %s）" % (type(e).__name__, e)})
        return
    server.reply(conn, ref, {"code": 200, "data": data})
    if tell_caller:  # the others hear of it from the call's announcement
        for (scene, book, year), rows in sorted(server.tables.items()):
            if book > 0 and any(r["key"] > before for r in rows.values()):
                server.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, server.table_key(rows)), conn=conn)


def on_close(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book, user = to_int(q.get("shop_id")), server.call_user(conn, q)
    year, month = period_of(q, "over_")

    def work():
        new_year, new_month, carries = close_month(server, book, year, month, user)
        say("close %d %d-%02d carry=%s" % (book, year, month, ",".join(map(str, carries))))
        return {"shop_id": book, "year": new_year, "month": new_month, "key": server.seq, "user_id": user,
                "closed_year": year, "closed_month": month, "carry_ids": carries}

    answer(server, conn, ref, work)


def on_reopen(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book, user = to_int(q.get("shop_id")), server.call_user(conn, q)
    year, month = period_of(q, "over_")

    def work():
        dropped = reopen_month(server, book, year, month)
        say("reopen %d %d-%02d dropped=%s" % (book, year, month, ",".join(map(str, dropped))))
        return {"shop_id": book, "year": year, "month": month, "key": server.seq, "user_id": user}

    answer(server, conn, ref, work)


def on_period_state(server, conn, ref, data):
    """Whether a month is closed, in the form of the close's own answer: a page whose close or
    reopening got no answer (the server died, the connection broke) reads back what was done."""
    q = cache_server.query_fields(data)
    book, user = to_int(q.get("shop_id")), server.call_user(conn, q)
    year, month = period_of(q, "over_")
    over = over_row(server, book, year, month)
    closed = over is not None and field(over["text"], "status") == "1"
    carries = [to_int(c) for c in field(over["text"], "carry_ids").split(",") if to_int(c)] if closed else []
    work_year, work_month = work_period(server, book)
    say("period state %d %d-%02d closed=%d" % (book, year, month, closed))
    server.reply(conn, ref, {"code": 200, "data": {
        "shop_id": book, "year": work_year, "month": work_month, "key": server.seq, "user_id": user,
        "closed_year": year, "closed_month": month, "closed": 1 if closed else 0, "carry_ids": carries,
        "carries": len(carries)}})


def on_gap_list(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book = to_int(q.get("shop_id"))
    year, month = period_of(q, "over_")
    # A book without a card has nothing to depreciate: the page says so rather than "done".
    cards = 0 if fa_card(server, book)[0] is None else 1
    server.reply(conn, ref, {"code": 200, "data": gap_rows_text(server, book, year, month), "fa_cards": cards})


def on_depreciate(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book, user = to_int(q.get("shop_id")), server.call_user(conn, q)
    year, month = period_of(q, "over_")

    def work():
        by_code, code_of, leaves = chart(server, book, year)
        credit = code_of.get(to_int(q.get("code1602")), "")
        debit = code_of.get(to_int(q.get("expense")), "")
        if not credit.startswith(ACCUMULATED) or credit not in leaves:
            raise Refusal("请选择累计折旧的末级科目")
        if not debit or debit not in leaves or debit[0] not in "56":
            raise Refusal("请选择折旧费用的末级科目")
        if calls_voucher.last_closed_month(server, book, year) >= month:
            raise Refusal("%d年%d月已结账，不能再计提折旧" % (year, month))
        work_year, work_month = work_period(server, book)
        if (year, month) > (work_year, work_month):
            # A client that took itself to be further on than the book would leave a gap behind.
            raise Refusal("%d年%d月还没有开始，账套的工作期间是 %d年%d月，不能计提折旧" % (year, month, work_year, work_month))
        gap = depreciation_gap(server, book, year, month)
        if gap is None:
            raise Refusal("本月没有需要计提的折旧")
        rid = put_voucher(server, book, year, month, DEPRECIATION_MEMO,
                          [(debit, gap[2], 0, ()), (credit, 0, gap[2], ())], user)
        put_depreciation_move(server, book, gap[0], year, month, gap[2], rid)
        calls_ledger.refresh(server, book, year, push=False)
        say("depreciate %d %d-%02d voucher=%d amount=%d" % (book, year, month, rid, gap[2]))
        return {"id": rid, "amount": gap[2], "amount_text": money(gap[2])}

    answer(server, conn, ref, work, tell_caller=True)


def is_typed_carry(server, book, year, text):
    by_code, code_of, _ = chart(server, book, year)
    read = voucher_lines(text, {v[1]: v[0] for v in by_code.values()})
    if read is None:
        return False
    return calls_report.is_profit_carry([(a, d, c, "") for a, d, c, _x in read[0]], code_of)


def carry_text(text):
    body = cache_server.compact_part(text)
    if body is not None:
        return text[:text.find("~1|")] + cache_server.voucher_set(body, {"Q": CARRY_TYPE})
    return set_named(text, {"ht": CARRY_TYPE})


def register(server):
    load = server.load

    def load_with_past_years(seed, reset):
        load(seed, reset)
        with server.state:
            put_past_years_table_data(server)
        server.save()

    server.load = load_with_past_years
    store = server.store

    def on_store(scene, book, year, sn, key, option, text):
        if scene == VOUCHER and option != 3 and voucher_kind(text) != CARRY_TYPE and is_typed_carry(server, book, year, text):
            text = carry_text(text)
            say("carry typed sn=%d" % sn)
        item = store(scene, book, year, sn, key, option, text)
        if scene == VOUCHER and option == 3:
            drop_lost_moves(server, book, year)
        return item

    server.store = on_store
    void = server.own["acdocument/voidOneDocument"]

    def on_void(conn, ref, data):
        # A carry-over voucher goes with its month's reopening, never by voiding.
        q = cache_server.query_fields(data)
        vid = to_int(q.get("id"))
        book, year = cache_server.tier(VOUCHER, to_int(q.get("shop_id")), to_int(q.get("year")))
        row = server.table(VOUCHER, book, year).get(vid)
        if row is not None and not row["deleted"] and voucher_kind(row["text"]) == CARRY_TYPE:
            say("carry void refused %d" % vid)
            server.reply(conn, ref, {"code": 500, "msg": "结转损益凭证是系统凭证，不能作废"})
            return
        before = server.seq
        void(conn, ref, data)
        drop_lost_moves(server, book, year)
        moves = server.table(FA_MOVE, book, 0)
        if server.table_key(moves) > before:
            server.save()
            server.push_packet("(dirty)(%d|0|%d|%d)" % (book, FA_MOVE, server.table_key(moves)), conn=conn)

    server.own["acdocument/voidOneDocument"] = on_void
    server.own["acwork/closeMonth"] = lambda conn, ref, data: on_close(server, conn, ref, data)
    server.own["acwork/reopenMonth"] = lambda conn, ref, data: on_reopen(server, conn, ref, data)
    server.own["acwork/faGapList"] = lambda conn, ref, data: on_gap_list(server, conn, ref, data)
    server.own["acwork/periodState"] = lambda conn, ref, data: on_period_state(server, conn, ref, data)
    server.own["acwork/faDepreciate"] = lambda conn, ref, data: on_depreciate(server, conn, ref, data)
