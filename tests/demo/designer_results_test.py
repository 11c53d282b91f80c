#!/usr/bin/python3
"""A report saved from the designer gets results for the months its book closed before it was
made, stored as the closes store theirs: checked against sums of the demo's stored vouchers and
opening balances, for every closed month of both years of the sample book, for a quarter and a
half year; a reopening drops a month's, its close brings them back, a new version renumbers
them, a report the demo cannot compute keeps none, and all of it outlives a restart."""
import collections
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Demo, cache_server, put_old_state, read_state  # noqa: E402
from calls_upload_test import Uploader, header, pieces, table  # noqa: E402
import calls_ledger  # noqa: E402
import report_eval  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
BOOK, YEAR, PAST, USER = 1, 2024, 2023, 1
CODE, OPENING, VOUCHER, TABLE_DATA = 60, 61, 63, 68
SEP = "\ue796"
field = cache_server.get_field
# The report's calls, in the numbering of its function list (from 1).
CALLS = ["$借方发生额(1001)", "$贷方发生额(1122)", "$本期末级科目余额取借方(1002)", "$累计净发生额(6001)",
         "$工作月份()", "$借方发生额（1405）", "$科目借方余额(1001-1002)", "$科目余额(1001｜1002)"]


class Book:
    """The sample book year read from the server's tables on the test's own terms: each leaf's
    debit and credit per month (0 the opening), with and without the month's 结转损益."""

    def __init__(self, dump, year):
        codes = {r["id"]: field(r["text"], "C") for r in dump(CODE, year)}
        parents = {cache_server.to_int(field(r["text"], "P")) for r in dump(CODE, year)}
        self.code = {rid: c for rid, c in codes.items() if rid not in parents}
        self.all = collections.defaultdict(lambda: [0, 0])
        self.before_carry = collections.defaultdict(lambda: [0, 0])
        for r in dump(OPENING, year):
            cell = self.all[(cache_server.to_int(field(r["text"], "code_id")), 0)]
            cell[0] += cache_server.to_int(field(r["text"], "d2"))
            cell[1] += cache_server.to_int(field(r["text"], "d3"))
        of_sn = {r["sn"]: r["id"] for r in dump(CODE, year)}
        for r in dump(VOUCHER, year):
            v = calls_ledger.read_voucher(r["text"], of_sn)
            body = cache_server.compact_part(r["text"]) or ""
            if v is None or cache_server.voucher_get(body, "H") == "6":
                continue
            carry = v["lines"][0][3] == "结转损益"
            for rid, debit, credit, _memo in v["lines"]:
                for cells in (self.all,) if carry else (self.all, self.before_carry):
                    cells[(rid, v["month"])][0] += debit
                    cells[(rid, v["month"])][1] += credit

    def leaves(self, prefix):
        return [rid for rid, c in self.code.items() if c.startswith(prefix)]

    def moved(self, prefix, first, last, side):
        return sum(self.before_carry[(rid, m)][side] for rid in self.leaves(prefix) for m in range(first, last + 1))

    def balances(self, prefix, month):
        return [sum(self.all[(rid, m)][0] - self.all[(rid, m)][1] for m in range(month + 1)) for rid in self.leaves(prefix)]

    def expected(self, first, last):
        """What each call gives for the period of the months first..last."""
        debit_side = lambda prefix: sum(b for b in self.balances(prefix, last) if b > 0)
        return [self.moved("1001", first, last, 0), self.moved("1122", first, last, 1), debit_side("1002"),
                self.moved("6001", 1, last, 1) - self.moved("6001", 1, last, 0), last, self.moved("1405", first, last, 0),
                debit_side("1001") + debit_side("1002"), sum(self.balances("1001", last) + self.balances("1002", last))]


def values(text):
    return dict(item.split(":", 1) for item in text.split("|data:", 1)[1].split(SEP))


class DesignerResultsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.tmp.name, "ws", "demo", "book.db")
        self.demo = Demo(self.state, PAGES)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.demo.stop()
        self.tmp.cleanup()

    def connect(self):
        c = Uploader(self.demo.port)
        self.clients.append(c)
        self.assertEqual(json.loads(c.reply(c.call("user\\userlogin", "token=x&account=demo&password=demo")))["data"]["flag"], 1)
        self.assertEqual(json.loads(c.reply(c.call("shop\\intoOnBook", "shopid=%d" % BOOK)))["data"], "ok")
        return c

    def restart(self):
        for c in self.clients:
            c.close()
        self.clients = []
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)

    def dump(self, scene, year, book=BOOK):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def results(self, pid, year):
        """period -> the stored "n:value" items of the report."""
        return {int(field(r["text"], "month")): values(r["text"]) for r in self.dump(TABLE_DATA, year)
                if field(r["text"], "plus_id") == str(pid)}

    def save(self, client, name, calls, sn, replace=0):
        data = table(name)
        direct = "[direct_save:%d]" % replace if replace else "[direct_save]"
        answers = client.upload(header(name, data, sn, direct + "_F1_".join(calls)), pieces(data, sn), sn)
        self.assertEqual(answers[-2][:3], [sn, "2", "200"], answers)
        return int(answers[-2][4])

    def call(self, client, name, month):
        q = "token=&seller_id=0&shop_id=%d&user_id=%d&month=%d&year=%d&over_year=%d&over_month=%d" % (
            BOOK, USER, month, YEAR, YEAR, month)
        return json.loads(client.reply(client.call(name, q)))

    def check(self, stored, book, period, first, last):
        want = book.expected(first, last)
        got = stored[period]
        self.assertEqual(sorted(got, key=int), [str(n) for n in range(1, len(CALLS) + 1)])
        for n, call in enumerate(CALLS, 1):
            self.assertEqual(got[str(n)], str(want[n - 1]), (call, period))

    def test_a_saved_report_has_results_for_every_month_closed_before_it(self):
        a, other = self.connect(), self.connect()
        pid = self.save(a, "月度简表", CALLS, "d1")
        # The other client hears of the new results and can fetch them.
        self.assertTrue(other.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR, TABLE_DATA)))
        other.call("Cash\\getDifferentialUpdate", "shop_id=%d&year=%d&token=x&data=%d,0" % (BOOK, YEAR, TABLE_DATA))
        self.assertIn("I%d|" % (pid * 100 + 6), other.push("(index)"))
        for year, closed in ((YEAR, 6), (PAST, 12)):
            book, stored = Book(self.dump, year), self.results(pid, year)
            with self.subTest(year=year):
                periods = set(range(1, closed + 1)) | {21, 22, 31} | ({23, 24, 32} if closed == 12 else set())
                self.assertEqual(set(stored), periods)
                for m in range(1, closed + 1):
                    self.check(stored, book, m, m, m)
                self.check(stored, book, 22, 4, 6)
                self.check(stored, book, 31, 1, 6)
                if closed == 12:
                    self.check(stored, book, 32, 1, 12)
        # The values are real movements, and the year's revenue is read before each month's carry.
        june = self.results(pid, YEAR)[6]
        self.assertNotEqual(june["1"], "0")
        self.assertNotEqual(june["1"], self.results(pid, YEAR)[22]["1"])
        self.assertGreater(int(june["4"]), 0)

        # Reopening June drops its month, quarter and half year; closing it again brings them back.
        self.assertEqual(self.call(a, "acwork/reopenMonth", 6)["code"], 200)
        self.assertEqual(set(self.results(pid, YEAR)), {1, 2, 3, 4, 5, 21})
        self.assertEqual(self.call(a, "acwork/closeMonth", 6)["code"], 200)
        stored = self.results(pid, YEAR)
        self.assertEqual(set(stored), {1, 2, 3, 4, 5, 6, 21, 22, 31})
        self.check(stored, Book(self.dump, YEAR), 6, 6, 6)

        # All of it is on disk: a restart keeps it as it was.
        before = {year: self.results(pid, year) for year in (YEAR, PAST)}
        self.restart()
        self.assertEqual({year: self.results(pid, year) for year in (YEAR, PAST)}, before)
        # A book kept by a server that stored no such results gets them when it starts.
        self.demo.stop()
        kept = read_state(self.state)
        for s, b, y, rows in kept["tables"]:
            if s == TABLE_DATA:
                rows[:] = [r for r in rows if field(r["text"], "plus_id") != str(pid)]
        put_old_state(self.state, kept)
        self.demo = Demo(self.state, PAGES)
        self.assertEqual({year: self.results(pid, year) for year in (YEAR, PAST)}, before)

    def test_a_new_version_renumbers_its_results_and_one_the_demo_cannot_compute_keeps_none(self):
        a = self.connect()
        pid = self.save(a, "简表", CALLS, "e1")
        # The new version's calls in another order: each number holds its own call's value.
        turned = CALLS[::-1]
        self.assertEqual(self.save(a, "简表", turned, "e2", replace=pid), pid)
        book, stored = Book(self.dump, YEAR), self.results(pid, YEAR)
        want = book.expected(5, 5)
        self.assertEqual(stored[5], {str(n): str(want[CALLS.index(c)]) for n, c in enumerate(turned, 1)})
        # A cash-flow call, or a function the demo does not know: no results rather than wrong ones,
        # and a version that cannot be computed takes the old version's away.
        for sn, call in (("e3", "$现金流量(01)"), ("e4", "$不存在的函数(1001)")):
            with self.subTest(call):
                self.assertEqual(self.save(a, "简表", CALLS + [call], sn, replace=pid), pid)
                self.assertEqual(self.results(pid, YEAR), {})
                self.assertEqual(self.results(pid, PAST), {})
        # Back to a version it can compute, by the other way of registering a file.
        data = table("简表")
        answers = a.upload(header("简表", data, "e5", "_F1_".join(CALLS)), pieces(data, "e5"), "e5")
        fid = int(answers[-2][3])
        done = json.loads(a.reply(a.call("plus/updatePlus", "token=x&fileID=%d&id=%d&plusname=简表&style=1" % (fid, pid))))
        self.assertEqual(done["code"], 200)
        self.demo.send("dump %d %d %d" % (TABLE_DATA, BOOK, YEAR))
        key = json.loads(self.demo.wait("table ")[6:])["key"]
        while a.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR, TABLE_DATA)) != "(dirty)(%d|%d|%d|%d)" % (BOOK, YEAR, TABLE_DATA, key):
            pass  # the announcements of the versions before
        self.check(self.results(pid, YEAR), Book(self.dump, YEAR), 3, 3, 3)


