#!/usr/bin/python3
"""The demo server's book on disk: one SQLite database (WAL, synchronous=FULL), one database row
per row of the book, so that a change writes only what it touched, committed before the server
answers.

  store.py dump DATABASE      prints the book in the state file's JSON form (the form a JSON state
                              file of an older server has, and DemoServer.snapshot() makes);
                              nothing when there is no database

The book's collections (server.py's DemoServer) map onto tables:
  tables (scene, book, year) and rows (... id, sn, key, text, deleted): the row tables;
  id_of_sn, stored, client_sn, posted, changed_by, origin: the keyed records of posts;
  meta (name, value): everything else the snapshot holds (seq, users, sessions, ...), each as its
  JSON text, written when that text changes.

A collection the server put in whole (a restore, as a refused month end's rollback makes) is
written whole; otherwise only the keys its notes name (tracked.py).

The database, its -wal and -shm files are their owner's alone (0600): they hold every user's
password hash. A new database (a new book, or one moved over from a JSON state file) is written
into a temporary file and renamed into place once committed, so that a crash leaves no half-made
book behind.
"""
import json
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tracked  # noqa: E402

# snapshot name -> (columns, how many of them are the key); the value is the rest.
KEYED = {
    "id_of_sn": (("scene", "book", "year", "sn", "id"), 4),
    "stored": (("scene", "book", "year", "sn", "key"), 5),
    "client_sn": (("client", "scene", "book", "year", "csn", "sn"), 5),
    "posted": (("scene", "book", "year", "csn", "key", "info", "client"), 6),
    "changed_by": (("scene", "book", "year", "sn", "client"), 4),
    "origin": (("scene", "book", "year", "sn", "client", "local_id"), 4),
}
ROW_FIELDS = ("id", "sn", "key", "text", "deleted")
TABLE_KEY = ("scene", "book", "year")


def schema():
    # Columns without a type keep the values as the server has them (a number stays a number).
    out = ["CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)",
           "CREATE TABLE IF NOT EXISTS tables(scene, book, year, PRIMARY KEY(scene, book, year)) WITHOUT ROWID",
           "CREATE TABLE IF NOT EXISTS rows(scene, book, year, id, sn, key, text, deleted, more,"
           " PRIMARY KEY(scene, book, year, id)) WITHOUT ROWID"]
    for name, (cols, n) in KEYED.items():
        out.append("CREATE TABLE IF NOT EXISTS %s(%s, PRIMARY KEY(%s)) WITHOUT ROWID" % (
            name, ", ".join(cols), ", ".join(cols[:n])))
    return out


def db_row(name, k, v):
    if name == "stored":
        return tuple(k)
    if name == "origin":
        return tuple(k) + tuple(v)
    return tuple(k) + (v,)


def row_values(k, r):
    more = {f: v for f, v in r.items() if f not in ROW_FIELDS}
    return (k[0], k[1], k[2], r["id"], r["sn"], r["key"], r["text"], 1 if r["deleted"] else 0,
            json.dumps(more, ensure_ascii=False) if more else None)


def own_only(path):
    """Makes path its owner's alone, if it is there."""
    try:
        os.chmod(path, 0o600)
    except FileNotFoundError:
        pass


def sync_folder(path):
    folder = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


