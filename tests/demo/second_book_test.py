#!/usr/bin/python3
"""The second sample book's closed months agree with its work month: January and February are
closed, March is the work month and closes once its vouchers are verified, with the year to
date in its kept statements. A book whose work period ran ahead of its closes is told which
month to close first, and closes its months in turn."""
import importlib.util
import json
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
_spec = importlib.util.spec_from_file_location("demo_server", os.path.join(ROOT, "demo", "server.py"))
demo_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_server)
import calls_month  # noqa: E402
import calls_report  # noqa: E402
import make_book  # noqa: E402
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


CODE, OPENING = 60, 61
# The year's profit: January to March's fees less office costs and wages.
YEAR_PROFIT = sum(fee - office - wages for fee, office, wages in make_small_book.MONTHS.values())


class Conn:
    """The connection of the demo user, who imports a book."""
    user, book, alive = USER, 0, True


class SecondBookYearEndTest(unittest.TestCase):
    """March to December closed in turn: December carries the year's profit to the account the
    book's own chart keeps for it, or is refused with the account it needs, the book unchanged."""

    @classmethod
    def setUpClass(cls):
        cls.made = tempfile.TemporaryDirectory()
        server = demo_server.DemoServer(os.path.join(cls.made.name, "book.json"), os.path.join(ROOT, "demo", "pages"))
        server.load(YEAR, False)

    @classmethod
    def tearDownClass(cls):
        cls.made.cleanup()

    def fresh(self):
        """The demo's book as made, March's vouchers verified."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for name in os.listdir(self.made.name):  # the database with its -wal and -shm
            if name.startswith("book.db"):
                shutil.copy(os.path.join(self.made.name, name), folder.name)
        self.server = demo_server.DemoServer(os.path.join(folder.name, "book.json"), os.path.join(ROOT, "demo", "pages"))
        self.server.load(YEAR, False)
        SecondBookTest.verify_march(self)

    def book_state(self):
        state = self.server.snapshot()
        state["tables"] = [t for t in state["tables"] if t[3]]  # a table read is made, empty
        return json.dumps(state, sort_keys=True)

    def account(self, code, year=YEAR):
        return next((r for r in self.server.table(CODE, BOOK, year).values()
                     if not r["deleted"] and calls_month.field(r["text"], "C") == code), None)

    def recode(self, code, new_code, title=None):
        row = self.account(code)
        row["text"] = row["text"].replace("|C%s|" % code, "|C%s|" % new_code)
        if title is not None:
            row["text"] = row["text"].replace("|T%s|" % calls_month.field(row["text"], "T"), "|T%s|" % title)

    def drop(self, code):
        self.account(code)["deleted"] = True

    def close_through(self, last):
        for month in range(3, last + 1):
            calls_month.close_month(self.server, BOOK, YEAR, month, USER)

    def opening(self, code):
        """The next year's opening of an account, credit less debit."""
        aid = self.account(code, YEAR + 1)["id"]
        return sum(int(calls_month.field(r["text"], "d3") or 0) - int(calls_month.field(r["text"], "d2") or 0)
                   for r in self.server.table(OPENING, BOOK, YEAR + 1).values()
                   if not r["deleted"] and int(calls_month.field(r["text"], "code_id")) == aid)

    def test_december_carries_the_years_profit_to_the_books_own_account(self):
        charts = (
            ("as the book is made", lambda: None, "4103", "410401"),
            # A small business's 利润分配 kept without sub-accounts, under its own code.
            ("利润分配 alone", lambda: (self.drop("410401"), self.recode("4104", "3104")), "4103", "3104"),
            ("本年利润 under another code", lambda: self.recode("4103", "3103"), "3103", "410401"),
        )
        for name, change, profit, retained in charts:
            with self.subTest(name):
                self.fresh()
                change()
                self.close_through(12)
                self.assertEqual(calls_month.work_period(self.server, BOOK), (YEAR + 1, 1))
                self.assertEqual(calls_month.year_balance(self.server, BOOK, YEAR, profit), 0)
                self.assertEqual(-calls_month.year_balance(self.server, BOOK, YEAR, retained), YEAR_PROFIT)
                self.assertEqual(self.opening(retained), YEAR_PROFIT)

    def test_a_book_built_from_a_workbook_closes_its_year_on_its_own_chart(self):
        self.fresh()
        answers = []
        self.server.reply = lambda conn, ref, obj: answers.append(obj)
        tid = {code: 21 + n for n, (code, *_) in enumerate(make_book.ACCOUNTS)}  # the template's ids
        line = lambda code, side: "<d>I%d|T<d>咨询费</d>|%s:1000</d>" % (tid[code], side)
        info = ("hun:年末测试部|ham:1|hbt:202403|het:202403|haf:42|hvw:记|hv:<d>I1|hno:1|A2024-03-20|hfl:<d>%s%s</d></d>"
                % (line("1122", "hj"), line("6001", "hd")))
        calls_report.on_new_book(self.server, Conn(), 1, "token=x&info=" + info)
        self.assertEqual(answers[-1]["code"], 200, answers[-1])
        shop = max(int(calls_month.field(r["text"], "shop_id")) for r in self.server.table(5, 0, 0).values())
        for r in self.server.table(VOUCHER, shop, YEAR).values():
            r["text"] = r["text"].replace("|hu:1|", "|hu:2|")
        for month in range(1, 13):
            calls_month.close_month(self.server, shop, YEAR, month, USER)
        self.assertEqual(calls_month.work_period(self.server, shop), (YEAR + 1, 1))
        self.assertEqual(calls_month.year_balance(self.server, shop, YEAR, "4103"), 0)
        self.assertEqual(calls_month.year_balance(self.server, shop, YEAR, "410401"), -100000)

    def test_a_chart_without_the_account_is_told_which_it_needs_and_left_as_it_was(self):
        cases = (
            ("no 未分配利润", lambda: (self.drop("410401"), self.drop("4104")), 12, calls_month.NO_RETAINED_ACCOUNT),
            ("no 本年利润", lambda: self.recode("4103", "4199", "利润"), 3, calls_month.NO_PROFIT_ACCOUNT),
        )
        for name, change, month, refusal in cases:
            with self.subTest(name):
                self.fresh()
                change()
                self.close_through(month - 1)
                kept = self.book_state()
                with self.assertRaises(calls_month.Refusal) as refused:
                    calls_month.close_month(self.server, BOOK, YEAR, month, USER)
                self.assertEqual(str(refused.exception), refusal)
                self.assertIn("科目表里新增", refusal)
                self.assertEqual(self.book_state(), kept)

    def test_the_page_hears_the_refusal_and_what_broke_when_the_server_failed(self):
        self.fresh()
        answers = []
        self.server.reply = lambda conn, ref, obj: answers.append(obj)
        query = "token=&shop_id=%d&user_id=%d&over_year=%d&over_month=%%d" % (BOOK, USER, YEAR)
        self.drop("410401")
        self.drop("4104")
        self.close_through(10)
        # A failure the server did not foresee is named on the page, the book left as it was.
        with mock.patch.object(calls_month.calls_report, "add_snapshot", side_effect=KeyError("410401")):
            calls_month.on_close(self.server, None, 1, query % 11)
        self.assertEqual(answers[-1]["code"], 500)
        self.assertIn("KeyError", answers[-1]["msg"])
        self.assertIn("410401", answers[-1]["msg"])
        self.assertEqual(calls_month.work_period(self.server, BOOK), (YEAR, 11))
        calls_month.on_close(self.server, None, 2, query % 11)
        self.assertEqual(answers[-1]["code"], 200, answers[-1])
        calls_month.on_close(self.server, None, 3, query % 12)
        self.assertEqual(answers[-1], {"code": calls_month.REFUSED, "msg": calls_month.NO_RETAINED_ACCOUNT})

if __name__ == "__main__":
    unittest.main()
