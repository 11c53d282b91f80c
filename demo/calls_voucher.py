"""The demo server's answers for the voucher page: numbering, the month-end status, voiding and
the refusal of vouchers in closed months.

A voucher's checks are acts of their own: a new voucher is stored waiting for verification, with
no verifier, verify time, verified mark, cashier's or poster's fields, whatever its post carries,
and made by the user signed in on the connection that posted it (a post that carried them is
stored without them, not refused: the lines the user typed are kept, and the acknowledgement
gives the client the voucher as stored). An edit keeps the stored voucher's checks; only the
verification below changes them, and names the signed-in user as the verifier.

A verification of a voucher the server does not keep is refused: the client posts a voucher
before its verification.

Numbering is the cache server's own ("docnumbers"): a voucher posted without a number gets the
next one of its word and month, and the acknowledgement carries it back. Verification is a
change of the cached voucher that the client posts as an edit holding only the verification's
fields ("is_verify:1"): those are written into the stored voucher, whose body stays whole.

A month is closed when the month-end table (its "status:1" rows) closes it or a later month, as
the client reads its last closed month. A post that writes a voucher into a closed month, or
changes or deletes one stored there, is refused with an error the client shows.

A voucher is a record of amounts: one whose lines carry none (every debit and credit 0) is refused
with an error the client shows, as an unbalanced one would be by a business server, and is not
stored or numbered.

A voucher's index item carries its summary ("other"): tick count, write date, writer, debit
total, type, summary mark, verified mark and credit total, joined by ",". The client's home page
sums the month from it without fetching the vouchers, so the totals are those of the lines
stored, never a header's word for them. It goes into index items only: a fetched voucher is its
stored text, whose entry lines must stay its last field.
"""
import re

import cache_server
import calls_ledger
import stored_voucher

VOID_STATUS = 6
OVER_SCENE = 65
SERVER_RUN_OVER = 2  # the server runs the month end (calls_month)


def register(server):
    server.doc_numbers = True
    store = server.store

    def on_store(scene, book, year, sn, key, option, text):
        if scene == cache_server.VOUCHER_SCENE and option == 2 and cache_server.get_field(text, "is_verify") == "1":
            text = verified_text(server, book, year, sn, text)
        return store(scene, book, year, sn, key, option, text)

    server.store = on_store
    row_text = server.row_text
    server.index_text = lambda scene, row: indexed_text(row_text(scene, row)) if scene == cache_server.VOUCHER_SCENE \
        else row_text(scene, row)
    server.post_refusal = lambda *post: (unheld_verification_refusal(server, *post) or closed_month_refusal(server, *post)
                                         or no_amount_refusal(*post))
    server.posted_text = lambda *post: posted_text(server, *post)
    server.own["acDocument/overStatus"] = lambda conn, ref, data: on_over_status(server, conn, ref)
    server.own["acdocument/voidOneDocument"] = lambda conn, ref, data: on_void(server, conn, ref, data)


# The summary's header fields: key-form key and compact key, in the summary's order around the
# two totals.
INFO_BEFORE = (("he", "0"), ("hf", "+"), ("hg", "V"))
INFO_AFTER = (("ht", "Q"), ("hx", "?"), ("jx", "%"))


def index_info(text):
    """The summary of a stored voucher text in either form."""
    body = cache_server.compact_part(text)
    if body is not None:
        head = {}
        for p in cache_server.voucher_header_pieces(body)[0]:
            head.setdefault(p[:1], p[1:])

        def header(pair):
            return re.sub(r"\\(.)", r"\1", head.get(pair[1], ""))
    else:
        def header(pair):
            return cache_server.get_field(text, pair[0])
    read = calls_ledger.read_voucher(text, {})
    lines = read["lines"] if read else []
    debit, credit = sum(l[1] for l in lines), sum(l[2] for l in lines)
    fields = [header(p) for p in INFO_BEFORE] + [str(debit)] + [header(p) for p in INFO_AFTER] + [str(credit)]
    # The summary is one field of one item: no separator of either may stand in a value.
    return ",".join(f.translate({ord(c): None for c in ",;|"}) for f in fields)


def indexed_text(text):
    """An index item of a voucher: its text with the summary, put in front of the entry lines."""
    body = cache_server.compact_part(text)
    if body is not None and text.startswith("~1|"):
        # A key the compact form has no slot for is read past.
        return "~1|other:" + index_info(text) + text[2:]
    pieces = [p for p in cache_server.split_fields(text) if cache_server.field_of(p, "other") is None]
    at = next((i for i, p in enumerate(pieces) if cache_server.field_of(p, "fenlu") is not None), len(pieces))
    return "|".join(pieces[:at] + ["other:" + index_info(text)] + pieces[at:])


