#!/usr/bin/python3
"""The summary a voucher's index item carries ("other": tick count, write date, writer, debit
total, type, summary mark, verified mark, credit total) over the demo server's real socket: its
totals are the sums of the lines the server stored, in both books and both body forms, for a
voucher a client posts and after a void or a delete; a fetched voucher stays its stored text, its
entry lines last."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, cache_server  # noqa: E402
from two_clients_test import index_transfer  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
VOUCHER, YEAR = 63, 2024


def line_sums(text):
    """(debit, credit) of the entry lines of a stored voucher text, read on their own terms."""
    debit = credit = 0
    body = cache_server.compact_part(text)
    if body is not None:
        for chunk in body.split("|>")[1:]:
            fields = {p[:1]: p[1:] for p in reversed(chunk.split("|")) if p}
            amount = int(fields.get("J") or 0)
            if fields.get("Z", "1") in ("", "2"):
                credit += amount
            else:
                debit += amount
        return debit, credit
    lines = json.JSONDecoder().raw_decode(text.split("|fenlu:", 1)[1])[0]
    for line in lines:
        if int(line.get("jk", 1)) == 2:
            credit += int(line["jj"])
        else:
            debit += int(line["jj"])
    return debit, credit


def item_id(item):
    body = cache_server.compact_part(item)
    return int(cache_server.voucher_get(body, "I") if body is not None else cache_server.get_field(item, "I"))


def items_of(rows):
    """The voucher items of an index transfer's rows: a compact line's auxiliary items (";kind.item")
    are cut off at their ";" as every reader of the packet splits it, and carry no voucher."""
    return [r for r in rows if r.startswith(("~1|", "I", "D"))]


def summary_of(item):
    """The summary fields of an index item, None when it has none."""
    for piece in item.split("|"):
        if piece.startswith("other:"):
            return piece[len("other:"):].split(",")
    return None


class VoucherIndexInfoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.demo = Demo(os.path.join(self.tmp.name, "book.json"), PAGES)
        self.client = Client(self.demo.port)

    def tearDown(self):
        self.client.close()
        self.demo.stop()
        self.tmp.cleanup()

    def stored(self, book):
        self.demo.send("dump %d %d %d" % (VOUCHER, book, YEAR))
        return {r["id"]: r for r in json.loads(self.demo.wait("table ")[6:])["rows"]}

    def index(self, book, since=0):
        self.client.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=%d&data=%d,%d" % (book, YEAR, VOUCHER,
                                                                                                  since))
        rows, key = index_transfer(self.client)
        return items_of(rows), key

    def assert_summaries_match_lines(self, book, items, sample=True):
        stored = self.stored(book)
        live = [i for i in items if not i.startswith("D")]
        self.assertTrue(live)
        for item in live:
            row = stored[item_id(item)]
            info = summary_of(item)
            with self.subTest(book=book, id=row["id"]):
                self.assertIsNotNone(info, item)
                self.assertEqual(len(info), 8, info)
                debit, credit = line_sums(row["text"])
                self.assertEqual((int(info[3]), int(info[7])), (debit, credit))
                self.assertGreater(debit, 0)
                self.assertRegex(info[1], r"^%d-\d\d-\d\d$" % YEAR)  # the write date
                if sample:  # the sample book's verified vouchers are those of its closed months
                    self.assertEqual(info[6], "1" if self.verified(row["text"]) else "", info)
                if "~1|" not in item:  # the key form keeps its lines last, as a fetch reads them
                    self.assertTrue(item.endswith("]}"), item[-60:])

    @staticmethod
    def verified(text):
        body = cache_server.compact_part(text)
        if body is not None:
            return cache_server.voucher_get(body, "H") == "2"
        return cache_server.get_field(text, "hu") == "2"

    def test_every_sample_voucher_of_both_books_carries_the_sums_of_its_lines(self):
        for book in (1, 2):
            items, _ = self.index(book)
            forms = {"~1|" in i for i in items}
            if book == 1:
                self.assertEqual(forms, {True, False})  # both body forms are covered
            self.assert_summaries_match_lines(book, items)

    def test_an_index_page_carries_the_summary_but_a_fetched_voucher_is_its_stored_text(self):
        self.client.call("Cash\\getDocumentIndexPage", "token=x&shop_id=1&year=%d&month=6&limit=500" % YEAR)
        packet = self.client.push("(docindex)")
        items = items_of(packet[packet.index(")", len("(docindex)(")) + 1:].split(";"))
        self.assert_summaries_match_lines(1, items)
        keyed = next(item_id(i) for i in items if "~1|" not in i)
        compact = next(item_id(i) for i in items if "~1|" in i)
        for vid in (keyed, compact):
            self.client.call("cash\\getSourceData", "token=x&shop_id=1&year=%d&scene=63&key=k%d&ids=%d" % (YEAR, vid, vid))
            fetched = self.client.push("(data)(keyk%d)" % vid)
            text = fetched[fetched.index(")", fetched.index("(", 10)) + 1:]
            with self.subTest(id=vid):
                self.assertNotIn("other:", text)
                if vid == keyed:
                    self.assertEqual(text.split("|fenlu:", 1)[1], self.stored(1)[vid]["text"].split("|fenlu:", 1)[1])

    def test_held_index_pages_come_on_release_and_every_ask_is_told(self):
        self.demo.send("dochold on")
        self.demo.send("posts")  # the commands are taken in order: once this answers, the hold is on
        self.demo.wait("posts ")
        self.client.call("Cash\\getDocumentIndexPage", "token=x&shop_id=1&year=%d&month=6&limit=30" % YEAR)
        self.assertEqual(self.demo.wait("docindex ask "), "docindex ask month=6 cursor= limit=30")
        self.demo.wait("docindex held month=6")
        self.client.heartbeat()  # answered on the connection while the page is kept back
        self.assertEqual(self.client.buf, b"")
        self.demo.send("docrelease")
        packet = self.client.push("(docindex)")
        header = packet[len("(docindex)("):packet.index(")", len("(docindex)("))].split("|")
        self.assertEqual((header[6], header[7], header[9]), ("6", "0", "o30"))  # month, incomplete, next cursor
        self.client.call("Cash\\getDocumentIndexPage", "token=x&shop_id=1&year=%d&month=6&limit=30&cursor=o30" % YEAR)
        self.assertEqual(self.demo.wait("docindex ask "), "docindex ask month=6 cursor=o30 limit=30")
        self.assertTrue(self.client.push("(docindex)").startswith("(docindex)(1|1|"))  # the hold ended

    def post(self, sn, option, text):
        body = "%d_@_%d_@_%d" % (VOUCHER, sn, option) + ("_@_%d_@_0_@_%s" % (sn, text) if option != 3 else "")
        self.client.call("cash\\clientpostdata", "token=x&shop_id=1&year=%d&info=%d_@@_%s" % (
            YEAR, cache_server.info_hash(body), body))
        self.client.push("(up)")

    def test_a_posted_voucher_is_summed_from_its_lines_and_keeps_them_through_void_and_delete(self):
        _, key = self.index(1)
        # The header's total says 999: the summary sums the lines stored instead.
        self.post(78001, 1, "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|+2024-07-09|02|$999|>G收款|J12345|R21"
                            "|>G收款|J12000|R43|Z|>G收款|J345|R44|Z2")
        items, key = self.index(1, key)
        self.assertEqual(len(items), 1, items)
        info = summary_of(items[0])
        self.assertEqual(info, ["2", "2024-07-09", "1", "12345", "", "", "", "12345"])
        posted = item_id(items[0])
        stored = self.stored(1)
        keyed = next(r for r in stored.values() if "~1|" not in r["text"] and not r["deleted"])
        reply = json.loads(self.client.reply(self.client.call(
            "acdocument/voidOneDocument", "token=x&shop_id=1&year=%d&id=%d" % (YEAR, keyed["id"]))))
        self.assertEqual(reply["code"], 200)
        self.client.push("(up)")
        self.post(78001, 3, "")
        items, _ = self.index(1, key)
        self.assertIn("D%d" % posted, items)
        voided = [i for i in items if not i.startswith("D")]
        self.assertEqual([item_id(i) for i in voided], [keyed["id"]])
        self.assertIn("|hu:6|", voided[0])
        self.assert_summaries_match_lines(1, voided, sample=False)


if __name__ == "__main__":
    unittest.main()
