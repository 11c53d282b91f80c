#!/usr/bin/python3
"""Who the demo server answers: a connection nobody signed in on, a user who is no member of the
sample book and a member, reading and posting; a reconnected client's session; the slowing of
wrong passwords (the clock moved by the test); the state file's and its folder's modes."""
import json
import os
import stat
import struct
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, DemoCase, cache_server  # noqa: E402

import calls_user  # noqa: E402  (demo_server_test put the demo folder on the path)
import codec  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
BOOK, YEAR, VOUCHER, SHOP_USER = 1, 2024, 63, 5
PAGE_FILES, AC_MODEL, PLUS, MENU = 2, 3, 7, 10
QUERY = "token=&seller_id=0&shop_id=%d&user_id=1&year=%d" % (BOOK, YEAR)
SIGN_IN_FIRST, NOT_A_MEMBER = "请先登录", "你不是这个账套的成员，不能查看或修改它"


def until_quiet(client):
    """What the server sends before it answers a fence call, as (ref, text): answers and pushes
    leave a connection in the order they were made."""
    fence = client.call("acDocument/overStatus", "")
    out = []
    while True:
        _, ref, text = client.frame()
        if ref == fence:
            return out
        out.append((ref, text))


def ask(client, name, data):
    """(the reply, the pushes that came with it)."""
    ref = client.call(name, data)
    frames = until_quiet(client)
    replies = [json.loads(t) for r, t in frames if r == ref]
    pushes = [json.loads(t)["data"] for r, t in frames if r < 0]
    return (replies[0] if replies else None), pushes


def post_data(scene, sn, text, shop=BOOK, option=1):
    body = "%d_@_%d_@_%d_@_5_@_0_@_%s" % (scene, sn, option, text)
    return "token=&shop_id=%d&year=%d&info=%d_@@_%s" % (shop, YEAR, cache_server.info_hash(body), body)


def july_voucher(memo):
    return "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G%s|J500|R21|>G%s|J500|R43|Z" % (memo, memo)


