#!/usr/bin/python3
"""The second sample book's closed months agree with its work month: January and February are
closed, March is the work month and closes once its vouchers are verified, with the year to
date in its kept statements. A book whose work period ran ahead of its closes is told which
month to close first, and closes its months in turn."""
import importlib.util
import os
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
_spec = importlib.util.spec_from_file_location("demo_server", os.path.join(ROOT, "demo", "server.py"))
demo_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_server)
import calls_month  # noqa: E402
import calls_report  # noqa: E402
import make_small_book  # noqa: E402

BOOK, YEAR, USER = make_small_book.BOOK, make_small_book.YEAR, 1
VOUCHER, OVER, TABLE_DATA = 63, 65, 68


class SecondBookTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = demo_server.DemoServer(os.path.join(self.folder.name, "book.json"), os.path.join(ROOT, "demo", "pages"))
        self.server.load(YEAR, False)

    def tearDown(self):
        self.folder.cleanup()

    def closed(self):
        return sorted(int(calls_month.field(r["text"], "month")) for r in self.server.table(OVER, BOOK, YEAR).values()
                      if not r["deleted"] and calls_month.field(r["text"], "status") == "1")

    def close(self, month):
        try:
            return calls_month.close_month(self.server, BOOK, YEAR, month, USER)
        except calls_month.Refusal as e:
            return str(e)

    def verify_march(self):
        for r in self.server.table(VOUCHER, BOOK, YEAR).values():
            if "|hb:3|" in r["text"]:
                r["text"] = r["text"].replace("|hu:1|", "|hu:2|")

    def test_march_its_work_month_closes_once_verified_with_the_year_to_date_kept(self):
        self.assertEqual(self.closed(), [1, 2])
        self.assertEqual(calls_month.work_period(self.server, BOOK), (YEAR, 3))
        self.assertEqual(self.close(3), "有未完成审核的凭证（4张），不能结账")
        self.verify_march()
        self.assertEqual(self.close(3)[:2], (YEAR, 4))
        self.assertEqual(self.closed(), [1, 2, 3])
        # The income statement kept at the close: March's and the year's revenue, from the book's own figures.
        row = self.server.table(TABLE_DATA, BOOK, YEAR)[calls_report.INCOME_ID * 100 + 3]
        values = dict(i.split(":", 1) for i in row["text"].split("data:", 1)[1].split("\ue796"))
        calls = calls_report.page_calls("income.html")
        value = lambda call: int(values[str(calls.index(call) + 1)])
        fees = {m: fee for m, (fee, _o, _w) in make_small_book.MONTHS.items()}
        self.assertEqual(value("$累计贷方发生额(6001｜6051,3)"), fees[3])
        self.assertEqual(value("$累计贷方发生额(6001｜6051,1-3)"), sum(fees.values()))
        office = sum(o for _f, o, _w in make_small_book.MONTHS.values())
        self.assertEqual(value("$累计借方发生额(6602,1-3)"), office + sum(w for _f, _o, w in make_small_book.MONTHS.values()))

    def test_a_book_whose_work_period_ran_ahead_is_told_the_month_to_close_first(self):
        self.server.cache_command("row", "%d %d %d I102|E17002|month:2|status:0" % (OVER, BOOK, YEAR))
        self.verify_march()
        for month, refusal in ((3, "2024年2月还没有结账，请先结账 2024年2月"), (4, "2024年2月还没有结账，请先结账 2024年2月")):
            self.assertEqual(self.close(month), refusal, month)
        # February closes, the work period stays March; then March closes.
        self.assertEqual(self.close(2)[:2], (YEAR, 3))
        self.assertEqual(calls_month.work_period(self.server, BOOK), (YEAR, 3))
        self.assertEqual(self.close(4), "只能结账账套的工作期间 2024年3月")
        self.assertEqual(self.close(3)[:2], (YEAR, 4))
        self.assertEqual(self.closed(), [1, 2, 3])


if __name__ == "__main__":
    unittest.main()
