"""The demo server's opening balances: the opening-balance page's save and the auxiliary lines
(who owes and is owed an account's opening amount) that the page loads back.

A save of the page's draft ("~2" text) carries every opening of the book: an account it leaves out
has none any more, and the auxiliary lines it carries replace the book's. The save is checked
whole before anything is kept (known leaf accounts and archive items, debits equal to credits,
each account's lines adding up to its amounts); a refusal says why and keeps the book as it was.
New accounts and archive items are not made here: a save that needs them is refused with their
names. Once the year's first month is closed, or the year was opened by a year end, its openings
stay as they are: every save is refused with the reason; so too in a book imported with its
openings locked. The sheet's own save (rows of edited accounts only) stays with the ledger's handler.

The lines live in the book's database beside its tables, so they survive a restart and reach
every client that opens the page. A new sample book starts with the customers and suppliers that
make up its receivable and payable.
"""
import sys

import begin_text
import cache_server
import calls_ledger
import calls_voucher
import make_book

ACCOUNT, OPENING = 60, 61
DEPARTMENT, CUSTOMER, SUPPLIER, ACCOUNT_ITEM = 37, 38, 39, 35
ITEM_SCENES = {-1: DEPARTMENT, -2: DEPARTMENT, -3: SUPPLIER, -4: CUSTOMER}
say = cache_server.say
get_field = cache_server.get_field
to_int = cache_server.to_int


class Refusal(Exception):
    pass


def _accounts(server, book, year):
    """The live accounts: id -> {sn, code, title, parent}."""
    out = {}
    for r in server.table(ACCOUNT, book, year).values():
        if not r["deleted"]:
            out[r["id"]] = {"sn": r["sn"], "code": get_field(r["text"], "C"), "title": get_field(r["text"], "T"),
                            "parent": to_int(get_field(r["text"], "P"))}
    return out


def _items(server, book, scene):
    return {r["id"]: r for r in server.table(scene, book, 0).values() if not r["deleted"]}


def _money(cents):
    whole, part = divmod(abs(cents), 100)
    return "%s{:,}.{:02d}".format(whole, part) % ("-" if cents < 0 else "")


def _legacy_lines(pack):
    """The "&aux=" line form (id|sn|type|item|v0..v5|0|0|0|name[|years|...]) as "~2" parts."""
    out = []
    for line in pack.split(";"):
        f = line.split("|")
        if len(f) < 13:
            continue
        v = [to_int(x) for x in f[4:13]]
        out.append(({"R": to_int(f[0]), "E": to_int(f[1])},
                    {"Q": to_int(f[2]), "P": to_int(f[3]), "v": v, "T": f[13] if len(f) > 13 else "",
                     "Y": to_int(f[14]) if len(f) > 14 else 0, "U": to_int(f[15]) if len(f) > 15 else 0,
                     "X": to_int(f[16]) if len(f) > 16 else 0, "J": to_int(f[17]) if len(f) > 17 else 0}))
    return out


def read_save(server, book, year, data):
    """The save's openings {account id: [d2, d3, e2, e3]} and lines, checked against the book;
    Refusal with the text the page shows."""
    fields = dict((name, value) for name, value in cache_server.form_fields(data) if name)
    if "info" not in fields:
        raise Refusal("期初数据无法读取")
    rows = begin_text.read(fields["info"])
    if rows is None:
        raise Refusal("期初数据无法读取")
    accounts = _accounts(server, book, year)
    by_code = {a["code"]: rid for rid, a in accounts.items()}
    by_sn = {a["sn"]: rid for rid, a in accounts.items()}
    parents = {a["parent"] for a in accounts.values()}
    if fields.get("acc"):
        titles = [p.split("|")[3] for p in fields["acc"].split(";") if len(p.split("|")) > 3]
        raise Refusal("演示服务器不能新建科目（%s），期初余额没有保存" % "、".join(
            cache_server.decode_placeholders(t) for t in titles))
    if fields.get("pub"):
        names = [p.split(",")[2] for p in fields["pub"].split(";") if len(p.split(",")) > 2]
        raise Refusal("演示服务器不能新建辅助档案（%s），期初余额没有保存" % "、".join(
            cache_server.decode_placeholders(n) for n in names))

    def account_of(row):
        rid = by_code.get(row.get("C", "")) or by_sn.get(row.get("E", 0)) or (row["R"] if row["R"] in accounts else 0)
        if not rid:
            raise Refusal("科目 %s 不在这个账套里，期初余额没有保存" % (row.get("C") or row["R"]))
        return rid

    openings, lines = {}, []
    for row in rows:
        rid = account_of(row)
        d = row["d"]
        amounts = [d[1], d[2], d[5], d[6]]
        if any(amounts) and rid in parents:
            raise Refusal("科目 %s 有下级科目，期初余额应记在末级科目上" % accounts[rid]["code"])
        if any(amounts):
            openings[rid] = amounts
        for aux in row["aux"]:
            lines.append((rid, aux))
    if fields.get("aux") and fields["aux"] != "@":
        for host, aux in _legacy_lines(fields["aux"]):
            lines.append((account_of(host), aux))
    sums = {}
    kept = []
    for rid, aux in lines:
        v = list(aux["v"])
        if not any(v):
            continue
        kind, item = aux["Q"], aux["P"]
        name = cache_server.decode_placeholders(aux.get("T", ""))
        scene = ITEM_SCENES.get(kind, ACCOUNT_ITEM if kind > 0 else None)
        if kind != -5 and (scene is None or item not in _items(server, book, scene)):
            raise Refusal("辅助档案 %s 不在这个账套里，期初余额没有保存" % (name or item))
        s = sums.setdefault(rid, [0, 0, 0, 0])
        for n, k in enumerate((1, 2, 4, 5)):
            s[n] += v[k]
        kept.append({"account": rid, "type": kind, "item": item, "v": v[:6] + [0, 0, 0], "name": name,
                     "years": aux.get("Y", 0), "code1602": aux.get("U", 0), "expense": aux.get("X", 0),
                     "accum": max(0, aux.get("J", 0))})
    for rid, s in sums.items():
        if s != openings.get(rid, [0, 0, 0, 0]):
            raise Refusal("科目 %s 的辅助明细合计与期初金额不符，期初余额没有保存" % accounts[rid]["code"])
    debit = sum(a[0] for a in openings.values())
    credit = sum(a[1] for a in openings.values())
    if debit != credit:
        raise Refusal("期初余额借贷不平衡（借方合计 %s，贷方合计 %s），没有保存" % (_money(debit), _money(credit)))
    return openings, kept, _opened(fields.get("open", ""), accounts)


