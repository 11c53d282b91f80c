#!/usr/bin/python3
"""Several clients on one demo server: each keeps its connection through heartbeats and the
comings and goings of others, is answered on its own connection whatever waits for another, and
hears of a voucher another client saved in its book, which its differential update then carries.
The test peer keeps its one connection at a time."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import ROOT, Client, Demo, cache_server  # noqa: E402

BOOK, YEAR, VOUCHER = 1, 2024, 63
HEARTBEATS_A_MINUTE = 12  # the client beats every 5 s; the test sends them without the wait


def index_transfer(client):
    """The rows and update key of one index transfer, read page by page up to its last."""
    rows = []
    while True:
        packet = client.push("(index)")
        head, _, body = packet[len("(index)("):].partition(")")
        page, count, key = (int(x) for x in head.split("|")[:3])
        rows += [r for r in body.split(";") if r]
        if page == count:
            return rows, key


def pushes_until_reply(client, ref):
    """The pushes a client hears before the reply to its call ref."""
    out = []
    while True:
        _, r, text = client.frame()
        if r == ref:
            return out
        if r < 0:
            out.append(json.loads(text)["data"])


def post(client, sn, option, key, text):
    """Posts one voucher edit; returns the body of its acknowledgement."""
    body = "%d_@_%d_@_%d" % (VOUCHER, sn, option) + ("_@_%d_@_0_@_%s" % (key, text) if option != 3 else "")
    client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (
        BOOK, YEAR, cache_server.info_hash(body), body))
    ack = client.push("(up)")
    return ack[ack.index(")", len("(up)")) + 1:]


class TwoClientsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        pages = os.path.join(self.tmp.name, "pages")
        os.makedirs(pages)
        with open(os.path.join(pages, "login.html"), "w", encoding="utf-8") as f:
            f.write("<html>登录</html>")
        self.state, self.pages = os.path.join(self.tmp.name, "ws", "demo", "book.json"), pages
        self.demo = Demo(self.state, self.pages)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.demo.stop()
        self.tmp.cleanup()

    def connect(self, book=BOOK):
        """A client logged in as demo/demo that entered the book (none with book None)."""
        c = Client(self.demo.port)
        self.clients.append(c)
        login = json.loads(c.reply(c.call("user\\userlogin", "token=x&account=demo&password=demo")))
        self.assertEqual(login["data"]["flag"], 1)
        if book is not None:
            entered = json.loads(c.reply(c.call("shop\\intoOnBook", "shopid=%d" % book)))
            self.assertEqual(entered["data"], "ok")
        return c

    def test_clients_stay_connected_and_are_answered_on_their_own_connection(self):
        a, b = self.connect(), self.connect()
        for _ in range(HEARTBEATS_A_MINUTE):
            a.heartbeat()
            b.heartbeat()
        # A third that comes and goes, as a client's reconnect does, leaves them be.
        c = Client(self.demo.port)
        c.heartbeat()
        c.close()
        for client in (a, b):
            client.heartbeat()
            client.call("Cash\\getDifferentialUpdate", "token=x&shop_id=0&year=0&data=2,0")
            rows, _ = index_transfer(client)
            self.assertTrue(any("|Tlogin.html|" in r for r in rows), rows)

    def test_a_voucher_saved_by_one_client_reaches_the_others_in_its_book(self):
        a, b = self.connect(), self.connect()
        elsewhere = self.connect(book=BOOK + 1)
        outside = self.connect(book=None)
        # b holds the book's vouchers, as a client that entered it does.
        b.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,0" % (BOOK, YEAR, VOUCHER))
        held, key = index_transfer(b)
        self.assertGreater(len(held), 100)

        memo = "两端同见"
        text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G%s|J500|R21|>G%s|J500|R43|Z" % (memo, memo)
        body = "63_@_88001_@_1_@_5_@_0_@_" + text
        ref = a.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (
            BOOK, YEAR, cache_server.info_hash(body), body))
        self.assertIn(memo, a.push("(up)"))

        notice = "(dirty)(%d|%d|%d|" % (BOOK, YEAR, VOUCHER)
        dirty = b.push(notice)
        new_key = int(dirty[len(notice):].rstrip(")"))
        self.assertGreater(new_key, key)
        # b asks for what it lacks, from the key it has, and gets just the new voucher.
        b.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,%d" % (BOOK, YEAR, VOUCHER, key))
        rows, key_after = index_transfer(b)
        self.assertEqual(len(rows), 1, rows)
        self.assertIn(memo, rows[0])
        self.assertEqual(key_after, new_key)

        # The poster, a client in another book and one in none hear no notice of the voucher table.
        for client in (a, elsewhere, outside):
            heard = pushes_until_reply(client, client.call("acDocument/overStatus", "token=x"))
            self.assertFalse([p for p in heard if p.startswith(notice)], heard)

    def test_a_voucher_deleted_by_one_client_is_gone_for_the_others_and_after_a_kill(self):
        a, b = self.connect(), self.connect()
        memo = "删后不回"
        text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G%s|J500|R21|>G%s|J500|R43|Z" % (memo, memo)
        stored = post(a, 88101, 1, 5, text)
        rid = int(cache_server.voucher_get(cache_server.compact_part(stored), "I"))
        b.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,0" % (BOOK, YEAR, VOUCHER))
        _, key = index_transfer(b)

        # A delete carries no row text: the acknowledgement names the id and serial it removed.
        self.assertEqual(post(a, 88101, 3, 0, ""), "D%d|88101" % rid)
        notice = "(dirty)(%d|%d|%d|" % (BOOK, YEAR, VOUCHER)
        b.push(notice)
        b.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,%d" % (BOOK, YEAR, VOUCHER, key))
        rows, _ = index_transfer(b)
        self.assertEqual(rows, ["D%d" % rid])

        # Killed with no time to save: the deletion was on disk before it was acknowledged.
        self.demo.proc.kill()
        for c in self.clients:
            c.close()
        self.clients = []
        self.demo.stop()
        self.demo = Demo(self.state, self.pages)
        self.demo.send("dump %d %d %d" % (VOUCHER, BOOK, YEAR))
        table = json.loads(self.demo.wait("table ")[6:])
        self.assertEqual([r["deleted"] for r in table["rows"] if r["id"] == rid], [True])
        self.assertFalse([r for r in table["rows"] if memo in r["text"] and not r["deleted"]])

    def test_what_waits_for_one_client_holds_up_no_other(self):
        # Pushes held back a minute stand for a client that stopped reading: what is queued for
        # it does not leave.
        slow, a = self.connect(), self.connect()
        self.demo.send("pushdelay 60000")
        self.demo.send("posts")
        self.demo.wait("posts ")  # the delay is set
        slow.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,0" % (BOOK, YEAR, VOUCHER))
        self.demo.wait('call {"name": "Cash\\\\getDifferentialUpdate"')
        self.assertEqual(json.loads(a.reply(a.call("acDocument/overStatus", "token=x")))["code"], 200)
        a.heartbeat()


class PeerTest(unittest.TestCase):
    def test_the_test_peer_keeps_one_connection_at_a_time(self):
        peer = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "peer", "cache_server.py"), "serve"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            first = Client(port)
            first.heartbeat()
            second = Client(port)
            second.heartbeat()
            with self.assertRaises((EOFError, OSError)):
                first.heartbeat()
            second.heartbeat()
            first.close()
            second.close()
        finally:
            peer.stdin.close()
            peer.wait(10)
            peer.stdout.close()


if __name__ == "__main__":
    unittest.main()
