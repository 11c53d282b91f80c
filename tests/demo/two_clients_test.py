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


def send_post(client, sn, option, key, text):
    """Posts one voucher edit without waiting for its answer."""
    body = "%d_@_%d_@_%d" % (VOUCHER, sn, option) + ("_@_%d_@_0_@_%s" % (key, text) if option != 3 else "")
    client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (
        BOOK, YEAR, cache_server.info_hash(body), body))


def post(client, sn, option, key, text, answer="(up)"):
    """Posts one voucher edit; returns the body of its acknowledgement (or of the push that
    starts with answer: "(up" takes a refusal too)."""
    send_post(client, sn, option, key, text)
    ack = client.push(answer)
    return ack if answer != "(up)" else ack[ack.index(")", len("(up)")) + 1:]


def july_voucher(memo, cents, local_id=1000000001, extra=""):
    """A new July voucher's compact text as the client posts it: no number, a local id."""
    return "month:7|~1|H1|I%d|M7|V1|Y2024|@1|$%d%s|>G%s|J%d|R21|>G%s|J%d|R43|Z" % (
        local_id, cents, extra, memo, cents, memo, cents)


def header(text, key):
    return cache_server.voucher_get(cache_server.compact_part(text), key)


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


class SharedBookTest(TwoClientsTest):
    """Two clients in one book: serials that meet and edits made on a replaced version."""

    def dump(self):
        self.demo.send("dump %d %d %d" % (VOUCHER, BOOK, YEAR))
        return json.loads(self.demo.wait("table ")[6:])["rows"]

    def live_with(self, memo):
        return [r for r in self.dump() if memo in r["text"] and not r["deleted"]]

    def restart(self):
        """The server killed with no time to save, and started again over its state file."""
        self.demo.proc.kill()
        for c in self.clients:
            c.close()
        self.clients = []
        self.demo.stop()
        self.demo = Demo(self.state, self.pages)

    def test_new_vouchers_whose_serials_meet_are_each_stored_once_with_a_number_of_their_own(self):
        a, b = self.connect(), self.connect()
        memos = []
        # Both clients draw the same serial and local id in the same second, round after round.
        for round_ in range(1, 4):
            sn = 1786843968307200 + round_
            for name, client, key in (("甲", a, 5), ("乙", b, 7)):
                memo = "并发%d%s" % (round_, name)
                memos.append(memo)
                ack = post(client, sn, 1, key, july_voucher(memo, round_ * 10000 + key))
                self.assertEqual(header(ack, "E"), str(sn), ack)  # the poster finds its post by its serial
                self.assertIn(memo, ack)
        rows = [self.live_with(m) for m in memos]
        self.assertEqual([len(r) for r in rows], [1] * len(memos), memos)
        self.assertEqual(len({r[0]["id"] for r in rows}), len(memos))
        numbers = [cache_server.voucher_index(r[0]["text"]) for r in rows]
        self.assertEqual(len(set(numbers)), len(memos), numbers)

        # b's connection is lost before it heard its last acknowledgement: after a kill and a
        # restart it sends that post again, on a new connection. It is the one stored.
        self.restart()
        b = self.connect()
        last_sn = 1786843968307203
        again = post(b, last_sn, 1, 7, july_voucher("并发3乙", 30007))
        self.assertIn("并发3乙", again)
        self.assertEqual(len(self.live_with("并发3乙")), 1)
        # Its delete by that serial removes its own voucher, not a's that met it.
        post(b, last_sn, 3, 0, "")
        self.assertEqual(self.live_with("并发3乙"), [])
        self.assertEqual(len(self.live_with("并发3甲")), 1)

        # A delete that is a new connection's first post names no client the server knows: by a
        # serial two live vouchers share it is refused with the reason, and neither is deleted;
        # by a serial only one voucher holds it deletes that one.
        post(b, 1786843968307299, 1, 8, july_voucher("独有序号", 29999, 1000000009))
        self.restart()
        c = self.connect()
        refused = post(c, 1786843968307201, 3, 0, "", answer="(uperror)")
        self.assertIn("不能确定要删除哪一张", refused)
        self.assertEqual([len(self.live_with(m)) for m in ("并发1甲", "并发1乙")], [1, 1])
        post(c, 1786843968307299, 3, 0, "")
        self.assertEqual(self.live_with("独有序号"), [])

    def test_a_new_voucher_held_while_another_took_its_serial_or_naming_the_others_id_is_stored_apart(self):
        sn = 1786843968500001
        a, b = self.connect(), self.connect()
        # a's post waits (a slow server) while b's new voucher, drawn alike, is stored first.
        self.demo.send("acks hold")
        self.dump()
        send_post(a, sn, 1, 5, july_voucher("迟到甲", 10101))
        self.demo.wait("post ")
        self.demo.send("acks on")
        self.dump()
        theirs = post(b, sn, 1, 7, july_voucher("先到乙", 20202))
        self.demo.send("release")
        mine = a.push("(up)")
        mine = mine[mine.index(")", len("(up)")) + 1:]
        self.assertEqual(header(mine, "E"), str(sn), mine)
        self.assertIn("迟到甲", mine)
        self.assertNotEqual(header(mine, "I"), header(theirs, "I"))
        # A new voucher that names the id of another's (a client that took that voucher for its
        # own new one) is a new voucher still: the other's stays as it was.
        named = post(b, sn + 1, 1, 8, july_voucher("借了别人的号", 30303, int(header(theirs, "I"))))
        self.assertNotIn(header(named, "I"), (header(mine, "I"), header(theirs, "I")))
        for memo, cents in (("迟到甲", 10101), ("先到乙", 20202), ("借了别人的号", 30303)):
            rows = self.live_with(memo)
            self.assertEqual(len(rows), 1, memo)
            self.assertIn("$%d" % cents, rows[0]["text"])

    def test_a_new_voucher_edited_while_the_server_was_away_is_stored_once_with_the_newer_text(self):
        sn = 1786843968400001
        a, b = self.connect(), self.connect()
        post(a, sn, 1, 5, july_voucher("离线改甲", 10101))
        post(a, sn + 10, 1, 6, july_voucher("未改重发", 11111, 1000000002))
        post(b, sn, 1, 7, july_voucher("离线改乙", 20202))  # the same serial, b's own voucher
        # Nobody heard an acknowledgement. While the server was away a changed its first voucher
        # and made a new one, b changed its own; on new connections a sends what it never sent
        # first, then its changed voucher, then the unchanged one as it was.
        self.restart()
        a = self.connect()
        post(a, sn + 20, 1, 8, july_voucher("断开时新建", 12121, 1000000003))
        again = post(a, sn, 1, 9, july_voucher("离线改甲", 30303))
        self.assertEqual(header(again, "E"), str(sn))
        self.assertIn("$30303", again)
        self.assertEqual(header(post(a, sn + 10, 1, 6, july_voucher("未改重发", 11111, 1000000002)), "E"), str(sn + 10))
        b = self.connect()
        self.assertIn("$40404", post(b, sn, 1, 11, july_voucher("离线改乙", 40404)))
        for memo, cents in (("离线改甲", 30303), ("离线改乙", 40404), ("未改重发", 11111), ("断开时新建", 12121)):
            rows = self.live_with(memo)
            self.assertEqual(len(rows), 1, memo)
            self.assertIn("$%d" % cents, rows[0]["text"])

        # Other clients that draw the serial again for a voucher like a's get a row of their own
        # (each deletes it after): another local id, a key no later than a's last post, a's row
        # while a is connected.
        self.restart()
        for cents, local_id, key, with_a in ((50001, 1000000002, 50, False), (50002, 1000000001, 9, False),
                                             (50003, 1000000001, 99, True)):
            if with_a:
                a = self.connect()
                self.assertIn("$60606", post(a, sn, 1, 12, july_voucher("离线改甲", 60606)))
            c = self.connect()
            self.assertIn("$%d" % cents, post(c, sn, 1, key, july_voucher("离线改甲", cents, local_id)))
            texts = [r["text"] for r in self.live_with("离线改甲")]
            self.assertEqual(len(texts), 2, (cents, texts))
            self.assertTrue(any("$%d" % cents in t for t in texts), cents)
            post(c, sn, 3, 0, "")
            c.close()
        self.assertEqual(len(self.live_with("离线改甲")), 1)
        self.assertIn("$60606", self.live_with("离线改甲")[0]["text"])
        self.assertIn("$40404", self.live_with("离线改乙")[0]["text"])

    def test_a_resent_new_voucher_that_another_client_changed_meanwhile_is_refused_not_doubled(self):
        sn = 1786843968400002
        a, b = self.connect(), self.connect()
        stored = post(a, sn, 1, 5, july_voucher("被改过", 10101))
        rid, version = int(header(stored, "I")), int(header(stored, "A"))
        # b changes it by its server id before a hears of its own post.
        text = july_voucher("被改过", 22222, rid).replace("~1|", "~1|A%d|*1|" % version, 1)
        self.assertTrue(post(b, sn, 2, 8, text, answer="(up").startswith("(up)"))
        self.restart()
        a = self.connect()
        for key in (9, 9):  # a's changed resend, and that resend again on a new connection
            refused = post(a, sn, 1, key, july_voucher("被改过", 30303), answer="(up")
            self.assertTrue(refused.startswith("(uperror)"), refused)
            self.assertIn("已被别人修改", refused)
            self.assertIn("E%d|I%d|" % (sn, rid), refused)
            a.close()
            a = self.connect()
        rows = self.live_with("被改过")
        self.assertEqual(len(rows), 1)
        self.assertIn("$22222", rows[0]["text"])

    def test_a_delete_of_a_voucher_another_client_deleted_says_it_was_gone_and_stores_nothing(self):
        a, b = self.connect(), self.connect()

        def delete(client):
            """The acknowledgement of a delete by the stored serial, and whether it was stored."""
            ack = post(client, 88151, 3, 0, "")
            return ack, json.loads(self.demo.wait("post ")[5:])["stored"]

        rid = int(header(post(a, 88151, 1, 5, july_voucher("两次删除", 700)), "I"))
        self.demo.wait("post ")
        self.assertEqual(delete(a), ("D%d|88151" % rid, True))
        before = self.dump()
        # b held the voucher by the server's serial: its delete finds the row gone, and heard
        # again says so again; a's own delete heard again is acknowledged as it was.
        self.assertEqual(delete(b), ("D%d|88151|gone:1" % rid, False))
        self.assertEqual(delete(b), ("D%d|88151|gone:1" % rid, False))
        self.assertEqual(delete(a), ("D%d|88151" % rid, False))
        self.assertEqual(self.dump(), before)

    def test_an_edit_made_on_a_replaced_version_is_refused_and_the_newer_kept(self):
        a, b = self.connect(), self.connect()
        stored = post(a, 88201, 1, 5, july_voucher("旧版", 10101))
        rid, version = int(header(stored, "I")), int(header(stored, "A"))

        def edit(client, sn, key, cents, based_on):
            text = july_voucher("旧版", cents, rid).replace("~1|", "~1|A%d|*1|" % based_on, 1)
            return post(client, sn, 2, key, text, answer="(up")

        # Both hold the stored version; a changes it first, by the serial the server sent it.
        self.assertTrue(edit(a, 88201, 6, 11111, version).startswith("(up)"))
        refused = edit(b, 88201, 8, 22222, version)
        self.assertTrue(refused.startswith("(uperror)"), refused)
        self.assertIn("已被别人修改", refused)
        self.assertIn("E88201|I%d|" % rid, refused)
        row = self.live_with("旧版")
        self.assertEqual(len(row), 1)
        self.assertIn("$11111", row[0]["text"])
        # b reads the newer version (its key) and changes that: taken.
        self.assertTrue(edit(b, 88201, 9, 22222, row[0]["key"]).startswith("(up)"))
        self.assertIn("$22222", self.live_with("旧版")[0]["text"])
        # A client's own edits in a row are never stale to itself, nor a post with no version.
        self.assertTrue(edit(b, 88201, 10, 33333, version).startswith("(up)"))
        self.assertTrue(edit(a, 88201, 11, 44444, self.live_with("旧版")[0]["key"]).startswith("(up)"))
        self.assertTrue(post(b, 88201, 2, 12, july_voucher("旧版", 55555, rid), answer="(up").startswith("(up)"))


class PeerTest(unittest.TestCase):
    def test_the_test_peer_keeps_one_connection_at_a_time(self):
        peer = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "peer", "cache_server.py"), "serve"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            first = Client(port, account=None)
            first.heartbeat()
            second = Client(port, account=None)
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
