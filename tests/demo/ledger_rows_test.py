#!/usr/bin/python3
"""The demo server's ledger rows against sums taken straight from the sample book's commands:
every account's subledger and general ledger carry its own lines and its children's, a stored
voucher reaches both under its account and parents, and an unchanged book writes nothing; the
sums kept between posts stay what a fresh reading of the book gives, and a post reads no other
voucher."""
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


def book_sums(year=YEAR):
    """(debit, credit) per account code over the year's vouchers, read from the book's command lines
    with a reader of its own, and the accounts by code."""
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
        if not line.startswith("row 63 ") or line.split(" ", 4)[3] != str(year):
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


def ledger(server, scene, account, year=YEAR):
    rows = [r for r in server.table(scene, BOOK, year).values() if not r["deleted"]]
    fields = [dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p) for r in sorted(rows, key=lambda r: r["id"])]
    return [f for f in fields if int(f["ac_code_id"]) == account]


def subledger(server, ids, code, year=YEAR):
    """The subledger rows a client gathers for an account: its own and its sub-accounts', by id."""
    codes = {i: c for c, i in ids.items() if c.startswith(code)}
    rows = [r for r in server.table(66, BOOK, year).values() if not r["deleted"]]
    fields = [dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p) for r in sorted(rows, key=lambda r: r["id"])]
    return [f for f in fields if int(f["ac_code_id"]) in codes]


