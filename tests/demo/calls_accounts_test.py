#!/usr/bin/python3
"""The demo server's rules for accounts and auxiliary items over its real socket: what it stores,
what it refuses with which text, and that a refusal stores nothing and survives no restart as a
change."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, DemoCase, cache_server  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
BOOK, YEAR = 1, 2024
ACCOUNT, OPENING, DEPARTMENT, CUSTOMER, SUPPLIER = 60, 61, 37, 38, 39
# Sample book ids: 1001 库存现金, 1002 银行存款 (with sub-accounts), 1403 原材料 (unused).
CASH, BANK, RECEIVABLE, MATERIALS = 21, 22, 27, 28
SALES_DEPT = 102


class AccountRulesTest(DemoCase):
    def setUp(self):
        super().setUp()
        self.sn = 99000
        self.key = 0

    def post(self, scene, text, option=1, sn=None):
        """Posts a row (option 1 add, 2 edit, 3 delete); the answering push: "(up)..." when stored,
        "(uperror)..." when refused."""
        if sn is None:
            self.sn += 1
            sn = self.sn
        self.key += 1
        body = "%d_@_%d_@_%d_@_%d_@_0_@_%s" % (scene, sn, option, self.key, text)
        self.client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s"
                         % (BOOK, YEAR, cache_server.info_hash(body), body))
        return self.client.push("(up")

    def rows(self, scene, year=0):
        self.demo.send("dump %d %d %d" % (scene, BOOK, year))
        return {r["id"]: r for r in json.loads(self.demo.wait("table ")[6:])["rows"]}

    def live_titles(self, scene, year=0):
        return sorted(cache_server.get_field(r["text"], "T") for r in self.rows(scene, year).values()
                      if not r["deleted"])

    def add(self, scene, text):
        ack = self.post(scene, "I1000000001|" + text)
        self.assertTrue(ack.startswith("(up)"), ack)
        return int(cache_server.get_field(ack.split(")", 2)[2], "I")), self.sn

    def voucher(self, vid, line_fields):
        """A stored voucher of July whose first line carries the extra fields (compact form)."""
        self.demo.send("row 63 %d %d month:7|~1|H1|I%d|M7|V1|Y%d|@1|*50|+2024-07-02|$100|>G用|J100|R%d%s|>G用|J100|R%d|Z"
                       % (BOOK, YEAR, vid, YEAR, RECEIVABLE, line_fields, CASH))
        self.demo.send("posts")
        self.demo.wait("posts ")

    def test_an_item_that_a_voucher_names_is_not_deleted_and_an_unused_one_is(self):
        unused, unused_sn = self.add(CUSTOMER, "T临时客户|code:C90|type:1")
        used, used_sn = self.add(CUSTOMER, "T常用客户|code:C91|type:1")
        supplier, supplier_sn = self.add(SUPPLIER, "T常用供应商|code:S91|type:1")
        person, person_sn = self.add(DEPARTMENT, "T张三|P%d|type:2" % SALES_DEPT)
        self.voucher(9001, "|;-4.%d|;-2.%d" % (used, person))
        # The key form names its items by their own keys.
        self.demo.send("row 63 %d %d I9002|E9002|month:7|hb:7|hd:51|fenlu:[{\"jh\":\"用\",\"jx\":5021,\"jj\":100,"
                       "\"jk\":1,\"jt\":%d},{\"jh\":\"用\",\"jx\":5021,\"jj\":100,\"jk\":2}]}" % (BOOK, YEAR, supplier))
        self.rows(63, YEAR)  # the command is applied before the next post

        deleted = self.post(CUSTOMER, "I%d|E%d" % (unused, unused_sn), option=3, sn=unused_sn)
        self.assertTrue(deleted.startswith("(up)"), deleted)
        key_before = self.rows(CUSTOMER)[used]["key"]
        for scene, rid, sn, text in ((CUSTOMER, used, used_sn, "客户已被凭证使用，不能删除"),
                                     (SUPPLIER, supplier, supplier_sn, "供应商已被凭证使用，不能删除"),
                                     (DEPARTMENT, person, person_sn, "职员已被凭证使用，不能删除"),
                                     (DEPARTMENT, SALES_DEPT, 5000 + SALES_DEPT, "部门下还有下级，不能删除")):
            refused = self.post(scene, "I%d|E%d" % (rid, sn), option=3, sn=sn)
            self.assertTrue(refused.startswith("(uperror)"), refused)
            self.assertEqual(cache_server.get_field(refused.split(")", 2)[2], "error"), text)
            self.assertFalse(self.rows(scene)[rid]["deleted"])
        # Raised, so that the refusing client's next update brings the row back.
        self.assertGreater(self.rows(CUSTOMER)[used]["key"], key_before)
        self.assertNotIn("临时客户", self.live_titles(CUSTOMER))

        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port)
        self.assertEqual(self.live_titles(CUSTOMER).count("常用客户"), 1)
        self.assertNotIn("临时客户", self.live_titles(CUSTOMER))

    def test_a_title_repeated_among_siblings_is_refused_for_items_and_accounts(self):
        cases = [  # scene, text posted, option, refusal ("" stored)
            (CUSTOMER, "I1000000001|T杭州明远商贸|code:C99|type:1", 1, "同级下已有同名客户"),
            (CUSTOMER, "I1000000001|T 杭州明远商贸 |code:C99|type:1", 1, "同级下已有同名客户"),
            (DEPARTMENT, "I1000000001|T销售部|type:1", 1, "同级下已有同名部门"),
            (DEPARTMENT, "I1000000001|T销售部|P101|type:1", 1, ""),  # the same title under another parent
            (ACCOUNT, "I1000000001|T工商银行|P%d|C100203" % BANK, 1, "同级下已有同名科目"),
            (ACCOUNT, "I23|T建设银行|P%d|C100201" % BANK, 2, "同级下已有同名科目"),  # a rename onto a sibling
            (ACCOUNT, "I23|T工商银行|P%d|C100201" % BANK, 2, ""),  # its own title again
        ]
        for scene, text, option, refusal in cases:
            with self.subTest(text=text):
                sn = 5023 if text.startswith("I23|") else None
                answer = self.post(scene, text, option=option, sn=sn)
                if refusal:
                    self.assertTrue(answer.startswith("(uperror)"), answer)
                    self.assertEqual(cache_server.get_field(answer.split(")", 2)[2], "error"), refusal)
                else:
                    self.assertTrue(answer.startswith("(up)"), answer)
        self.assertEqual(self.live_titles(CUSTOMER).count("杭州明远商贸"), 1)
        self.assertIn("建设银行", self.live_titles(ACCOUNT, YEAR))

    def test_an_account_in_use_is_neither_deleted_nor_given_a_sub_account(self):
        self.demo.send("row 61 %d %d I499|E8499|code_id:%d|code_sn:%d|d2:700" % (BOOK, YEAR, MATERIALS, 5028))
        self.rows(61, YEAR)  # the command is applied before the next post
        cases = [  # text posted, option, serial, refusal
            ("I%d|E5021" % CASH, 3, 5021, "科目已有凭证分录，不能删除"),
            ("I%d|E5022" % BANK, 3, 5022, "科目下还有下级，不能删除"),
            ("I%d|E5028" % MATERIALS, 3, 5028, "科目有期初余额，不能删除"),
            ("I1000000001|T备用金|P%d|C1001001" % CASH, 1, None, "上级科目已有凭证分录，不能增加下级科目"),
            ("I1000000001|T钢材|P%d|C140301" % MATERIALS, 1, None, "上级科目有期初余额，不能增加下级科目"),
        ]
        for text, option, sn, refusal in cases:
            with self.subTest(text=text):
                answer = self.post(ACCOUNT, text, option=option, sn=sn)
                self.assertTrue(answer.startswith("(uperror)"), answer)
                self.assertEqual(cache_server.get_field(answer.split(")", 2)[2], "error"), refusal)
        self.assertNotIn("备用金", self.live_titles(ACCOUNT, YEAR))
        self.assertNotIn("钢材", self.live_titles(ACCOUNT, YEAR))

        # Once its opening balance is gone, materials takes a sub-account, and that one is deleted.
        self.demo.send("row 61 %d %d I499|E8499|code_id:%d|code_sn:%d" % (BOOK, YEAR, MATERIALS, 5028))
        self.rows(61, YEAR)  # the command is applied before the next post
        added = self.post(ACCOUNT, "I1000000001|T钢材|P%d|C140301|L2" % MATERIALS)
        self.assertTrue(added.startswith("(up)"), added)
        rid = int(cache_server.get_field(added.split(")", 2)[2], "I"))
        self.assertIn("钢材", self.live_titles(ACCOUNT, YEAR))
        refused = self.post(ACCOUNT, "I%d|E5028" % MATERIALS, option=3, sn=5028)
        self.assertEqual(cache_server.get_field(refused.split(")", 2)[2], "error"), "科目下还有下级，不能删除")
        sn = self.sn
        gone = self.post(ACCOUNT, "I%d|E%d" % (rid, sn), option=3, sn=sn)
        self.assertTrue(gone.split(")", 2)[2].startswith("D%d|" % rid), gone)
        self.assertNotIn("钢材", self.live_titles(ACCOUNT, YEAR))

    def test_a_stopped_account_takes_no_new_line_and_keeps_its_history(self):
        accounts = {cache_server.get_field(r["text"], "C"): r for r in self.rows(ACCOUNT, YEAR).values()}
        office, cash = accounts["660201"], accounts["1001"]

        def voucher(memo, lines):
            body = "".join("|>G%s|J%d|R%d%s" % (memo, amount, account["id"], "|Z" if credit else "")
                           for account, amount, credit in lines)
            return "~1|H1|I1000000007|M7|V1|Y2024|@1|+2024-07-03|$%d%s" % (sum(a for _, a, c in lines if not c), body)

        def trial():
            reply = json.loads(self.client.reply(self.client.call(
                "ledger/trialBalance", "token=x&shop_id=%d&year=%d&month_from=1&month_to=12" % (BOOK, YEAR))))
            return {r["code"]: r for r in json.loads(reply["data"][5:])}

        kept = self.post(63, voucher("办公", [(office, 500, False), (cash, 500, True)]))
        self.assertTrue(kept.startswith("(up)"), kept)
        kept_sn, before = self.sn, trial()
        # As the accounts page posts it: some fields come twice; the stored text has each once.
        own = "|".join(p for p in office["text"].split("|") if p[:1] != "S")
        twice = "E%d|C660201|P%s|fx:1|" % (office["sn"], cache_server.get_field(own, "P"))
        stop = lambda flag: self.post(ACCOUNT, twice + own + "|S%d" % flag, option=2, sn=office["sn"])
        self.assertTrue(stop(1).startswith("(up)"))
        stored = self.rows(ACCOUNT, YEAR)[office["id"]]["text"].split("|")
        keys = [p.split(":", 1)[0] if ":" in p and p[:1].islower() else p[:1] for p in stored]
        self.assertEqual(sorted(keys), sorted(set(keys)), stored)
        self.assertEqual([p for p in stored if p[:1] in "CS"], ["C660201", "S1"])
        cases = [  # what is posted, to which voucher, and the refusal ("" when kept)
            ("a new voucher", voucher("新办公", [(office, 300, False), (cash, 300, True)]), None,
             "第1条分录，会计科目660201 办公费已经停用，不能使用，请检查"),
            ("a second line on it", voucher("办公", [(office, 500, False), (cash, 700, True), (office, 200, False)]),
             kept_sn, "第3条分录，会计科目660201 办公费已经停用，不能使用，请检查"),
            ("its own line kept", voucher("办公用品", [(cash, 500, True), (office, 500, False)]), kept_sn, ""),
        ]
        for name, text, sn, refusal in cases:
            with self.subTest(name):
                answer = self.post(63, text, option=2 if sn else 1, sn=sn)
                if refusal:
                    self.assertTrue(answer.startswith("(uperror)"), answer)
                    self.assertEqual(cache_server.get_field(answer.split(")", 2)[2], "error"), refusal)
                else:
                    self.assertTrue(answer.startswith("(up)"), answer)
        # Its history stays: the year's amounts of the account are those before the stop.
        self.assertEqual(trial()["660201"], before["660201"])
        # Started again, it takes new lines.
        self.assertTrue(stop(0).startswith("(up)"))
        self.assertTrue(self.post(63, voucher("新办公", [(office, 300, False), (cash, 300, True)])).startswith("(up)"))

    def test_an_edited_item_keeps_its_code(self):
        for text in ("I202|E5202|T宁波海川科技|type:1|P0", "I202|E5202|T宁波海川科技|type:1|code:C92|user_code:C92"):
            with self.subTest(text=text):
                self.assertTrue(self.post(CUSTOMER, text, option=2, sn=5202).startswith("(up)"))
                stored = self.rows(CUSTOMER)[202]["text"]
                self.assertEqual(cache_server.get_field(stored, "T"), "宁波海川科技")
                wanted = "C92" if "code:" in text else "C02"
                self.assertEqual([cache_server.get_field(stored, k) for k in ("code", "user_code")], [wanted, wanted])

    def test_a_new_account_reaches_the_other_client_in_the_book(self):
        other = Client(self.demo.port)
        try:
            for c in (self.client, other):
                self.assertIn('"ok"', c.reply(c.call("shop\\intoOnBook", "shopid=%d" % BOOK)))
            added = self.post(ACCOUNT, "I1000000001|T钢材|P%d|C140301|L2" % MATERIALS)
            self.assertTrue(added.startswith("(up)"), added)
            notice = other.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR, ACCOUNT))
            self.assertEqual(int(notice.rsplit("|", 1)[1].rstrip(")")), self.rows(ACCOUNT, YEAR)[
                int(cache_server.get_field(added.split(")", 2)[2], "I"))]["key"])
        finally:
            other.close()

    def test_a_client_that_let_go_of_a_refused_change_is_told_to_fetch_the_row_again(self):
        base = "token=&seller_id=0&shop_id=%d&user_id=1&month=7&year=%d" % (BOOK, YEAR)
        key_before = self.rows(CUSTOMER)[201]["key"]
        reply = json.loads(self.client.reply(self.client.call("accounts/restoreRow", base + "&scene=%d&id=201" % CUSTOMER)))
        self.assertEqual(reply["code"], 200)
        notice = self.client.push("(dirty)(%d|0|%d|" % (BOOK, CUSTOMER))
        key = int(notice.rsplit("|", 1)[1].rstrip(")"))
        self.assertGreater(key, key_before)
        self.assertEqual(self.rows(CUSTOMER)[201]["key"], key)
        for missing in ("&scene=%d&id=999" % CUSTOMER, "&scene=%d&id=201" % ACCOUNT, "&scene=abc&id=201"):
            with self.subTest(missing=missing):
                reply = json.loads(self.client.reply(self.client.call("accounts/restoreRow", base + missing)))
                self.assertEqual(reply["code"], 404)


if __name__ == "__main__":
    unittest.main()
