#!/usr/bin/python3
"""One month's vouchers stored in each form a voucher is kept in (the client's compact body with
its month only in the head, the same body behind a "month:" field as the demo writes its own,
and keyed fields with "fenlu:[...]"): every summing path of the demo server reads them alike.
After the month is closed, its ledger rows, trial balance, snapshot, statements' stored results
and voucher index equal what this test sums itself from the stored rows, and are the same in
every form."""
import importlib.util
import json
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
_spec = importlib.util.spec_from_file_location("demo_server", os.path.join(ROOT, "demo", "server.py"))
demo_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_server)
import calls_ledger  # noqa: E402
import calls_month  # noqa: E402
import calls_report  # noqa: E402

BOOK, YEAR, USER, MONTH = 1, 2024, 1, 7
CODE, OPENING, VOUCHER, SUBLEDGER, GENERAL, TABLE_DATA, SUMMARY = 60, 61, 63, 66, 67, 68, 70
CUSTOMER_KIND, CUSTOMER = -4, 202
# The month's own vouchers: (day, memo, [(code, debit, credit, customer?)]).
SALE = (10, "销售给宁波海川", [("1122", 1130000, 0, True), ("6001", 0, 1000000, False), ("22210102", 0, 130000, False)])
COST = (10, "结转销售成本", [("6401", 600000, 0, False), ("1405", 0, 600000, False)])


def head_and_lines(vid, day, memo, lines, ids, sns):
    date = "%d-%02d-%02d" % (YEAR, MONTH, day)
    total = sum(l[1] for l in lines)
    head = "~1|H2|I%d|M%d|V%d|Y%d|@1|+%s|$%d|1%d|2%s 18:00:00|%%1" % (vid, MONTH, USER, YEAR, date, total, USER, date)
    body = ""
    for code, debit, credit, customer in lines:
        fields = ["G" + memo, "J%d" % (debit or credit), "R%d" % ids[code]] + (["Z"] if credit else [])
        fields += ["9%d" % sns[code]] + ([";%d.%d" % (CUSTOMER_KIND, CUSTOMER)] if customer else [])
        body += "|>" + "|".join(fields)
    return head + body


def client_form(vid, day, memo, lines, ids, sns):
    return head_and_lines(vid, day, memo, lines, ids, sns)


def demo_form(vid, day, memo, lines, ids, sns):
    return "month:%d|%s" % (MONTH, head_and_lines(vid, day, memo, lines, ids, sns))


def keyed_form(vid, day, memo, lines, ids, sns):
    date = "%d-%02d-%02d" % (YEAR, MONTH, day)
    fenlu = [dict({"jh": memo, "jx": sns[code], "jj": debit or credit, "jk": 1 if debit else 2},
                  **({"jr": CUSTOMER} if customer else {})) for code, debit, credit, customer in lines]
    total = sum(l[1] for l in lines)
    return "I%d|E%d|shop_id:%d|year:%d|ha:%d|hb:%d|hc:1|hf:%s|hg:%d|hu:2|hh:%d|jx:1|hp:%d|hq:%d|fenlu:%s}" % (
        vid, vid, BOOK, YEAR, YEAR, MONTH, date, USER, USER, total, total,
        json.dumps(fenlu, ensure_ascii=False, separators=(",", ":")))


FORMS = {"client": client_form, "demo": demo_form, "keyed": keyed_form}


# ---- the test's own reading of the stored rows ----
def stored_lines(server, year=YEAR):
    """(month, code, debit, credit, is carry) of every line of the year's live, not void vouchers,
    read here from the stored texts."""
    accounts = [r for r in server.table(CODE, BOOK, year).values() if not r["deleted"]]
    code_of_id = {r["id"]: re.search(r"(?:^|\|)C([^|]*)", r["text"]).group(1) for r in accounts}
    code_of_sn = {r["sn"]: code_of_id[r["id"]] for r in accounts}
    out = []
    for r in server.table(VOUCHER, BOOK, year).values():
        if r["deleted"]:
            continue
        text = r["text"]
        if "~1|" in text:
            body = text[text.index("~1|"):]
            head = body.split("|>")[0]
            month = int(re.search(r"\|M(\d+)", head).group(1))
            void = re.search(r"\|H6(\||$)", head) is not None
            carry = re.search(r"\|Q1(\||$)", head) is not None
            lines = []
            for chunk in body.split("|>")[1:]:
                amount = int(re.search(r"(?:^|\|)J(\d+)", chunk).group(1))
                code = code_of_id[int(re.search(r"(?:^|\|)R(\d+)", chunk).group(1))]
                credit = re.search(r"(?:^|\|)Z(\||$)", chunk) is not None
                lines.append((code, 0 if credit else amount, amount if credit else 0))
        else:
            month = int(re.search(r"(?:^|\|)hb:(\d+)", text).group(1))
            void = re.search(r"(?:^|\|)hu:6(\||$)", text) is not None
            carry = re.search(r"(?:^|\|)ht:1(\||$)", text) is not None
            fenlu = json.JSONDecoder().raw_decode(text[text.index("fenlu:") + 6:])[0]
            lines = [(code_of_sn[f["jx"]], f["jj"] if f["jk"] == 1 else 0, f["jj"] if f["jk"] == 2 else 0) for f in fenlu]
        if not void:
            out += [(month, code, d, c, carry) for code, d, c in lines]
    return out, {c: i for i, c in code_of_id.items()}


