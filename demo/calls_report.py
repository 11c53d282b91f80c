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
import ledger_totals
import make_book
import read_submit
import stored_voucher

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
# A line of a statement page: bsLine(row, label, accounts, side) or isLine(...), side D or C;
# bsSides(row, label, accounts, netted accounts, side).
PAGE_LINE = re.compile(r'^(bsLine|isLine|bsSides)\(\d+, "[^"]*", "([^"]+)",(?: "([^"]*)",)? "([DC])"\);$', re.M)


def line_calls(kind, codes, side, netted=""):
    """The report function calls a page line writes, for every month it can show."""
    own, other = ("借", "贷") if side == "D" else ("贷", "借")
    if kind == "bsSides":
        # Each leaf of the accounts only when its balance is on the line's side (a receivable in
        # credit belongs to the advances line), the netted ones as bsLine takes them.
        calls = ["$年初%s方余额(%s)" % (own, codes)]
        calls += line_calls("bsLine", netted, side)[:2] if netted else []
        for m in MONTHS:
            calls.append("$科目%s方余额(%s,%d)" % (own, codes, m))
            calls += ["$科目%s方余额(%s,%d)" % (s, netted, m) for s in (own, other)] if netted else []
        return calls
    if kind == "bsLine":
        # Balances of each leaf taken on its own side, so a line of accounts of both directions
        # (input and output VAT, a contra account) nets correctly.
        calls = ["$年初%s方余额(%s)" % (own, codes), "$年初%s方余额(%s)" % (other, codes)]
        for m in MONTHS:
            calls += ["$科目%s方余额(%s,%d)" % (own, codes, m), "$科目%s方余额(%s,%d)" % (other, codes, m)]
        return calls
    # Each side's amounts of the month and of the year to date, netted on the line's own side.
    # They are read on the closing basis (the page's opt_pre_carry): the amounts frozen before
    # the month's 结转损益, which would otherwise net every closed month to nothing.
    return ["$累计%s方发生额(%s,%s)" % (side, codes, period)
            for m in MONTHS for period in ("%d" % m, "1-%d" % m) for side in (own, other)]


def page_calls(page):
    with open(os.path.join(PAGES, page), encoding="utf-8") as f:
        text = f.read()
    calls = [c for kind, codes, netted, side in PAGE_LINE.findall(text) for c in line_calls(kind, codes, side, netted)]
    return list(dict.fromkeys(calls))


SUMMARY_FIRST_ID = 7001
# The plug-in catalogue beside the two reports: (id, name, style, sort); style 1 is a report.
CATALOGUE = [(903, "现金流量表", 1, 3), (911, "固定资产卡片", 2, 11), (912, "进销存", 2, 12), (913, "工资条", 2, 13)]


def fun_info(calls):
    return CELL_SEP.join("%d:%s" % (n, f) for n, f in enumerate(calls, 1))


def plus_row(pid):
    name, page = REPORTS[pid]
    formulas = page_calls(page)
    return "I%d|E%d|T%s|style:1|sort:%d|status:1|is_current:1|fun_info:%s|have_list_function:0" % (
        pid, pid, name, pid - 900, fun_info(formulas))


def catalogue_rows():
    return ["I%d|E%d|T%s|style:%d|sort:%d|status:1|is_current:1|ico:%s" % (pid, pid, name, style, sort,
                                                             "table" if style == 1 else "puzzle-piece")
            for pid, name, style, sort in CATALOGUE]


def field(text, key):
    return cache_server.get_field(text, key)


def voucher_status(text):
    return stored_voucher.head(text)["status"]


def is_profit_carry(lines, code_of):
    """Whether a voucher's lines are a month's 结转损益: profit-and-loss accounts moved to 4103
    本年利润 and nothing else."""
    codes = {code_of.get(rid, "") for rid, *_ in lines}
    return "4103" in codes and all(c == "4103" or c.startswith("6") for c in codes)


