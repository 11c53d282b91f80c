"""The demo server's rules for the chart of accounts and the auxiliary items (customers,
suppliers, departments with their persons, project items).

The client checks these before it posts, but a second client or an older page may not have
seen the other's change: the server holds the same rules over what it has stored, and refuses a
post that breaks one with a text the client shows. A refused post stores nothing.

- A title must not repeat among the live rows under the same parent.
- A row with live rows below it is not deleted.
- An account that a voucher line or an opening balance uses is not deleted, and gets no
  sub-account: its amounts would stay on an account that is no longer a leaf.
- An auxiliary item that a voucher line names is not deleted.
- An edit of an item keeps the item's code ("code:", "user_code:"), which the client does not
  read and so never posts back.

A refused row's update key is raised, so that a differential update brings the stored row back
in place of the one the client changed locally. A client that has let go of its refused change
asks for that with "accounts/restoreRow" (scene, id): the server answers with a dirty notice of
the row's table, and the client fetches the row again.
"""
import cache_server
import stored_voucher

ACCOUNT, OPENING, VOUCHER = 60, 61, 63
ITEM_GROUPS, DEPARTMENT, CUSTOMER, SUPPLIER = 35, 37, 38, 39
ITEMS = (ITEM_GROUPS, DEPARTMENT, CUSTOMER, SUPPLIER)
# The voucher line's kind of each item scene; a department row of type 2 is a person.
KIND_DEPARTMENT, KIND_PERSON, KIND_SUPPLIER, KIND_CUSTOMER = -1, -2, -3, -4
PERSON_TYPE = "2"

NAMES = {CUSTOMER: "客户", SUPPLIER: "供应商", DEPARTMENT: "部门", ITEM_GROUPS: "项目"}
get_field = cache_server.get_field
to_int = cache_server.to_int


def register(server):
    earlier = server.post_refusal

    def refusal(scene, book, year, sn, key, option, text):
        why = earlier(scene, book, year, sn, key, option, text)
        if not why and scene == VOUCHER and option != 3:
            why = stopped_line_refusal(server, book, year, sn, text)
        if not why and scene in (ACCOUNT,) + ITEMS:
            why = tree_refusal(server, scene, book, year, sn, option, text)
            if why:
                resend_stored(server, scene, book, year, sn)
        return why

    server.post_refusal = refusal
    store = server.store

    def on_store(scene, book, year, sn, key, option, text):
        if scene in ITEMS and option == 2:
            text = with_kept_codes(server, scene, book, year, sn, text)
        if scene == ACCOUNT and option != 3:
            text = without_repeats(text)
        return store(scene, book, year, sn, key, option, text)

    server.store = on_store
    server.own["accounts/restoreRow"] = lambda conn, ref, data: on_restore_row(server, conn, ref, data)


def on_restore_row(server, conn, ref, data):
    q = cache_server.query_fields(data)
    scene, rid = to_int(q.get("scene")), to_int(q.get("id"))
    book, year = cache_server.tier(scene, to_int(q.get("shop_id")), to_int(q.get("year")))
    row = server.table(scene, book, year).get(rid) if book > 0 else None
    if row is None or row["deleted"]:
        server.reply(conn, ref, {"code": 404, "msg": "没有这一行"})
        return
    row["key"] = server.bump()
    server.reply(conn, ref, {"code": 200, "data": "ok"})
    key = server.table_key(server.table(scene, book, year))
    server.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, key), conn=conn)


def with_kept_codes(server, scene, book, year, sn, text):
    rid = server.id_of_sn.get((scene, book, year, sn))
    row = server.table(scene, book, year).get(rid) if rid is not None else None
    if row is None:
        return text
    posted = {p.split(":", 1)[0] for p in cache_server.split_fields(text) if ":" in p}
    kept = [p for p in cache_server.split_fields(row["text"])
            if ":" in p and p.split(":", 1)[0] in ("code", "user_code") and p.split(":", 1)[0] not in posted]
    return "|".join([text] + kept) if kept else text


def without_repeats(text):
    """An account's text with each field once: a stop or start may post some of them twice, and
    every reader here takes the first, so that one is kept."""
    seen, out = set(), []
    for p in cache_server.split_fields(text):
        key = p.split(":", 1)[0].lower() if ":" in p[:40] and p[:1].islower() else p[:1]
        if p and key in seen:
            continue
        seen.add(key)
        out.append(p)
    return "|".join(out)


def live(server, scene, book, year):
    return {rid: r for rid, r in server.table(scene, book, year).items() if not r["deleted"]}


def stored_id(server, scene, book, year, sn, text):
    rid = server.id_of_sn.get((scene, book, year, sn))
    return rid if rid is not None else to_int(get_field(text, "I"))


