"""Collections of the demo server's book that note what changed in them, so that the store
(store.py) writes only those rows and an index follows only the rows that moved.

A keyed collection notes every key set or removed in `changed`. A book table notes its rows the
same way, and a row changed in place (row["deleted"] = True) notes itself in its table; the
tables note which of them have changed rows in `dirty`. Whoever takes the notes clears them.
"""
import bisect


class TrackedDict(dict):
    """A dict that notes in `changed` every key set or removed."""

    def __init__(self, *args, **kw):
        super().__init__()
        self.changed = set()
        self.update(*args, **kw)

    def __setitem__(self, k, v):
        super().__setitem__(k, v)
        self.changed.add(k)

    def __delitem__(self, k):
        super().__delitem__(k)
        self.changed.add(k)

    def setdefault(self, k, default=None):
        if k not in self:
            self[k] = default
        return self[k]

    def pop(self, k, *default):
        if k in self:
            self.changed.add(k)
        return super().pop(k, *default)

    def popitem(self):
        k, v = super().popitem()
        self.changed.add(k)
        return k, v

    def update(self, *args, **kw):
        for k, v in dict(*args, **kw).items():
            self[k] = v

    def clear(self):
        self.changed.update(self)
        super().clear()

    def __ior__(self, other):
        self.update(other)
        return self


class TrackedSet(set):
    """A set that notes in `changed` every item added or removed."""

    def __init__(self, items=()):
        super().__init__(items)
        self.changed = set()

    def add(self, item):
        super().add(item)
        self.changed.add(item)

    def discard(self, item):
        super().discard(item)
        self.changed.add(item)

    def remove(self, item):
        super().remove(item)
        self.changed.add(item)

    def pop(self):
        item = super().pop()
        self.changed.add(item)
        return item

    def update(self, *others):
        for other in others:
            for item in other:
                self.add(item)

    def difference_update(self, *others):
        for other in others:
            for item in list(other):
                self.discard(item)

    def clear(self):
        self.changed.update(self)
        super().clear()

    def __ior__(self, other):
        self.update(other)
        return self

    def __isub__(self, other):
        self.difference_update(other)
        return self


class Row(dict):
    """A stored row ({id, sn, key, text, deleted}) that tells its table when it is changed in place."""

    def __init__(self, values, table, rid):
        super().__init__(values)
        self._table, self._rid = table, rid

    def _touch(self, top_unknown=True):
        if self._table is not None:
            if top_unknown:
                self._table._top = None
            self._table.touch(self._rid)

    def __setitem__(self, k, v):
        old = self.get(k)
        super().__setitem__(k, v)
        if k == "key" and self._table is not None and self._table._top is not None:
            if isinstance(v, int) and isinstance(old, int) and v >= old:
                self._table._top = max(self._table._top, v)
                self._touch(False)
                return
        self._touch(k == "key")

    def __delitem__(self, k):
        super().__delitem__(k)
        self._touch()

    def setdefault(self, k, default=None):
        if k not in self:
            self[k] = default
        return self[k]

    def pop(self, k, *default):
        self._touch()
        return super().pop(k, *default)

    def update(self, *args, **kw):
        super().update(*args, **kw)
        self._touch()

    def clear(self):
        super().clear()
        self._touch()

    def __ior__(self, other):
        self.update(other)
        return self