class EvaluationTest(unittest.TestCase):
    """The report functions over a small ledger, where each case's answer can be seen at a glance."""

    ACCOUNTS = [(1, "1001", "库存现金", 1, True), (4, "1002", "银行存款", 1, False), (2, "100201", "工行", 1, True),
                (3, "100202", "建行", 1, True), (5, "560201", "管理费用-工资", 1, True), (6, "6001", "主营业务收入", 2, True)]
    ROWS = ["I1|E1|code_id:1|jie_0:1000|jie_1:100|dai_1:40|jie_2:20|jie_3:7",
            "I2|E2|code_id:2|jie_0:100",
            "I3|E3|code_id:3|dai_0:30",
            "I5|E5|code_id:5|jie_2:50|dai_2:50|ojie_2:50",
            "I6|E6|code_id:6|dai_2:300|jie_2:300|odai_2:300"]

    def test_calls_for_a_period(self):
        cases = [
            ("$借方发生额(1001)", 2, "20"),            # the month
            ("$借方发生额(1001)", 21, "127"),          # a quarter's months
            ("$借方发生额（1001）", 1, "100"),          # full-width parentheses
            ("$借方发生额(1001,1)", 2, "100"),          # a monthly report keeps the call's own month
            ("$借方发生额(1001,3)", 2, "0"),            # a month after the period has nothing yet
            ("$借方发生额(1001,13)", 2, "0"),
            ("$借方发生额(1001｜1001)", 1, "100"),      # a leaf counts once
            ("$借方发生额(1001-1002)", 1, "100"),
            ("$累计借方发生额(1001)", 2, "120"),
            ("$期初余额(1001)", 3, "1080"),             # months 0 to 2
            ("$期初余额(1001,2)", 3, "1060"),
            ("$年初借方余额(1001,9)", 3, "1000"),
            ("$科目借方余额(1002)", 1, "100"),          # each leaf on its own side
            ("$科目贷方余额(1002)", 1, "30"),
            ("$科目余额(1002)", 1, "70"),
            ("$借方发生额(管理费用)", 2, "50"),         # an account of class 5 by its name
            ("$净发生额(6001)", 2, "300"),              # revenue before the month's carry
            ("$科目余额(6001)", 2, "0"),                # after it
            ("$税款所属期止()", 22, "2024-06-30"),
            ("$期间字样()", 32, "本年"),
            ("$工作月份()", 31, "6"),
        ]
        for call, period, want in cases:
            with self.subTest(call=call, period=period):
                ledger = report_eval.Ledger(self.ACCOUNTS, self.ROWS, report_eval.PERIODS[period][1])
                self.assertEqual(report_eval.period_data(ledger, [(1, call)], 2024, period), "1:" + want)

    def test_a_call_the_demo_cannot_answer_leaves_the_period_without_results(self):
        ledger = report_eval.Ledger(self.ACCOUNTS, self.ROWS, 3)
        for call in ("$现金流量(01)", "$凭证对方分录合计(1001)", "[lc=2,lr=3]$列表(ac_code,code)", "$没有的函数(1001)",
                     "借方发生额(1001)"):
            with self.subTest(call):
                self.assertIsNone(report_eval.period_data(ledger, [(1, "$借方发生额(1001)"), (2, call)], 2024, 3))
        # The company's name is the client's own; the taxpayer id is always empty.
        self.assertEqual(report_eval.period_data(ledger, [(1, "$公司全名称()"), (2, "$纳税人识别号()")], 2024, 3), "2:")


if __name__ == "__main__":
    unittest.main()
