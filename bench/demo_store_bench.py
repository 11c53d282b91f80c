#!/usr/bin/python3
"""What one post and one index page cost the demo server in a small and a large book.

  bench/demo_store_bench.py [--small 2000] [--large 20000] [--posts 15] [--demo DIR]

Builds the sample book in a fresh folder, fills its 2024 voucher table up to --small and then
--large vouchers (copies of the sample's vouchers under new ids, in their months), and times, in the server's
own process and through its own handlers: a post of one new voucher, answered (and so committed to
disk) as a client's post is, and the part of it spent writing the book; a post dated among the
year's vouchers (in March); the subledger's rows a post changed, read as a client's differential
update reads them; the index page of 50 vouchers of a month, first and again after the
posts; and the trial balance of the year, which reads the ledgers' sums. A post's processor time
is printed beside its time, which a busy machine stretches. Prints the median of --posts runs per book and the ratios large / small. --demo runs another
copy of the demo folder (an older one, for figures to compare with).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BOOK, YEAR, VOUCHER = 1, 2024, 63


def fill(server, cs, count):
    """Adds copies of the book's vouchers (each in its month) until its 2024 table holds count."""
    with server.state:
        rows = server.table(VOUCHER, BOOK, YEAR)
        kept = [r["text"] for r in rows.values() if not r["deleted"]]
        rid = max(rows) + 1
        while len(rows) < count:
            text = kept[len(rows) % len(kept)]
            at = text.find("~1|")
            if at >= 0:  # the compact body, or the keyed form
                text = text[:at] + cs.voucher_set(text[at:], {"I": rid, "E": rid})
            else:
                text = cs.set_fields(text, {"I": rid, "E": rid})
            server.put_row(VOUCHER, BOOK, YEAR, text, sn=rid)
            rid += 1
        server.save()


def timed_saves(server):
    """Counts the time the server spends writing its book (server.save) into server.saving."""
    save = server.save
    server.saving = 0.0

    def timed():
        started = time.perf_counter()
        save()
        server.saving += time.perf_counter() - started

    server.save = timed


def post(server, cs, sn):
    body_text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G测一笔|J500|R21|>G测一笔|J500|R43|Z"
    body = "63_@_%d_@_1_@_5_@_0_@_%s" % (sn, body_text)
    data = "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (BOOK, YEAR, cs.info_hash(body), body)
    server.saving = 0.0
    started, cpu = time.perf_counter(), time.process_time()
    server.answer_call(None, server.on_post, 0, data, 1)
    return time.perf_counter() - started, server.saving, time.process_time() - cpu


def index_page(server, month=3):
    data = "token=x&shop_id=%d&year=%d&month=%d&limit=50" % (BOOK, YEAR, month)
    started = time.perf_counter()
    server.answer_call(None, server.on_doc_index_page, 0, data, 1)
    return time.perf_counter() - started


def stored_among(server, sn, day):
    """A voucher dated in March, stored as a post stores it and written to disk: its lines go in
    among the year's instead of after them. Stored past the post's refusal, as the sample book's
    March is closed."""
    text = "month:3|~1|H1|I1000000001|M3|V1|Y2024|@1|+2024-03-%02d|$500|>G测一笔|J500|R21|>G测一笔|J500|R43|Z" % day
    started = time.perf_counter()
    server.store(VOUCHER, BOOK, YEAR, sn, 1, 1, text)
    server.save()
    return time.perf_counter() - started


def ledger_read(server, since):
    """The subledger's rows changed since a key, as a client's differential update reads them
    after a post (the pushes go nowhere: no client is connected)."""
    started = time.perf_counter()
    server.answer_call(None, lambda conn: server.index_transfer(66, BOOK, YEAR, since))
    return time.perf_counter() - started


def trial_balance(server):
    data = "token=x&shop_id=%d&year=%d&month_from=1&month_to=12" % (BOOK, YEAR)
    started = time.perf_counter()
    server.answer_call(None, server.own["ledger/trialBalance"], 0, data)
    return time.perf_counter() - started


def measure(server, cs, count, posts, sn):
    fill(server, cs, count)
    first_page = index_page(server)
    timed_saves(server)
    post(server, cs, sn - 1)  # the first numbering of the year reads it once
    times = [post(server, cs, sn + i) for i in range(posts)]
    # Into March among the year's lines, the 2nd of each month in turn.
    early = [stored_among(server, sn + posts + i, 2 + i % 27) for i in range(posts)]
    reads = []
    for i in range(posts):
        since = server.seq
        post(server, cs, sn + 2 * posts + i)
        reads.append(ledger_read(server, since))
    pages = [index_page(server) for _ in range(posts)]
    trials = [trial_balance(server) for _ in range(posts)]
    return {"post": statistics.median(t for t, _, _ in times), "save": statistics.median(s for _, s, _ in times),
            "cpu": statistics.median(c for _, _, c in times),
            "early": statistics.median(early), "read": statistics.median(reads), "page_first": first_page, "page": statistics.median(pages),
            "trial": statistics.median(trials)}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--small", type=int, default=2000)
    p.add_argument("--large", type=int, default=20000)
    p.add_argument("--posts", type=int, default=15)
    p.add_argument("--demo", default=os.path.join(ROOT, "demo"))
    a = p.parse_args()
    sys.path.insert(0, os.path.abspath(a.demo))
    import cache_server as cs
    import server as demo_server
    out, sys.stdout = sys.stdout, open(os.devnull, "w")  # the server's log lines are not what is timed
    results = {}
    for count in (a.small, a.large):
        with tempfile.TemporaryDirectory() as tmp:
            server = demo_server.DemoServer(os.path.join(tmp, "book.db"), os.path.join(a.demo, "pages"))
            server.load(2024, False)
            results[count] = measure(server, cs, count, a.posts, 88000)
            r = results[count]
            print("%6d vouchers: post %7.1f ms (writing the book %6.1f ms, processor %6.1f ms)   post dated in March "
                  "%7.1f ms   subledger read %6.2f ms   index page %7.1f ms (first %7.1f ms)   trial balance %7.1f ms" % (
                      count, r["post"] * 1e3, r["save"] * 1e3, r["cpu"] * 1e3, r["early"] * 1e3, r["read"] * 1e3,
                      r["page"] * 1e3,
                      r["page_first"] * 1e3, r["trial"] * 1e3), file=out, flush=True)
    small, large = results[a.small], results[a.large]
    ratio = lambda k: large[k] / small[k]
    print("ratio %d/%d: post %.2f (writing the book %.2f, processor %.2f)   post dated in March %.2f   subledger read "
          "%.2f   index page %.2f (first %.2f)   trial balance %.2f" % (
              a.large, a.small, ratio("post"), ratio("save"), ratio("cpu"), ratio("early"), ratio("read"),
              ratio("page"), ratio("page_first"), ratio("trial")), file=out)


if __name__ == "__main__":
    main()