class Table(TrackedDict):
    """One table's rows by id. A row put in is kept as a Row of this table (a copy when it is a
    plain dict or another table's row): read it back from the table to change it."""

    def __init__(self, key=None, owner=None, rows=()):
        self.key, self.owner = key, owner
        self.followers = []  # what keeps something read from the rows: each notes the rows changed
        self._top = None  # the highest row key, None until asked again
        super().__init__()
        for rid, row in dict(rows).items():
            dict.__setitem__(self, rid, Row(row, self, rid))

    def touch(self, rid):
        self.changed.add(rid)
        for f in self.followers:
            f.pending.add(rid)
        if self.owner is not None:
            self.owner.dirty.add(self.key)

    def __setitem__(self, rid, row):
        if not (type(row) is Row and row._table is self and row._rid == rid):
            row = Row(row, self, rid)
        old = dict.get(self, rid)
        dict.__setitem__(self, rid, row)
        if self._top is not None:
            new_key, old_key = row.get("key"), old.get("key") if old is not None else None
            if isinstance(new_key, int) and (old is None or (isinstance(old_key, int) and new_key >= old_key)):
                self._top = max(self._top, new_key)
            else:
                self._top = None
        self.touch(rid)

    def __delitem__(self, rid):
        dict.__delitem__(self, rid)
        self._top = None
        self.touch(rid)

    def pop(self, rid, *default):
        if rid in self:
            self._top = None
            self.touch(rid)
        return dict.pop(self, rid, *default)

    def popitem(self):
        rid, row = dict.popitem(self)
        self._top = None
        self.touch(rid)
        return rid, row

    def clear(self):
        for rid in list(self):
            self.touch(rid)
        dict.clear(self)
        self._top = None

    def top_key(self):
        """The highest key of the table's rows (0 when it has none), kept as rows change."""
        if self._top is None:
            self._top = max([r["key"] for r in self.values()] + [0])
        return self._top

    def grouping(self, name, key_of):
        """The table's rows grouped by key_of(row) (a voucher's month), kept up to date with the
        rows that changed since it was last asked, instead of reading every row on every ask."""
        return self.follower(name, lambda: Grouping(self, name, key_of))

    def follower(self, name, make):
        """The table's follower of that name, made by make() the first time: an object whose
        `pending` starts as every row id and gathers the ids of the rows changed since; whoever
        reads it clears it."""
        for f in self.followers:
            if f.name == name:
                return f
        f = make()
        f.name = name
        f.pending = set(self)
        self.followers.append(f)
        return f


class Changes:
    """A plain follower: just the ids of the rows changed since it was last read."""


class KeyOrder:
    """A table's rows by key, kept up to date with the rows changed since last asked, so that the
    rows changed after a key (a client's differential update) are found without reading the rest."""

    def __init__(self, table):
        self.table = table
        self.key_of = {}  # row id -> its key when last seen
        self.order = []   # (key, row id) ascending; an entry whose row moved on stays until compacted

    def since(self, key):
        """The rows whose key is above key, in key order."""
        moved = []
        for rid in self.pending:
            row = self.table.get(rid)
            if row is None:
                self.key_of.pop(rid, None)
            elif self.key_of.get(rid) != row["key"]:
                self.key_of[rid] = row["key"]
                moved.append((row["key"], rid))
        self.pending.clear()
        if len(moved) > len(self.order) // 4 or len(self.order) > 2 * len(self.key_of) + 64:
            self.order = sorted((k, rid) for rid, k in self.key_of.items())
        else:
            for item in sorted(moved):  # mostly past the end: keys only grow
                if not self.order or self.order[-1] < item:
                    self.order.append(item)
                else:
                    bisect.insort(self.order, item)
        out, seen = [], set()
        for k, rid in self.order[bisect.bisect_right(self.order, (key, float("inf"))):]:
            if self.key_of.get(rid) == k and rid not in seen:
                seen.add(rid)
                out.append(self.table[rid])
        return out


class Grouping:
    def __init__(self, table, name, key_of):
        self.table, self.name, self.key_of = table, name, key_of
        self.group_of, self.members, self.cache = {}, {}, {}

    def _refresh(self):
        for rid in self.pending:
            old = self.group_of.pop(rid, None)
            if old is not None:
                self.members[old].discard(rid)
                self.cache.pop(old, None)
            row = self.table.get(rid)
            if row is not None:
                g = self.key_of(row)
                self.group_of[rid] = g
                self.members.setdefault(g, set()).add(rid)
                self.cache.pop(g, None)
        self.pending.clear()

    def ids(self, group):
        """(the group's row ids in id order, how many of them are not deleted)."""
        self._refresh()
        found = self.cache.get(group)
        if found is None:
            ids = sorted(self.members.get(group, ()))
            found = self.cache[group] = (ids, sum(1 for rid in ids if not self.table[rid]["deleted"]))
        return found


class Tables(TrackedDict):
    """The book's tables by (scene, book, year). `changed` notes tables put in whole or removed,
    `dirty` the tables with rows changed since the notes were last taken."""

    def __init__(self, tables=()):
        self.dirty = set()
        super().__init__(tables)

    def __setitem__(self, k, table):
        if not (type(table) is Table and table.owner is self and table.key == k):
            table = Table(k, self, table)
        super().__setitem__(k, table)
