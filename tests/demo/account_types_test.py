#!/usr/bin/python3
"""Account types on the demo server: every book, the sample books, one built from a workbook and
one kept in a state file written before there were types, sends the types its accounts name,
each with its first digit and its balance side, 权益 on the credit side."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, DemoCase, cache_server, put_old_state, read_state  # noqa: E402
from new_book_test import ARCHIVES, PAGES, SETTINGS, VOUCHERS, submission  # noqa: E402

TYPES, CODE = 31, 60
SIDES = {"1": "1", "2": "2", "4": "2"}  # by first digit: 资产 debit, 负债 and 权益 credit
field = cache_server.get_field


class AccountTypesTest(DemoCase):
    def sent_types(self, book):
        """The book's account types as a client in it receives them: id -> (name, header, fx)."""
        self.client.call("shop\\intoOnBook", "shopid=%d" % book)
        self.client.call("Cash\\getDifferentialUpdate", "token=x&shop_id=%d&year=2024&data=%d,0" % (book, TYPES))
        packet = self.client.push("(index)")
        head, _, body = packet[len("(index)("):].partition(")")
        self.assertEqual(head.split("|")[3:6], [str(book), "0", str(TYPES)], head)
        return {field(r, "I"): (field(r, "T"), field(r, "header"), field(r, "fx")) for r in body.split(";") if r}

    def accounts(self, book):
        self.demo.send("dump %d %d 2024" % (CODE, book))
        return [r["text"] for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def check_book(self, book):
        types = self.sent_types(book)
        accounts = self.accounts(book)
        self.assertTrue(accounts)
        for text in accounts:
            code, ctype = field(text, "C"), field(text, "code_type")
            self.assertIn(ctype, types, code)
            name, header, fx = types[ctype]
            self.assertEqual(header, code[0], code)
            if code[0] in SIDES:
                self.assertEqual(fx, SIDES[code[0]], (code, name))
        self.assertEqual(types["4"][:1], ("权益",))
        return types

    def test_every_book_sends_the_types_its_accounts_name(self):
        for book in (1, 2):
            with self.subTest(book=book):
                self.check_book(book)
        self.assertEqual(json.loads(self.client.reply(self.client.call(
            "AcDocument\\postExcelData", "token=x&info=" + submission("类型公司", VOUCHERS, ARCHIVES, SETTINGS))))["code"],
            200)
        shop = json.loads(self.demo.wait("newbook ")[8:])["shop"]
        self.check_book(shop)

    def test_a_book_kept_without_types_gets_them_when_the_server_starts(self):
        self.stop()
        state = read_state(self.state)
        state["tables"] = [t for t in state["tables"] if t[0] != TYPES]
        put_old_state(self.state, state)
        self.start()
        for book in (1, 2):
            with self.subTest(book=book):
                self.check_book(book)


if __name__ == "__main__":
    unittest.main()
