#!/usr/bin/python3
"""The sample book: every voucher balances in either stored form, the opening balances balance,
and a seed always gives the same bytes."""
import json
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKE_BOOK = os.path.join(ROOT, "demo", "make_book.py")


def make(seed=None):
    args = [sys.executable, MAKE_BOOK] + (["--seed", str(seed)] if seed is not None else [])
    return subprocess.run(args, check=True, capture_output=True).stdout


def rows(text, scene):
    out = []
    for line in text.decode("utf-8").splitlines():
        parts = line.split(" ", 4)
        if parts[0] == "row" and int(parts[1]) == scene:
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


if __name__ == "__main__":
    unittest.main()
