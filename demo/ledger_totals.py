"""The sums of a book year that the ledgers, the trial balance and the closed months' snapshot are
made of, kept between calls and brought up to date from the rows changed since (the tables'
followers, tracked.py), so that a post costs what its voucher changes, not a reading of the year.

Per voucher it keeps what the voucher adds (its lines per account and month, and its subledger
lines), so a changed or removed voucher takes its old share out before its new one goes in. A
changed chart reads every voucher again: a line may name its account by serial, and parents
carry their children's amounts. The openings and the closed months are few and read whole.

A table put in whole (a restore) is a new table object: what was kept of the old one is dropped
and read again from the new.

The subledger's line rows are ordered by id (the client runs its balance down them), so a line's
id is a label between its neighbours' with room left around it: a voucher dated among the year's
lines takes ids between theirs instead of moving every later line to the next id. Only when two
neighbours leave no room are the lines around them spread out again, as few as there is room for.
A book's first reading keeps the ids its stored subledger rows have when they hold these very
lines.
"""
import bisect

import cache_server
import calls_report
import stored_voucher
import tracked

ACCOUNT, OPENING, VOUCHER, CLOSE, SUBLEDGER = 60, 61, 63, 65, 66
FOLLOWER = "ledger totals"
FIRST_LINE = 5000000        # the subledger's first line id: room below for every account's opening
LAST_LINE = 2000000000      # the client keeps row ids in 32 bits
GAP = 4096                  # between line ids laid out afresh
LEAST_GAP = 16              # a spread of lines leaves at least this much room between them
to_int = cache_server.to_int
get_field = cache_server.get_field


def with_parents(accounts, rid):
    """The account and its parents up the chart, for an account of the chart; none for another."""
    seen = []
    while rid in accounts and rid not in seen:
        seen.append(rid)
        rid = accounts[rid][1]
    return seen


def line_text(v, rid, account, debit, credit, memo):
    """A subledger row's body for one line of a voucher."""
    return ("month:%d|day:%d|ac_code_id:%d|document_type_id:%d|document_no:%d|document_id:%d|memo:%s|"
            "jie:%d|dai:%d|type:1" % (v["month"], v["day"], account, v["word"], v["no"], rid,
                                      memo.replace("|", "｜"), debit, credit))


def _add(cells, cell_key, debit, credit, n):
    cell = cells.get(cell_key)
    if cell is None:
        cell = cells[cell_key] = [0, 0, 0]
    cell[0] += debit
    cell[1] += credit
    cell[2] += n
    if not cell[2]:  # no line left in it: gone, as a cell no line reaches never was
        del cells[cell_key]


