#!/usr/bin/python3
"""The demo server's book in its database (demo/store.py): a save killed at any point keeps every
acknowledged change and shows none half-written; a JSON state file of an older server is moved in
once; a save writes what changed, changes made in place included."""
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import store  # noqa: E402
import tracked  # noqa: E402

BOOK_TABLE = (63, 1, 2024)


class Book:
    """What the store reads of the server: row tables, keyed records and a snapshot of the rest."""

    def __init__(self):
        self.seq = 0
        self.tables = tracked.Tables()
        for name in store.KEYED:
            setattr(self, name, store.keyed(name, []))
        self.users = {}
        self.light_snapshot = False

    def snapshot(self):
        return {"seq": self.seq, "users": self.users}

    def change(self, n):
        """Change n: a new row, the row before changed in place, two records and the users."""
        self.seq += 1
        rows = self.tables.setdefault(BOOK_TABLE, {})
        rows[n] = {"id": n, "sn": n, "key": self.seq, "text": "voucher %d" % n, "deleted": False}
        if n > 1:
            rows[n - 1]["text"] += " seen"
        self.id_of_sn[BOOK_TABLE + (n,)] = n
        self.stored.add(BOOK_TABLE + (n, self.seq))
        self.users["u%d" % n] = {"id": n}


def child(path, hold_at, hold_step):
    """Saves change after change into the database at path, printing "acked N" once each is
    committed; at change hold_at it stops at hold_step of the save and waits to be killed."""
    book, disk = Book(), store.Store(path)
    disk.create(book)
    n = 0

    def hold(step):
        if n == hold_at and step == hold_step:
            print("at " + step, flush=True)
            sys.stdin.readline()

    disk.hold = hold
    while True:
        n += 1
        book.change(n)
        disk.save(book)
        print("acked %d" % n, flush=True)


def changes_on_disk(test, path):
    """The number of changes the database holds, checked to be whole: every collection holds the
    same changes, none of them in part."""
    s = json.loads(store.dump(path))
    k = s["seq"]
    rows = {r["id"]: r for t in s["tables"] if t[:3] == list(BOOK_TABLE) for r in t[3]}
    test.assertEqual(sorted(rows), list(range(1, k + 1)))
    test.assertEqual([rows[i]["text"] for i in range(1, k + 1)],
                     ["voucher %d seen" % i for i in range(1, k)] + (["voucher %d" % k] if k else []))
    test.assertEqual(s["id_of_sn"], [list(BOOK_TABLE) + [i, i] for i in range(1, k + 1)])
    test.assertEqual(s["stored"], [list(BOOK_TABLE) + [i, i] for i in range(1, k + 1)])
    test.assertEqual(sorted(s["users"]), sorted("u%d" % i for i in range(1, k + 1)))
    return k


class KilledSaveTest(unittest.TestCase):
    def start(self, path, hold_at=0, hold_step=""):
        return subprocess.Popen([sys.executable, os.path.abspath(__file__), "child", path, str(hold_at), hold_step],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def kill(self, proc):
        proc.send_signal(signal.SIGKILL)
        # Read through the text stream: readline may already hold the lines after the one it gave,
        # which reading the pipe underneath (as communicate does) would miss.
        out = proc.stdout.read()
        proc.stdin.close()
        proc.stdout.close()
        proc.wait(timeout=10)
        return out

    def test_a_save_killed_at_each_step_keeps_what_was_acknowledged_and_nothing_in_part(self):
        # Killed before the transaction, with its rows written but not committed, and committed but
        # not yet acknowledged: the held change is there exactly when it was committed.
        for step, expected in (("begin", 3), ("written", 3), ("committed", 4)):
            with self.subTest(step=step), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "book.db")
                proc = self.start(path, 4, step)
                seen = [proc.stdout.readline().strip() for _ in range(4)]
                self.assertEqual(seen, ["acked 1", "acked 2", "acked 3", "at " + step])
                self.kill(proc)
                self.assertEqual(changes_on_disk(self, path), expected)

    def test_a_save_killed_at_any_moment_keeps_what_was_acknowledged(self):
        for delay in (0.0, 0.002, 0.01, 0.03, 0.1):
            with self.subTest(delay=delay), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "book.db")
                proc = self.start(path)
                self.assertEqual(proc.stdout.readline().strip(), "acked 1")
                time.sleep(delay)
                acked = [int(line.split()[1]) for line in ("acked 1\n" + self.kill(proc)).splitlines()
                         if line.startswith("acked ")]
                k = changes_on_disk(self, path)
                self.assertIn(k, (acked[-1], acked[-1] + 1))


