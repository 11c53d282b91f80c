#!/usr/bin/python3
"""The sample book: every voucher balances in either stored form, the opening balances balance,
each closed month carries its profit and loss to 4103, a seed always gives the same bytes, and a
book that does not add up is refused before anything is written."""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKE_BOOK = os.path.join(ROOT, "demo", "make_book.py")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import make_book  # noqa: E402


def make(seed=None):
    args = [sys.executable, MAKE_BOOK] + (["--seed", str(seed)] if seed is not None else [])
    return subprocess.run(args, check=True, capture_output=True).stdout


def rows(text, scene, year=None):
    """The texts of the scene's rows, of the work year (and the book-wide year 0) unless a year is given."""
    out = []
    for line in text.decode("utf-8").splitlines():
        parts = line.split(" ", 4)
        if parts[0] == "row" and int(parts[1]) == scene and int(parts[3]) in ((0, 2024) if year is None else (year,)):
            out.append(parts[4])
    return out


def compact_lines(body, accounts=False):
    """(side, amount) of each line of a "~1|" text; side 1 debit, 2 credit; with accounts,
    (side, amount, account id)."""
    lines = []
    for chunk in body.split("|>")[1:]:
        side, amount, account = 1, 0, 0
        for field in re.split(r"(?<!\\)\|", chunk):
            if field.startswith("J"):
                amount = int(field[1:])
            elif field.startswith("Z"):
                side = int(field[1:]) if field[1:] else 2
            elif field.startswith("R"):
                account = int(field[1:])
        lines.append((side, amount, account) if accounts else (side, amount))
    return lines


def header_total(body):
    head = body.split("|>")[0]
    return next(int(f[1:]) for f in head.split("|") if f.startswith("$"))


class SampleBookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.book = make()

    def test_same_seed_same_bytes_other_seed_other_book(self):
        self.assertEqual(self.book, make(2024))
        self.assertEqual(make(7), make(7))
        self.assertNotEqual(rows(make(7), 63), rows(self.book, 63))

    def test_every_voucher_balances_in_both_body_forms(self):
        forms = {"compact": 0, "key": 0}
        months = {}
        for text in rows(self.book, 63):
            month = int(re.search(r"month:(\d+)", text).group(1))
            if "~1|" in text:
                forms["compact"] += 1
                body = text[text.index("~1|"):]
                lines = compact_lines(body)
                total = header_total(body)
                number = int(re.search(r"\|\*(\d+)", body).group(1))
            else:
                forms["key"] += 1
                fenlu = json.loads(text[text.index("fenlu:") + 6:-1])
                lines = [(f["jk"], f["jj"]) for f in fenlu]
                total = int(re.search(r"\|hp:(\d+)", text).group(1))
                self.assertEqual(total, int(re.search(r"\|hq:(\d+)", text).group(1)))
                number = int(re.search(r"\|hd:(\d+)", text).group(1))
            debit = sum(a for s, a in lines if s == 1)
            credit = sum(a for s, a in lines if s == 2)
            self.assertGreaterEqual(len(lines), 2, text)
            self.assertTrue(all(a > 0 for _, a in lines), text)
            self.assertEqual(debit, credit, text)
            self.assertEqual(total, debit, text)
            months.setdefault(month, []).append(number)
        self.assertGreater(forms["compact"], 50)
        self.assertGreater(forms["key"], 50)
        self.assertTrue(180 <= sum(forms.values()) <= 220, forms)
        self.assertEqual(sorted(months), [1, 2, 3, 4, 5, 6])
        for month, numbers in months.items():
            self.assertEqual(numbers, list(range(1, len(numbers) + 1)), month)

    def test_opening_balances_balance_and_name_known_accounts(self):
        accounts = {}
        for text in rows(self.book, 60):
            f = {p[0]: p[1:] for p in text.split("|") if ":" not in p}
            accounts[int(f["I"])] = (int(f["E"]), int(f["L"]))
        self.assertEqual(max(level for _, level in accounts.values()), 4)
        debit = credit = 0
        for text in rows(self.book, 61):
            f = dict(p.split(":", 1) for p in text.split("|") if ":" in p)
            code_id = int(f["code_id"])
            self.assertEqual(accounts[code_id][0], int(f["code_sn"]), text)
            debit += int(f.get("d2", 0))
            credit += int(f.get("d3", 0))
        self.assertGreater(debit, 0)
        self.assertEqual(debit, credit)

    def test_the_book_has_its_archives_a_closed_half_year_and_a_card(self):
        for scene in (37, 38, 39, 35):
            self.assertTrue(rows(self.book, scene), scene)
        # The voucher page's pickers list only the items of type 1 (a type 2 row is a group).
        for scene in (37, 38, 39):
            for r in rows(self.book, scene):
                self.assertIn("|type:1", r, scene)
        # Every voucher month is closed and the work month is the one after them, so the reports
        # read the whole half year from the closed months' snapshot.
        closed = sorted(int(re.search(r"month:(\d+)", r).group(1)) for r in rows(self.book, 65) if "status:1" in r)
        self.assertEqual(closed, [1, 2, 3, 4, 5, 6])
        work_month = int(re.search(r"(?m)^member \d+ \d+ \d+ \d+-\d+-\d+ \d+ (\d+) ", self.book.decode()).group(1))
        self.assertEqual(work_month, 7)
        self.assertEqual(len(rows(self.book, 88)), 1)
        text = self.book.decode("utf-8")
        self.assertRegex(text, r"(?m)^user \d+ demo [0-9a-f]{32}$")
        self.assertRegex(text, r"(?m)^member \d+ \d+ 1 ")

    def test_cash_never_has_a_credit_balance(self):
        cash_id, cash_sn = next((int(re.search(r"I(\d+)", t).group(1)), int(re.search(r"\|E(\d+)", t).group(1)))
                                for t in rows(self.book, 60) if "|C1001|" in t)
        balance = next(int(re.search(r"\|d2:(\d+)", t).group(1)) for t in rows(self.book, 61)
                       if "code_id:%d|" % cash_id in t)
        dated = []
        for text in rows(self.book, 63):
            if "~1|" in text:
                body = text[text.index("~1|"):]
                date = re.search(r"\|\+([\d-]+)", body).group(1)
                moves = [(s, a) for s, a, account in compact_lines(body, True) if account == cash_id]
            else:
                date = re.search(r"\|hf:([\d-]+)", text).group(1)
                moves = [(f["jk"], f["jj"]) for f in json.loads(text[text.index("fenlu:") + 6:-1])
                         if f["jx"] == cash_sn]
            dated.append((date, sum(a if s == 1 else -a for s, a in moves)))
        lowest = balance
        for _, move in sorted(dated, key=lambda d: d[0]):  # stable: a day keeps the book's order
            balance += move
            lowest = min(lowest, balance)
        self.assertGreaterEqual(lowest, 0)


def planned(seed=2024):
    book = make_book.Book(seed)
    book.make()
    return book.made