def summary_rows(server, book, year):
    """The period-end snapshot of every leaf account with amounts, months 0 to the last closed:
    each month's debit and credit (jie, dai) and the same without the month's 结转损益 (ojie,
    odai, the amounts frozen before the carry), which an income statement reads, since after the
    carry a profit-and-loss account nets to nothing."""
    t = ledger_totals.totals(server, book, year)
    close = server.tables.get((CLOSE_SCENE, book, year), {})
    last = max([cache_server.to_int(field(r["text"], "month")) for r in close.values()
                if not r["deleted"] and cache_server.to_int(field(r["text"], "status")) == 1] + [0])
    amounts, frozen = {}, {}  # (account id, month) -> [debit, credit]
    for rid, debit, credit in t.opening_rows:
        cell = amounts.setdefault((rid, 0), [0, 0])
        cell[0] += debit
        cell[1] += credit
    for kept, into in ((t.own, amounts), (t.frozen, frozen)):
        for (rid, month), (debit, credit, _) in kept.items():
            if 1 <= month <= last:
                into[(rid, month)] = [debit, credit]
    rows = []
    for n, rid in enumerate(sorted(t.leaves)):
        pairs = ["%s_%d:%d" % (side, m, cells[(rid, m)][k]) for m in range(last + 1)
                 for cells, prefix in ((amounts, ""), (frozen, "o")) if (rid, m) in cells
                 for k, side in ((0, prefix + "jie"), (1, prefix + "dai"))]
        if pairs:
            rows.append("I%d|E%d|code_id:%d|%s" % (SUMMARY_FIRST_ID + n, SUMMARY_FIRST_ID + n, rid, "|".join(pairs)))
    return last, rows


def template_row():
    """The chart template a voucher workbook is mapped to when it makes a new book: the sample
    book's own chart."""
    accounts = ";".join("I%d|C%s|T<d>%s</d>|ct:%d|fx:%d|ibc:0|ic:0" % (21 + n, code, title, ctype, fx)
                        for n, (code, title, fx, ctype, _) in enumerate(make_book.ACCOUNTS))
    return "I%d|E%d|T小企业会计准则|accodelist:<d>%s</d>" % (TEMPLATE_ID, TEMPLATE_ID, accounts)


def template_chart(server, tid):
    """A chart template kept here as (id, code, title, direction, code type), in its order."""
    row = server.table(TEMPLATE_SCENE, 0, 0).get(tid)
    chart = []
    if not row or row["deleted"]:
        return chart
    for f in read_submit.split_top(row["text"], "|"):
        if not f.startswith("accodelist:"):
            continue
        for item in read_submit.split_top(read_submit.unwrap(f[len("accodelist:"):]), ";"):
            aid, code, title, fx, ctype = 0, "", "", 1, 0
            for g in read_submit.split_top(item, "|"):
                if g.startswith("ct:"):
                    ctype = cache_server.to_int(g[3:])
                elif g.startswith("fx:"):
                    fx = cache_server.to_int(g[3:], 1)
                elif g.startswith("I"):
                    aid = cache_server.to_int(g[1:])
                elif g.startswith("C"):
                    code = g[1:]
                elif g.startswith("T"):
                    title = read_submit.text_value(g[1:])
            if code:
                chart.append((aid, code, title, fx, ctype))
    return chart


def voucher_heads(info):
    """Each submitted voucher's date ("A", yyyy-mm-dd) and number ("hno"), in order."""
    fields, _ = read_submit.read(info)
    heads = []
    for voucher in read_submit.split_top(read_submit.unwrap(fields["hv"]), ";") if "hv" in fields else []:
        date, number = "", 0
        for f in read_submit.split_top(voucher, "|"):
            if f.startswith("hno:"):
                number = cache_server.to_int(f[4:])
            elif f.startswith("A") and not date:
                date = f[1:]
        heads.append((date, number))
    return heads


def plain(text):
    # A name or title goes into a row field as it is; only the field separator would cut it.
    return text.replace("|", " ").replace(";", " ")


# Where an auxiliary item of a new book is kept: its archive scene, the first row id there and its
# kind in make_book's line terms; custom items and their groups share the scene of account items.
ARCHIVE_SCENES = {"dept": (37, 101, -1), "customer": (38, 201, -4), "supplier": (39, 301, -3)}
ITEM_SCENE, FIRST_ITEM_ID = 35, 51
# The value-added-tax group every import knows without sending it.
VAT_GROUP_ID, VAT_GROUP_NAME = 1, "应交增值税"
ACCOUNT_SWITCHES = [("dept", "account_department"), ("person", "account_person"), ("supplier", "account_supplier"),
                    ("customer", "account_customer")]


