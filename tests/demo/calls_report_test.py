#!/usr/bin/python3
"""The report side of the demo server: the closed months' snapshot derived from the sample book,
and rows that stay put across restarts."""
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import cache_server  # noqa: E402
import calls_month  # noqa: E402
import calls_report  # noqa: E402
import calls_upload  # noqa: E402
import make_book  # noqa: E402
import report_eval  # noqa: E402

BOOK, YEAR = make_book.BOOK, make_book.YEAR


def sample_server():
    s = cache_server.CacheServer([])
    for line in make_book.make_book(2024).splitlines():
        cmd, _, rest = line.partition(" ")
        assert s.cache_command(cmd, rest), line
    return s


def months(rows, frozen=False):
    """(month -> [debit total, credit total]) and (account id -> {pair: cents}) of snapshot rows;
    the totals of the amounts as they stand, or with frozen those before the month's carry."""
    totals, by_account = {}, {}
    sides = ("ojie", "odai") if frozen else ("jie", "dai")
    for text in rows:
        pairs = dict(p.split(":", 1) for p in text.split("|")[2:])
        by_account[int(pairs.pop("code_id"))] = {k: int(v) for k, v in pairs.items()}
        for key, value in pairs.items():
            side, month = key.split("_")
            if side in sides:
                totals.setdefault(int(month), [0, 0])[sides.index(side)] += int(value)
    return totals, by_account


class SnapshotTest(unittest.TestCase):
    def test_the_opening_and_every_closed_month_balance_and_carry_the_voucher_totals(self):
        s = sample_server()
        last, rows = calls_report.summary_rows(s, BOOK, YEAR)
        self.assertEqual(last, make_book.CLOSED_MONTH)
        totals, _ = months(rows)
        debit_side = sum(a for code, a in make_book.OPENING.items()
                         if next(fx for c, _, fx, *_ in make_book.ACCOUNTS if c == code) == 1)
        self.assertGreater(debit_side, 0)
        self.assertEqual(totals[0], [debit_side, debit_side])  # the opening balances, as the book gives them
        # Each closed month: debits equal credits, and equal the vouchers' header totals, so
        # lines of both body forms were read and none fell on an unknown account.
        for month in range(1, last + 1):
            header_total = 0
            for r in s.table(63, BOOK, YEAR).values():
                if cache_server.to_int(cache_server.get_field(r["text"], "month")) != month:
                    continue
                body = cache_server.compact_part(r["text"])
                header_total += cache_server.to_int(cache_server.voucher_get(body, "$") if body
                                                    else cache_server.get_field(r["text"], "hp"))
            self.assertGreater(header_total, 0)
            self.assertEqual(totals[month], [header_total, header_total], month)
        self.assertNotIn(last + 1, totals, "an open month must come from its vouchers, not the snapshot")

    def test_the_frozen_amounts_leave_out_each_closed_months_carry_to_4103(self):
        s = sample_server()
        last, rows = calls_report.summary_rows(s, BOOK, YEAR)
        _, by_account = months(rows)
        code_of = {r["id"]: cache_server.get_field(r["text"], "C") for r in s.table(60, BOOK, YEAR).values()}
        id_of = {code: rid for rid, code in code_of.items()}

        def net(code, month, prefix=""):  # debit less credit of the leaves under the code
            return sum(a.get(prefix + "jie_%d" % month, 0) - a.get(prefix + "dai_%d" % month, 0)
                       for rid, a in by_account.items() if code_of[rid].startswith(code))

        credited_expense = debited_revenue = False
        for month in range(1, last + 1):
            with self.subTest(month=month):
                # After the carry profit and loss nets to nothing; before it, to what 4103 took.
                self.assertEqual(net("6", month), 0)
                self.assertNotEqual(net("6", month, "o"), 0)
                self.assertEqual(net("6", month, "o"), net("4103", month))
                self.assertEqual(net("4103", month, "o"), 0)
                # Every other account's frozen pair is its month as it stands.
                for rid, a in by_account.items():
                    if code_of[rid][0] not in "46":
                        self.assertEqual(a.get("ojie_%d" % month), a.get("jie_%d" % month), code_of[rid])
                        self.assertEqual(a.get("odai_%d" % month), a.get("dai_%d" % month), code_of[rid])
                credited_expense |= by_account[id_of["6603"]].get("odai_%d" % month, 0) > 0
                debited_revenue |= by_account[id_of["6001"]].get("ojie_%d" % month, 0) > 0
        # The sample book's bank interest and sales return show on their own side.
        self.assertTrue(credited_expense)
        self.assertTrue(debited_revenue)
        self.assertTrue(calls_report.is_profit_carry([(id_of["6001"], 5, 0), (id_of["4103"], 0, 5)], code_of))
        self.assertFalse(calls_report.is_profit_carry([(id_of["6001"], 5, 0), (id_of["1001"], 0, 5)], code_of))
        self.assertFalse(calls_report.is_profit_carry([(id_of["6001"], 5, 0), (id_of["6603"], 0, 5)], code_of))

    def test_only_leaves_are_listed_and_a_voided_voucher_adds_nothing(self):
        s = sample_server()
        _, before = months(calls_report.summary_rows(s, BOOK, YEAR)[1])
        parents = {cache_server.to_int(cache_server.get_field(r["text"], "P")) for r in s.table(60, BOOK, YEAR).values()}
        self.assertFalse(set(before) & parents)
        cash = 21  # 1001
        s.put_row(63, BOOK, YEAR, "I5001|E5001|month:1|~1|H6|I5001|M1|Y2024|@1|*99|+2024-01-20|$700"
                  "|>G作废|J700|R21|9|>G作废|J700|R22|Z")
        s.put_row(63, BOOK, YEAR, "I5002|E5002|month:1|~1|H2|I5002|M1|Y2024|@1|*98|+2024-01-21|$300"
                  "|>G补记|J300|R21|9|>G补记|J300|R22|Z")
        _, after = months(calls_report.summary_rows(s, BOOK, YEAR)[1])
        self.assertEqual(after[cash]["jie_1"], before[cash]["jie_1"] + 300)

    def test_adding_the_rows_again_changes_nothing(self):
        s = sample_server()
        calls_report.add_report_rows(s)
        seq = s.seq
        calls_report.add_report_rows(s)
        self.assertEqual(s.seq, seq, "a restart would make every client fetch the rows again")


