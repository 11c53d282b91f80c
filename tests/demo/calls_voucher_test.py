#!/usr/bin/python3
"""The demo server's voucher calls over its real socket: numbering, voiding in both stored body
forms, and the month-end status the voucher worker waits for."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, cache_server  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")


def post(client, sn, text, key=0):
    body = "63_@_%d_@_1_@_%d_@_0_@_%s" % (sn, key, text)
    client.call("cash\\clientpostdata", "token=x&shop_id=1&year=2024&info=%d_@@_%s" % (cache_server.info_hash(body), body))
    return client.push("(up)")


class VoucherCallsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.demo = Demo(os.path.join(self.tmp.name, "book.json"), PAGES)
        self.client = Client(self.demo.port)

    def tearDown(self):
        self.client.close()
        self.demo.stop()
        self.tmp.cleanup()

    def vouchers(self):
        self.demo.send("dump 63 1 2024")
        return [r for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def numbers(self, month):
        out = []
        for r in self.vouchers():
            body = cache_server.compact_part(r["text"])
            if body is not None and cache_server.voucher_get(body, "M") == str(month):
                out.append(int(cache_server.voucher_get(body, "*")))
            elif "|month:%d|" % month in "|" + r["text"]:
                out.append(int(r["text"].split("|hd:", 1)[1].split("|", 1)[0]))
        return out

    def test_a_voucher_without_a_number_gets_the_next_of_its_month_once(self):
        before = self.numbers(7)
        self.assertEqual(before, [])  # the sample book stops at June
        text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G新凭证|J500|R21|>G新凭证|J500|R43|Z"
        ack = post(self.client, 77001, text)
        self.assertIn("*1|", ack)
        ack = post(self.client, 77002, text.replace("新凭证", "第二张"))
        self.assertIn("*2|", ack)
        post(self.client, 77001, text)  # sent again after a lost acknowledgement
        self.assertEqual(sorted(self.numbers(7)), [1, 2])
        june = self.numbers(6)
        post(self.client, 77003, text.replace("M7", "M6").replace("month:7", "month:6"))
        self.assertEqual(max(self.numbers(6)), max(june) + 1)

    def test_void_marks_the_voucher_in_either_body_form_and_pushes_it(self):
        rows = {r["id"]: r["text"] for r in self.vouchers()}
        compact = next(i for i, t in rows.items() if "~1|" in t)
        keyed = next(i for i, t in rows.items() if "~1|" not in t)
        for vid in (compact, keyed):
            reply = json.loads(self.client.reply(self.client.call("acdocument/voidOneDocument",
                                                                  "token=x&shop_id=1&year=2024&id=%d" % vid)))
            self.assertEqual(reply["code"], 200)
            self.assertEqual(reply["data"][0]["id"], vid)
            pushed = self.client.push("(up)")
            self.assertEqual(self.demo.wait("void "), "void %d" % vid)
            if vid == compact:
                self.assertIn("H6", cache_server.voucher_header_pieces(cache_server.compact_part(pushed))[0])
            else:
                self.assertIn("|hu:6|", pushed)
        after = {r["id"]: r["text"] for r in self.vouchers()}
        self.assertNotIn("H1|", cache_server.compact_part(after[compact]))
        self.assertEqual(after[keyed].count("hu:"), 1)
        self.assertEqual(len(after), len(rows))  # voided, not deleted

    def test_void_of_a_missing_voucher_is_refused(self):
        reply = json.loads(self.client.reply(self.client.call("acdocument/voidOneDocument",
                                                              "token=x&shop_id=1&year=2024&id=999999")))
        self.assertNotEqual(reply["code"], 200)

    def test_the_month_end_status_is_answered(self):
        reply = json.loads(self.client.reply(self.client.call("acDocument/overStatus", "")))
        self.assertEqual((reply["code"], reply["data"]), (200, "1"))


if __name__ == "__main__":
    unittest.main()
