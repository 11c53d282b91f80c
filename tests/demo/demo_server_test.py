#!/usr/bin/python3
"""The demo server over its real sockets: the endpoint list, page files, the login, an unknown
call, and a posted voucher that outlives a restart."""
import hashlib
import json
import os
import queue
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SERVER = os.path.join(ROOT, "demo", "server.py")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import cache_server  # noqa: E402
import codec  # noqa: E402
import store  # noqa: E402


def read_state(path):
    """The book the demo server keeps in the database at path, in the JSON state form; None when
    there is none."""
    text = store.dump(path)
    return json.loads(text) if text else None


def put_old_state(path, state):
    """Puts a JSON state file, as an older server kept, in place of the database at path: the
    next start moves it in."""
    for name in store.Store(path).files():
        if os.path.exists(name):
            os.remove(name)
    with open(os.path.splitext(path)[0] + ".json", "w", encoding="utf-8") as f:
        json.dump(state, f, ensure_ascii=False)


class Demo:
    """The server as a subprocess on kernel-chosen ports."""

    def __init__(self, state, pages, *more):
        self.proc = subprocess.Popen([SERVER, "--state", state, "--pages", pages, "--list-port", "0", "--port", "0"] +
                                     list(more),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.list_url = self.wait("list ").split(" ", 1)[1]
        self.port = int(self.wait("port ").split(" ")[1])
        self.pin = self.wait("pin ").split(" ")[1] if "--tls" in more else None
        self.wait("ready")

    def read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait(self, prefix, timeout=10):
        while True:
            line = self.lines.get(timeout=timeout)
            if line.startswith(prefix):
                return line

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdin.close()
        self.reader.join(10)
        self.proc.stdout.close()


class Client:
    """A connection to the demo server, signed in as the sample user as the real client is, unless
    account is None."""

    def __init__(self, port, tls=False, account="demo", password="demo"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        if tls:  # the pin is what is checked, not a chain
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            self.sock = ctx.wrap_socket(self.sock)
        self.buf = b""
        self.ref = 0
        self.login = None
        if account is not None:
            self.login = self.sign_in(account, password)
            assert self.login["flag"] == 1, self.login

    def sign_in(self, account, password):
        """The login reply's data."""
        return json.loads(self.reply(self.call("user\\userlogin", "token=&account=%s&password=%s" % (account, password))))["data"]

    def call(self, name, data=""):
        self.ref += 1
        payload = codec.compact_encode(json.dumps({"f": name, "d": data, "user_id": 0}, ensure_ascii=False))
        self.sock.sendall(codec.START + struct.pack(">iiiI", 2, self.ref, len(payload), codec.CAP_BASE) + payload +
                          codec.END + b"\0\0\0\0")
        return self.ref

    def frame(self):
        """The next server frame as (kind, ref, text)."""
        while True:
            if len(self.buf) >= 24:
                kind, ref, m, b, _ = struct.unpack(">iiIII", self.buf[4:24])
                end = 24 + m + b + 4
                if len(self.buf) >= end:
                    body = self.buf[24 + m:24 + m + b]
                    self.buf = self.buf[end:]
                    return kind, ref, codec.compact_decode(body)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk

    def heartbeat(self):
        """Sends a heartbeat and waits for its answer; EOFError when the server closed the connection."""
        self.ref += 1
        self.sock.sendall(codec.START + struct.pack(">iiiI", 1, self.ref, 0, codec.CAP_BASE) + codec.END + b"\0\0\0\0")
        while True:
            kind, r, _ = self.frame()
            if kind == 1 and r == self.ref:
                return

    def reply(self, ref):
        while True:
            kind, r, text = self.frame()
            if r == ref:
                return text

    def push(self, start):
        while True:
            _, r, text = self.frame()
            if r < 0 and json.loads(text)["data"].startswith(start):
                return json.loads(text)["data"]

    def close(self):
        self.sock.close()


class DemoCase(unittest.TestCase):
    """The demo server over a new state file of its own and a client connected to it; stop() then
    start() restarts it over the same file."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.tmp.name, "book.db")
        self.start()

    def start(self):
        self.demo = Demo(self.state, os.path.join(ROOT, "demo", "pages"))
        self.client = Client(self.demo.port)

    def stop(self):
        self.client.close()
        self.demo.stop()

    def tearDown(self):
        self.stop()
        self.tmp.cleanup()


class DemoServerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.tmp.name, "ws", "demo", "book.json")
        self.pages = os.path.join(self.tmp.name, "pages")
        os.makedirs(self.pages)
        with open(os.path.join(self.pages, "login.html"), "w", encoding="utf-8") as f:
            f.write("<html><div id=\"page\">登录 a|b</div></html>")
        self.demo = Demo(self.state, self.pages)
        self.client = Client(self.demo.port)

    def tearDown(self):
        self.client.close()
        self.demo.stop()
        self.tmp.cleanup()

    def test_the_list_names_the_business_port_and_nothing_else_is_served(self):
        with urllib.request.urlopen(self.demo.list_url, timeout=10) as r:
            self.assertEqual(r.read().decode().strip(), "[release]{127.0.0.1:%d}" % self.demo.port)
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(self.demo.list_url.replace("release.txt", "other.txt"), timeout=10)
        self.assertEqual(e.exception.code, 404)

    def test_pages_are_announced_and_served(self):
        self.client.call("Cash\\getDifferentialUpdate", "token=x&shop_id=0&year=0&data=2,0")
        announced = self.client.push("(index)")
        self.assertIn("|Tlogin.html|C", announced)
        version = announced.split("|C", 1)[1].split(";")[0].split("|")[0]
        text = self.client.reply(self.client.call("getWebFile", "login.html|3"))
        self.assertEqual(text, "3|%s|___|<html><div id=\"page\">登录 a|b</div></html>" % version)

    def test_login_checks_the_password(self):
        self.assertEqual(self.demo.wait("login "), "login demo ok")  # the test client's own
        client = Client(self.demo.port, account=None)
        self.addCleanup(client.close)
        for password, flag in (("demo", 1), ("wrong", 0)):
            reply = json.loads(client.reply(client.call("user\\userlogin", "token=x&account=demo&password=" + password)))
            self.assertEqual(reply["data"]["flag"], flag, password)
        self.assertEqual(self.demo.wait("login "), "login demo ok")
        self.assertEqual(self.demo.wait("login "), "login demo refused")

    def test_an_unknown_call_gets_an_error_reply_and_a_log_line(self):
        reply = json.loads(self.client.reply(self.client.call("shop\\noSuchThing", "x=1")))
        self.assertNotEqual(reply["code"], 200)
        self.assertIn("shop\\noSuchThing", reply["msg"])
        self.assertEqual(self.demo.wait("unknown "), "unknown shop\\noSuchThing")

    def post_voucher(self, sn, memo, until="(up)"):
        """Posts a two-line voucher with the memo; returns the server's acknowledgement push, or
        with until=None the reply to the post, whichever the client hears first."""
        body_text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G%s|J500|R21|>G%s|J500|R43|Z" % (memo, memo)
        body = "63_@_%d_@_1_@_5_@_0_@_%s" % (sn, body_text)
        ref = self.client.call("cash\\clientpostdata",
                               "token=x&shop_id=1&year=2024&info=%d_@@_%s" % (cache_server.info_hash(body), body))
        return self.client.push(until) if until else self.client.reply(ref)

    def restart_and_read_vouchers(self, kill=False):
        """The live voucher texts after a restart (a stop, or a kill that leaves no time to save)."""
        if kill:
            self.demo.proc.kill()
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, self.pages)
        self.client = Client(self.demo.port)
        self.demo.send("dump 63 1 2024")
        table = json.loads(self.demo.wait("table ")[6:])
        return [r["text"] for r in table["rows"] if not r["deleted"]]

    def test_a_posted_voucher_survives_a_restart(self):
        self.assertIn("新凭证", self.post_voucher(77001, "新凭证"))
        texts = self.restart_and_read_vouchers()
        self.assertEqual(sum("新凭证" in t for t in texts), 1)
        self.assertGreater(len(texts), 150)

    def test_an_acknowledged_voucher_outlives_a_kill_right_after_its_acknowledgement(self):
        for n in range(3):
            memo = "急停%d" % n
            self.assertIn(memo, self.post_voucher(77100 + n, memo))
            texts = self.restart_and_read_vouchers(kill=True)
            self.assertEqual(sum(memo in t for t in texts), 1, memo)

    def test_a_voucher_whose_post_was_answered_outlives_a_kill_right_after_the_answer(self):
        # The answer to the post comes before its acknowledgement: it, too, leaves only once the
        # voucher is on disk.
        for n in range(3):
            memo = "答后急停%d" % n
            self.assertEqual(json.loads(self.post_voucher(77200 + n, memo, until=None))["code"], 200)
            texts = self.restart_and_read_vouchers(kill=True)
            self.assertEqual(sum(memo in t for t in texts), 1, memo)

    def dump(self, scene, book, year):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r["text"] for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def test_a_new_book_submission_is_kept_with_its_chart_opening_and_vouchers(self):
        import make_book
        tid = {code: 21 + n for n, (code, *_) in enumerate(make_book.ACCOUNTS)}  # the template's ids
        line = lambda aid, memo, side, amount: "<d>I%d|T<d>%s</d>|%s:%s</d>" % (aid, memo, side, amount)
        info = ("hun:新建测试公司|ham:1|hbt:202403|het:202403|haf:42|hvm:1|hvw:记|"
                "hna:<d>I501|C100203|T招商银行|P%d|L2</d>|"
                "hqc:<d>I%d|C1001|T库存现金|hj:1000;I%d|C4001|T实收资本|hd:1000</d>|"
                "hv:<d>I1|hno:1|A2024-03-05|hfl:<d>%s%s</d>;I2|hno:2|A2024-03-20|hfl:<d>%s%s%s</d></d>") % (
            tid["1002"], tid["1001"], tid["4001"],
            line(501, "存现|招行", "hj", "500"), line(tid["1001"], "存现", "hd", "500"),
            line(tid["1122"], "销售", "hj", "1130.5"), line(tid["6001"], "销售", "hd", "1000.5"),
            line(tid["22210102"], "销项", "hd", "130"))
        reply = json.loads(self.client.reply(self.client.call("AcDocument\\postExcelData", "token=x&info=" + info)))
        self.assertEqual(reply, {"code": 200, "data": "newbook:2"})
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        self.assertNotEqual(shop, make_book.BOOK)
        # Killed right after its answer, the server still has the book.
        self.restart_and_read_vouchers(kill=True)
        members = [t for t in self.dump(5, 0, 0) if "shop_id:%d|" % shop in t]
        self.assertEqual(len(members), 1)
        self.assertIn("T新建测试公司|", members[0])
        accounts = self.dump(60, shop, 2024)
        field = cache_server.get_field
        by_code = {field(t, "C"): t for t in accounts}
        self.assertEqual(len(accounts), len(make_book.ACCOUNTS) + 1)
        self.assertEqual(field(by_code["100203"], "P"), field(by_code["1002"], "I"))
        self.assertEqual(field(by_code["100203"], "fx"), "1")
        code_of_sn = {cache_server.to_int(field(t, "E")): field(t, "C") for t in accounts}
        code_of_id = {cache_server.to_int(field(t, "I")): field(t, "C") for t in accounts}
        opening = sorted((code_of_id[cache_server.to_int(field(t, "code_id"))], field(t, "d2"), field(t, "d3"))
                         for t in self.dump(61, shop, 2024))
        self.assertEqual(opening, [("1001", "100000", ""), ("4001", "", "100000")])
        vouchers = []
        for t in sorted(self.dump(63, shop, 2024), key=lambda t: cache_server.to_int(field(t, "hd"))):
            lines = json.loads(t[t.index("fenlu:") + 6:t.rindex("]") + 1])
            vouchers.append((field(t, "month"), field(t, "hf"), field(t, "hd"),
                             [(code_of_sn[l["jx"]], l["jj"] if l["jk"] == 1 else -l["jj"], l["jh"]) for l in lines]))
            self.assertEqual(sum(l["jj"] for l in lines if l["jk"] == 1), sum(l["jj"] for l in lines if l["jk"] == 2))
        self.assertEqual(vouchers, [
            ("3", "2024-03-05", "1", [("100203", 50000, "存现|招行"), ("1001", -50000, "存现")]),
            ("3", "2024-03-20", "2", [("1122", 113050, "销售"), ("6001", -100050, "销售"), ("22210102", -13000, "销项")])])
        # And the client is served them.
        self.client.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=2024&data=63,0" % shop)
        self.assertIn("存现|招行", self.client.push("(index)"))

    def test_a_new_book_naming_an_account_it_does_not_have_makes_no_book(self):
        info = "hun:缺科目公司|ham:1|hbt:202403|hv:<d>I1|hno:1|A2024-03-05|hfl:<d><d>I9999|hj:1</d><d>I21|hd:1</d></d></d>"
        reply = json.loads(self.client.reply(self.client.call("AcDocument\\postExcelData", "token=x&info=" + info)))
        self.assertNotEqual(reply["code"], 200)
        self.assertFalse([t for t in self.dump(5, 0, 0) if "缺科目公司" in t])

    def test_tls_serves_under_the_printed_pin_which_a_restart_keeps(self):
        self.client.close()
        self.demo.stop()
        pins = []
        for _ in range(2):
            self.demo = Demo(self.state, self.pages, "--tls")
            self.client = Client(self.demo.port, tls=True)
            der = self.client.sock.getpeercert(binary_form=True)
            self.assertEqual(hashlib.sha256(der).hexdigest(), self.demo.pin)
            reply = json.loads(self.client.reply(self.client.call("user\\userlogin", "account=demo&password=demo")))
            self.assertEqual(reply["data"]["flag"], 1)
            pins.append(self.demo.pin)
            self.client.close()
            self.demo.stop()
        self.assertEqual(pins[0], pins[1])
        key = os.path.join(os.path.dirname(self.state), "tls.key")
        self.assertEqual(os.stat(key).st_mode & 0o077, 0)
        self.demo = Demo(self.state, self.pages)
        self.client = Client(self.demo.port)


class LogLevelTest(unittest.TestCase):
    """What the server's output (run.sh keeps it as server.log) says of a book: at the everyday
    level the shape of what a call, a post or an import carries, its texts and amounts only at the
    diagnostic level the server was started with."""

    MEMO, AMOUNT = "GMEMO-LEAK-77", "777777"

    def run_server(self, *level):
        """Every output line of a server that took a voucher and an imported book, read up to a fence."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        demo = Demo(os.path.join(tmp.name, "book.json"), os.path.join(ROOT, "demo", "pages"), *level)
        client = Client(demo.port)
        try:
            memo, amount = self.MEMO, self.AMOUNT
            body = "63_@_78001_@_1_@_5_@_0_@_month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$%s|>G%s|J%s|R21|>G%s|J%s|R43|Z" % (
                amount, memo, amount, memo, amount)
            client.call("cash\\clientpostdata", "token=x&shop_id=1&year=2024&info=%d_@@_%s" % (cache_server.info_hash(body), body))
            self.assertIn(memo, client.push("(up)"))
            info = ("hun:%s公司|ham:1|hbt:202403|hv:<d>I1|hno:1|A2024-03-05|hfl:<d><d>I21|T<d>%s</d>|hj:%s</d>"
                    "<d>I22|T<d>%s</d>|hd:%s</d></d></d>" % (memo, memo, amount, memo, amount))
            reply = json.loads(client.reply(client.call("AcDocument\\postExcelData", "token=x&info=" + info)))
            self.assertEqual(reply["code"], 200, reply)
            demo.send("posts")
            lines = []
            while not lines or not lines[-1].startswith("posts "):
                lines.append(demo.lines.get(timeout=10))
            return lines
        finally:
            client.close()
            demo.stop()

    def test_the_everyday_level_gives_shapes_and_the_diagnostic_level_the_texts(self):
        everyday = self.run_server()
        leaks = [line for line in everyday if self.MEMO in line or self.AMOUNT in line]
        self.assertEqual(leaks, [])
        post = json.loads(next(line for line in everyday if line.startswith("post "))[5:])
        self.assertEqual((post["scene"], post["sn"], post["stored"]), (63, 78001, True))
        self.assertRegex(post["body"], r"^<len=\d+ id=1000000001 fields=month,H,I,M,V,Y,")
        call = json.loads(next(line for line in everyday if line.startswith('call {"name": "cash\\\\clientpostdata"'))[5:])
        self.assertRegex(call["data"], r"^<len=\d+ query=token,shop_id=1,year=2024,info>$")
        book = json.loads(next(line for line in everyday if line.startswith("excelbook "))[10:])
        self.assertEqual((book["vouchers"], book["memos"], book["entries"]), (1, 2, 1))
        diagnostic = self.run_server("--log-level", "3")
        for prefix in ("post ", "call {\"name\": \"cash\\\\clientpostdata\"", "excelbook ", "newbook "):
            with self.subTest(prefix):
                self.assertIn(self.MEMO, next(line for line in diagnostic if line.startswith(prefix)))

    def test_a_shape_names_fields_and_ids_and_nothing_of_the_text(self):
        cases = (
            ("", "<len=0>"),
            ('{"memo": "房租", "amount": 12}', "<len=28 keys=memo,amount>"),
            ("[1, 2, 3]", "<len=9 items=3>"),
            ("token=abc&shop_id=1&year=2024&key=房租&ids=4,5", "<len=44 query=token,shop_id=1,year=2024,key,ids=4,5>"),
            ("I12|E34|T房租|memo:三月|jh:房租", "<len=25 id=12 fields=I,E,T,memo,jh>"),
            ("房租三月", "<len=4>"),
        )
        for text, shape in cases:
            with self.subTest(text):
                self.assertEqual(cache_server.log_shape(text), shape)


class PagePartsTest(unittest.TestCase):
    def test_a_part_line_is_served_as_the_parts_script_and_a_missing_part_is_named(self):
        import server as demo_server
        page = "<script>\nx=1;\n[[part refusal]]\n</script>"
        text = demo_server.with_parts("a.html", page)
        self.assertNotIn("[[part", text)
        self.assertIn("\nfunction refusalHeard(scene, shop, year, sn, msg, ids){\n", text)
        self.assertTrue(text.startswith("<script>\nx=1;\nfunction ") and text.endswith("}\n</script>"), text)
        # Only a line of its own is a part line.
        self.assertEqual(demo_server.with_parts("a.html", "s=\"[[part refusal]]\";"), "s=\"[[part refusal]]\";")
        with self.assertRaises(ValueError) as e:
            demo_server.with_parts("a.html", "[[part nothing]]")
        self.assertIn('page a.html names the script part "nothing"', str(e.exception))

    def test_the_served_pages_hold_no_part_lines(self):
        import server as demo_server
        with tempfile.TemporaryDirectory() as tmp:
            demo = demo_server.DemoServer(os.path.join(tmp, "book.json"), os.path.join(ROOT, "demo", "pages"))
            demo.load(2024, False)
            for name, page in demo.webpages.items():
                self.assertNotIn("[[part", page["text"], name)
            self.assertIn("function voucherWaits()", demo.webpages["accounts.html"]["text"])


class HeldCallTest(DemoCase):
    def test_a_held_call_is_answered_once_released_while_other_calls_go_on(self):
        query = "token=x&shop_id=1&year=2024&month_from=7&month_to=7&view_year=2024"
        self.demo.send("callhold ledger/trialBalance")
        self.demo.wait("callhold ")
        ref = self.client.call("ledger/trialBalance", query)
        self.demo.wait("held ledger/trialBalance")
        years = json.loads(self.client.reply(self.client.call("ledger/years", "token=x&shop_id=1")))
        self.assertEqual(years["code"], 200)
        self.demo.send("callrelease ledger/trialBalance")
        self.assertEqual(self.demo.wait("callrelease "), "callrelease ledger/trialBalance 1")
        held = json.loads(self.client.reply(ref))
        self.assertEqual(held["code"], 200)
        # Released, the call is answered at once again.
        again = json.loads(self.client.reply(self.client.call("ledger/trialBalance", query)))
        self.assertEqual(again["data"], held["data"])


if __name__ == "__main__":
    unittest.main()
