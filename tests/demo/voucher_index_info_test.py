#!/usr/bin/python3
"""The index summary the demo server hands with a key-form voucher row: the home page's month
figures and trend read their debit and credit from it."""
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import cache_server  # noqa: E402


class VoucherIndexInfoTest(unittest.TestCase):
    def row_text(self, text):
        server = object.__new__(cache_server.CacheServer)  # row_text reads only the row
        return server.row_text(cache_server.VOUCHER_SCENE, {"id": 7, "sn": 7, "key": 3, "text": text})

    def test_key_form_rows_carry_their_totals_and_verification(self):
        for status, verified in (("1", "0"), ("2", "1")):
            with self.subTest(status=status):
                sent = self.row_text("I7|E7|month:3|hf:2024-03-05|hg:1|hu:%s|hp:120000|hq:120000|fenlu:[]}" % status)
                info = cache_server.get_field(sent, "other").split(",")
                self.assertEqual(info, ["0", "2024-03-05", "1", "120000", "0", "0", verified, "120000"])
                self.assertEqual(cache_server.get_field(sent, "A"), "3")

    def test_a_row_with_its_own_summary_or_a_compact_body_is_sent_as_it_is(self):
        own = self.row_text("I7|E7|hp:5|hq:5|other:1,x,2,5,0,0,1,5")
        self.assertEqual(cache_server.get_field(own, "other"), "1,x,2,5,0,0,1,5")
        compact = self.row_text("month:3|~1|H1|I7|M3|$500|>GA|J500|R21|>GA|J500|R22|Z")
        self.assertTrue(compact.startswith("~1|"))
        self.assertNotIn("other", compact)


if __name__ == "__main__":
    unittest.main()
