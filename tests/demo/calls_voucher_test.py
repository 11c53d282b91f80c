#!/usr/bin/python3
"""The demo server's voucher calls over its real socket: numbering, voiding in both stored body
forms, the checks a posted voucher may not carry, and the month-end status the voucher worker
waits for."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, cache_server  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")


def post(client, sn, text, key=0, option=1, answer="(up)"):
    """The push that answers the post: its acknowledgement, or the refusal too with ANSWER."""
    body = "63_@_%d_@_%d_@_%d_@_0_@_%s" % (sn, option, key, text)
    client.call("cash\\clientpostdata", "token=x&shop_id=1&year=2024&info=%d_@@_%s" % (cache_server.info_hash(body), body))
    return client.push(answer)


ANSWER = ("(up)", "(uperror)")


def month_of(text):
    body = cache_server.compact_part(text)
    if body is not None:
        return int(cache_server.voucher_get(body, "M"))
    return int(cache_server.get_field(text, "month"))


class VoucherCallsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.demo = Demo(os.path.join(self.tmp.name, "book.json"), PAGES)
        self.client = Client(self.demo.port)

    def tearDown(self):
        self.client.close()
        self.demo.stop()
        self.tmp.cleanup()

    def reopen(self, month):
        """Opens the month and those after it again, as the client's reopening of months does."""
        for m in range(month, 7):
            self.demo.send("row 65 1 2024 I%d|E%d|month:%d|status:0" % (m, 7000 + m, m))
        self.demo.send("posts")
        self.demo.wait("posts ")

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
        self.reopen(6)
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

    def test_a_verification_is_written_into_the_stored_voucher_in_either_body_form(self):
        text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$500|>G待审核|J500|R21|>G待审核|J500|R43|Z"
        post(self.client, 77011, text)
        keyed = next(r for r in self.vouchers() if "~1|" not in r["text"])
        self.reopen(month_of(keyed["text"]))
        before = {r["id"]: r["text"] for r in self.vouchers()}
        compact = next(i for i, t in before.items() if "待审核" in t)
        # As the client posts a verification: an edit holding only the verification's fields.
        for sn, rid, verifier, reason in ((77011, compact, 1, ""), (keyed["sn"], keyed["id"], 2, "金额（含税）不对")):
            pushed = post(self.client, sn, "I%d|E%d|is_verify:1|shop_id:1|year:2024|hu:%d|hh:%d|hw:%s"
                          % (rid, sn, 2 if not reason else 3, verifier, reason), key=900 + verifier, option=2)
            self.assertIn("I%d|" % rid, pushed)
        after = {r["id"]: r["text"] for r in self.vouchers()}
        self.assertEqual(len(after), len(before))
        head, lines = cache_server.voucher_header_pieces(cache_server.compact_part(after[compact]))
        self.assertEqual([p for p in head if p[:1] in "H1%^"], ["H2", "11", "%1"])
        self.assertEqual(lines, cache_server.voucher_header_pieces(cache_server.compact_part(before[compact]))[1])
        self.assertEqual(cache_server.voucher_get(cache_server.compact_part(after[compact]), "*"), "1")  # its number
        stored = after[keyed["id"]]
        self.assertEqual(stored.count("|hu:"), 1)
        # The verifier is the user signed in on the connection, whoever the post names.
        for field in ("|hu:3|", "|hh:1|", "|hw:金额（含税）不对|", "|jx:1|"):
            self.assertIn(field, stored)
        self.assertEqual(stored.split("fenlu:", 1)[1], before[keyed["id"]].split("fenlu:", 1)[1])

        # Taken back, as the client posts it (its compact body leaves status 1 out as the default):
        # waiting again, no verifier, mark, time nor reason left.
        for sn, rid, status in ((77011, compact, ""), (keyed["sn"], keyed["id"], "1")):
            post(self.client, sn, "I%d|E%d|is_verify:1|shop_id:1|year:2024|hu:%s|hh:0|hw:" % (rid, sn, status),
                 key=950 + rid % 7, option=2)
        again = {r["id"]: r["text"] for r in self.vouchers()}
        head, lines = cache_server.voucher_header_pieces(cache_server.compact_part(again[compact]))
        self.assertEqual([p for p in head if p[:1] in "H12%^"], ["H1"])
        self.assertEqual(lines, cache_server.voucher_header_pieces(cache_server.compact_part(before[compact]))[1])
        taken = again[keyed["id"]]
        for field in ("|hu:1|", "|hh:0|", "|jx:0|"):
            self.assertIn(field, taken)
        self.assertNotIn("金额（含税）不对", taken)

    def test_a_voucher_in_a_closed_month_is_refused_with_its_month_and_nothing_is_stored(self):
        before = {r["id"]: r["text"] for r in self.vouchers()}
        stored = next(r for r in self.vouchers() if month_of(r["text"]) == 3)
        june = "month:6|~1|H1|I1000000005|M6|V1|Y2024|@1|$500|>G补记|J500|R21|>G补记|J500|R43|Z"
        cases = [  # (serial, text, option): a new voucher, a stored one changed, moved out, deleted
            (77021, june, 1),
            (stored["sn"], stored["text"].replace("|", "|x:1|", 1), 2),
            (stored["sn"], june.replace("M6", "M7").replace("month:6", "month:7"), 2),
            (stored["sn"], "", 3),
        ]
        for sn, text, option in cases:
            refused = post(self.client, sn, text, key=950, option=option, answer=ANSWER)
            self.assertTrue(refused.startswith("(uperror)"), refused)
            self.assertIn("E%d|" % sn, refused)
            month = 3 if sn == stored["sn"] else 6
            self.assertTrue(refused.endswith("|error:2024年%d月已结账，凭证不能再保存或修改" % month), refused)
        self.assertEqual({r["id"]: r["text"] for r in self.vouchers()}, before)
        # The open month takes a voucher as before, and a reopened month does again.
        self.assertTrue(post(self.client, 77022, june.replace("M6", "M7").replace("month:6", "month:7"),
                             answer=ANSWER).startswith("(up)"))
        self.reopen(6)
        self.assertTrue(post(self.client, 77021, june, key=951, answer=ANSWER).startswith("(up)"))

    def test_a_posted_voucher_carries_no_checks_of_its_own_only_the_verification_makes_them(self):
        # Signed in as the demo user (1); the post names another writer and claims checks made.
        self.client.reply(self.client.call("user\\userlogin", "token=&account=demo&password=demo"))
        checks = "|11|22024-07-31 18:00:00|%1|^看过|35|42024-07-31|!1|66|72024-07-31"
        stored = lambda sn: next(r for r in self.vouchers() if r["sn"] == sn)
        head = lambda text: cache_server.voucher_header_pieces(cache_server.compact_part(text))[0]
        new_cases = [  # (serial, text, status stored): the checks go, the writer is who posted
            (77031, "month:7|~1|H2|I1000000031|M7|V9|Y2024|@1|$500%s|>G审核过|J500|R21|>G审核过|J500|R43|Z" % checks, "1"),
            (77032, "month:7|hu:4|hh:9|jx:1|~1|H4|I1000000032|M7|V9|Y2024|@1|$500|>G已记账|J500|R21|>G已记账|J500|R43|Z", "1"),
            (77033, "month:7|~1|H0|I1000000033|M7|V9|Y2024|@1|$500|>G草稿|J500|R21|>G草稿|J500|R43|Z", "0"),
        ]
        for sn, text, status in new_cases:
            with self.subTest(sn=sn):
                pushed = post(self.client, sn, text)
                for got in (head(pushed), head(stored(sn)["text"])):  # the client hears it as stored
                    self.assertEqual([p for p in got if p[:1] in "H12%^34!67V"], ["H" + status, "V1"])
                self.assertNotIn("hu:", stored(sn)["text"].split("~1|")[0])
                self.assertIn(">G", stored(sn)["text"])  # the lines as posted
        keyed = ("I1000000034|E77034|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:1|hf:2024-07-31|hg:9|hu:2|hh:9|"
                 "hi:2024-07-31 18:00:00|jx:1|hm:9|hp:500|hq:500|fenlu:[{\"jh\":\"键值\",\"jx\":21,\"jj\":500,\"jk\":1},"
                 "{\"jh\":\"键值\",\"jx\":43,\"jj\":500,\"jk\":2}]}")
        post(self.client, 77034, keyed)
        text = stored(77034)["text"]
        self.assertEqual([f for f in ("hg:1", "hu:1") if "|%s|" % f not in text], [])
        self.assertEqual([f for f in ("|hg:9", "|hh:", "|hi:", "|jx:", "|hm:") if f in text.split("fenlu:")[0]], [])
        self.assertIn('"jx":21', text)

        # Verified through its own road: the verifier is the user signed in, whatever the post names.
        rid = stored(77031)["id"]
        post(self.client, 77031, "I%d|E77031|is_verify:1|shop_id:1|year:2024|hu:2|hh:9|hw:" % rid, key=901, option=2)
        verified = [p for p in head(stored(77031)["text"]) if p[:1] in "H1%"]
        self.assertEqual(verified, ["H2", "11", "%1"])
        # An edit keeps the checks as stored, whatever it carries: taken back, or another verifier.
        edits = [
            (77031, "month:7|~1|H1|I%d|M7|V1|Y2024|@1|$700|>G改过|J700|R21|>G改过|J700|R43|Z" % rid, ["H2", "11", "%1"]),
            (77033, "month:7|~1|H2|I%d|M7|V1|Y2024|@1|$700|>G改过|J700|R21|>G改过|J700|R43|Z%s"
             % (stored(77033)["id"], ""), ["H0"]),
            (77033, "month:7|~1|H2|I%d|M7|V1|Y2024|@1|$800%s|>G又改|J800|R21|>G又改|J800|R43|Z"
             % (stored(77033)["id"], checks), ["H0"]),
        ]
        for n, (sn, text, kept) in enumerate(edits):
            with self.subTest(edit=n):
                post(self.client, sn, text, key=910 + n, option=2)
                got = head(stored(sn)["text"])
                self.assertEqual([p for p in got if p[:1] in "H12%^34!67"], kept)
                self.assertIn("$" + text.split("|$")[1].split("|")[0][:3], stored(sn)["text"])  # the edit itself is kept
        self.client.close()
        self.client = Client(self.demo.port)

    def test_a_verification_of_a_voucher_the_server_does_not_keep_is_refused_and_nothing_is_stored(self):
        gone = next(r for r in self.vouchers() if month_of(r["text"]) == 6)
        self.reopen(6)
        self.assertTrue(post(self.client, gone["sn"], "", key=960, option=3, answer=ANSWER).startswith("(up)"))
        before = {r["id"]: r["text"] for r in self.vouchers()}
        cases = [  # (serial, id): never posted (a local id), deleted
            (77041, 1000000041),
            (gone["sn"], gone["id"]),
        ]
        for sn, rid in cases:
            with self.subTest(sn=sn):
                refused = post(self.client, sn, "I%d|E%d|is_verify:1|shop_id:1|year:2024|hu:2|hh:1|hw:" % (rid, sn),
                               key=961, option=2, answer=ANSWER)
                self.assertTrue(refused.startswith("(uperror)"), refused)
                self.assertTrue(refused.endswith("|error:服务器上没有这张凭证，审核没有保存"), refused)
        self.assertEqual({r["id"]: r["text"] for r in self.vouchers()}, before)

    def test_a_voucher_whose_lines_carry_no_amount_is_refused_and_nothing_is_stored(self):
        stored = next(r for r in self.vouchers() if "~1|" in r["text"] and month_of(r["text"]) == 6)
        self.reopen(6)
        before = {r["id"]: r["text"] for r in self.vouchers()}
        keyed = ("I1000000052|E77052|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:1|hf:2024-07-31|hg:1|hu:1|"
                 "fenlu:[{\"jh\":\"ZERO\",\"jx\":21,\"jj\":0,\"jk\":1},{\"jh\":\"ZERO\",\"jx\":43,\"jk\":2}]}")
        head, _, _ = stored["text"].partition("|>")
        cases = [  # (serial, text, option): new in either body form, amounts 0 or left out; a stored one emptied
            (77051, "month:7|~1|H1|I1000000051|M7|V1|Y2024|@1|>GZERO|R21|>GZERO|R43|Z", 1),
            (77053, "month:7|~1|H1|I1000000053|M7|V1|Y2024|@1|$0|>GZERO|J0|R21|>GZERO|J0|R43|Z", 1),
            (77052, keyed, 1),
            (stored["sn"], head + "|>GZERO|J0|R21|>GZERO|J0|R43|Z", 2),
        ]
        for sn, text, option in cases:
            with self.subTest(sn=sn):
                refused = post(self.client, sn, text, key=970, option=option, answer=ANSWER)
                self.assertTrue(refused.startswith("(uperror)"), refused)
                self.assertIn("E%d|" % sn, refused)
                self.assertTrue(refused.endswith("|error:凭证的分录都没有金额（借方、贷方都是0），没有保存"), refused)
        self.assertEqual({r["id"]: r["text"] for r in self.vouchers()}, before)
        # One line with an amount is a voucher as before (whether it balances is the client's to say).
        taken = "month:7|~1|H1|I1000000054|M7|V1|Y2024|@1|$500|>G一条|J500|R21|>G一条|J500|R43|Z"
        self.assertTrue(post(self.client, 77054, taken, key=971, answer=ANSWER).startswith("(up)"))

    def test_void_of_a_missing_voucher_is_refused(self):
        reply = json.loads(self.client.reply(self.client.call("acdocument/voidOneDocument",
                                                              "token=x&shop_id=1&year=2024&id=999999")))
        self.assertNotEqual(reply["code"], 200)

    def test_the_month_end_status_is_answered(self):
        reply = json.loads(self.client.reply(self.client.call("acDocument/overStatus", "")))
        self.assertEqual((reply["code"], reply["data"]), (200, "2"))


if __name__ == "__main__":
    unittest.main()