def submitted_archives(server, info):
    """The auxiliary archives a submission sends, as rows of the new book: ((scene, row text) list,
    (type, submitted id) -> (line kind, row id), persons to add as (id, name)). Persons are shared
    by every book here, so each gets a new id; custom groups are keyed ("cgroup", id)."""
    rows, ids, persons = [], {}, []
    next_id = {scene: first for scene, first, _ in ARCHIVE_SCENES.values()}
    next_id[ITEM_SCENE] = FIRST_ITEM_ID
    next_person = max(list(server.persons) + [0]) + 1
    items = read_submit.archives(info)

    def group_row(gid, name):
        rid = next_id[ITEM_SCENE]
        next_id[ITEM_SCENE] += 1
        ids[("cgroup", gid)] = (rid, rid)
        rows.append((ITEM_SCENE, "I%d|E%d|T%s|code:%02d|L1|P0" % (rid, 5000 + rid, plain(name), len(
            [k for k in ids if k[0] == "cgroup"]))))

    for a in items:
        if a["type"] == "cgroup":
            group_row(a["id"], a["name"] or "项目")
    for a in items:
        kind, name, code = a["type"], plain(a["name"] or a["code"]), plain(a["code"])
        if kind in ARCHIVE_SCENES:
            scene, _, line_kind = ARCHIVE_SCENES[kind]
            rid = next_id[scene]
            next_id[scene] += 1
            ids[(kind, a["id"])] = (line_kind, rid)
            rows.append((scene, "I%d|E%d|T%s|code:%s|user_code:%s|type:1" % (rid, 5000 + rid, name, code, code)))
        elif kind == "person":
            ids[(kind, a["id"])] = (-2, next_person)
            persons.append((next_person, name))
            next_person += 1
        elif kind == "custom":
            if ("cgroup", a["group"]) not in ids:
                if a["group"] != VAT_GROUP_ID:
                    raise ValueError("item %s: no group %d" % (a["code"], a["group"]))
                group_row(VAT_GROUP_ID, VAT_GROUP_NAME)
            group = ids[("cgroup", a["group"])][0]
            rid = next_id[ITEM_SCENE]
            next_id[ITEM_SCENE] += 1
            ids[(kind, a["id"])] = (group, rid)
            rows.append((ITEM_SCENE, "I%d|E%d|T%s|code:%s|L2|P%d" % (rid, 5000 + rid, name, code, group)))
    return rows, ids, persons


def line_aux(vid, aux, ids):
    """A line's auxiliary items in make_book's terms; an item the submission does not list refuses
    the book."""
    out = []
    for kind, item in aux.items():
        for key in ([(kind, item)] if kind != "custom" else [("custom", i) for _, i in item]):
            if key not in ids:
                raise ValueError("voucher %s: no %s %d" % (vid, key[0], key[1]))
            out.append(ids[key])
    return out


def account_extras(settings, ids, code_of):
    """Account code -> the row fields of its auxiliary switches and custom groups."""
    out = {}
    for aid, (kinds, groups) in settings.items():
        if aid not in code_of:
            raise ValueError("auxiliary settings of no account %d" % aid)
        fields = ["%s:1" % key for kind, key in ACCOUNT_SWITCHES if kind in kinds]
        rows = [str(ids[("cgroup", g)][0]) for g in groups if ("cgroup", g) in ids]
        if rows:
            fields.append("dim_item:" + ",".join(rows))
        out[code_of[aid]] = "|".join(fields)
    return out


def submitted_book(server, info, fields, vouchers):
    """The year, chart, opening balances and vouchers of a submission, in make_book's terms, with
    its voucher words, archive rows and the persons it adds; the accounts are the chosen
    template's and the new ones the submission names, each with the auxiliary settings sent."""
    begin = cache_server.to_int(fields.get("hbt"))
    year = begin // 100 if begin >= 190001 else make_book.YEAR
    chart = [(code, plain(title), fx, ctype, "")
             for _, code, title, fx, ctype in template_chart(server, cache_server.to_int(fields.get("ham")))]
    code_of = {aid: code for aid, code, *_ in template_chart(server, cache_server.to_int(fields.get("ham")))}
    _unit, new_accounts, memos = read_submit.texts(info)
    known = {c[0]: c for c in chart}
    for aid, code, name in sorted(new_accounts, key=lambda a: a[1]):
        code_of[aid] = code
        if not code or code in known:
            continue
        parent = max((c for c in known if code.startswith(c)), key=len, default=None)
        if parent:
            fx, ctype = known[parent][2], known[parent][3]
        else:  # a new top-level account: its side follows its class
            fx = 1 if code[0] in "15" or (code[0] == "6" and code >= "64") else 2
            ctype = cache_server.to_int(code[0])
        known[code] = (code, plain(name), fx, ctype, "")
        chart.append(known[code])
    archives, ids, persons = submitted_archives(server, info)
    extras = account_extras(read_submit.account_settings(info), ids, code_of)
    chart = [c[:4] + (extras.get(c[0], c[4]),) for c in chart]
    words = [plain(w) for w in read_submit.words(info)] or ["记"]
    direction = {c[0]: c[2] for c in chart}
    balances = {}
    # A workbook imported "skipping over" its openings ("hso:1") makes a book that starts from
    # nothing: what its vouchers move is all it holds.
    for aid, code, _name, debit, credit in ([] if skips_openings(fields) else read_submit.opening(info)):
        code = code_of.get(aid, code)
        if code in direction and debit != credit:
            balances[code] = balances.get(code, 0) + (debit - credit if direction[code] == 1 else credit - debit)
    made, numbers = [], {}
    for (vid, lines), line_memos, (date, number), (word, extras) in zip(vouchers, memos, voucher_heads(info),
                                                                      read_submit.voucher_extras(info)):
        parts = date.split("-")
        month = cache_server.to_int(parts[1]) if len(parts) == 3 else 1
        day = cache_server.to_int(parts[2]) if len(parts) == 3 else 1
        if not 0 <= word < len(words):
            raise ValueError("voucher %s: no word %d" % (vid, word))
        period = (word, 0 if by_year(fields) else month)
        numbers[period] = numbers.get(period, 0) + 1
        entry = []
        for (acc, debit, credit), memo, aux in zip(lines, line_memos, extras):
            if acc not in code_of or code_of[acc] not in direction:
                raise ValueError("voucher %s: no account %d" % (vid, acc))
            entry.append((code_of[acc], debit, credit, line_aux(vid, aux, ids), 0, 0, memo))
        made.append(make_book.Voucher(month, day, number or numbers[period],
                                      line_memos[0] if line_memos else "", entry, word + 1))
    return year, chart, balances, made, words, archives, persons


