"""The sums of a book year that the ledgers, the trial balance and the closed months' snapshot are
made of, kept between calls and brought up to date from the rows changed since (the tables'
followers, tracked.py), so that a post costs what its voucher changes, not a reading of the year.

Per voucher it keeps what the voucher adds (its lines per account and month, and its subledger
lines), so a changed or removed voucher takes its old share out before its new one goes in. A
changed chart reads every voucher again: a line may name its account by serial, and parents
carry their children's amounts. The openings and the closed months are few and read whole.

A table put in whole (a restore) is a new table object: what was kept of the old one is dropped
and read again from the new.
"""
import bisect

import cache_server
import calls_report
import stored_voucher
import tracked

ACCOUNT, OPENING, VOUCHER, CLOSE = 60, 61, 63, 65
FOLLOWER = "ledger totals"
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
        self.line_low = 0  # the first place in lines changed since they were taken; None: none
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
            self._read_vouchers(tables[2], tables[2] or {})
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

    def _read_vouchers(self, table, ids):
        if ids is table or ids == {}:  # whole
            self.entries, self.own, self.frozen, self.lines = {}, {}, {}, []
            self.line_low = 0
        rows = table or {}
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

    def _entry(self, rid, text):
        v = stored_voucher.read(text, self.of_sn)
        if v is None or v["status"] == stored_voucher.VOID_STATUS:
            return None
        items = tuple(((v["month"], v["day"], v["word"], v["no"], rid, n), line_text(v, rid, *line))
                      for n, line in enumerate(v["lines"]) if line[0] in self.accounts)
        return v["month"], tuple(v["lines"]), calls_report.is_profit_carry(v["lines"], self.code_of), items

    def _count(self, entry, sign):
        month, lines, carry, items = entry
        for account, debit, credit, _memo in lines:
            _add(self.own, (account, month), sign * debit, sign * credit, sign)
            if not carry:
                _add(self.frozen, (account, month), sign * debit, sign * credit, sign)
        for item in items:
            at = bisect.bisect_left(self.lines, item)
            if sign > 0:
                self.lines.insert(at, item)
            else:
                del self.lines[at]
            self.line_low = at if self.line_low is None else min(self.line_low, at)

    def take_line_changes(self):
        """The first place in lines changed since last taken (None: none), and clears it."""
        low, self.line_low = self.line_low, None
        return low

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