class Totals:
    def __init__(self):
        self.followed = None  # the (account, opening, voucher) table objects read
        self.accounts, self.of_sn, self.code_of, self.leaves = {}, {}, {}, set()
        self.opening_rows = []  # (account id, debit, credit) of the live opening rows
        self.entries = {}  # voucher row id -> (month, lines, carry, subledger items)
        self.own = {}      # (account, month) -> [debit, credit, lines], each line under its own account
        self.frozen = {}   # the same without the months' 结转损益 vouchers
        self.lines = []    # the subledger's (sort key, body) of the year, sorted
        self.labels = []   # the row id of each of lines, ascending
        self.body_of = {}  # row id -> body of the subledger's line rows
        self.touched = set()  # the line row ids put or freed since taken
        self._rolled = None

    # ---- keeping up ----
    def update(self, server, book, year):
        tables = tuple(server.tables.get((s, book, year)) for s in (ACCOUNT, OPENING, VOUCHER))
        changed = [self._pending(t, n) for n, t in enumerate(tables)]
        if changed[0] is None or changed[0]:
            self._read_accounts(tables[0])
            changed[1] = changed[2] = None
        if changed[1] is None or changed[1]:
            self._read_openings(tables[1])
        if changed[2] is None:
            self._read_all_vouchers(tables[2] or {}, server.tables.get((SUBLEDGER, book, year)) or {})
        elif changed[2]:
            self._read_vouchers(tables[2], changed[2])
        for t in tables:
            if isinstance(t, tracked.Table):
                t.follower(FOLLOWER, tracked.Changes).pending.clear()
        self.followed = tables
        return self

    def _pending(self, table, n):
        """The ids of the table's rows changed since read; None when it is to be read whole."""
        if not isinstance(table, tracked.Table) or self.followed is None or self.followed[n] is not table:
            return None
        return table.follower(FOLLOWER, tracked.Changes).pending

    def _read_accounts(self, table):
        live = [r for r in (table or {}).values() if not r["deleted"]]
        parent = {r["id"]: to_int(get_field(r["text"], "P")) for r in live}
        order = {rid: n for n, rid in enumerate(sorted(parent))}
        self.accounts = {r["id"]: (r["sn"], parent[r["id"]], order[r["id"]]) for r in live}
        self.of_sn = {r["sn"]: r["id"] for r in live}
        self.code_of = {r["id"]: get_field(r["text"], "C") for r in live}
        self.leaves = set(parent) - set(parent.values())

    def _read_openings(self, table):
        self.opening_rows = [(to_int(get_field(r["text"], "code_id")), to_int(get_field(r["text"], "d2")),
                              to_int(get_field(r["text"], "d3")))
                             for r in (table or {}).values() if not r["deleted"]]
        self._rolled = None

    def _read_vouchers(self, rows, ids):
        for rid in sorted(ids):
            old = self.entries.pop(rid, None)
            if old is not None:
                self._count(old, -1)
            row = rows.get(rid)
            if row is None or row["deleted"]:
                continue
            entry = self._entry(rid, row["text"])
            if entry is not None:
                self.entries[rid] = entry
                self._count(entry, 1)
        self._rolled = None

    def _read_all_vouchers(self, rows, stored):
        """Every voucher read again; the lines that stay keep their ids."""
        self.entries, self.own, self.frozen = {}, {}, {}
        for rid, row in rows.items():
            if not row["deleted"]:
                entry = self._entry(rid, row["text"])
                if entry is not None:
                    self.entries[rid] = entry
                    self._count(entry, 1, with_lines=False)
        items = sorted(item for entry in self.entries.values() for item in entry[3])
        if not self.lines:
            self._first_lines(items, stored)
        else:
            wanted, had = set(items), set(self.lines)
            for item in had - wanted:
                self._remove_line(item)
            for item in sorted(wanted - had):
                self._insert_line(item)
        self._rolled = None

    def _first_lines(self, items, stored):
        """The lines laid out, under the ids of the stored rows that hold them in this order."""
        self.lines = items
        kept = sorted((rid, r["text"]) for rid, r in stored.items() if rid >= FIRST_LINE and not r["deleted"])
        if len(kept) == len(items) and all(text == "I%d|E%d|%s" % (rid, rid, item[1])
                                           for (rid, text), item in zip(kept, items)):
            self.labels = [rid for rid, _ in kept]
            self.body_of = {rid: item[1] for rid, item in zip(self.labels, items)}
            self.touched = set()
        else:
            self.labels = [None] * len(items)
            self.touched.update(rid for rid, _ in kept)  # stored rows of other lines go
            self._spread(0, len(items))

    # ---- the subledger's line ids ----
    def _insert_line(self, item):
        at = bisect.bisect_left(self.lines, item)
        self.lines.insert(at, item)
        self.labels.insert(at, None)
        low = self.labels[at - 1] if at else FIRST_LINE - 1
        high = self.labels[at + 1] if at + 1 < len(self.labels) else None
        if high is None and low + GAP <= LAST_LINE:
            self._label(at, low + GAP)
        elif high is not None and high - low >= 2:
            self._label(at, (low + high) // 2)
        else:
            self._spread_around(at)

    def _remove_line(self, item):
        at = bisect.bisect_left(self.lines, item)
        del self.lines[at]
        label = self.labels.pop(at)
        del self.body_of[label]
        self.touched.add(label)

    def _label(self, at, label):
        self.labels[at] = label
        self.body_of[label] = self.lines[at][1]
        self.touched.add(label)

    def _spread_around(self, at):
        """New ids for the lines around at, widening until their neighbours leave room enough."""
        n, reach = len(self.lines), 1
        while True:
            first, end = max(0, at - reach), min(n, at + reach + 1)
            if first == 0 and end == n:
                break
            low = self.labels[first - 1] if first else FIRST_LINE - 1
            high = self.labels[end] if end < n else LAST_LINE + 1
            if (high - low) // (end - first + 1) >= LEAST_GAP:
                break
            reach *= 2
        self._spread(first, end)

    def _spread(self, first, end):
        low = self.labels[first - 1] if first else FIRST_LINE - 1
        high = self.labels[end] if end < len(self.labels) else LAST_LINE + 1
        step = (high - low) // (end - first + 1)
        if first == 0 and end == len(self.labels):
            step = min(step, GAP)
        if step < 1:
            raise ValueError("the subledger has more lines than row ids")
        for t in range(first, end):
            old = self.labels[t]
            if old is not None:
                del self.body_of[old]
                self.touched.add(old)
        for t in range(first, end):
            self._label(t, low + step * (t - first + 1))

    def _entry(self, rid, text):
        v = stored_voucher.read(text, self.of_sn)
        if v is None or v["status"] == stored_voucher.VOID_STATUS:
            return None
        items = tuple(((v["month"], v["day"], v["word"], v["no"], rid, n), line_text(v, rid, *line))
                      for n, line in enumerate(v["lines"]) if line[0] in self.accounts)
        return v["month"], tuple(v["lines"]), calls_report.is_profit_carry(v["lines"], self.code_of), items

    def _count(self, entry, sign, with_lines=True):
        month, lines, carry, items = entry
        for account, debit, credit, _memo in lines:
            _add(self.own, (account, month), sign * debit, sign * credit, sign)
            if not carry:
                _add(self.frozen, (account, month), sign * debit, sign * credit, sign)
        for item in items if with_lines else ():
            if sign > 0:
                self._insert_line(item)
            else:
                self._remove_line(item)

    def take_line_changes(self):
        """The ids of the line rows put or freed since last taken, and clears them."""
        touched, self.touched = self.touched, set()
        return touched

    # ---- reading ----
    def rolled(self):
        """(opening, months, own opening): per account its opening (debit, credit) and per
        (account, month) its (debit, credit), parents carrying their children's; and each
        account's own opening."""
        if self._rolled is None:
            opening, own_opening, months = {}, {}, {}
            for rid, debit, credit in self.opening_rows:
                if rid in self.accounts:
                    d, c = own_opening.get(rid, (0, 0))
                    own_opening[rid] = (d + debit, c + credit)
                for a in with_parents(self.accounts, rid):
                    d, c = opening.get(a, (0, 0))
                    opening[a] = (d + debit, c + credit)
            for (account, month), (debit, credit, _) in self.own.items():
                for a in with_parents(self.accounts, account):
                    total = months.setdefault((a, month), [0, 0])
                    total[0] += debit
                    total[1] += credit
            self._rolled = opening, months, own_opening
        return self._rolled


def totals(server, book, year):
    """The book year's totals, up to date."""
    kept = server.__dict__.setdefault("ledger_totals", {})
    found = kept.get((book, year))
    if found is None:
        found = kept[(book, year)] = Totals()
    return found.update(server, book, year)


class Written:
    """What a ledger refresh last wanted in one scene, and the rows changed there since by anyone:
    the rows a refresh is to look at again."""

    def __init__(self):
        self.table, self.want = None, {}

    def to_check(self, rows, want):
        """The ids whose rows may differ from what is wanted now; every id when the table is
        not the one last written."""
        if not isinstance(rows, tracked.Table) or rows is not self.table:
            return set(rows) | set(want), True
        ids = set(rows.follower(FOLLOWER, tracked.Changes).pending)
        ids.update(k for k in set(want) | set(self.want) if want.get(k) != self.want.get(k))
        return ids, False

    def done(self, rows, want):
        self.table, self.want = rows, want
        if isinstance(rows, tracked.Table):
            rows.follower(FOLLOWER, tracked.Changes).pending.clear()


def written(server, book, year, scene):
    kept = server.__dict__.setdefault("ledger_written", {})
    return kept.setdefault((book, year, scene), Written())