def _opened(text, accounts):
    """The kinds the save opens on existing accounts: id -> fields to set on the account row."""
    out = {}
    for line in text.split(";"):
        f = line.split("|")
        if len(f) < 7 or to_int(f[0]) not in accounts:
            continue
        values = {k: "1" for k, flag in zip(("account_department", "account_person", "account_customer",
                                               "account_supplier", "is_fixed_assets"), f[2:7]) if flag == "1"}
        dims = f[7].strip() if len(f) > 7 else ""
        if dims and dims != "0":
            values["dim_item"] = dims
        if values:
            out[to_int(f[0])] = values
    return out


def _with_keyed(text, values):
    """The row text with the keyed fields ("key:value") set, the others kept in order."""
    pieces = [p for p in cache_server.split_fields(text) if p.split(":", 1)[0].lower() not in values]
    return "|".join(pieces + ["%s:%s" % kv for kv in values.items()])


def keep(server, book, year, openings, lines, opened):
    """Writes the checked save into the book; answers the "serial|id" pairs of its openings."""
    accounts = _accounts(server, book, year)
    table = server.table(OPENING, book, year)
    old = {to_int(get_field(r["text"], "code_id")): r for r in table.values() if not r["deleted"]}
    for rid, r in old.items():
        if rid not in openings:
            r["deleted"], r["key"] = True, server.bump()
    pairs = []
    for rid in sorted(openings):
        sn = accounts[rid]["sn"]
        row = old.get(rid)
        oid = row["id"] if row else max(list(table) + [400]) + 1
        osn = row["sn"] if row else 8000 + oid
        text = "I%d|E%d|code_id:%d|code_sn:%d" % (oid, osn, rid, sn)
        text += "".join("|%s:%d" % (k, v) for k, v in zip(("d2", "d3", "e2", "e3"), openings[rid]) if v)
        if row is None or row["text"] != text:
            server.put_row(OPENING, book, year, text, osn)
        pairs.append("%d|%d" % (sn, oid))
    for rid, values in opened.items():
        r = server.table(ACCOUNT, book, year)[rid]
        text = _with_keyed(r["text"], values)
        if text != r["text"]:
            server.put_row(ACCOUNT, book, year, text, r["sn"])
    server.begin_lines["%d|%d" % (book, year)] = lines
    server.bump()
    return pairs


def aux_text(server, book, year):
    """The book's lines as the page loads them: ";" between lines, each "n|host serial|type|item|"
    nine values "|name|years|account|expense|accumulated"."""
    accounts = _accounts(server, book, year)
    out = []
    for n, line in enumerate(server.begin_lines.get("%d|%d" % (book, year), []), 1):
        host = accounts.get(line["account"])
        if host is None:
            continue
        name = line["name"].replace("|", " ").replace(";", " ")
        out.append("|".join([str(n), str(host["sn"]), str(line["type"]), str(line["item"])] +
                            [str(x) for x in line["v"]] +
                            [name, str(line["years"]), str(line["code1602"]), str(line["expense"]),
                             str(line["accum"])]))
    return ";".join(out)