def resend_stored(server, scene, book, year, sn):
    rid = server.id_of_sn.get((scene, book, year, sn))
    row = server.table(scene, book, year).get(rid) if rid is not None else None
    if row is not None:
        row["key"] = server.bump()


def tree_refusal(server, scene, book, year, sn, option, text):
    rows = live(server, scene, book, year)
    rid = stored_id(server, scene, book, year, sn, text)
    kind = item_kind(scene, rows.get(rid))
    if option == 3:
        if rid not in rows:
            return ""
        if any(to_int(get_field(r["text"], "P")) == rid for r in rows.values()):
            return "%s下还有下级，不能删除" % noun(scene, kind)
        if scene == ACCOUNT:
            return account_use_refusal(server, book, year, rid, "不能删除")
        if rid in used_items(server, book).get(kind, set()):
            return "%s已被凭证使用，不能删除" % noun(scene, kind)
        return ""
    title = get_field(text, "T").strip()
    if not title:
        return ""
    parent = to_int(get_field(text, "P"))
    if parent <= 0 and rid in rows:
        parent = to_int(get_field(rows[rid]["text"], "P"))
    for other_id, r in rows.items():
        if other_id != rid and to_int(get_field(r["text"], "P")) == parent and \
                get_field(r["text"], "T").strip().lower() == title.lower():
            return "同级下已有同名%s" % ("科目" if scene == ACCOUNT else noun(scene, kind))
    if scene == ACCOUNT and parent > 0 and rid not in rows:
        return account_use_refusal(server, book, year, parent, "不能增加下级科目", "上级科目")
    return ""


def stopped_line_refusal(server, book, year, sn, text):
    """A voucher takes no new line on a stopped account; the lines it had there stay (an edit or
    a verification of it still goes through), and so does the account's history everywhere."""
    stopped = {rid: ("%s %s" % (get_field(r["text"], "C"), get_field(r["text"], "T"))).strip()
               for rid, r in live(server, ACCOUNT, book, year).items()
               if get_field(r["text"], "S") == "1" or get_field(r["text"], "is_stop") == "1"}
    of_sn = stored_voucher.accounts_by_sn(server, book, year)
    posted = stored_voucher.read(text, of_sn)
    if not stopped or posted is None:
        return ""
    rid = server.id_of_sn.get((VOUCHER, book, year, sn))
    row = server.table(VOUCHER, book, year).get(rid) if rid is not None else None
    stored = stored_voucher.read(row["text"], of_sn) if row is not None and not row["deleted"] else None
    had = [line[0] for line in stored["lines"]] if stored else []
    for n, line in enumerate(posted["lines"], 1):
        if line[0] in stopped:
            if line[0] not in had:
                return "第%d条分录，会计科目%s已经停用，不能使用，请检查" % (n, stopped[line[0]])
            had.remove(line[0])
    return ""


def item_kind(scene, row):
    if scene == DEPARTMENT:
        return KIND_PERSON if row is not None and get_field(row["text"], "type") == PERSON_TYPE else KIND_DEPARTMENT
    return {CUSTOMER: KIND_CUSTOMER, SUPPLIER: KIND_SUPPLIER}.get(scene, 0)


def noun(scene, kind):
    if scene == ACCOUNT:
        return "科目"
    return "职员" if kind == KIND_PERSON else NAMES.get(scene, "项目")


def account_use_refusal(server, book, year, rid, outcome, who="科目"):
    if rid in used_accounts(server, book, year):
        return "%s已有凭证分录，%s" % (who, outcome)
    for r in live(server, OPENING, book, year).values():
        if to_int(get_field(r["text"], "code_id")) == rid and \
                any(to_int(get_field(r["text"], k)) for k in ("d2", "d3", "e2", "e3")):
            return "%s有期初余额，%s" % (who, outcome)
    return ""


def _lines(server, book, year=None):
    """(account id, aux) of each voucher line of the book's year, or of all its years (items
    outlive a year); void vouchers too, as they still name what they used."""
    for (scene, b, y), rows in list(server.tables.items()):
        if scene == VOUCHER and b == book and (year is None or y == year):
            of_sn = stored_voucher.accounts_by_sn(server, b, y)
            for r in list(rows.values()):
                v = None if r["deleted"] else stored_voucher.read(r["text"], of_sn)
                if v is not None:
                    yield from ((line[0], aux) for line, aux in zip(v["lines"], v["aux"]))


def used_accounts(server, book, year):
    return {account for account, _ in _lines(server, book, year)}


def used_items(server, book):
    """kind -> the item ids voucher lines name; a positive kind (an item group) is filed under 0,
    as all the groups' items share one scene."""
    out = {}
    for _, aux in _lines(server, book):
        for kind, item in aux:
            out.setdefault(kind if kind < 0 else 0, set()).add(item)
    return out