class AccessTest(DemoCase):
    """self.client is the sample user's, a member of the sample book."""

    def setUp(self):
        super().setUp()
        reply = json.loads(self.client.reply(self.client.call("user\\createNewUser", "token=&n=outsider&p=out-pw&sn=1")))
        self.assertEqual(reply["code"], 200, reply)
        self.nobody = Client(self.demo.port, account=None)
        self.outsider = Client(self.demo.port, account="outsider", password="out-pw")

    def tearDown(self):
        self.nobody.close()
        self.outsider.close()
        super().tearDown()

    def dump(self, scene, book, year):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r["text"] for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def test_the_books_calls_are_answered_to_its_members_alone(self):
        calls = (("cash\\getSourceData", QUERY + "&scene=63&key=k1"),
                 ("Cash\\getDocumentIndexPage", QUERY + "&month=6&limit=500"),
                 ("Cash\\getDifferentialUpdate", QUERY + "&data=63,0;60,0"),
                 ("ledger/trialBalance", QUERY),
                 ("shop\\intoOnBook", "shopid=%d" % BOOK))
        for name, data in calls:
            for who, client, why in (("nobody", self.nobody, SIGN_IN_FIRST), ("outsider", self.outsider, NOT_A_MEMBER)):
                with self.subTest(name=name, who=who):
                    reply, pushes = ask(client, name, data)
                    self.assertEqual((reply["code"], reply["msg"]), (501, why))
                    self.assertEqual(pushes, [])
            with self.subTest(name=name, who="member"):
                reply, pushes = ask(self.client, name, data)
                self.assertTrue(reply is None or reply["code"] == 200, reply)
                self.assertTrue(reply is not None and reply["code"] == 200 or pushes, name)
        # The member reads the whole book: every voucher.
        _, pushes = ask(self.client, "cash\\getSourceData", QUERY + "&scene=63&key=k2")
        self.assertEqual(len(pushes), len(self.dump(VOUCHER, BOOK, YEAR)))
        self.assertGreater(len(pushes), 200)

    def test_the_connections_user_counts_not_the_one_a_call_names(self):
        # The outsider's call names the member's id, in the call and in its data: still refused.
        ref = self.outsider.ref + 1
        payload = codec.compact_encode(json.dumps({"f": "cash\\getSourceData", "d": QUERY + "&scene=63&key=k1",
                                                   "user_id": 1}))
        self.outsider.ref = ref
        self.outsider.sock.sendall(codec.START + struct.pack(">iiiI", 2, ref, len(payload), codec.CAP_BASE) + payload +
                                   codec.END + b"\0\0\0\0")
        self.assertEqual(json.loads(self.outsider.reply(ref))["msg"], NOT_A_MEMBER)
        # The memberships a user is served are his own: the outsider has none.
        for name, data in (("Cash\\getDifferentialUpdateShopUser", "token=&user_id=1&a=0"),
                           ("cash\\getSourceData", "token=&shop_id=0&user_id=1&scene=5&key=k3"),
                           ("Cash\\getDifferentialUpdate", "token=&shop_id=0&user_id=1&data=5,0")):
            with self.subTest(name=name):
                _, pushes = ask(self.outsider, name, data)
                self.assertFalse([p for p in pushes if "user_id:1|" in p], pushes)
        _, pushes = ask(self.client, "Cash\\getDifferentialUpdateShopUser", "token=&user_id=2&a=0")
        self.assertTrue([p for p in pushes if "shop_id:%d|" % BOOK in p], pushes)

    def test_posts_into_the_book_are_stored_for_its_members_alone(self):
        before = len(self.dump(VOUCHER, BOOK, YEAR))
        # Nobody signed in: an error reply, which the client answers by sending the post again later.
        reply, pushes = ask(self.nobody, "cash\\clientpostdata", post_data(VOUCHER, 81001, july_voucher("无名氏")))
        self.assertEqual((reply["code"], reply["msg"], pushes), (401, SIGN_IN_FIRST, []))
        # A user of another book: refused as the server refuses a post, for the client to show.
        reply, pushes = ask(self.outsider, "cash\\clientpostdata", post_data(VOUCHER, 81002, july_voucher("局外人")))
        self.assertEqual(reply["code"], 200)
        self.assertEqual(len(pushes), 1)
        self.assertTrue(pushes[0].startswith("(uperror)(1|1|0|%d|%d|%d)E81002|I1000000001|" % (BOOK, YEAR, VOUCHER)))
        self.assertIn("error:" + NOT_A_MEMBER, pushes[0])
        # Nor may he make himself a member, of the book or into a book of nobody's choosing.
        for sn, shop, text in ((81003, 0, "I990|E81003|T账套|user_id:2|shop_id:%d|date:2024-01-01_2024_7" % BOOK),
                               (81004, BOOK, "I991|E81004|T账套|user_id:2|shop_id:%d|date:2024-01-01_2024_7" % BOOK)):
            _, pushes = ask(self.outsider, "cash\\clientpostdata", post_data(SHOP_USER, sn, text, shop=shop))
            self.assertTrue(pushes and pushes[0].startswith("(uperror)"), pushes)
        # And users are the server's, whoever posts them.
        _, pushes = ask(self.client, "cash\\clientpostdata", post_data(4, 81005, "I3|E81005|Tintruder|password:X", shop=0))
        self.assertTrue(pushes and pushes[0].startswith("(uperror)") and "登录页" in pushes[0], pushes)
        self.assertEqual(len(self.dump(VOUCHER, BOOK, YEAR)), before)
        self.assertFalse([t for t in self.dump(SHOP_USER, 0, 0) if "user_id:2|" in t])
        self.assertEqual(self.dump(4, 0, 0), [])
        # The member's post is stored, and his July list shows it alone.
        _, pushes = ask(self.client, "cash\\clientpostdata", post_data(VOUCHER, 81006, july_voucher("成员")))
        self.assertTrue([p for p in pushes if p.startswith("(up)") and "成员" in p], pushes)
        _, pushes = ask(self.client, "Cash\\getDocumentIndexPage", QUERY + "&month=7&limit=50")
        self.assertEqual(len(pushes), 1)
        self.assertIn("成员", pushes[0])
        self.assertNotIn("局外人", pushes[0])
        self.assertNotIn("无名氏", pushes[0])

    def test_the_tables_every_book_shares_are_the_servers_whoever_posts(self):
        import server as demo_server  # noqa: E402  (the refusals' texts)
        posts = (
            ("凭证录入 edited", MENU, 9902, 2, "I2|E9902|L2|C0101|P1|T陌生人的入口|icon:|htmlname:document.html|O2|N0",
             demo_server.SHARED_TABLE),
            ("a menu row added", MENU, 81101, 1, "I1000000001|E81101|L2|C0104|P1|T陌生人的新入口|icon:|htmlname:home.html|O17|N0",
             demo_server.SHARED_TABLE),
            ("the account standard edited", AC_MODEL, 1, 2, "I1|E1|T陌生人的准则|accodelist:<d></d>", demo_server.SHARED_TABLE),
            ("a page file replaced", PAGE_FILES, 1, 2, "I1|E1|Taccount_form.html|C000000000000", demo_server.SHARED_TABLE),
            ("a sample report deleted", PLUS, 901, 3, "", demo_server.SAMPLE_REPORT),
            ("a sample report renamed", PLUS, 904, 2, "I904|E904|T陌生人的简表|style:1", demo_server.SAMPLE_REPORT),
            ("a report posted, not designed", PLUS, 81102, 1, "I1000000002|E81102|T陌生人的报表|style:1",
             demo_server.REPORTS_FROM_DESIGNER),
        )
        before = {scene: self.dump(scene, 0, 0) for scene in (PAGE_FILES, AC_MODEL, PLUS, MENU)}
        for what, scene, sn, option, text, why in posts:
            # A user of no book, and a member of the demo's books posting into no book.
            for who, client in (("outsider", self.outsider), ("member", self.client)):
                with self.subTest(what, who=who):
                    reply, pushes = ask(client, "cash\clientpostdata", post_data(scene, sn, text, shop=0, option=option))
                    self.assertEqual(reply["code"], 200)
                    self.assertEqual(len(pushes), 1, pushes)
                    self.assertTrue(pushes[0].startswith("(uperror)(1|1|0|0|0|%d)E%d|" % (scene, sn)), pushes)
                    self.assertTrue(pushes[0].endswith("|error:" + why), pushes)
        self.assertEqual({scene: self.dump(scene, 0, 0) for scene in before}, before)
        # The 凭证 menu a member is served is the server's, with nothing of the stranger's.
        _, pushes = ask(self.client, "Cash\getDifferentialUpdate", "token=&shop_id=0&year=0&data=10,0")
        self.assertIn("|T凭证录入|", "".join(pushes))
        self.assertNotIn("陌生人", "".join(pushes))

    def test_what_the_login_page_needs_stays_open(self):
        reply, pushes = ask(self.nobody, "Cash\\getDifferentialUpdate", "token=&shop_id=0&year=0&data=2,0")
        self.assertTrue([p for p in pushes if "|Tlogin.html|" in p], pushes)
        self.assertTrue(self.nobody.reply(self.nobody.call("getWebFile", "login.html|3")).startswith("3|"))
        reply, _ = ask(self.nobody, "user\\createNewUser", "token=&n=newcomer&p=abcd&sn=2")
        self.assertEqual(reply["code"], 200)
        # Anything else waits for a user.
        reply, _ = ask(self.nobody, "cash/getManager", "1|0|name")
        self.assertEqual((reply["code"], reply["msg"]), (501, SIGN_IN_FIRST))

    def test_signing_in_anew_leaves_the_book_entered_as_someone_else(self):
        self.assertEqual(ask(self.client, "shop\\intoOnBook", "shopid=%d" % BOOK)[0]["code"], 200)
        self.assertEqual(self.client.sign_in("outsider", "out-pw")["flag"], 1)
        self.assertEqual(ask(self.client, "cash\\getSourceData", QUERY + "&scene=63&key=k1")[0]["msg"], NOT_A_MEMBER)
        # Nor is a book's change announced to it any more.
        _, pushes = ask(self.outsider, "user\\userlogin", "token=&account=demo&password=demo")
        self.assertTrue(ask(self.outsider, "cash\\clientpostdata", post_data(VOUCHER, 81010, july_voucher("通告")))[1])
        self.assertFalse([t for _, t in until_quiet(self.client) if "(dirty)" in t])
        # A failed login leaves the connection nobody's.
        self.assertEqual(self.outsider.sign_in("demo", "wrong")["flag"], 0)
        self.assertEqual(ask(self.outsider, "cash\\getSourceData", QUERY + "&scene=63&key=k1")[0]["msg"], SIGN_IN_FIRST)

    def resume(self, client, account, key):
        """What a reconnected client sends first: its user row's differences, since its update time."""
        reply, _ = ask(client, "Cash\\getDifferentialUpdateUser", "token=&user_id=1&n=%s&a=%s" % (account, key))
        return reply

    def test_a_reconnected_client_is_taken_back_by_its_session_key_which_outlives_a_restart(self):
        key = self.client.login["updated_at"]
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port, account=None)
        self.nobody.close()
        self.nobody = Client(self.demo.port, account=None)
        self.outsider.close()
        self.outsider = Client(self.demo.port, account="outsider", password="out-pw")
        # A wrong key, or another account's, signs nobody in.
        for account, wrong in (("demo", str(int(key) + 1)), ("outsider", key), ("demo", "1")):
            reply = self.resume(self.nobody, account, wrong)
            self.assertEqual((reply["code"], reply["msg"]), (501, "登录已失效，请重新登录"))
        self.assertEqual(self.demo.wait("resume "), "resume demo refused")
        self.assertEqual(ask(self.nobody, "cash\\getSourceData", QUERY + "&scene=63&key=k1")[0]["msg"], SIGN_IN_FIRST)
        self.assertIsNone(self.resume(self.client, "demo", key))
        self.assertEqual(self.demo.wait("resume demo ok"), "resume demo ok")
        _, pushes = ask(self.client, "cash\\clientpostdata", post_data(VOUCHER, 81020, july_voucher("重连")))
        self.assertTrue([p for p in pushes if p.startswith("(up)")], pushes)
        # A changed password ends the user's other sessions; the changing client gets a new key.
        other = Client(self.demo.port)
        self.addCleanup(other.close)
        reply = json.loads(other.reply(other.call("user/saveLoginAccount", "token=&account=demo&password=newpw"
                                                  "&oldPassword=demo")))
        self.assertEqual(reply["code"], 200, reply)
        later = Client(self.demo.port, account=None)
        self.addCleanup(later.close)
        self.assertEqual(self.resume(later, "demo", key)["code"], 501)
        self.assertIsNone(self.resume(later, "demo", reply["data"]["updated_at"]))
        # Only digests of the keys are kept, in the book and in what its log of changes holds.
        files = [p for p in (self.state, self.state + "-wal") if os.path.exists(p)]
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            self.assertNotIn(str(key).encode(), data, path)
            self.assertNotIn(str(reply["data"]["updated_at"]).encode(), data, path)


