#!/usr/bin/python3
"""A workbook import's new book on the demo server: what the submission carries beyond accounts
and amounts (voucher words, the auxiliary items of lines and the accounts' auxiliary settings)
is kept, survives a kill right after the answer, and a submission naming what it does not list,
or a book the user has already, makes no book."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, DemoCase, cache_server  # noqa: E402
import make_book  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
TID = {code: 21 + n for n, (code, *_) in enumerate(make_book.ACCOUNTS)}  # the template's ids
field = cache_server.get_field


def line(code, memo, side, amount, extra=""):
    return "<d>I%d|T<d>%s</d>|%s:%s%s</d>" % (TID[code], memo, side, amount, extra)


def submission(unit, vouchers, archives, settings, words="收,付"):
    return ("hun:%s|ham:1|hbt:202403|het:202403|haf:42|hvw:%s|hasw:<d>%s</d>|hia:<d>%s</d>|hv:<d>%s</d>"
            % (unit, words, settings, archives, vouchers))


# A customer and a department under the same archive id (each type counts from 1), and a project
# of a group the user made.
ARCHIVES = "I12|T项目|htp:cgroup;I1|CC01|T杭州明远商贸|htp:customer;I1|C01|T行政部|htp:dept;I3|CP01|T华东门店|htp:custom|hg:12"
SETTINGS = "I%d|hcu:1;I%d|hde:1|hdi:12" % (TID["1122"], TID["660201"])
VOUCHERS = ("I1|hno:1|A2024-03-05|hfl:<d>%s%s</d>;I2|hw:1|hno:1|A2024-03-09|hfl:<d>%s%s</d>" % (
    line("1002", "收货款", "hj", "800"), line("1122", "收货款", "hd", "800", "|hcu:1"),
    line("660201", "门店装修", "hj", "300", "|hde:1|hdi:3|hdg:12"), line("1001", "门店装修", "hd", "300")))


class NewBookTest(DemoCase):
    def submit(self, info):
        data = "token=x&info=" + info if info else "token=x"
        return json.loads(self.client.reply(self.client.call("AcDocument\\postExcelData", data)))

    def dump(self, scene, book, year):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r["text"] for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def test_words_auxiliary_items_and_account_settings_are_kept(self):
        self.assertEqual(self.submit(submission("辅助公司", VOUCHERS, ARCHIVES, SETTINGS)),
                         {"code": 200, "data": "newbook:2"})
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        self.demo.proc.kill()  # the book was on disk before the answer left
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port)

        words = {cache_server.to_int(field(t, "I")): field(t, "pzz") for t in self.dump(62, shop, 2024)}
        self.assertEqual(words, {1: "收", 2: "付"})
        title = lambda scene: {cache_server.to_int(field(t, "I")): field(t, "T") for t in self.dump(scene, shop, 0)}
        customers, depts, items = title(38), title(37), title(35)
        accounts = self.dump(60, shop, 2024)
        code_of_sn = {cache_server.to_int(field(t, "E")): field(t, "C") for t in accounts}
        by_code = {field(t, "C"): t for t in accounts}
        self.assertEqual(field(by_code["1122"], "account_customer"), "1")
        self.assertEqual(field(by_code["660201"], "account_department"), "1")
        self.assertEqual(items.get(cache_server.to_int(field(by_code["660201"], "dim_item"))), "项目")
        self.assertEqual(field(by_code["1002"], "account_customer"), "")

        seen = []
        for t in sorted(self.dump(63, shop, 2024), key=lambda t: field(t, "hf")):
            lines = json.loads(t[t.index("fenlu:") + 6:t.rindex("]") + 1])
            aux = []
            for entry in lines:
                names = [customers.get(entry.get("jr")), depts.get(entry.get("js"))]
                names += ["%s/%s" % (items.get(d["gid"]), items.get(d["did"])) for d in entry.get("jv", [])]
                aux.append((code_of_sn[entry["jx"]], [n for n in names if n]))
            seen.append((words[cache_server.to_int(field(t, "hc"))], field(t, "hd"), aux))
        self.assertEqual(seen, [
            ("收", "1", [("1002", []), ("1122", ["杭州明远商贸"])]),
            ("付", "1", [("660201", ["行政部", "项目/华东门店"]), ("1001", [])])])

    def test_the_new_book_reaches_the_users_other_clients_and_no_one_elses(self):
        other = Client(self.demo.port)
        stranger = Client(self.demo.port, account=None)
        try:
            self.assertEqual(self.submit(submission("另一台电脑的账套", VOUCHERS, ARCHIVES, SETTINGS))["code"], 200)
            shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
            pushed = other.push("(index)")
            self.assertIn("|5)", pushed.split(")", 2)[1] + ")")  # the memberships' scene
            self.assertIn("shop_id:%d|" % shop, pushed)
            self.assertIn("另一台电脑的账套", pushed)
            stranger.sock.settimeout(1.5)
            with self.assertRaises(OSError):  # nothing reaches a connection nobody signed in on
                stranger.push("(index)")
        finally:
            other.close()
            stranger.close()

    def test_a_submission_naming_what_it_does_not_list_makes_no_book(self):
        unreadable = "新账套没有建立：提交的内容无法完整读取"
        cases = {
            "an unlisted customer": (submission("缺客户公司", VOUCHERS.replace("|hcu:1", "|hcu:9"), ARCHIVES, SETTINGS),
                                     unreadable),
            "an unlisted word": (submission("缺字公司", VOUCHERS.replace("I2|hw:1", "I2|hw:5"), ARCHIVES, SETTINGS),
                                 unreadable),
            "an unlisted group": (submission("缺组公司", VOUCHERS, ARCHIVES.replace("hg:12", "hg:40"), SETTINGS),
                                  unreadable),
            "a bad item id": (submission("坏号公司", VOUCHERS.replace("|hcu:1", "|hcu:x"), ARCHIVES, SETTINGS), unreadable),
            "no submission": ("", unreadable),
            "the name of a book the user has": (submission(make_book.BOOK_NAME, VOUCHERS, ARCHIVES, SETTINGS),
                                                "当前账号下已有同名账套「%s」，请修改账套名称" % make_book.BOOK_NAME),
        }
        members = len(self.dump(5, 0, 0))
        for name, (info, msg) in cases.items():
            with self.subTest(name):
                # A code the client hands to the page, which shows the text.
                self.assertEqual(self.submit(info), {"code": 601, "msg": msg})
        self.assertEqual(len(self.dump(5, 0, 0)), members)

    def test_a_client_whose_answer_is_late_or_lost_reads_what_became_of_its_book(self):
        def state(name):
            reply = json.loads(self.client.reply(self.client.call("AcDocument/newBookState", "name=" + name)))
            self.assertEqual(reply["code"], 200, reply)
            return reply["data"]

        self.assertEqual(state("慢服务器公司")["state"], "none")  # nothing sent yet
        self.demo.send("newbook hold")
        self.demo.send("posts")
        self.demo.wait("posts ")
        ref = self.client.call("AcDocument\\postExcelData", "token=x&info=" + submission("慢服务器公司", VOUCHERS, ARCHIVES, SETTINGS))
        building = state("慢服务器公司")
        self.assertEqual((building["state"], building["stored"], building["total"]), ("building", 0, 2))
        self.demo.send("newbook answer")
        self.assertEqual(json.loads(self.client.reply(ref)), {"code": 200, "data": "newbook:2"})
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        made = state("慢服务器公司")
        self.assertEqual((made["state"], made["shop"], made["stored"], made["total"]), ("made", shop, 2, 2))

        # Refused by name: the reason is read back, and the sample book itself counts as made.
        self.submit(submission(make_book.BOOK_NAME, VOUCHERS, ARCHIVES, SETTINGS))
        refused = state(make_book.BOOK_NAME)
        self.assertEqual(refused["state"], "refused")
        self.assertIn("同名账套", refused["msg"])
        # An unreadable submission is refused under its name, never left building.
        self.submit(submission("缺客户公司", VOUCHERS.replace("|hcu:1", "|hcu:9"), ARCHIVES, SETTINGS))
        self.assertEqual(state("缺客户公司")["state"], "refused")

        # A server started again knows only its book list: the book made is still read back.
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port)
        self.assertEqual((state("慢服务器公司")["state"], state("慢服务器公司")["shop"]), ("made", shop))
        self.assertEqual(state("别的公司")["state"], "none")

    def test_a_book_numbered_through_the_year_gives_a_new_voucher_the_next_number_of_the_year(self):
        def post(shop, sn, month, memo):
            text = ("month:%d|~1|H1|I%d|M%d|V1|Y2024|@1|$500|>G%s|J500|R21|>G%s|J500|R43|Z"
                    % (month, 1000000000 + sn, month, memo, memo))
            body = "63_@_%d_@_1_@_0_@_0_@_%s" % (sn, text)
            self.client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=2024&info=%d_@@_%s"
                             % (shop, cache_server.info_hash(body), body))
            return cache_server.to_int(self.client.push("(up)").split("*", 1)[1].split("|", 1)[0])

        # 记 1 and 2 in March, 3 in April: the workbook numbered through the year (hvm:1) or per month.
        vouchers = ";".join("I%d|hno:%d|A2024-%s|hfl:<d>%s%s</d>" % (
            n, n, date, line("1002", "收款", "hj", "100"), line("1122", "收款", "hd", "100"))
            for n, date in ((1, "03-05"), (2, "03-09"), (3, "04-02")))
        yearly = submission("按年编号公司", vouchers, "", "", "记").replace("|het:202403|", "|het:202404|hvm:1|")
        self.assertEqual(self.submit(yearly)["code"], 200)
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        # A new March voucher: 3 is April's, so it takes 4; the next April one 5.
        self.assertEqual(post(shop, 88001, 3, "三月补记"), 4)
        self.assertEqual(post(shop, 88002, 4, "四月新增"), 5)

        monthly = submission("按月编号公司", vouchers.replace("hno:3", "hno:1"), "", "", "记").replace(
            "|het:202403|", "|het:202404|")
        self.assertEqual(self.submit(monthly)["code"], 200)
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        self.assertEqual(post(shop, 88003, 3, "三月补记"), 3)
        self.assertEqual(post(shop, 88004, 4, "四月新增"), 2)


    def test_the_new_books_work_month_is_its_start_and_its_ledgers_are_there_at_once(self):
        vouchers = ";".join("I%d|hno:1|A2024-%02d-%02d|hfl:<d>%s%s</d>" % (
            n, month, day, line("1002", "收款", "hj", amount), line("6001", "收款", "hd", amount))
            for n, (month, day, amount) in enumerate(((1, 8, "1200"), (6, 20, "3400.5"), (6, 28, "100")), 1))
        info = "hun:半年公司|ham:1|hbt:202401|het:202406|haf:42|hvw:记|hv:<d>%s</d>" % vouchers
        self.assertEqual(self.submit(info), {"code": 200, "data": "newbook:3"})
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        member = [t for t in self.dump(5, 0, 0) if field(t, "shop_id") == str(shop)][0]
        self.assertEqual(field(member, "date").split("_")[1:], ["2024", "1"])  # the start period
        bank = [cache_server.to_int(field(t, "I")) for t in self.dump(60, shop, 2024) if field(t, "C") == "1002"][0]
        months = {field(t, "month"): (field(t, "jie"), field(t, "dai"))
                  for t in self.dump(67, shop, 2024) if field(t, "ac_code_id") == str(bank)}
        self.assertEqual(months, {"0": ("0", "0"), "1": ("120000", "0"), "6": ("350050", "0")})
        lines = [field(t, "jie") for t in self.dump(66, shop, 2024) if field(t, "ac_code_id") == str(bank)]
        self.assertEqual(lines, ["120000", "340050", "10000"])

    def test_skipping_over_the_openings_builds_the_book_without_them_and_locks_them(self):
        # 1001 opens at 5000 against 4001: built normally the openings stay editable; "skipover"
        # ("hso:1|hbm:lock") leaves them out and refuses every later opening save with its reason.
        opening = "|hqc:<d>I%d|C1001|T库存现金|hj:5000;I%d|C4001|T实收资本|hd:5000</d>" % (TID["1001"], TID["4001"])
        vouchers = "I1|hno:1|A2024-02-08|hfl:<d>%s%s</d>" % (line("1001", "收款", "hj", "1200"),
                                                            line("6001", "收款", "hd", "1200"))
        both = {"1001": "d2:500000", "4001": "d3:500000"}
        cases = [("|hbm:none", both, ["500000", "120000"], ""),
                 ("", both, ["500000", "120000"], ""),
                 ("|hso:1|hbm:lock", {}, ["0", "120000"], "这个账套由导入建立时跳过了期初余额并锁定，期初余额不能修改")]
        for n, (mode, openings, ledger, refusal) in enumerate(cases):
            with self.subTest(mode=mode):
                info = ("hun:期初%d公司|ham:1|hbt:202402|het:202402|haf:42|hvw:记%s|hv:<d>%s</d>%s"
                        % (n, opening, vouchers, mode))
                self.assertEqual(self.submit(info), {"code": 200, "data": "newbook:1"})
                shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
                codes = {field(t, "I"): field(t, "C") for t in self.dump(60, shop, 2024)}
                ids = {c: i for i, c in codes.items()}
                kept = {codes[field(t, "code_id")]: next(f for f in t.split("|") if f[:3] in ("d2:", "d3:"))
                        for t in self.dump(61, shop, 2024)}
                self.assertEqual(kept, openings)
                # The cash ledger: the opening it was built with, then the voucher.
                cash = [field(t, "jie") for t in self.dump(66, shop, 2024) if field(t, "ac_code_id") == ids["1001"]]
                self.assertEqual(cash, ledger)

                query = "token=x&shop_id=%d&year=2024&month=2" % shop
                row = lambda code, side: "~2|R%s|C%s|E%s|%s:700000" % (ids[code], code, ids[code], side)
                answer = json.loads(self.client.reply(self.client.call(
                    "Blanace/saveBlanace", query + "&info=" + row("1001", "d2") + "|" + row("4001", "d3"))))
                after = {codes[field(t, "code_id")] for t in self.dump(61, shop, 2024)}
                if refusal:
                    self.assertEqual(answer, {"code": 400, "msg": refusal})
                    self.assertEqual(after, set())
                else:
                    self.assertEqual(answer["code"], 200, answer)
                    self.assertEqual(after, {"1001", "4001"})

        # The lock outlives a restart: it is the book's own setting.
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port)
        answer = json.loads(self.client.reply(self.client.call(
            "Blanace/saveBlanace", "token=x&shop_id=%d&year=2024&month=2&info=" % shop)))
        self.assertEqual(answer, {"code": 400, "msg": cases[-1][3]})


if __name__ == "__main__":
    unittest.main()