def opening(server, ids, year=YEAR):
    code_of = {i: c for c, i in ids.items()}
    net = {}
    for r in server.table(OPENING, BOOK, year).values():
        if not r["deleted"]:
            f = dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p)
            code = code_of[int(f["code_id"])]
            net[code] = net.get(code, 0) + int(f.get("d2", 0)) - int(f.get("d3", 0))
    return net


def moved(lines, prefixes, months, carry=True):
    """(debit, credit) of the lines under any of the code prefixes in the months."""
    picked = [l for l in lines if l[0] in months and l[1].startswith(prefixes) and (carry or not l[4])]
    return sum(l[2] for l in picked), sum(l[3] for l in picked)


def cell(server, pid, period, call, year=YEAR):
    """The stored statement result of a call: the value of its place in the report's function list."""
    row = server.table(TABLE_DATA, BOOK, year)[pid * 100 + period]
    values = dict(item.split(":", 1) for item in row["text"].split("data:", 1)[1].split("\ue796"))
    page = calls_report.REPORTS[pid][1]
    return int(values[str(calls_report.page_calls(page).index(call) + 1)])


class StoredFormsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.server = demo_server.DemoServer(os.path.join(cls.folder.name, "book.json"), os.path.join(ROOT, "demo", "pages"))
        cls.server.save = lambda: None  # the book stays in memory; each case starts from the same one
        cls.server.load(YEAR, False)
        cls.fresh = cls.server.snapshot()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def close_month_in(self, form):
        """The sample book's July with the sale and its cost stored in the form, depreciated and
        closed; the figures every summing path gives for it."""
        server = self.server
        server.restore(self.fresh)
        accounts = [r for r in server.table(CODE, BOOK, YEAR).values() if not r["deleted"]]
        ids = {calls_month.field(r["text"], "C"): r["id"] for r in accounts}
        sns = {calls_month.field(r["text"], "C"): r["sn"] for r in accounts}
        stored = []
        for n, (day, memo, lines) in enumerate((SALE, COST)):
            vid = 690001 + n
            server.store(VOUCHER, BOOK, YEAR, 990001 + n, 1, 1, FORMS[form](vid, day, memo, lines, ids, sns))
            stored.append(server.id_of_sn[(VOUCHER, BOOK, YEAR, 990001 + n)])
        gap = calls_month.depreciation_gap(server, BOOK, YEAR, MONTH)
        calls_month.put_voucher(server, BOOK, YEAR, MONTH, "计提折旧", [("660202", gap[2], 0, ()), ("1602", 0, gap[2], ())], USER)
        calls_month.close_month(server, BOOK, YEAR, MONTH, USER)

        trial = {r["code"]: r for r in calls_ledger.trial_balance(server, BOOK, YEAR, MONTH, MONTH)}
        general = {}
        for r in server.table(GENERAL, BOOK, YEAR).values():
            f = dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p)
            if not r["deleted"] and f["month"] == str(MONTH):
                general[int(f["ac_code_id"])] = (int(f["jie"]), int(f["dai"]))
        sub = [dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p)
               for r in server.table(SUBLEDGER, BOOK, YEAR).values() if not r["deleted"]]
        snapshot = {}
        for r in server.table(SUMMARY, BOOK, YEAR).values():
            f = dict(p.split(":", 1) for p in r["text"].split("|") if ":" in p)
            snapshot[int(f["code_id"])] = {k: int(v) for k, v in f.items() if k.endswith("_%d" % MONTH)}
        sent = []
        server.enqueue = lambda conn, ref, text, *more: sent.append(text)
        server.on_doc_index_page(None, 1, "token=&shop_id=%d&year=%d&month=%d&limit=500" % (BOOK, YEAR, MONTH), USER)
        del server.enqueue
        listed = {int(m) for m in re.findall(r"(?:^|[;|])I(\d+)\|", sent[0].split(")", 2)[2])}
        return {
            "ids": ids,
            "trial": {c: tuple(trial[c][k] for k in ("jie", "dai", "end_jie", "end_dai")) for c in ("1122", "6001", "6401", "1405")},
            "general": {c: general.get(ids[c]) for c in ("1122", "6001", "22210102", "6401", "1405", "4103")},
            "sub": sorted((f["memo"], f["jie"], f["dai"]) for f in sub
                          if f["month"] == str(MONTH) and int(f["ac_code_id"]) == ids["1122"]),
            "snapshot": {c: snapshot.get(ids[c]) for c in ("1122", "6001", "6401")},
            "income": {label: cell(server, calls_report.INCOME_ID, MONTH, "$累计%s方发生额(%s,%d)" % (side, codes, MONTH))
                       for label, codes, side in (("revenue", "6001｜6051", "贷"), ("cost", "6401｜6402", "借"))},
            "balance": {label: cell(server, calls_report.BALANCE_SHEET_ID, MONTH, "$科目%s方余额(%s,%d)" % (side, codes, MONTH))
                        for label, codes, side in (("receivable", "1122｜2203", "借"), ("stock", "1401-1421｜1471｜5001｜5101", "借"))},
            "listed": set(stored) <= listed,
            "customers": CUSTOMER in demo_server.calls_accounts.used_items(server, BOOK).get(CUSTOMER_KIND, set()),
        }

    def test_a_row_text_splits_at_bars_outside_quotes_brackets_and_text_blocks(self):
        cases = [
            ("a|b", ["a", "b"]),
            ("", [""]),
            ('a|"x|y"|b', ["a", '"x|y"', "b"]),
            ('`q|"`|z', ['`q|"`', "z"]),                          # the other quote hides "
            ('fenlu:[{"a":1}|{"b":2}]|c', ['fenlu:[{"a":1}|{"b":2}]', "c"]),
            ("x(|)|y", ["x(|)", "y"]),
            ("a)|b", ["a)", "b"]),                                 # a stray close is no depth
            ("T<d>x|y</d>|c", ["T<d>x|y</d>", "c"]),
            ('"<d>"|x', ['"<d>"', "x"]),                           # no block inside quotes
            ('a|"b|c', ["a", '"b|c']),                             # unclosed: to the end
            ("<d>open|x", ["<d>open|x"]),
        ]
        for text, pieces in cases:
            self.assertEqual(demo_server.cache_server.split_fields(text), pieces, text)

    def test_each_stored_form_sums_alike_on_every_path_of_a_closed_month(self):
        figures = {}
        for form in FORMS:
            with self.subTest(form=form):
                got = self.close_month_in(form)
                lines, ids = stored_lines(self.server)
                start = opening(self.server, ids)
                july = [MONTH]
                # What the test sums itself from the stored rows.
                sale_debit = moved(lines, ("1122",), july)[0]
                self.assertEqual(sale_debit, 1130000)  # the sale itself was read
                for code in ("1122", "6001", "6401", "1405"):
                    d, c = moved(lines, (code,), july)
                    balance = sum(start.get(k, 0) for k in start if k.startswith(code)) + \
                        sum(x - y for x, y in [moved(lines, (code,), range(1, MONTH + 1))])
                    self.assertEqual(got["trial"][code], (calls_ledger.money(d), calls_ledger.money(c),
                                                          calls_ledger.money(max(balance, 0)),
                                                          calls_ledger.money(max(-balance, 0))), code)
                for code in ("1122", "6001", "22210102", "6401", "1405", "4103"):
                    self.assertEqual(got["general"][code], moved(lines, (code,), july), code)
                self.assertIn(("销售给宁波海川", "1130000", "0"), got["sub"])
                # Profit and loss is carried: the snapshot keeps July's amounts before the carry too.
                self.assertEqual(got["snapshot"]["6001"]["odai_%d" % MONTH], moved(lines, ("6001",), july, carry=False)[1])
                self.assertEqual(got["snapshot"]["6001"]["dai_%d" % MONTH], moved(lines, ("6001",), july)[1])
                revenue = moved(lines, ("6001", "6051"), july, carry=False)
                cost = moved(lines, ("6401", "6402"), july, carry=False)
                self.assertEqual(got["income"], {"revenue": revenue[1], "cost": cost[0]})
                self.assertEqual(got["income"]["revenue"], 1000000)
                # Each receivable account counts only when it stands in debit.
                receivable = sum(max(start.get(code, 0) + sum(d - c for d, c in [moved(lines, (code,), range(1, MONTH + 1))]), 0)
                                 for code in ids if code.startswith(("1122", "2203")))
                self.assertGreater(receivable, 0)
                self.assertEqual(got["balance"]["receivable"], receivable)
                stocks = tuple(c for c in ids if "1401" <= c[:4] <= "1421" or c.startswith(("1471", "5001", "5101")))
                stock = sum(v for k, v in start.items() if k in stocks) + \
                    sum(d - c for d, c in [moved(lines, stocks, range(1, MONTH + 1))])
                self.assertEqual(got["balance"]["stock"], stock)
                self.assertTrue(got["listed"], "the month's voucher index lists the vouchers")
                self.assertTrue(got["customers"], "the line's customer counts as used")
                figures[form] = {k: v for k, v in got.items() if k != "ids"}
        self.assertEqual(figures["client"], figures["demo"])
        self.assertEqual(figures["keyed"], figures["demo"])


if __name__ == "__main__":
    unittest.main()