def openings_locked(server, book):
    """Whether the book was built from a workbook with its openings locked (its setting)."""
    for r in server.tables.get((cache_server.CONFIG_SCENE, book, 0), {}).values():
        if not r["deleted"] and get_field(r["text"], "key") == make_book.OPENINGS_LOCKED_KEY:
            return get_field(r["text"], "value") == "1"
    return False


def opening_refusal(server, book, year):
    """Why the year's openings can no longer change; "" while they can. A year opened by a year end
    has the year before's closing as its opening, and a closed month's statements were kept from
    them: a change would make either disagree. A book imported with its openings locked keeps
    them as it was built."""
    if openings_locked(server, book):
        return "这个账套由导入建立时跳过了期初余额并锁定，期初余额不能修改"
    if calls_voucher.last_closed_month(server, book, year - 1) == 12:
        return "%d年的期初余额由%d年年末结账结转而来，不能修改" % (year, year - 1)
    if calls_voucher.last_closed_month(server, book, year) >= 1:
        return "%d年1月已结账，期初余额不能修改" % year
    return ""


def on_save(server, conn, ref, data, released=False):
    # The test commands "beginsave hold|refuse TEXT" and "beginrelease" reach the book's own
    # save too: a held save is read and answered only on release, by the setting then.
    if server.begin_save == "hold" and not released:
        server.held_balance_saves.append((conn, ref, data))
        say("beginsave held")
        return
    if server.begin_save == "refuse":
        say("beginsave refused " + server.begin_refuse)
        server.reply(conn, ref, {"code": 400, "msg": server.begin_refuse})
        return
    q = cache_server.query_fields(data)
    book, year = to_int(q.get("shop_id")), to_int(q.get("year"))
    why = opening_refusal(server, book, year)
    if why:
        say("beginsave refused " + why)
        server.reply(conn, ref, {"code": 400, "msg": why})
        return
    if cache_server.is_sheet_save(data):
        return calls_ledger.on_begin_save(server, conn, ref, data)
    try:
        openings, lines, opened = read_save(server, book, year, data)
    except Refusal as e:
        say("beginsave refused " + str(e))
        server.reply(conn, ref, {"code": 400, "msg": str(e)})
        return
    pairs = keep(server, book, year, openings, lines, opened)
    server.reply(conn, ref, {"code": 200, "data": ",".join(["1"] + pairs)})
    # Said after the reply, which puts the change on disk first: what reads the line finds it there.
    say("beginsave book=%d year=%d rows=%d lines=%d" % (book, year, len(pairs), len(lines)))
    calls_ledger.refresh(server, book, year)
    server.save()


def on_load_aux(server, conn, ref, data):
    q = cache_server.query_fields(data)
    book, year = to_int(q.get("shop_id")), to_int(q.get("year"))
    server.reply(conn, ref, {"code": 200, "data": aux_text(server, book, year)})


def sample_lines(server):
    """The sample book's customers and suppliers behind its receivable and payable."""
    accounts = _accounts(server, make_book.BOOK, make_book.YEAR)
    by_code = {a["code"]: rid for rid, a in accounts.items()}
    lines = []
    for account, kind, scene, side, owed in (("1122", -4, CUSTOMER, 1, make_book.OPENING_CUSTOMERS),
                                             ("2202", -3, SUPPLIER, 2, make_book.OPENING_SUPPLIERS)):
        items = {get_field(r["text"], "code"): r for r in _items(server, make_book.BOOK, scene).values()}
        for code in sorted(owed):
            v = [0] * 9
            v[side] = owed[code]
            item = items[code]
            lines.append({"account": by_code[account], "type": kind, "item": item["id"], "v": v,
                          "name": get_field(item["text"], "T"), "years": 0, "code1602": 0, "expense": 0,
                          "accum": 0})
    return lines


def register(server):
    server.begin_lines = {}
    load, snapshot, restore = server.load, server.snapshot, server.restore

    def on_load(seed, reset):
        fresh = reset or not server.has_book()
        load(seed, reset)
        if fresh:
            with server.state:
                server.begin_lines["%d|%d" % (make_book.BOOK, make_book.YEAR)] = sample_lines(server)
                server.bump()
            server.save()

    def on_snapshot():
        s = snapshot()
        s["begin_lines"] = server.begin_lines
        return s

    def on_restore(s):
        restore(s)
        server.begin_lines = s.get("begin_lines", {})

    server.held_balance_saves = []
    command = server.command

    def on_command(line):
        command(line)
        if line.strip() == "beginrelease":
            with server.state:
                held, server.held_balance_saves = server.held_balance_saves, []
                for conn, ref, data in held:
                    on_save(server, conn, ref, data, released=True)

    server.load, server.snapshot, server.restore = on_load, on_snapshot, on_restore
    server.command = on_command
    server.own["Blanace/saveBlanace"] = lambda conn, ref, data: on_save(server, conn, ref, data)
    server.own["Blanace/loadBeginAux"] = lambda conn, ref, data: on_load_aux(server, conn, ref, data)


if __name__ == "__main__":
    sys.exit("calls_balance.py is part of demo/server.py")
