"""The demo server's answers for the voucher page: numbering, the month-end status and voiding.

Numbering is the cache server's own ("docnumbers"): a voucher posted without a number gets the
next one of its word and month, and the acknowledgement carries it back. Verification is a
change of the cached voucher that the client posts like any other edit, so it needs nothing here.
"""
import cache_server

VOID_STATUS = 6
POST_OVER = 1  # the client closes months itself; the server runs no closing of its own


def register(server):
    server.doc_numbers = True
    server.own["acDocument/overStatus"] = lambda conn, ref, data: on_over_status(server, conn, ref)
    server.own["acdocument/voidOneDocument"] = lambda conn, ref, data: on_void(server, conn, ref, data)


def on_over_status(server, conn, ref):
    # Unanswered, the voucher worker would wait a minute before every save.
    server.reply(conn, ref, {"code": 200, "data": str(POST_OVER)})


def voided_text(text):
    """The stored voucher text with the void status, in whichever body form it is kept."""
    body = cache_server.compact_part(text)
    if body is not None:
        return text[:text.find("~1|")] + cache_server.voucher_set(body, {"H": VOID_STATUS})
    pieces = [p for p in text.split("|") if not p.startswith("hu:")]
    at = next((i for i, p in enumerate(pieces) if p.startswith("fenlu:")), len(pieces))
    return "|".join(pieces[:at] + ["hu:%d" % VOID_STATUS] + pieces[at:])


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
    cache_server.say("void %d" % vid)
    server.reply(conn, ref, {"code": 200, "data": [{"id": vid, "status": VOID_STATUS}]})
    server.acknowledge(cache_server.VOUCHER_SCENE, book, year, server.row_text(cache_server.VOUCHER_SCENE, row))
    server.save()