# The code of a refused new book: the client hands its reply to the page ("onAjaxError_601"),
# which ends its progress and shows why; a 500 would reach the page not at all.
REFUSED = 601


def by_year(fields):
    """Whether the workbook was numbered through the year ("hvm:1"): the new book goes on so."""
    return fields.get("hvm") == "1"


def skips_openings(fields):
    return fields.get("hso") == "1"


def locks_openings(fields):
    """Whether the book's openings are fixed as built ("hbm:lock"); "hbm:none", or none, leaves them
    open to the opening page until the year's first month is closed."""
    return fields.get("hbm") == "lock"


def book_name(unit):
    """The name a submission's book gets: the unit it names, else "导入账套"."""
    return (unit or "导入账套").replace("|", " ")


def note_build(server, conn, name, **state):
    """What became of the user's newest submission of a book of that name, for "newBookState"."""
    builds = server.__dict__.setdefault("new_book_builds", {})
    key = (server.call_user(conn, {}), name)
    builds[key] = dict(builds.get(key, {}), **state)


def refuse_book(server, conn, ref, error, msg, name=None):
    cache_server.say("newbook " + json.dumps({"error": error}, ensure_ascii=False))
    if name is not None:
        note_build(server, conn, name, state="refused", msg=msg)
    server.reply(conn, ref, {"code": REFUSED, "msg": msg})


def on_new_book(server, conn, ref, data):
    """A workbook import's submission: read on its own terms (the cache server's answer and its
    "excelbook" line); the new book, its chart, opening balances and vouchers, is kept, with a
    membership of the user signed in on the connection, before the answer is made, so the book is on disk when the
    client hears of it. A submission that cannot be kept whole, or that names a book the user
    has already, makes no book."""
    try:
        info = read_submit.info_of(data)
        if info is None:
            raise ValueError("no info")
        fields, vouchers = read_submit.read(info)
        unit = read_submit.texts(info)[0]
        year, chart, balances, made, words, archives, persons = submitted_book(server, info, fields, vouchers)
    except ValueError as e:
        try:
            name = book_name(read_submit.texts(info)[0]) if info is not None else None
        except ValueError:
            name = None
        refuse_book(server, conn, ref, str(e), "新账套没有建立：提交的内容无法完整读取", name)
        return
    members = server.table(SHOP_USER_SCENE, 0, 0)
    user = server.call_user(conn, {})
    name = book_name(unit)
    if listed_book(server, user, name):
        refuse_book(server, conn, ref, "name taken", "当前账号下已有同名账套「%s」，请修改账套名称" % name, name)
        return
    shops = [cache_server.to_int(field(r["text"], "shop_id")) for r in members.values()]
    mid = max(list(members) + [NEW_BOOK_MEMBER_FLOOR]) + 1
    shop = max(shops + [make_book.BOOK]) + 1
    start = cache_server.to_int(fields.get("hbt")) % 100 or 1
    since = server.seq
    server.cache_command("member", "%d %d %d %d-%02d-01 %d %d %s" % (mid, user, shop, year, start,
                                                                      year, start, name))
    for pid, person in persons:
        server.cache_command("person", "%d %s" % (pid, person))
    for line in make_book.book_rows(shop, year, chart, balances, made, words, archives, by_year=by_year(fields),
                                    openings_locked=locks_openings(fields)):
        cmd, _, rest = line.partition(" ")
        server.cache_command(cmd, rest)
    # The ledgers and the statements' snapshot of the new book, before anyone enters it.
    import calls_ledger  # it reads this module's snapshot
    calls_ledger.refresh(server, shop, year, push=False)
    note_build(server, conn, name, state="made", shop=shop, stored=len(made), total=len(made))
    server.on_excel_book(conn, ref, data, user)
    # The user's other signed-in clients list the new book at once: nothing else would tell them.
    for other in server.connections():
        if other is not conn and getattr(other, "alive", True) and server.call_user(other, {}) == user > 0:
            server.index_transfer(SHOP_USER_SCENE, 0, 0, since, None, user, conn=other)
    cache_server.say("newbook " + json.dumps({"shop": shop, "name": server.logged(name), "year": year,
                                              "accounts": len(chart), "vouchers": len(made),
                                              "openings": len(balances), "locked": locks_openings(fields)},
                                             ensure_ascii=False))