class FakeServer:
    """What the sign-in calls use of the server."""

    def __init__(self, clock):
        self.users, self.sessions, self.seq, self.answers = {}, {}, 0, []
        self.throttle = calls_user.Throttle(clock)
        u = {"id": 1, "key": 1}
        calls_user.set_password(u, "right")
        self.users["demo"] = u
        self.users["other"] = dict(u, id=2)

    def bump(self):
        self.seq += 1
        return self.seq

    def reply(self, conn, ref, obj):
        self.answers.append(obj)


class Conn:
    def __init__(self, address):
        self.sock = self
        self.address = address
        self.user = self.book = 0

    def getpeername(self):
        return (self.address, 40000)


class ThrottleTest(unittest.TestCase):
    def setUp(self):
        self.now = 1000.0
        self.server = FakeServer(lambda: self.now)
        quiet = mock.patch.object(cache_server, "say", lambda line: None)
        quiet.start()
        self.addCleanup(quiet.stop)

    def login(self, password, account="demo", address="127.0.0.1"):
        calls_user.on_login(self.server, Conn(address), 1, "token=&account=%s&password=%s" % (account, password))
        return self.server.answers[-1]["data"]

    def test_after_five_failures_each_attempt_waits_longer_and_a_right_password_then_clears_them(self):
        for n in range(1, 5):
            self.assertEqual(self.login("wrong")["errmsg"], "账号或密码不对", n)
        # The fifth failure says the next attempt waits a second; then 2, 4 ... seconds, capped.
        waits = []
        for n in range(5, 14):
            answer = self.login("wrong")
            self.assertEqual(answer["flag"], 0)
            wait = calls_user.MAX_WAIT if n - 5 >= 6 else 2 ** (n - 5)
            self.assertEqual(answer["errmsg"], "账号或密码不对；已连续错误%d次，请%d秒后再试" % (n, wait))
            # Within the wait even the right password is refused, unchecked and uncounted.
            self.now += wait - 0.5
            self.assertEqual(self.login("right")["errmsg"], "该账号密码错误次数过多，请1秒后再试")
            self.now += 0.5
            waits.append(wait)
        self.assertEqual(waits, [1, 2, 4, 8, 16, 32, 60, 60, 60])
        self.assertEqual(self.login("right")["flag"], 1)
        self.assertEqual(self.login("wrong")["errmsg"], "账号或密码不对")  # counted afresh

    def test_the_count_is_per_account_and_address(self):
        for _ in range(5):
            self.login("wrong")
        self.assertEqual(self.login("right")["flag"], 0)
        self.assertEqual(self.login("right", address="127.0.0.2")["flag"], 1)
        self.assertEqual(self.login("right", account="other")["flag"], 1)
        # An unknown account is slowed alike: the answers do not tell which accounts exist.
        for _ in range(5):
            self.login("x", account="nosuch")
        self.assertIn("秒后再试", self.login("x", account="nosuch")["errmsg"])

    def test_over_the_real_socket_the_sixth_attempt_waits(self):
        with tempfile.TemporaryDirectory() as tmp:
            demo = Demo(os.path.join(tmp, "book.json"), PAGES)
            client = Client(demo.port, account=None)
            try:
                for _ in range(5):
                    self.assertEqual(client.sign_in("demo", "wrong")["flag"], 0)
                answer = client.sign_in("demo", "demo")
                self.assertEqual((answer["flag"], answer["errmsg"]), (0, "该账号密码错误次数过多，请1秒后再试"))
            finally:
                client.close()
                demo.stop()