class DemoStoreTest(unittest.TestCase):
    """The demo server in this process over a sample book of its own."""

    @classmethod
    def setUpClass(cls):
        import server as demo_server
        cls.demo_server = demo_server
        cls.folder = tempfile.TemporaryDirectory()
        cls.server = cls.new_server(os.path.join(cls.folder.name, "book.db"))

    @classmethod
    def tearDownClass(cls):
        cls.server.book_store.close()
        cls.folder.cleanup()

    @classmethod
    def new_server(cls, path):
        server = cls.demo_server.DemoServer(path, os.path.join(ROOT, "demo", "pages"))
        server.load(2024, False)
        return server

    @staticmethod
    def normal(state):
        """A state with its lists in one order, as the snapshot and the database each sort them."""
        state = json.loads(json.dumps(state, ensure_ascii=False))
        return {k: sorted(json.dumps(x, ensure_ascii=False) for x in v) if isinstance(v, list) else v
                for k, v in state.items()}

    def on_disk(self, server):
        return self.normal(json.loads(store.dump(server.state_path)))

    def test_a_save_writes_the_changed_rows_changes_in_place_included(self):
        server = self.server
        with server.state:
            vouchers = server.table(*BOOK_TABLE)
            rid = min(r for r in vouchers if not vouchers[r]["deleted"])
            before = server.book_store.db.total_changes
            # A delete as the month end makes it: the row changed where it is kept.
            vouchers[rid]["deleted"], vouchers[rid]["key"] = True, server.bump()
            server.put_row(63, 1, 2024, "I77001|E77001|T新的一行")
            server.save()
            written = server.book_store.db.total_changes - before
        self.assertLessEqual(written, 4)  # the two rows, id_of_sn and seq
        self.assertEqual(self.on_disk(server), self.normal(server.snapshot()))

    def test_a_rolled_back_change_is_undone_on_disk_too(self):
        server = self.server
        with server.state:
            kept = server.snapshot()
            vouchers = server.table(*BOOK_TABLE)
            rid = max(r for r in vouchers if not vouchers[r]["deleted"])
            vouchers[rid]["deleted"], vouchers[rid]["key"] = True, server.bump()
            server.save()
            server.restore(kept)  # as a refused month end puts the book back
            server.save()
            self.assertFalse(server.table(*BOOK_TABLE)[rid]["deleted"])
        self.assertEqual(self.on_disk(server), self.normal(kept))

    def test_a_json_state_file_is_moved_in_once_and_kept_beside(self):
        with tempfile.TemporaryDirectory() as tmp:
            old = os.path.join(tmp, "book.json")
            with self.server.state:
                state = self.server.snapshot()
            state["sessions"].append(["a-digest", {"user": 1, "made": 1}])
            text = json.dumps(state, ensure_ascii=False, separators=(",", ":"))
            with open(old, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(old, 0o644)
            with open(os.path.join(tmp, "book.db.new"), "w") as f:
                f.write("what a move killed halfway left")
            moved = self.new_server(os.path.join(tmp, "book.db"))
            self.assertEqual(self.on_disk(moved), self.normal(state))
            self.assertEqual(sorted(os.listdir(tmp)), ["book.db", "book.db-shm", "book.db-wal", "book.json.moved"])
            moved.book_store.close()
            with open(old + ".moved", encoding="utf-8") as f:
                self.assertEqual(f.read(), text)
            self.assertEqual(stat.S_IMODE(os.stat(old + ".moved").st_mode), 0o600)
            # A state file found beside the database later is not read: the database is the book.
            state["sessions"].append(["another-digest", {"user": 1, "made": 2}])
            with open(old, "w", encoding="utf-8") as f:
                json.dump(state, f)
            again = self.new_server(os.path.join(tmp, "book.db"))
            again.book_store.close()
            self.assertNotIn("another-digest", dict(again.snapshot()["sessions"]))
            self.assertIn("a-digest", dict(again.snapshot()["sessions"]))
            self.assertTrue(os.path.exists(old))


class GroupingTest(unittest.TestCase):
    def test_a_grouping_follows_rows_put_changed_in_place_and_removed(self):
        table = tracked.Tables().setdefault(BOOK_TABLE, {})
        for rid, month in ((5, 1), (3, 1), (4, 2)):
            table[rid] = {"id": rid, "key": rid, "text": str(month), "deleted": False}
        months = table.grouping("month", lambda r: int(r["text"]))
        self.assertEqual((months.ids(1), months.ids(2)), (([3, 5], 2), ([4], 1)))
        table[3]["text"] = "2"            # moved to another month in place
        table[5]["deleted"] = True        # deleted in place
        table[1] = {"id": 1, "key": 9, "text": "1", "deleted": False}
        del table[4]
        self.assertEqual((months.ids(1), months.ids(2), months.ids(3)), (([1, 5], 1), ([3], 1), ([], 0)))
        self.assertEqual(table.top_key(), 9)

    def test_the_rows_changed_after_a_key_follow_rows_put_changed_in_place_and_removed(self):
        table = tracked.Tables().setdefault(BOOK_TABLE, {})
        seq = [0]

        def put(rid, key=None):
            seq[0] += 1
            table[rid] = {"id": rid, "key": seq[0] if key is None else key, "text": "", "deleted": False}

        def bump(rid):
            seq[0] += 1
            table[rid]["deleted"], table[rid]["key"] = True, seq[0]

        for rid in (5, 3, 4, 9):
            put(rid)                                  # keys 1..4
        order = lambda: table.follower("by key", lambda: tracked.KeyOrder(table))
        steps = [
            (lambda: None, [3, 4, 9]),
            (lambda: bump(5), [3, 4, 9, 5]),          # changed in place: moves to the end
            (lambda: put(3), [4, 9, 5, 3]),           # put again
            (lambda: table.pop(9), [4, 5, 3]),
            (lambda: put(9, key=4), [4, 9, 5, 3]),    # back under the key it had: listed once
        ]
        for n, (change, after_first) in enumerate(steps):
            change()
            self.assertEqual([r["id"] for r in order().since(1)], after_first, n)
            expected = sorted((r for r in table.values() if r["key"] > 3), key=lambda r: r["key"])
            self.assertEqual(order().since(3), expected, n)

    def test_the_voucher_numbers_follow_rows_changed_and_a_freed_top_number_is_taken_again(self):
        import cache_server
        table = tracked.Tables().setdefault(BOOK_TABLE, {})
        voucher = lambda word, month, number: "month:%d|~1|M%d|@%d|*%d|$5|>G x|J5|R21" % (month, month, word, number)
        put = lambda rid, *v: table.__setitem__(rid, {"id": rid, "key": rid, "text": voucher(*v), "deleted": False})
        for rid, v in ((1, (1, 7, 1)), (2, (1, 7, 2)), (3, (2, 7, 1)), (4, (1, 8, 5))):
            put(rid, *v)
        highest = lambda word, month: cache_server.highest_number(table, word, month)
        # (change, then (word, month or None for the year) -> highest)
        steps = [
            (lambda: None, {(1, 7): 2, (2, 7): 1, (1, 8): 5, (1, None): 5, (3, 7): 0}),
            (lambda: table[2].__setitem__("deleted", True), {(1, 7): 1, (1, None): 5}),  # the top freed in place
            (lambda: table.pop(4), {(1, 8): 0, (1, None): 1}),                            # and removed
            (lambda: put(3, 1, 7, 9), {(1, 7): 9, (2, 7): 0}),                            # moved to another word
            (lambda: put(5, 1, 7, 9), {(1, 7): 9}),
            (lambda: table[3].__setitem__("text", voucher(1, 7, 3)), {(1, 7): 9}),        # one of two 9s left
        ]
        for n, (change, expected) in enumerate(steps):
            change()
            for (word, month), top in expected.items():
                self.assertEqual(highest(word, month), top, (n, word, month))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "child":
        child(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        unittest.main()