def listed_book(server, user, name):
    """The shop of the user's live book of that name, as the user's book list shows it; 0 if none."""
    for r in server.table(SHOP_USER_SCENE, 0, 0).values():
        if not r["deleted"] and field(r["text"], "T") == name and cache_server.to_int(field(r["text"], "user_id")) == user:
            return cache_server.to_int(field(r["text"], "shop_id"))
    return 0


def on_new_book_state(server, conn, ref, data):
    """"AcDocument/newBookState" (name): what became of the user's book of that name, for a client
    whose answer to the submission is late or lost: {"state": "building" (taken, not yet stored,
    with the vouchers stored so far and in all), "made" (with its shop), "refused" (with the
    reason) or "none" (neither taken nor listed: a submission that never arrived)}. What became of a
    submission of this run wins (a refusal by name is no book made); without one, a book the list
    shows counts as made, as one made before a restart of the server."""
    name = book_name(cache_server.decode_placeholders(cache_server.query_fields(data).get("name", "")).strip())
    user = server.call_user(conn, {})
    build = dict(server.__dict__.get("new_book_builds", {}).get((user, name), {}))
    if not build:
        shop = listed_book(server, user, name)
        build = {"state": "made", "shop": shop} if shop else {"state": "none"}
    cache_server.say("newbookstate " + json.dumps(dict(build, name=server.logged(name)), ensure_ascii=False))
    server.reply(conn, ref, {"code": 200, "data": build})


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
        add_snapshot(server, book, year)


def add_snapshot(server, book, year):
    """The closed-months snapshot made again from the book; a leaf that no longer has a row loses
    its old one. Whatever moves an opening or a closed month's amounts calls it."""
    last, rows = summary_rows(server, book, year)
    keep = set()
    for text in rows:
        keep.add(cache_server.to_int(field(text, "I")))
        put_if_changed(server, SUMMARY_SCENE, book, year, text)
    for rid, row in server.table(SUMMARY_SCENE, book, year).items():
        if rid not in keep and not row["deleted"]:
            row["deleted"], row["key"] = True, server.bump()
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

    # The test command "newbook hold" keeps new-book submissions unanswered, as a slow server
    # would, until "newbook answer" makes and answers them.
    held, command = {"on": False, "calls": []}, server.command

    def on_command(line):
        if line not in ("newbook hold", "newbook answer"):
            return command(line)
        with server.state:
            held["on"] = line == "newbook hold"
            calls = [] if held["on"] else held["calls"]
            held["calls"] = held["calls"] if held["on"] else []
        for conn, ref, data in calls:
            server.answer_call(conn, lambda c, r, d: on_new_book(server, c, r, d), ref, data)

    def on_submission(conn, ref, data):
        # Taken: a client that asks meanwhile hears the book is being built, with how many vouchers.
        info = read_submit.info_of(data)
        try:
            if info is not None:
                name, total = book_name(read_submit.texts(info)[0]), len(read_submit.read(info)[1])
                note_build(server, conn, name, state="building", stored=0, total=total, shop=0, msg="")
        except ValueError:
            pass  # on_new_book refuses it
        if held["on"]:
            held["calls"].append((conn, ref, data))
        else:
            on_new_book(server, conn, ref, data)

    server.command = on_command
    server.own["AcDocument\\postExcelData"] = on_submission
    server.own["AcDocument/newBookState"] = lambda conn, ref, data: on_new_book_state(server, conn, ref, data)
