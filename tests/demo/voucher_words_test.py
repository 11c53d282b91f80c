#!/usr/bin/python3
"""The demo server numbers vouchers per word and month: the sample book's four words, each
counting on its own, a voucher moved to another word, and numbers kept in either stored form."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, cache_server  # noqa: E402
from calls_voucher_test import PAGES, post  # noqa: E402

JULY = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@%d|$500|>G%s|J500|R21|>G%s|J500|R43|Z"


def july(word, memo):
    return JULY % (word, memo, memo)


class VoucherWordsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.demo = Demo(os.path.join(self.tmp.name, "book.json"), PAGES)
        self.client = Client(self.demo.port)

    def tearDown(self):
        self.client.close()
        self.demo.stop()
        self.tmp.cleanup()

    def stored(self):
        self.demo.send("dump 63 1 2024")
        return {r["sn"]: r["text"] for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]}

    def test_the_sample_book_has_the_four_words(self):
        self.demo.send("dump 62 1 2024")
        rows = json.loads(self.demo.wait("table ")[6:])["rows"]
        words = {r["id"]: cache_server.get_field(r["text"], "pzz") for r in rows if not r["deleted"]}
        self.assertEqual(words, {1: "记", 2: "收", 3: "付", 4: "转"})

    def test_each_word_counts_its_own_numbers_in_the_month(self):
        cases = [(77101, 1, 1), (77102, 2, 1), (77103, 2, 2), (77104, 1, 2), (77105, 4, 1)]
        for sn, word, number in cases:
            with self.subTest(sn=sn, word=word):
                post(self.client, sn, july(word, "凭证%d" % sn))
                got = cache_server.voucher_index(self.stored()[sn])
                self.assertEqual(got, (word, 7, number))

    def test_a_voucher_moved_to_another_word_takes_that_words_next_number(self):
        post(self.client, 77201, july(1, "记一"))
        post(self.client, 77202, july(1, "记二"))
        post(self.client, 77203, july(2, "收一"))
        rid = cache_server.to_int(cache_server.voucher_get(cache_server.compact_part(self.stored()[77202]), "I"))
        # Saved again without a number, as the client posts a changed voucher of a shared book.
        resaved = july(1, "记二改").replace("I1000000001", "I%d" % rid)
        post(self.client, 77202, resaved, key=1, option=2)
        self.assertEqual(cache_server.voucher_index(self.stored()[77202]), (1, 7, 2))  # same word: kept
        moved = july(2, "记二改收").replace("I1000000001", "I%d" % rid)
        post(self.client, 77202, moved, key=2, option=2)
        self.assertEqual(cache_server.voucher_index(self.stored()[77202]), (2, 7, 2))  # 收's next, not a clash
        post(self.client, 77204, july(1, "记三"))  # 记 holds 1 alone now
        numbers = sorted(cache_server.voucher_index(t) for t in self.stored().values()
                         if cache_server.voucher_index(t)[1] == 7)
        self.assertEqual(numbers, [(1, 7, 1), (1, 7, 2), (2, 7, 1), (2, 7, 2)])

    def test_stored_numbers_count_in_either_body_form(self):
        keyed = "I5|E5|month:6|shop_id:1|year:2024|ha:2024|hb:6|hc:2|hf:2024-06-03|hd:9|hu:1|fenlu:[]}"
        self.assertEqual(cache_server.voucher_index(keyed), (2, 6, 9))
        self.assertEqual(cache_server.voucher_index("month:7|~1|H1|M7|@3|*4|$5|>G x|J5|R21"), (3, 7, 4))
        self.assertEqual(cache_server.voucher_index("I1|E1|memo:none"), (0, 0, 0))
        # A July voucher of 收 stored in the key form holds number 5: the next 收 gets 6.
        self.demo.send("row 63 1 2024 I990|E990|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:2|hd:5|hu:1|"
                       "fenlu:[]}")
        self.stored()  # the command is applied before the post
        post(self.client, 77301, july(2, "收六"))
        self.assertEqual(cache_server.voucher_index(self.stored()[77301]), (2, 7, 6))


if __name__ == "__main__":
    unittest.main()
