#!/usr/bin/python3
"""The left menu of a book the demo server kept from before an item was added: once the server
starts again it serves the menu a new book has, the new item under its group and the group
counting it, whether the book was kept in the database or in an older server's JSON file."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import DemoCase, cache_server, put_old_state, read_state  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo"))
import make_small_book  # noqa: E402

MENU = make_small_book.MENU_SCENE
field = cache_server.get_field
REPORTS_GROUP, CENTRE = 10, 17
# The 报表 group as a book kept before the report centre was in the menu has it.
OLD_GROUP = "I10|E9910|L1|C03|P0|T报表|icon:|htmlname:|O10|N2"


class KeptMenuTest(DemoCase):
    def served_menu(self):
        """The menu rows a signed-in client is sent, by id."""
        self.client.call("Cash\\getDifferentialUpdate", "token=&shop_id=0&year=0&data=%d,0" % MENU)
        packet = self.client.push("(index)")
        body = packet[len("(index)("):].partition(")")[2]
        return {int(field(r, "I")): r for r in body.split(";") if r}

    def expect_new_menu(self):
        menu = self.served_menu()
        self.assertIn(CENTRE, menu)
        centre = menu[CENTRE]
        self.assertEqual((field(centre, "T"), field(centre, "P"), field(centre, "C")), ("报表中心", "10", "0303"))
        self.assertIn("htmlname:tablemain.html", centre)
        self.assertEqual(field(menu[REPORTS_GROUP], "N"), "3")
        self.assertEqual(len(menu), len(make_small_book.MENU))

    def test_a_kept_menu_gains_the_items_added_since(self):
        # Kept in an older server's JSON file: the item missing, its group counting two.
        self.stop()
        state = read_state(self.state)
        for t in state["tables"]:
            if t[0] == MENU:
                t[3] = [r for r in t[3] if r["id"] != CENTRE]
                for r in t[3]:
                    if r["id"] == REPORTS_GROUP:
                        r["text"] = OLD_GROUP
        put_old_state(self.state, state)
        self.start()
        self.expect_new_menu()

        # Kept in the database: an older text of the group and of the item.
        self.demo.send("row %d 0 0 %s" % (MENU, OLD_GROUP))
        self.demo.send("row %d 0 0 I%d|E99%d|L2|C0303|P10|T旧名|icon:|htmlname:plugins.html|O%d|N0"
                       % (MENU, CENTRE, CENTRE, CENTRE))
        self.assertEqual(field(self.served_menu()[REPORTS_GROUP], "N"), "2")  # stored before the restart
        self.stop()
        self.start()
        self.expect_new_menu()


if __name__ == "__main__":
    unittest.main()
