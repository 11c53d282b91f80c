#!/usr/bin/python3
"""The second sample book and the left menu as the demo server loads them."""
import os
import re
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import make_book  # noqa: E402
import make_small_book  # noqa: E402


class SmallBookTest(unittest.TestCase):
    def test_the_book_adds_up_and_is_the_demo_users_second_book(self):
        self.assertEqual(make_book.check_book(make_small_book.ACCOUNTS, make_small_book.OPENING,
                                              make_small_book.vouchers()), [])
        lines = make_small_book.make_small_book().splitlines()
        self.assertEqual(lines[0].split(" ")[:4], ["member", "2", str(make_book.USER_ID), str(make_small_book.BOOK)])
        self.assertNotEqual(make_small_book.BOOK, make_book.BOOK)
        books = {int(line.split(" ")[2]) for line in lines if line.startswith("row ") and not line.startswith("row 10 ")}
        self.assertEqual(books, {make_small_book.BOOK})

    def test_its_rows_are_the_servers_own_apart_from_the_sample_books(self):
        def rows(text):
            out = {}
            for line in text.splitlines():
                if line.startswith("row ") and not line.startswith("row 10 "):
                    _, scene, _, _, body = line.split(" ", 4)
                    out.setdefault(int(scene), []).append(body)
            return out

        def field(body, key):
            found = re.search(r"(?:^|\|)%s(\d+)" % key, body)
            return int(found.group(1)) if found else None

        sample, small = rows(make_book.make_book()), rows(make_small_book.make_small_book())
        for scene in (30, 60, 61, 63, 65):
            for key in ("I", "E"):
                with self.subTest(scene=scene, key=key):
                    theirs = {field(b, key) for b in sample.get(scene, [])}
                    ours = {field(b, key) for b in small[scene]}
                    self.assertFalse(theirs & ours)
        accounts = {field(b, "I"): field(b, "E") for b in small[60]}
        for b in small[61]:
            self.assertEqual(accounts[field(b, "code_id:")], field(b, "code_sn:"))
        for b in small[63]:
            for sn in re.findall(r'"jx":(\d+)', b):
                self.assertIn(int(sn), accounts.values(), b)

    def test_every_menu_item_opens_a_page_the_demo_serves_under_its_group(self):
        pages = set(os.listdir(os.path.join(ROOT, "demo", "pages")))
        seen = {}
        for line in make_small_book.menu_lines():
            fields = dict((p[0], p[1:]) for p in line.split(" ", 4)[4].split("|") if p[:1].isupper())
            page = line.split("htmlname:", 1)[1].split("|", 1)[0]
            level, code = int(fields["L"]), fields["C"]
            if level == 1:
                self.assertEqual(page, "", code)
            else:
                # The client files an item under the group whose code starts its own, listed before it.
                self.assertIn(code[:2], seen, code)
                self.assertEqual(int(fields["P"]), seen[code[:2]], code)
                self.assertIn(page, pages, code)
            seen[code] = int(fields["I"])


if __name__ == "__main__":
    unittest.main()