def voucher_month(text):
    return stored_voucher.head(text)["month"]


def last_closed_month(server, book, year):
    rows = server.table(OVER_SCENE, book, year).values()
    return max([cache_server.to_int(cache_server.get_field(r["text"], "month")) for r in rows
                if not r["deleted"] and cache_server.get_field(r["text"], "status") == "1"] + [0])


def closed_month_refusal(server, scene, book, year, sn, key, option, text):
    if scene != cache_server.VOUCHER_SCENE:
        return ""
    months = [voucher_month(text)] if option != 3 else []
    rid = server.id_of_sn.get((scene, book, year, sn))
    stored = server.table(scene, book, year).get(rid) if rid is not None else None
    if stored is not None and not stored["deleted"]:
        months.append(voucher_month(stored["text"]))
    last = last_closed_month(server, book, year)
    closed = [m for m in months if 1 <= m <= last]
    if not closed:
        return ""
    return "%d年%d月已结账，凭证不能再保存或修改" % (year, closed[0])


def unheld_verification_refusal(server, scene, book, year, sn, key, option, text):
    """A verification names a voucher the server keeps: one it does not (never posted, or
    deleted) is refused, not stored as a voucher of the verification's fields alone."""
    if scene != cache_server.VOUCHER_SCENE or option != 2 or cache_server.get_field(text, "is_verify") != "1":
        return ""
    rid = server.id_of_sn.get((scene, book, year, sn))
    stored = server.table(scene, book, year).get(rid) if rid is not None else None
    if stored is not None and not stored["deleted"]:
        return ""
    return "服务器上没有这张凭证，审核没有保存"


def no_amount_refusal(scene, book, year, sn, key, option, text):
    """A voucher written (new or changed) whose lines carry no amount at all. A verification's
    edit holds no lines and reads as no voucher: it is not this check's to refuse."""
    if scene != cache_server.VOUCHER_SCENE or option == 3:
        return ""
    read = stored_voucher.read(text, {})
    if read is None or any(debit or credit for _, debit, credit, _ in read["lines"]):
        return ""
    return "凭证的分录都没有金额（借方、贷方都是0），没有保存"


# The fields of a voucher's checks, as (compact key, keyed key): status, verifier, verify time,
# verified mark, verification note, cashier, cashier's time, cashier's status, poster, post time.
CHECK_FIELDS = (("H", "hu"), ("1", "hh"), ("2", "hi"), ("%", "jx"), ("^", "hw"), ("3", "hj"), ("4", "hk"),
                ("!", "hs"), ("6", "hm"), ("7", "hn"))
WRITER = ("V", "hg")
UNCHECKED = (0, 1)  # draft, waiting for verification


def _unescape(value):
    return re.sub(r"\\(.)", r"\1", value)


def _escape(value):
    return value.replace("\\", "\\\\").replace("|", "\\|")


def check_values(text):
    """keyed key -> value of the check fields a voucher text holds, in either body form."""
    body = cache_server.compact_part(text)
    out = {}
    if body is not None:
        head, _ = cache_server.voucher_header_pieces(body)
        for compact, keyed in CHECK_FIELDS:
            found = next((p[1:] for p in head if p[:1] == compact), None)
            if found is not None:
                out[keyed] = _unescape(found)
        return out
    for compact, keyed in CHECK_FIELDS:
        found = next((v for v in (cache_server.field_of(p, keyed) for p in cache_server.split_fields(text))
                      if v is not None), None)
        if found is not None:
            out[keyed] = found
    return out


def with_fields(text, values):
    """The voucher text with the header fields given (keyed key -> value; None leaves it out), in
    its own body form; a keyed field in front of a compact body goes, as readers may take it."""
    compact_of = {keyed: compact for compact, keyed in CHECK_FIELDS + (WRITER,)}
    named = lambda p: any(cache_server.field_of(p, k) is not None for k in values)
    body = cache_server.compact_part(text)
    if body is None:
        pieces = [p for p in cache_server.split_fields(text) if not named(p)]
        at = next((i for i, p in enumerate(pieces) if p.startswith("fenlu:")), len(pieces))
        return "|".join(pieces[:at] + ["%s:%s" % (k, v) for k, v in values.items() if v is not None] + pieces[at:])
    prefix = text[:text.find("~1|")]
    kept = [p for p in cache_server.split_fields(prefix[:-1]) if not named(p)] if prefix else []
    head, rest = cache_server.voucher_header_pieces(body)
    gone = {compact_of[k] for k in values}
    head = [p for p in head if p[:1] not in gone]
    head = [compact_of[k] + _escape(v) for k, v in values.items() if v is not None] + head
    return "".join(p + "|" for p in kept) + "~1|" + "|".join(head) + rest