class BookCheckTest(unittest.TestCase):
    def test_the_book_adds_up_for_many_seeds(self):
        for seed in (2024, 0, 1, 7, 99, 238, 1000):
            self.assertEqual(make_book.check_book(make_book.ACCOUNTS, make_book.OPENING, planned(seed)), [], seed)

    def test_a_broken_book_is_named_for_what_is_wrong(self):
        V = make_book.Voucher
        vouchers = planned()
        last_of = lambda month: max(v.number for v in vouchers if v.month == month)

        def add(month, day, lines):
            return vouchers + [V(month, day, last_of(month) + 1, "坏凭证", lines)]

        def till(month):  # what the till holds at the end of a month
            return make_book.OPENING["1001"] + sum(l[1] - l[2] for v in vouchers if v.month <= month
                                                   for l in v.lines if l[0] == "1001")

        first = vouchers[0]
        code, debit, *rest = first.lines[0]
        unbalanced = first._replace(lines=[(code, debit + 1, *rest)] + first.lines[1:])
        cases = [
            ("unbalanced voucher", [unbalanced] + vouchers[1:], "记-1 %s: does not balance" % first.memo),
            ("unbalanced months", [unbalanced] + vouchers[1:], "month 6: the trial balance does not balance"),
            ("a line without one positive side", add(2, 10, [("1001", 100, 100, [], 0, 0), ("6603", 0, 0, [], 0, 0)]),
             "one positive side"),
            ("asset on the credit side", add(3, 20, [("6603", till(3) + 100, 0, [], 0, 0),
                                                     ("1001", 0, till(3) + 100, [], 0, 0)]),
             "asset account 1001 on the credit side"),
            ("negative inventory", add(1, 2, [("6401", 50000000, 0, [], 0, 0), ("1405", 0, 50000000, [], 0, 0)]),
             "inventory 1405 below zero"),
            # No amount left, but tons sent out that never came in.
            ("negative quantity", add(1, 2, [("1403", 100, 0, [], 0, 0), ("1403", 0, 100, [], 100, 1)]),
             "inventory 1403 below zero"),
            ("parent account on a line", add(4, 5, [("1002", 100, 0, [], 0, 0), ("1001", 0, 100, [], 0, 0)]),
             "1002 is not a leaf"),
            ("a gap in the numbers", vouchers + [V(5, 9, last_of(5) + 2, "跳号", [("1001", 1, 0, [], 0, 0),
                                                                               ("6001", 0, 1, [], 0, 0)])],
             "voucher numbers"),
        ]
        for name, book, expected in cases:
            with self.subTest(name):
                problems = make_book.check_book(make_book.ACCOUNTS, make_book.OPENING, book)
                self.assertTrue(any(expected in p for p in problems), problems)
        opening = dict(make_book.OPENING, **{"1001": make_book.OPENING["1001"] + 1})
        self.assertTrue(any("opening balances do not balance" in p
                            for p in make_book.check_book(make_book.ACCOUNTS, opening, vouchers)))

    def test_a_book_that_fails_its_check_is_not_written(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "book.txt")
            # The till opens a cent short: the opening no longer balances.
            script = ("import sys; sys.path.insert(0, %r); import make_book; make_book.OPENING['1001'] -= 1; "
                      "sys.argv = ['make_book.py', '--out', %r]; make_book.main()" % (os.path.join(ROOT, "demo"), out))
            run = subprocess.run([sys.executable, "-c", script], capture_output=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("does not add up", run.stderr.decode())
            self.assertIn("opening balances do not balance", run.stderr.decode())
            self.assertFalse(os.path.exists(out))
            self.assertEqual(run.stdout, b"")


class TradingBookTest(unittest.TestCase):
    """The book a trading company keeps: goods through 1405, VAT on both sides, and each closed
    month ending with its profit and loss carried to 4103."""

    @classmethod
    def setUpClass(cls):
        cls.vouchers = planned()

    def moves(self, month, code, memo=None):
        return sum(l[1] - l[2] for v in self.vouchers if v.month == month and (memo is None or v.memo == memo)
                   for l in v.lines if l[0].startswith(code))

    def test_goods_come_in_and_go_out_through_1405_with_vat_on_both_sides(self):
        touched = {l[0] for v in self.vouchers for l in v.lines}
        self.assertNotIn("1403", touched)
        for month in make_book.MONTHS:
            bought = sum(l[1] for v in self.vouchers if v.month == month for l in v.lines if l[0] == "1405")
            sold_at_cost = sum(l[2] for v in self.vouchers if v.month == month for l in v.lines if l[0] == "1405")
            self.assertEqual(sold_at_cost, self.moves(month, "6401", "结转销售成本"), month)
            self.assertGreater(bought, 0, month)
            self.assertGreater(sold_at_cost, 0, month)
        self.assertGreater(sum(self.moves(m, "22210101") for m in make_book.MONTHS), 0)
        self.assertLess(sum(self.moves(m, "22210102") for m in make_book.MONTHS), 0)

    def test_every_closed_month_ends_carrying_profit_and_loss_to_4103(self):
        for month in range(1, make_book.CLOSED_MONTH + 1):
            with self.subTest(month=month):
                in_month = sorted((v for v in self.vouchers if v.month == month), key=lambda v: v.number)
                close = in_month[-1]
                self.assertEqual(close.memo, "结转损益")
                self.assertEqual(close.day, max(v.day for v in in_month))
                self.assertEqual([v for v in in_month if v.memo == "结转损益"], [close])
                # Every profit-and-loss account, item by item, ends the month at nothing.
                items = {}
                for v in in_month:
                    for code, debit, credit, aux, *_ in v.lines:
                        if code.startswith("6"):
                            items[(code, tuple(aux))] = items.get((code, tuple(aux)), 0) + debit - credit
                self.assertTrue(items)
                self.assertEqual({k: s for k, s in items.items() if s}, {})
                # 4103 takes the month's profit: income less costs before the carry.
                profit = -sum(l[1] - l[2] for v in in_month if v is not close for l in v.lines if l[0][0] == "6")
                self.assertEqual(-self.moves(month, "4103"), profit)
                self.assertEqual({l[0] for l in close.lines} - {"4103"}, {k[0] for k in items})

    def test_bank_interest_credits_an_expense_and_a_return_debits_revenue(self):
        # Amounts against an account's own side, each carried with its month: what an income
        # statement must net rather than drop.
        closed = [v for v in self.vouchers if v.month <= make_book.CLOSED_MONTH and v.memo != "结转损益"]
        interest = [v for v in closed if any(l[0] == "6603" and l[2] > 0 for l in v.lines)]
        returns = [v for v in closed if any(l[0] == "6001" and l[1] > 0 for l in v.lines)]
        self.assertEqual(sorted(v.month for v in interest), [3, 6])
        self.assertEqual({v.memo for v in interest}, {"存款利息收入"})
        self.assertTrue(returns)
        for v in returns:
            self.assertEqual(v.memo, "销售退回")
            net, tax = (next(l[1] for l in v.lines if l[0] == code) for code in ("6001", "22210102"))
            self.assertEqual(tax, net * 13 // 100)
            self.assertEqual(next(l[2] for l in v.lines if l[0] == "1122"), net + tax)


class PriorYearTest(unittest.TestCase):
    """The closed year before the sample book's: it adds up and closes on the work year's opening."""

    def closing(self, opening, vouchers):
        fx = {code: f for code, _, f, *_ in make_book.ACCOUNTS}
        net = collections.Counter({c: a if fx[c] == 1 else -a for c, a in opening.items()})
        for v in vouchers:
            for code, debit, credit, *_ in v.lines:
                net[code] += debit - credit
        return {c: (n if fx[c] == 1 else -n) for c, n in net.items() if n}

    def test_it_adds_up_and_closes_on_the_opening_for_many_seeds(self):
        for seed in (0, 1, 7, 99, 238, 1000, 2024):
            opening, vouchers = make_book.prior_year(seed)
            self.assertEqual(make_book.check_book(make_book.ACCOUNTS, opening, vouchers), [], seed)
            self.assertEqual(self.closing(opening, vouchers), make_book.OPENING, seed)
            # What the year starts with stands on its own side: money in the bank, profit kept.
            self.assertGreater(opening["1002010101"], 0, seed)
            self.assertGreater(opening.get("410401", 0), 0, seed)

    def test_every_month_is_closed_and_the_year_carries_its_profit_to_retained_earnings(self):
        book = make(2024)
        closed = sorted(int(re.search(r"month:(\d+)", t).group(1)) for t in rows(book, 65, 2023) if "|status:1" in t)
        self.assertEqual(closed, list(range(1, 13)))
        texts = rows(book, 63, 2023)
        self.assertEqual(sorted({int(re.search(r"month:(\d+)", t).group(1)) for t in texts}), list(range(1, 13)))
        # Apart from the work year's vouchers, whose ids they do not take.
        ids = {int(re.search(r"(?:^|\|)I(\d+)", t).group(1)) for t in texts}
        work = {int(re.search(r"(?:^|\|)I(\d+)", t).group(1)) for t in rows(book, 63)}
        self.assertFalse(ids & work)
        year_carry = [t for t in texts if "结转本年利润" in t]
        self.assertEqual(len(year_carry), 1)
        self.assertIn("month:12", year_carry[0])
        self.assertEqual(len(rows(book, 60, 2023)), len(make_book.ACCOUNTS))


if __name__ == "__main__":
    unittest.main()
