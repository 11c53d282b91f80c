#!/usr/bin/python3
"""The demo server's opening balances over its real socket: a saved draft replaces the book's
openings and auxiliary lines and outlives a restart; a save it cannot keep is refused whole with
the reason; a new sample book's receivable and payable come with their customers and suppliers."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import DemoCase, cache_server  # noqa: E402

import make_book  # noqa: E402  (demo_server_test put demo/ on the path)

QUERY = "token=x&seller_id=0&shop_id=1&user_id=1&month=7&year=2024"


class BalanceCallsTest(DemoCase):
    def setUp(self):
        super().setUp()
        self.accounts = {}
        for r in self.dump(60, 1, 2024):
            self.accounts[cache_server.get_field(r["text"], "C")] = (r["id"], r["sn"])
        # The sample book's 2024 was opened by 2023's year end and has January to June closed, so
        # its openings are fixed: these saves are tried on the book with nothing closed.
        self.close_state(prior_december=False, last_closed=0)

    def close_state(self, prior_december, last_closed):
        """Marks 2023's December and 2024's January to June closed or open."""
        self.demo.send("row 65 1 2023 I12|E7112|month:12|status:%d" % prior_december)
        for m in range(1, 7):
            self.demo.send("row 65 1 2024 I%d|E%d|month:%d|status:%d" % (m, 7000 + m, m, m <= last_closed))
        self.dump(65, 1, 2024)  # the commands are taken in order: in force once this answers

    def dump(self, scene, book, year):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def openings(self):
        """account code -> (debit, credit) of the book's live opening rows."""
        code_of = {i: c for c, (i, _) in self.accounts.items()}
        return {code_of[cache_server.to_int(cache_server.get_field(r["text"], "code_id"))]:
                (cache_server.to_int(cache_server.get_field(r["text"], "d2")),
                 cache_server.to_int(cache_server.get_field(r["text"], "d3")))
                for r in self.dump(61, 1, 2024)}

    def call(self, name, data):
        return json.loads(self.client.reply(self.client.call(name, data)))

    def lines(self):
        """The auxiliary lines the page loads: (host serial, type, item, debit, credit, name)."""
        text = self.call("Blanace/loadBeginAux", QUERY)["data"]
        out = []
        for line in filter(None, text.split(";")):
            f = line.split("|")
            self.assertGreaterEqual(len(f), 14, line)
            out.append((int(f[1]), int(f[2]), int(f[3]), int(f[5]), int(f[6]), f[13]))
        return sorted(out)

    def row(self, code, debit=0, credit=0, aux=""):
        rid, sn = self.accounts[code]
        text = "~2|R%d|C%s|E%d" % (rid, code, sn)
        text += "".join("|%s:%d" % (k, v) for k, v in (("d2", debit), ("d3", credit)) if v)
        return text + aux

    def save(self, rows, more=""):
        return self.call("Blanace/saveBlanace", QUERY + "&info=" + "|".join(rows) + more)

    def test_a_new_sample_book_carries_the_customers_and_suppliers_of_its_openings(self):
        ar, ap = self.accounts["1122"][1], self.accounts["2202"][1]
        lines = self.lines()
        self.assertEqual(sum(l[3] for l in lines if l[0] == ar), make_book.OPENING["1122"])
        self.assertEqual(sum(l[4] for l in lines if l[0] == ap), make_book.OPENING["2202"])
        self.assertEqual({l[1] for l in lines if l[0] == ar}, {-4})
        self.assertIn("杭州明远商贸", [l[5] for l in lines])

    def test_a_saved_draft_replaces_the_openings_and_lines_and_outlives_a_restart(self):
        # Cash 100.00 and a receivable of 300.00 from customer 203 against capital 400.00; every
        # other opening of the sample book is left out and so goes.
        receivable = self.row("1122", 30000, aux="|;Q-4|P203|d2:30000|T上海同禾食品")
        answer = self.save([self.row("1001", 10000), receivable, self.row("4001", credit=40000)])
        self.assertEqual(answer["code"], 200, answer)
        pairs = dict(p.split("|") for p in answer["data"].split(",")[1:])
        self.assertEqual(set(pairs), {str(self.accounts[c][1]) for c in ("1001", "1122", "4001")})
        self.stop()
        self.start()
        self.assertEqual(self.openings(), {"1001": (10000, 0), "1122": (30000, 0), "4001": (0, 40000)})
        self.assertEqual(self.lines(), [(self.accounts["1122"][1], -4, 203, 30000, 0, "上海同禾食品")])
        # A save without lines clears them.
        answer = self.save([self.row("1001", 10000), self.row("4001", credit=10000)], "&aux=@")
        self.assertEqual(answer["code"], 200, answer)
        self.assertEqual(self.lines(), [])
        self.assertEqual(self.openings(), {"1001": (10000, 0), "4001": (0, 10000)})

    def test_a_save_the_book_cannot_keep_is_refused_whole_with_its_reason(self):
        before, lines = self.openings(), self.lines()
        cash, capital = self.row("1001", 10000), self.row("4001", credit=10000)
        cases = [
            ("unbalanced", [self.row("1001", 10000), self.row("4001", credit=9999)], "", "借贷不平衡"),
            ("unknown account", [cash, "~2|R1000000001|C9999|E777|d3:10000"], "", "科目 9999 不在这个账套里"),
            ("parent account", [self.row("1002", 10000), capital], "", "1002 有下级科目"),
            ("unknown customer", [self.row("1122", 10000, aux="|;Q-4|P999|d2:10000|T无名"), capital], "",
             "辅助档案 无名 不在这个账套里"),
            ("lines short of the amount", [self.row("1122", 10000, aux="|;Q-4|P201|d2:9000"), capital], "",
             "1122 的辅助明细合计与期初金额不符"),
            ("new account", [cash, capital], "&acc=1000000002|99|100203|农业银行|3|3|1|1|0|0|0|0|0|0|0|0|",
             "不能新建科目（农业银行）"),
            ("new customer", [cash, capital], "&pub=3,1,新客户,1000000003,0,0", "不能新建辅助档案（新客户）"),
            ("no info", None, "", "期初数据无法读取"),
        ]
        for name, rows, more, text in cases:
            with self.subTest(name):
                answer = self.call("Blanace/saveBlanace", QUERY + more) if rows is None else self.save(rows, more)
                self.assertEqual(answer["code"], 400, answer)
                self.assertIn(text, answer["msg"])
                self.assertEqual(self.openings(), before)
                self.assertEqual(self.lines(), lines)

    def test_openings_stay_fixed_once_the_first_month_is_closed_or_the_year_came_from_a_year_end(self):
        summary = lambda: {cache_server.get_field(r["text"], "code_id"): cache_server.get_field(r["text"], "jie_0")
                           for r in self.dump(70, 1, 2024)}
        balanced = [self.row("1001", 10000), self.row("4001", credit=10000)]
        sheet = "&info=" + "|".join(balanced)
        cases = [(True, 6, "2024年的期初余额由2023年年末结账结转而来，不能修改"),
                 (True, 0, "2024年的期初余额由2023年年末结账结转而来，不能修改"),
                 (False, 1, "2024年1月已结账，期初余额不能修改"),
                 (False, 0, "")]
        for prior_december, last_closed, why in cases:
            with self.subTest(prior_december=prior_december, last_closed=last_closed):
                self.close_state(prior_december, last_closed)
                before, lines, snapshot = self.openings(), self.lines(), summary()
                answer = self.call("Blanace/saveBlanace", QUERY + sheet)
                if why:
                    self.assertEqual((answer["code"], answer["msg"]), (400, why))
                    self.assertEqual((self.openings(), self.lines(), summary()), (before, lines, snapshot))
                    continue
                self.assertEqual(answer["code"], 200, answer)
                self.assertEqual(self.openings(), {"1001": (10000, 0), "4001": (0, 10000)})
                # The statements read the openings from the snapshot: it follows the save at once.
                self.assertEqual(summary()[str(self.accounts["1001"][0])], "10000")
                self.assertNotIn(str(self.accounts["1122"][0]), summary())

    def test_a_held_save_is_answered_on_release_by_the_setting_then(self):
        before = self.openings()
        balanced = [self.row("1001", 10000), self.row("4001", credit=10000)]
        cases = [("kept", "beginsave ok", 200, {"1001": (10000, 0), "4001": (0, 10000)}),
                 ("refused", "beginsave refuse 演示：服务器拒绝保存", 400, None)]
        for name, setting, code, after in cases:
            with self.subTest(name):
                self.demo.send("beginsave hold")
                self.openings()  # the hold is in force before the save comes
                ref = self.client.call("Blanace/saveBlanace", QUERY + "&info=" + "|".join(balanced))
                self.demo.wait("beginsave held")
                self.assertEqual(self.openings(), before, "a held save stores nothing yet")
                self.demo.send(setting)
                self.demo.send("beginrelease")
                answer = json.loads(self.client.reply(ref))
                self.assertEqual(answer["code"], code, answer)
                if after is None:
                    self.assertEqual(answer["msg"], "演示：服务器拒绝保存")
                    self.assertEqual(self.openings(), before)
                else:
                    self.assertEqual(self.openings(), after)
                    before = after


if __name__ == "__main__":
    unittest.main()
