#!/usr/bin/python3
"""The demo server's ledger rows against sums taken straight from the sample book's commands:
every account's subledger and general ledger carry its own lines and its children's, a stored
voucher reaches both under its account and parents, and an unchanged book writes nothing."""
import importlib.util
import json
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import make_book  # noqa: E402

_spec = importlib.util.spec_from_file_location("demo_server", os.path.join(ROOT, "demo", "server.py"))
demo_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_server)

BOOK, YEAR = make_book.BOOK, make_book.YEAR


def book_sums():
    """(debit, credit) per account code over the book's vouchers, read from its command lines with
    a reader of its own, and the accounts by code."""
    lines = make_book.make_book().splitlines()
    code_of_id, code_of_sn = {}, {}
    for line in lines:
        if line.startswith("row 60 "):
            text = line.split(" ", 4)[4]
            f = {p[0]: p[1:] for p in text.split("|") if ":" not in p}
            code_of_id[int(f["I"])] = f["C"]
            code_of_sn[int(f["E"])] = f["C"]
    sums = {}
    for line in lines:
        if not line.startswith("row 63 ") or line.split(" ", 4)[3] != str(YEAR):
            continue
        text = line.split(" ", 4)[4]
        if "~1|" in text:
            for chunk in text.split("|>")[1:]:
                amount = int(re.search(r"(?:^|\|)J(\d+)", chunk).group(1))
                code = code_of_id[int(re.search(r"(?:^|\|)R(\d+)", chunk).group(1))]
                credit = re.search(r"(?:^|\|)Z(?:\||$)", chunk) is not None
                add(sums, code, 0 if credit else amount, amount if credit else 0)
        else:
            for f in json.loads(text[text.index("fenlu:") + 6:-1]):
                add(sums, code_of_sn[f["jx"]], f["jj"] if f["jk"] == 1 else 0, f["jj"] if f["jk"] == 2 else 0)
    return sums, {c: i for i, c in code_of_id.items()}


def add(sums, code, debit, credit):
    d, c = sums.get(code, (0, 0))
    sums[code] = (d + debit, c + credit)


def under(sums, code):
    """Own and children's sums of an account code."""
    pairs = [v for c, v in sums.items() if c.startswith(code)]
    return sum(p[0] for p in pairs), sum(p[1] for p in pairs)


def ledger(server, scene, account):
    rows = [r for r in server.table(scene, BOOK, YEAR).values() if not r["deleted"]]
    fields = [dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p) for r in sorted(rows, key=lambda r: r["id"])]
    return [f for f in fields if int(f["ac_code_id"]) == account]


class LedgerRowsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = demo_server.DemoServer(os.path.join(self.folder.name, "book.json"), os.path.join(ROOT, "demo", "pages"))
        self.server.load(2024, False)
        self.sums, self.ids = book_sums()

    def tearDown(self):
        self.folder.cleanup()

    def test_each_account_sums_its_own_and_its_childrens_lines(self):
        for code in ("1001", "1002", "10020101", "1122", "2221", "660201", "6602"):
            account = self.ids[code]
            expected = under(self.sums, code)
            for scene in (66, 67):
                rows = [f for f in ledger(self.server, scene, account) if f["month"] != "0"]
                got = (sum(int(f["jie"]) for f in rows), sum(int(f["dai"]) for f in rows))
                self.assertEqual(got, expected, (code, scene))
            sub = ledger(self.server, 66, account)
            order = [(int(f["month"]), int(f.get("day", 0))) for f in sub]
            self.assertEqual(order, sorted(order), code)  # ids follow the date order
        opening = ledger(self.server, 66, self.ids["1002"])[0]
        banks = make_book.OPENING["1002010101"] + make_book.OPENING["100202"]
        self.assertEqual((opening["month"], opening["jie"]), ("0", str(banks)))

    def test_a_stored_voucher_reaches_its_account_and_parents_and_a_second_refresh_writes_nothing(self):
        cash, bank = self.ids["1001"], self.ids["1002010101"]
        body = ("month:6|~1|I1000000001|M6|V1|Y2024|@1|*40|+2024-06-29|$12345|>G演示收款|J12345|R%d|>G演示收款|J12345|R%d|Z"
                % (cash, bank))
        self.server.store(63, BOOK, YEAR, 77, 1, 1, body)
        for code in ("1002010101", "10020101", "100201", "1002"):
            rows = [f for f in ledger(self.server, 66, self.ids[code]) if f.get("memo") == "演示收款"]
            self.assertEqual([(r["jie"], r["dai"], r["document_no"]) for r in rows], [("0", "12345", "40")], code)
        months = [f for f in ledger(self.server, 67, cash) if f["month"] != "0"]
        self.assertEqual(sum(int(f["jie"]) for f in months), under(self.sums, "1001")[0] + 12345)
        self.assertEqual({f["memo"] for f in months}, {"本月合计"})
        seq = self.server.seq
        demo_server.calls_ledger.refresh(self.server, BOOK, YEAR, push=False)
        self.assertEqual(self.server.seq, seq)

    def test_the_trial_balance_balances_and_splits_the_year_at_its_first_month(self):
        cents = lambda text: int(round(float(text) * 100))
        whole = {r["code"]: r for r in demo_server.calls_ledger.trial_balance(self.server, BOOK, YEAR, 1, 6)}
        total = whole[""]
        for a, b in (("begin_jie", "begin_dai"), ("jie", "dai"), ("end_jie", "end_dai")):
            self.assertEqual(total[a], total[b], a)
        for code in ("1001", "1002", "2202", "6001"):
            self.assertEqual((cents(whole[code]["jie"]), cents(whole[code]["dai"])), under(self.sums, code), code)
        # From March on: what came before moves into the opening side, the end stays.
        later = {r["code"]: r for r in demo_server.calls_ledger.trial_balance(self.server, BOOK, YEAR, 3, 6)}
        for code in ("1002", "2202"):
            w, l = whole[code], later[code]
            self.assertEqual((l["end_jie"], l["end_dai"]), (w["end_jie"], w["end_dai"]), code)
            self.assertEqual(cents(l["begin_jie"]) - cents(l["begin_dai"]) + cents(l["jie"]) - cents(l["dai"]),
                             cents(w["end_jie"]) - cents(w["end_dai"]), code)
        self.assertLess(cents(later["1002"]["jie"]), cents(whole["1002"]["jie"]))

    def test_a_saved_opening_sheet_is_kept_and_moves_the_ledgers(self):
        replies = []
        self.server.reply = lambda conn, ref, obj: replies.append(obj)
        cash, bank = self.ids["1001"], self.ids["100202"]
        before = ledger(self.server, 66, cash)[0]
        # Cash changed, a new opening on the sales account, the second bank's cleared.
        info = "~2R%d|C1001|E8401|d2:650000|~2R%d|C6001|E9901|d3:1000|~2R%d|C100202|E8405" % (
            cash, self.ids["6001"], bank)
        demo_server.calls_ledger.on_begin_save(self.server, None, 1, "token=t&shop_id=1&year=2024&info=" + info)
        self.assertEqual(replies[0]["code"], 200)
        answered = dict(p.split("|") for p in replies[0]["data"].split(",")[1:])
        self.assertEqual(set(answered), {"8401", "9901", "8405"})
        self.assertEqual(ledger(self.server, 66, cash)[0]["jie"], "650000")
        self.assertNotEqual(before["jie"], "650000")
        self.assertEqual(ledger(self.server, 67, self.ids["6001"])[0]["dai"], "1000")
        self.assertEqual(ledger(self.server, 66, bank), [])  # no lines and no opening left
        live = [r for r in self.server.table(61, BOOK, YEAR).values() if not r["deleted"]]
        self.assertEqual(len(live), len(make_book.OPENING))  # one more, one fewer
        trial = {r["code"]: r for r in demo_server.calls_ledger.trial_balance(self.server, BOOK, YEAR, 1, 6)}
        self.assertEqual(trial["1002"]["begin_jie"], "%d.%02d" % divmod(make_book.OPENING["1002010101"], 100))


if __name__ == "__main__":
    unittest.main()