def net_opening(rows):
    """Debit less credit of a ledger's month-0 row; 0 when the account opened empty."""
    return sum(int(f["jie"]) - int(f["dai"]) for f in rows if f["month"] == "0")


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
            general = [f for f in ledger(self.server, 67, account) if f["month"] != "0"]
            sub = subledger(self.server, self.ids, code)
            for scene, rows in ((67, general), (66, [f for f in sub if f["month"] != "0"])):
                got = (sum(int(f["jie"]) for f in rows), sum(int(f["dai"]) for f in rows))
                self.assertEqual(got, expected, (code, scene))
            # Ids follow the date order across the sub-accounts, openings first: the client runs
            # its balance down them.
            order = [(int(f["month"]), int(f.get("day", 0))) for f in sub]
            self.assertEqual(order, sorted(order), code)
        # A line is under the account it names only, not under its parents as well.
        self.assertEqual(ledger(self.server, 66, self.ids["1002"]), [])
        banks = make_book.OPENING["1002010101"] + make_book.OPENING["100202"]
        self.assertEqual(ledger(self.server, 67, self.ids["1002"])[0]["jie"], str(banks))
        openings = [f for f in subledger(self.server, self.ids, "1002") if f["month"] == "0"]
        self.assertEqual(sum(int(f["jie"]) - int(f["dai"]) for f in openings), banks)

    def test_every_ledger_opens_with_its_opening_row_a_zero_opening_too(self):
        # 2221 and 6602 open at nothing in the work year, 1403 has not a line either: their
        # ledgers start from a zero row all the same.
        leaves = [c for c in self.ids if not any(o != c and o.startswith(c) for o in self.ids)]
        for code in ("2221", "22210102", "6602", "660201", "1403", "1001", "1002"):
            with self.subTest(code=code):
                general = ledger(self.server, 67, self.ids[code])
                self.assertEqual([f["month"] for f in general if f is general[0] or f["month"] == "0"], ["0"])
                sub = subledger(self.server, self.ids, code)
                self.assertEqual(sub[0]["month"], "0")
                # One opening row per leaf under it, none of a parent's own.
                self.assertEqual(sorted(int(f["ac_code_id"]) for f in sub if f["month"] == "0"),
                                 sorted(self.ids[c] for c in leaves if c.startswith(code)))
                owed = sum(v for c, v in make_book.OPENING.items() if c.startswith(code))
                self.assertEqual(abs(net_opening(general)), owed)
                self.assertEqual(abs(net_opening(sub)), owed)
        self.assertEqual(ledger(self.server, 67, self.ids["1403"]),
                         [{"month": "0", "ac_code_id": str(self.ids["1403"]), "jie": "0", "dai": "0"}])

    def test_a_stored_voucher_reaches_its_accounts_subledger_once_and_a_second_refresh_writes_nothing(self):
        cash, bank = self.ids["1001"], self.ids["1002010101"]
        body = ("month:6|~1|I1000000001|M6|V1|Y2024|@1|*40|+2024-06-29|$12345|>G演示收款|J12345|R%d|>G演示收款|J12345|R%d|Z"
                % (cash, bank))
        self.server.store(63, BOOK, YEAR, 77, 1, 1, body)
        for code in ("1002010101", "10020101", "100201", "1002"):
            rows = [f for f in subledger(self.server, self.ids, code) if f.get("memo") == "演示收款"]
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

    def test_the_closed_years_general_ledger_runs_from_its_opening_to_the_work_years_opening(self):
        past = make_book.PRIOR_YEAR
        sums, _ = book_sums(past)
        for code in ("1002", "1122", "1405", "2202", "2221", "4103", "6001"):
            account = self.ids[code]
            rows = ledger(self.server, 67, account, past)
            months = [f for f in rows if f["month"] != "0"]
            self.assertEqual([int(f["month"]) for f in months], list(range(1, 13)), code)
            moved = (sum(int(f["jie"]) for f in months), sum(int(f["dai"]) for f in months))
            self.assertEqual(moved, under(sums, code), code)
            closing = net_opening(rows) + moved[0] - moved[1]
            self.assertEqual(closing, net_opening(ledger(self.server, 67, account, YEAR)), code)
            # The subledger of the year carries the same movements line by line.
            lines = [f for f in subledger(self.server, self.ids, code, past) if f["month"] != "0"]
            self.assertEqual((sum(int(f["jie"]) for f in lines), sum(int(f["dai"]) for f in lines)), moved, code)
        # What the work year opens with is the book's own opening, not just the ledger's echo.
        bank = ledger(self.server, 67, self.ids["1002"], past)
        self.assertNotEqual(net_opening(bank), 0)
        self.assertEqual(net_opening(bank) + sum(int(f["jie"]) - int(f["dai"]) for f in bank if f["month"] != "0"),
                         make_book.OPENING["1002010101"] + make_book.OPENING["100202"])

    def test_the_book_years_are_the_years_that_hold_its_vouchers_or_openings(self):
        replies = []
        self.server.reply = lambda conn, ref, obj: replies.append(obj)
        on_years = demo_server.calls_ledger.on_book_years
        for query, expected in (("token=&shop_id=1&year=2024", {"code": 200, "data": "2023,2024"}),
                                ("token=&shop_id=77&year=2024", {"code": 404, "msg": "这个账套还没有账"}),
                                ("token=&year=2024", {"code": 404, "msg": "这个账套还没有账"})):
            replies.clear()
            on_years(self.server, None, 1, query)
            self.assertEqual(replies, [expected], query)
        # A year whose every voucher and opening is gone is no longer offered.
        for scene in (61, 63):
            for row in self.server.table(scene, BOOK, make_book.PRIOR_YEAR).values():
                row["deleted"] = True
        replies.clear()
        on_years(self.server, None, 1, "token=&shop_id=1&year=2024")
        self.assertEqual(replies[0]["data"], "2024")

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
        # No lines and a cleared opening: the ledger opens at zero.
        self.assertEqual(ledger(self.server, 66, bank), [{"month": "0", "ac_code_id": str(bank), "jie": "0", "dai": "0",
                                                          "type": "0"}])
        live = [r for r in self.server.table(61, BOOK, YEAR).values() if not r["deleted"]]
        self.assertEqual(len(live), len(make_book.OPENING))  # one more, one fewer
        trial = {r["code"]: r for r in demo_server.calls_ledger.trial_balance(self.server, BOOK, YEAR, 1, 6)}
        self.assertEqual(trial["1002"]["begin_jie"], "%d.%02d" % divmod(make_book.OPENING["1002010101"], 100))


    # ---- the sums kept between calls ----
    def voucher(self, month, day, amount, memo="演示", account=None):
        cash, bank = self.ids["1001"], account or self.ids["1002010101"]
        return ("month:%d|~1|I1000000001|M%d|V1|Y2024|@1|+2024-%02d-%02d|$%d|>G%s|J%d|R%d|>G%s|J%d|R%d|Z" % (
            month, month, month, day, amount, memo, amount, cash, memo, amount, bank))

    def everything_read(self):
        """The ledger scenes, the snapshot and the trial balance as the server holds and answers them."""
        scenes = {scene: sorted((r["id"], r["text"]) for r in self.server.table(scene, BOOK, YEAR).values()
                                if not r["deleted"]) for scene in (66, 67, 70)}
        return (scenes, demo_server.calls_report.summary_rows(self.server, BOOK, YEAR),
                demo_server.calls_ledger.trial_balance(self.server, BOOK, YEAR, 1, 12))

    def test_after_each_change_the_kept_sums_are_what_a_fresh_reading_of_the_book_gives(self):
        s = self.server
        live = lambda: sorted((r for r in s.table(63, BOOK, YEAR).values() if not r["deleted"]), key=lambda r: r["id"])
        compact = [r for r in live() if "~1|" in r["text"]]

        def void(row):
            text = row["text"]
            body = demo_server.cache_server.voucher_set(demo_server.cache_server.compact_part(text), {"H": 6})
            s.store(63, BOOK, YEAR, row["sn"], 990, 2, text[:text.find("~1|")] + body)

        def older_ids():
            """The subledger's lines under the ids an older server gave them, one after another, and
            a voucher dated among them: there is no room between two lines to start with."""
            table = s.table(66, BOOK, YEAR)
            lines = sorted((r for r in table.values() if r["id"] >= 5000000 and not r["deleted"]), key=lambda r: r["id"])
            for r in lines:
                del table[r["id"]]
            for n, r in enumerate(lines):
                s.put_row(66, BOOK, YEAR, "I%d|E%d|%s" % (5000000 + n, 5000000 + n, r["text"].split("|", 2)[2]))
            s.ledger_totals.clear()
            s.ledger_written.clear()
            s.store(63, BOOK, YEAR, 90007, 1, 1, self.voucher(4, 4, 44))

        new_account = 990
        steps = [
            ("a voucher in a month with later lines", lambda: s.store(63, BOOK, YEAR, 90001, 1, 1, self.voucher(3, 1, 12345))),
            ("a voucher at the year's end", lambda: s.store(63, BOOK, YEAR, 90002, 1, 1, self.voucher(12, 31, 500))),
            ("moved to another month", lambda: s.store(63, BOOK, YEAR, 90002, 2, 2, self.voucher(2, 3, 700))),
            ("deleted", lambda: s.store(63, BOOK, YEAR, 90001, 2, 3, "")),
            ("a stored voucher voided", lambda: void(compact[3])),
            ("the year's last voucher deleted", lambda: s.store(63, BOOK, YEAR, live()[-1]["sn"], 991, 3, "")),
            # A line may name its account by serial alone: the chart decides where it belongs.
            ("a line naming a serial the chart lacks", lambda: s.store(63, BOOK, YEAR, 90006, 1, 1, (
                "month:8|~1|I1000000001|M8|V1|Y2024|@1|+2024-08-08|$55|>G按序号|J55|R%d|>G按序号|J55|95990|Z"
                % self.ids["1001"]))),
            ("the account of that serial added", lambda: (
                s.command("row 60 1 2024 I%d|E5990|L5|C100201010199|P%d|T新户|fx:1|code_type:1" % (
                    new_account, self.ids["1002010101"])),
                demo_server.calls_ledger.refresh(s, BOOK, YEAR, push=False))),
            ("and used", lambda: s.store(63, BOOK, YEAR, 90003, 1, 1, self.voucher(9, 9, 321, "新户", new_account))),
            ("a ledger row changed by hand", lambda: (
                s.command("row 67 1 2024 I%d|E1|month:1|memo:乱写" % min(s.table(67, BOOK, YEAR))),
                demo_server.calls_ledger.refresh(s, BOOK, YEAR, push=False))),
            ("an opening added", lambda: (
                s.command("row 61 1 2024 I950|E8950|code_id:%d|code_sn:5021|d2:777" % self.ids["1001"]),
                demo_server.calls_ledger.refresh(s, BOOK, YEAR, push=False))),
            ("a month closed", lambda: (s.command("row 65 1 2024 I7|E7007|month:7|status:1"),
                                        s.store(63, BOOK, YEAR, 90004, 1, 1, self.voucher(7, 2, 9)))),
            ("the ids of an older server", older_ids),
            ("the book put back whole", lambda: (s.restore(s.snapshot()),
                                                 s.store(63, BOOK, YEAR, 90005, 1, 1, self.voucher(5, 5, 77)))),
        ]
        for name, change in steps:
            with self.subTest(name):
                change()
                kept = self.everything_read()
                s.ledger_totals.clear()  # read again from the book alone
                s.ledger_written.clear()
                seq = s.seq
                demo_server.calls_ledger.refresh(s, BOOK, YEAR, push=False)
                self.assertEqual(s.seq, seq, "a fresh reading wrote rows the kept sums had not")
                self.assertEqual(self.everything_read(), kept)

    def test_vouchers_dated_among_the_years_lines_write_their_own_rows_not_every_later_line(self):
        s, written = self.server, []
        for n in range(24):  # one after another at one place: the room between two lines runs out
            seq = s.seq
            s.store(63, BOOK, YEAR, 90100 + n, 1, 1, self.voucher(2, 10, 100 + n, "二月十日"))
            written.append(sum(1 for r in s.table(66, BOOK, YEAR).values() if r["key"] > seq))
        self.assertEqual(written[0], 2)
        # A few posts spread the lines around them; none moves the year's later lines.
        self.assertLess(sum(written), 24 * 2 + 64, written)
        rows = sorted((r for r in s.table(66, BOOK, YEAR).values() if not r["deleted"]), key=lambda r: r["id"])
        lines = [dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p) for r in rows if r["id"] >= 5000000]
        order = [tuple(int(f[k]) for k in ("month", "day", "document_type_id", "document_no", "document_id"))
                 for f in lines]
        self.assertEqual(order, sorted(order))
        self.assertEqual([int(f["jie"]) for f in lines if f["memo"] == "二月十日" and f["jie"] != "0"], list(range(100, 124)))

    def test_a_post_reads_its_own_voucher_and_no_other(self):
        stored_voucher = demo_server.calls_ledger.stored_voucher
        # The first numbering reads the year once; what a post reads from then on is the question
        # (this voucher too, changed since the last numbering).
        self.server.store(63, BOOK, YEAR, 90010, 1, 1, self.voucher(12, 29, 403, "先记一张"))
        head, read = stored_voucher.head, []
        stored_voucher.head = lambda text, *a, **kw: (read.append(text), head(text, *a, **kw))[1]
        try:
            self.server.store(63, BOOK, YEAR, 90011, 1, 1, self.voucher(12, 30, 404, "只读这张"))
        finally:
            stored_voucher.head = head
        self.assertTrue(read)
        self.assertEqual({t for t in read if "只读这张" not in t and "先记一张" not in t}, set())


if __name__ == "__main__":
    unittest.main()
