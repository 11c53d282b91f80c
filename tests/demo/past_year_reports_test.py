#!/usr/bin/python3
"""The statements of the sample book's closed 2023 are on the server from the start, as its closes
would have kept them, and a restart leaves them as they were."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Demo, cache_server, read_state  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "demo")
PAGES = os.path.join(DEMO, "pages")
sys.path.insert(0, DEMO)
import calls_month  # noqa: E402
import calls_report  # noqa: E402
import make_book  # noqa: E402
import server as demo_server  # noqa: E402

BOOK, PAST, WORK, TABLE_DATA = 1, 2023, 2024, 68
field = cache_server.get_field


class PastYearReportsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.tmp.name, "book.db")

    def tearDown(self):
        self.tmp.cleanup()

    def table_rows(self, year):
        demo = Demo(self.state, PAGES)
        try:
            demo.send("dump %d %d %d" % (TABLE_DATA, BOOK, year))
            return [r for r in json.loads(demo.wait("table ")[6:])["rows"] if not r["deleted"]]
        finally:
            demo.stop()

    def test_each_closed_period_of_2023_holds_the_year_results_and_a_restart_keeps_them(self):
        rows = self.table_rows(PAST)
        # The results are reckoned here from the stored book, the way a close reckons them.
        book = demo_server.DemoServer(self.state, PAGES)
        book.restore(read_state(self.state))
        expected = calls_month.report_values(book, BOOK, PAST)
        statements = {(int(field(r["text"], "plus_id")), int(field(r["text"], "month"))): field(r["text"], "data")
                      for r in rows if int(field(r["text"], "plus_id")) in calls_report.REPORTS}
        periods = list(range(1, 13)) + [21, 22, 23, 24, 31, 32]
        self.assertEqual(sorted(statements), sorted((pid, p) for pid in calls_report.REPORTS for p in periods))
        for (pid, _period), data in statements.items():
            self.assertEqual(data, expected[pid])
        # 净利润 of the year is not zero: the rows carry real figures, not an empty book's.
        self.assertTrue(any(not v.endswith(":0") for v in expected[calls_report.INCOME_ID].split(calls_report.CELL_SEP)))

        # A line over a range of accounts (货币资金 1001-1012) counts every account in it: December's
        # cash is what 2024 opened with.
        calls = calls_report.page_calls("balance_sheet.html")
        values = dict(item.split(":") for item in expected[calls_report.BALANCE_SHEET_ID].split(calls_report.CELL_SEP))
        cash = int(values[str(calls.index("$科目借方余额(1001-1012,12)") + 1)])
        self.assertEqual(cash, sum(a for c, a in make_book.OPENING.items() if "1001" <= c[:4] <= "1012"))
        self.assertGreater(cash, make_book.OPENING["1001"])

        # Restarting stores nothing again: same rows, same keys.
        self.assertEqual(self.table_rows(PAST), rows)
        # The open work year keeps no statements of a month it has not closed by the server.
        self.assertFalse([r for r in self.table_rows(WORK)
                          if int(field(r["text"], "plus_id")) in calls_report.REPORTS])


if __name__ == "__main__":
    unittest.main()