class StateFileTest(unittest.TestCase):
    def test_the_book_is_its_owners_alone_and_a_folder_made_for_it_too(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.chmod(tmp, 0o755)
            state = os.path.join(tmp, "ws", "demo", "book.db")
            files = [state, state + "-wal", state + "-shm"]
            mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
            old = os.umask(0o022)  # what a server of a usual umask would make readable to all
            try:
                demo = Demo(state, PAGES)
            finally:
                os.umask(old)
            try:  # the database and the files of its log, while the server writes them
                self.assertEqual([mode(p) for p in files], [0o600] * 3)
            finally:
                demo.stop()
            self.assertEqual([mode(p) for p in files], [0o600] * 3)
            self.assertEqual((mode(os.path.dirname(state)), mode(os.path.join(tmp, "ws"))), (0o700, 0o700))
            self.assertEqual(mode(tmp), 0o755)  # a folder it did not make is left as it is
            # A book written readable to all before is its owner's again as it is loaded.
            for path in files:
                os.chmod(path, 0o644)
            Demo(state, PAGES).stop()
            self.assertEqual([mode(p) for p in files], [0o600] * 3)
            self.assertEqual(sorted(os.listdir(os.path.dirname(state))), ["book.db", "book.db-shm", "book.db-wal"])

    def test_an_uploaded_report_kept_beside_the_book_is_its_owners_alone_too(self):
        import calls_upload
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "plus_files", "9001.wqf")
            calls_upload.write_durably(path, b"table")
            mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
            self.assertEqual((mode(path), mode(os.path.dirname(path))), (0o600, 0o700))


if __name__ == "__main__":
    unittest.main()