class ReportTableTest(unittest.TestCase):
    def test_each_statement_lists_every_call_its_page_writes_and_the_row_keeps_them_whole(self):
        # (report, a call its page writes for July, a call it writes for the year's start)
        cases = [(calls_report.BALANCE_SHEET_ID, "$科目借方余额(1001-1012,7)", "$年初贷方余额(4103｜4104｜6)"),
                 (calls_report.INCOME_ID, "$累计贷方发生额(6001｜6051,1-7)", "$累计借方发生额(6602,1)"),
                 # A line nets both sides: a return debited to revenue, interest credited to an expense.
                 (calls_report.INCOME_ID, "$累计借方发生额(6001｜6051,7)", "$累计贷方发生额(6603,1-1)")]
        # A receivable's credit is read on its own under the advances received, and the like.
        cases += [(calls_report.BALANCE_SHEET_ID, "$科目贷方余额(2203｜1122,7)", "$年初借方余额(1123｜2202)"),
                  (calls_report.BALANCE_SHEET_ID, "$科目借方余额(1122｜2203,7)", "$年初贷方余额(1231)")]
        for pid, july, other in cases:
            with self.subTest(pid=pid):
                calls = calls_report.page_calls(calls_report.REPORTS[pid][1])
                self.assertIn(july, calls)
                self.assertIn(other, calls)
                self.assertEqual(len(calls), len(set(calls)))
                # Read back as the client reads the row: no call is cut by the row's separators.
                info = cache_server.get_field(calls_report.plus_row(pid), "fun_info")
                listed = [item.split(":", 1)[1] for item in info.split(calls_report.CELL_SEP)]
                self.assertEqual(listed, calls)



class ImportedBookStatementTest(unittest.TestCase):
    def test_a_receivable_in_credit_and_a_payable_in_debit_are_read_as_advances(self):
        """A book made from a workbook, its January closed: 1122 opens at 1,000.00 and takes in
        1,870.00, 2202 is paid 500.00 it was not owed, 2203 and 1123 end on their wrong sides
        too. Both of the server's evaluators give every line the balances on its side alone."""
        book, year = 2, 2024
        chart = list(make_book.ACCOUNTS) + [("1123", "预付账款", 1, 1, ""), ("2203", "预收账款", 2, 2, "")]
        bank = "1002010101"
        line = lambda code, debit, credit: (code, debit, credit, [], 0, 0, "")
        vouchers = [make_book.Voucher(1, 5, 1, "预收货款", [line(bank, 187000, 0), line("1122", 0, 187000)]),
                    make_book.Voucher(1, 9, 2, "预付货款", [line("2202", 50000, 0), line(bank, 0, 50000)]),
                    make_book.Voucher(1, 12, 3, "退还预收", [line("2203", 20000, 0), line(bank, 0, 20000)]),
                    make_book.Voucher(1, 20, 4, "收回预付", [line(bank, 30000, 0), line("1123", 0, 30000)])]
        s = cache_server.CacheServer([])
        for text in make_book.book_rows(book, year, chart, {"1122": 100000, "4001": 100000}, vouchers, closed=1):
            cmd, _, rest = text.partition(" ")
            self.assertTrue(s.cache_command(cmd, rest), text)
        calls = calls_report.page_calls(calls_report.REPORTS[calls_report.BALANCE_SHEET_ID][1])
        stored = calls_month.report_values(s, book, year)[calls_report.BALANCE_SHEET_ID]
        _, summary = calls_report.summary_rows(s, book, year)
        ledger = report_eval.Ledger(calls_upload.chart_accounts(s, book, year), summary, 1)
        self.assertEqual(report_eval.period_data(ledger, list(enumerate(calls, 1)), year, 1), stored)
        value = dict(zip(calls, (int(item.split(":")[1]) for item in stored.split(calls_report.CELL_SEP))))
        # (line, its call for January's end, the sum of its accounts' balances on its side)
        for label, call, cents in (("应收账款", "$科目借方余额(1122｜2203,1)", 20000),
                                   ("预付账款", "$科目借方余额(1123｜2202,1)", 50000),
                                   ("应付账款", "$科目贷方余额(2202｜1123,1)", 30000),
                                   ("预收账款", "$科目贷方余额(2203｜1122,1)", 187000 - 100000),
                                   ("应收账款 年初", "$年初借方余额(1122｜2203)", 100000),
                                   ("预收账款 年初", "$年初贷方余额(2203｜1122)", 0)):
            self.assertEqual(value[call], cents, label)
        # The sheet still balances: what left the receivables went to the advances.
        self.assertEqual(value["$科目借方余额(1001-1012,1)"], 187000 - 50000 - 20000 + 30000)


if __name__ == "__main__":
    unittest.main()