def posted_text(server, scene, book, year, sn, option, text, user):
    """A posted voucher as it is stored: see the module's note."""
    if scene != cache_server.VOUCHER_SCENE or option not in (1, 2) or not text:
        return text
    if option == 2 and cache_server.get_field(text, "is_verify") == "1":
        return with_fields(text, {"hh": str(user)}) if user > 0 else text
    rid = server.id_of_sn.get((scene, book, year, sn))
    stored = server.table(scene, book, year).get(rid) if rid is not None else None
    if stored is not None and not stored["deleted"]:  # an edit, or a new row sent again
        kept = check_values(stored["text"])
        return with_fields(text, {keyed: kept.get(keyed) for _, keyed in CHECK_FIELDS})
    values = {keyed: None for _, keyed in CHECK_FIELDS}
    status = check_values(text).get("hu")
    if status is not None:
        values["hu"] = status if cache_server.to_int(status) in UNCHECKED else str(UNCHECKED[-1])
    if user > 0:
        values["hg"] = str(user)
    return with_fields(text, values)


def on_over_status(server, conn, ref):
    # Unanswered, the voucher worker would wait a minute before every save.
    server.reply(conn, ref, {"code": 200, "data": str(SERVER_RUN_OVER)})


def voided_text(text):
    """The stored voucher text with the void status, in whichever body form it is kept."""
    body = cache_server.compact_part(text)
    if body is not None:
        return text[:text.find("~1|")] + cache_server.voucher_set(body, {"H": VOID_STATUS})
    pieces = [p for p in text.split("|") if not p.startswith("hu:")]
    at = next((i for i, p in enumerate(pieces) if p.startswith("fenlu:")), len(pieces))
    return "|".join(pieces[:at] + ["hu:%d" % VOID_STATUS] + pieces[at:])


def verified_text(server, book, year, sn, post):
    """The stored voucher with the posted status, verifier and reason; the post itself when the
    voucher is not stored."""
    rows = server.table(cache_server.VOUCHER_SCENE, book, year)
    rid = server.id_of_sn.get((cache_server.VOUCHER_SCENE, book, year, sn),
                              cache_server.to_int(cache_server.get_field(post, "I")))
    row = rows.get(rid)
    if row is None or row["deleted"]:
        return post
    status = cache_server.to_int(cache_server.get_field(post, "hu"))
    # Waiting for verification again: a verification taken back leaves no verifier behind. The
    # client's body leaves a status of 1 out as its default, so the post may carry none.
    taken_back = status in UNCHECKED
    if taken_back:
        status = UNCHECKED[-1]
    verifier = 0 if taken_back else cache_server.to_int(cache_server.get_field(post, "hh"))
    reason = "" if taken_back else cache_server.get_field(post, "hw")
    mark = 0 if taken_back else 1
    text = row["text"]
    body = cache_server.compact_part(text)
    if body is not None:
        body = cache_server.voucher_set(body, {"H": status, "1": verifier, "%": mark,
                                               "^": reason.replace("\\", "\\\\").replace("|", "\\|")})
        if not reason:  # a pass clears an earlier rejection's reason
            head, rest = cache_server.voucher_header_pieces(body)
            gone = ("^", "1", "%", "2") if taken_back else ("^",)
            body = "~1|" + "|".join(p for p in head if p not in gone and p[:1] not in gone[1:]) + rest
        return text[:text.find("~1|")] + body
    fields = {"hu": status, "hh": verifier, "hw": reason, "jx": mark}
    pieces = [p for p in text.split("|") if p.split(":", 1)[0] not in fields]
    at = next((i for i, p in enumerate(pieces) if p.startswith("fenlu:")), len(pieces))
    return "|".join(pieces[:at] + ["%s:%s" % kv for kv in fields.items()] + pieces[at:])


def on_void(server, conn, ref, data):
    q = cache_server.query_fields(data)
    vid = cache_server.to_int(q.get("id"))
    book, year = cache_server.tier(cache_server.VOUCHER_SCENE, cache_server.to_int(q.get("shop_id")),
                                   cache_server.to_int(q.get("year")))
    rows = server.table(cache_server.VOUCHER_SCENE, book, year)
    row = rows.get(vid)
    if row is None or row["deleted"]:
        cache_server.say("void %d missing" % vid)
        server.reply(conn, ref, {"code": 404, "msg": "凭证不存在"})
        return
    row["text"] = voided_text(row["text"])
    row["key"] = server.bump()
    server.reply(conn, ref, {"code": 200, "data": [{"id": vid, "status": VOID_STATUS}]})
    cache_server.say("void %d" % vid)
    server.acknowledge(cache_server.VOUCHER_SCENE, book, year, server.row_text(cache_server.VOUCHER_SCENE, row))
    server.save()