class Store:
    def __init__(self, path):
        self.path = path
        self.db = None
        self.kept = {}      # snapshot name -> the collection object last written whole or read
        self.written = {}   # meta name -> the JSON text on disk
        # Test seam: called with "begin", "written" and "committed" around each save's commit.
        self.hold = None

    # ---- files ----
    def files(self):
        return [self.path, self.path + "-wal", self.path + "-shm"]

    def exists(self):
        return os.path.exists(self.path)

    def remove(self):
        self.close()
        for path in self.files() + [self.path + ".new", self.path + ".new-journal"]:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass

    def open(self):
        if self.db is None:
            for path in self.files():
                own_only(path)  # left readable to others by a server of another umask
            self.db = self.connect(self.path)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=FULL")
            for path in self.files():
                own_only(path)
        return self.db

    @staticmethod
    def connect(path):
        # Made empty with the owner's bits before SQLite opens it: its -wal and -shm take the
        # database file's bits.
        os.close(os.open(path, os.O_RDWR | os.O_CREAT, 0o600))
        db = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
        for statement in schema():
            db.execute(statement)
        return db

    def close(self):
        if self.db is not None:
            self.db.close()
            self.db = None

    # ---- reading ----
    def read(self):
        """The book in the snapshot's form, or None when there is no database."""
        if not self.exists():
            return None
        return read_snapshot(self.open())

    # ---- writing ----
    def create(self, server):
        """Writes the whole book as a new database, in one transaction, and puts it in place."""
        self.close()
        tmp = self.path + ".new"
        for path in (tmp, tmp + "-journal"):
            if os.path.exists(path):
                os.remove(path)
        db = self.connect(tmp)
        db.execute("PRAGMA synchronous=FULL")
        try:
            db.execute("BEGIN IMMEDIATE")
            self.write(db, server, whole=True)
            db.execute("COMMIT")
        finally:
            db.close()
        with open(tmp, "rb") as f:
            os.fsync(f.fileno())
        for path in self.files()[1:]:  # a -wal of an older database must not be applied to this one
            if os.path.exists(path):
                os.remove(path)
        os.replace(tmp, self.path)
        sync_folder(self.path)
        self.open()
        self.taken(server)

    def adopt(self, server):
        """The server's collections are what the database holds (just read from it)."""
        self.taken(server)
        self.written = {k: json.dumps(v, ensure_ascii=False, separators=(",", ":"))
                        for k, v in self.light(server).items()}

    def pending(self, server):
        """Whether anything noted is not on disk yet."""
        for name in ("tables",) + tuple(KEYED):
            c = getattr(server, name)
            if c is not self.kept.get(name) or c.changed or (name == "tables" and c.dirty):
                return True
        return False

    def save(self, server):
        """Writes what changed since the last save in one transaction, committed when it returns."""
        db = self.open()
        if self.hold:
            self.hold("begin")
        db.execute("BEGIN IMMEDIATE")
        try:
            self.write(db, server, whole=False)
            if self.hold:
                self.hold("written")
            db.execute("COMMIT")
        except BaseException:
            if db.in_transaction:
                db.execute("ROLLBACK")
            self.written = {}  # not known any more: written again next time
            raise
        if self.hold:
            self.hold("committed")
        self.taken(server)

    def taken(self, server):
        """Clears the notes: all they named is on disk."""
        for name in ("tables",) + tuple(KEYED):
            c = getattr(server, name)
            if not hasattr(c, "changed"):  # put in as a plain collection: followed from now on
                kind = {"tables": tracked.Tables, "stored": tracked.TrackedSet}.get(name, tracked.TrackedDict)
                c = kind(c)
                setattr(server, name, c)
            self.kept[name] = c
            c.changed.clear()
        for k in server.tables.dirty:
            t = server.tables.get(k)
            if t is not None:
                t.changed.clear()
        server.tables.dirty.clear()

    @staticmethod
    def light(server):
        """The snapshot without the row tables and keyed records, with whatever the call modules
        add to it (they extend server.snapshot, which takes no arguments)."""
        server.light_snapshot = True
        try:
            return {k: v for k, v in server.snapshot().items() if k != "tables" and k not in KEYED}
        finally:
            server.light_snapshot = False

    def write(self, db, server, whole):
        tables = server.tables
        if whole or tables is not self.kept.get("tables"):
            db.execute("DELETE FROM rows")
            db.execute("DELETE FROM tables")
            db.executemany("INSERT INTO tables VALUES (?, ?, ?)", list(tables))
            db.executemany("INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           (row_values(k, r) for k, rows in tables.items() for r in rows.values()))
        else:
            for k in tables.changed:  # put in whole or removed
                db.execute("DELETE FROM rows WHERE scene = ? AND book = ? AND year = ?", k)
                if k in tables:
                    db.execute("INSERT OR IGNORE INTO tables VALUES (?, ?, ?)", k)
                    db.executemany("INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   [row_values(k, r) for r in tables[k].values()])
                else:
                    db.execute("DELETE FROM tables WHERE scene = ? AND book = ? AND year = ?", k)
            for k in tables.dirty - tables.changed:
                rows = tables.get(k)
                if rows is None:
                    continue
                for rid in rows.changed:
                    r = rows.get(rid)
                    if r is None:
                        db.execute("DELETE FROM rows WHERE scene = ? AND book = ? AND year = ? AND id = ?", k + (rid,))
                    else:
                        db.execute("INSERT OR REPLACE INTO rows VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", row_values(k, r))
        for name, (cols, n) in KEYED.items():
            c = getattr(server, name)
            put = "INSERT OR REPLACE INTO %s VALUES (%s)" % (name, ", ".join("?" * len(cols)))
            if whole or c is not self.kept.get(name):
                db.execute("DELETE FROM " + name)
                if name == "stored":
                    db.executemany(put, (db_row(name, k, None) for k in c))
                else:
                    db.executemany(put, (db_row(name, k, v) for k, v in c.items()))
                continue
            drop = "DELETE FROM %s WHERE %s" % (name, " AND ".join("%s = ?" % col for col in cols[:n]))
            for k in c.changed:
                if k not in c:
                    db.execute(drop, tuple(k))
                else:
                    db.execute(put, db_row(name, k, None if name == "stored" else c[k]))
        texts = {k: json.dumps(v, ensure_ascii=False, separators=(",", ":")) for k, v in self.light(server).items()}
        for k, text in texts.items():
            if whole or self.written.get(k) != text:
                db.execute("INSERT OR REPLACE INTO meta VALUES (?, ?)", (k, text))
        self.written = texts


def read_snapshot(db):
    s = {}
    for name, text in db.execute("SELECT name, value FROM meta"):
        s[name] = json.loads(text)
    tables = {tuple(k): [] for k in db.execute("SELECT scene, book, year FROM tables")}
    for scene, book, year, rid, sn, key, text, deleted, more in db.execute(
            "SELECT * FROM rows ORDER BY scene, book, year, id"):
        row = {"id": rid, "sn": sn, "key": key, "text": text, "deleted": bool(deleted)}
        if more:
            row.update(json.loads(more))
        tables.setdefault((scene, book, year), []).append(row)
    s["tables"] = [[k[0], k[1], k[2], rows] for k, rows in sorted(tables.items())]
    for name, (cols, n) in KEYED.items():
        s[name] = [list(r) for r in db.execute("SELECT * FROM %s ORDER BY %s" % (name, ", ".join(cols[:n])))]
    return s


def keyed(name, items):
    """A snapshot's list of a keyed record as the server keeps it."""
    cols, n = KEYED[name]
    if name == "stored":
        return tracked.TrackedSet(tuple(k) for k in items)
    if name == "origin":
        return tracked.TrackedDict((tuple(k[:n]), list(k[n:])) for k in items)
    return tracked.TrackedDict((tuple(k[:n]), k[n]) for k in items)


def dump(path):
    if not os.path.exists(path):
        return ""
    # Read as a reader beside a running server: it sees the last committed book.
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return json.dumps(read_snapshot(db), ensure_ascii=False, separators=(",", ":"))
    finally:
        db.close()


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "dump":
        sys.exit("usage: store.py dump DATABASE")
    sys.stdout.write(dump(sys.argv[2]))


if __name__ == "__main__":
    main()
