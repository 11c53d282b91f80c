#!/usr/bin/python3
"""Stateful cache server: the demo server's conversation, and the loopback test peer's
(tests/peer/cache_server.py).

Written from the descriptions of the cache's server conversation alone (differential updates,
row fetches, posted edits and their acknowledgements, book entry, users, books and persons),
never from the client's code. It reuses frame_server.py's listener, connections and frames.

  cache_server.py serve [frame_server.py options]

Every connection has its own conversation: answers and the pushes a call asks for go to the
connection that called. A call that changes a book's tables is announced to every other
connection that entered that book, with a dirty notice per changed table; that client then asks
for the differences itself, from the update key it has.

State: row tables per (scene, book, year) with rising update keys, users with password
digests, books and memberships, persons, server ids below 1000000000 for rows posted with
local ids, and a record of every (serial number, key) it has stored.

Clients: a client draws its serial numbers from the clock and a count of its own, so two clients
meet on one easily; a serial names a row only within the client that drew it. Every connection
is a client with a number of its own (kept in the state), and the server keeps per client which
of its rows each serial of that client names. A client's new row whose serial another row of the
table already holds is stored under a fresh serial of the server's; its acknowledgement still
carries the client's own, which the client finds its queued post by. A post the server already
stored (same table, serial, key and text), as a client sends it again that lost its connection
before the acknowledgement, is that post's client's. An edit that names a row by its server id is
that row whoever posts it; a new row that names one is a new row all the same, and a held post
takes its serial as it is stored. An edit whose row text carries an update key ("A") older than the
row's, while the row's last change was another client's, was made on a version someone else has
replaced: it is refused with the reason, the row kept. A delete of a row that another post
deleted already stores nothing: its acknowledgement "D<id>|<serial>|gone:1" says the row was gone.

A client changes a new row while the server is away and sends it again, on a new connection,
as a new row still: same serial and local id, a later key, another text. Nothing in the post
names the client, and another client may have drawn the same serial for a row of its own, so
such a post is taken for a resend only where nothing else explains it: one stored row was made
by a client with that serial and local id, by the same user, whose connection is gone and whose
row no live client holds; the post's key is later than that client's last post of it; and a
voucher shares a line (memo and account) with it. Otherwise it is a new row: a row stored twice
can be seen and deleted, one stored over another's is lost. A resend of a row another client
changed meanwhile is refused as an edit of a replaced version.

Output lines (besides frame_server.py's, frame lines left out): "port N", "call {name, data, user}"
for every named call, "excelbook {...}" for every new-book submission, "post {sn, key, option, scene, body, stored, duplicate, hash}" for every
posted edit, "table {scene, book, year, key, rows: [{id, sn, key, text, deleted}]}" and
command answers. A server that does not log contents (log_contents) gives the shape of a call's
data, a post's row text and a submission's texts (log_shape) instead of the texts.

Commands (stdin, one a line; texts run to the end of the line):
  user ID ACCOUNT DIGEST             a user (DIGEST is the stored password digest)
  member ID USER SHOP BEGIN YEAR MONTH NAME   a book membership (cs_shop_user row)
  person ID NAME                     a person (cs_person)
  row SCENE BOOK YEAR TEXT           a row (its "I" is the id; "E" defaults to the id)
  rows SCENE BOOK YEAR FIRST COUNT PREFIX    COUNT rows with ids from FIRST, texts PREFIX + id
  config ID KEY VALUE                a cs_base_config item
  pagesize N                         rows per page of transfers (default 50)
  pushdelay MS                       pause between two pushes
  acks on|hold|storedhold|drop|refuse TEXT   what a post gets: acknowledged; stored later
                                     ("release"); stored and never acknowledged; nothing;
                                     refused with that error
  release                            stores the held posts, each acknowledged to the connection
                                     that posted it and announced to the others
  ackform compact|packed|flag        form of voucher acknowledgements
  intoonbook ok|fail TEXT|close|hold|delay MS   the answer to "shop\\intoOnBook"
  answerheld                         answers the held "shop\\intoOnBook" calls (ok) on the
                                     connection that is open now
  duplicate on|off                   every push is sent twice
  reverse on|off                     pages of a transfer are pushed last page first
  dirty SCENE BOOK YEAR              pushes a dirty notice with the table's key
  header2                            pushes "(1|1||||2)" with the page-file rows (scene 2)
  singleuser V                       pushes the single-user message (server index 16)
  beginaux TEXT                      the auxiliary lines "Blanace/loadBeginAux" answers
  beginsave ok|refuse TEXT           the answer to "Blanace/saveBlanace": the update key 1 and
                                     "sn|id" for every row of its "~2" info, or refused with TEXT;
                                     each save prints "beginsave {fields, ok, rows}" (fields in
                                     their order; ok: the shared query first, "info" always
                                     there, the rest in the order aux, pub, acc, open), then
                                     "beginrows [...]": the info's rows as begin_text.py reads
                                     them, auxiliary names with their placeholders undone
  beginsave hold                     sheet saves (an "&info=" row list "id|code|sn|12 slots"
                                     instead of "~2") are answered only on "beginrelease"; each
                                     prints "sheetsave {ok, noaux, rows, lines}"
  beginrelease                       answers the held sheet saves
  docindex TEXT                      pushes "(docindex)" + TEXT
  docfilter on|off                   index pages report their rows as filtered
  docdelay MS                        pause before each index page answer
  scenehold SCENE                    differential answers of that scene are kept back ...
  scenerelease SCENE                 ... until this, which sends them
  doclose N                          the next N index page requests get no answer
  dochold on|off                     on: index page answers are kept back ...
  docrelease                         ... until this, which sends them (and ends the hold)
  fetches on|off                     off: row fetches are answered with no rows
  docnumbers on|off                  a voucher stored without a number ("*") gets the next one
                                     of its word and month, as a shared book's server numbers
  dump SCENE BOOK YEAR               prints the table
  titles SCENE BOOK YEAR             prints "titles {id: full title}" of the live rows: the
                                     titles ("T") of at most 20 ancestors (by "P", each id once,
                                     ending at a missing one) and the row's own, joined by "-"
  posts                              prints "posts N" (posted edits so far)
"""
import json
import os
import queue
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import begin_text  # noqa: E402
import codec  # noqa: E402
import frame_server  # noqa: E402
import read_submit  # noqa: E402
import tracked  # noqa: E402

LOCAL_ID_FLOOR = 1000000000
VOUCHER_SCENE = 63
# A book's settings (key/value rows); "voucher_number_period" "year" numbers its vouchers through
# the year instead of per month.
CONFIG_SCENE, NUMBER_PERIOD_KEY = 30, "voucher_number_period"
USER_SCENE, SHOP_USER_SCENE, PERSON_SCENE = 4, 5, 11
BASE_CONFIG_SCENE, MENU_SCENE = 9, 10
AC_MODEL_SCENE = 3

_say = frame_server.say


def say(line):
    if not line.startswith("frame "):
        _say(line)


frame_server.say = say


# ---- what an output line may carry -----------------------------------------------------------
# A book's contents (memos, amounts, names, row texts, the data of calls) go into an output line
# only where the server logs contents; elsewhere a line carries their shape, as the client's own
# logs do at their everyday level: length, field names, ids.
NAME_LIMIT, NAMES_LISTED = 24, 40
# Query fields whose digits a shape keeps: they say which book, year and row, nothing of its text.
ID_KEYS = {"shop_id", "shopid", "year", "month", "scene", "id", "ids", "user_id", "over_year", "over_month",
           "fileID", "isplus", "limit"}


def _plain_name(name):
    return 0 < len(name) <= NAME_LIMIT and all(c.isascii() and (c.isalnum() or c == "_") for c in name)


def _name_list(names):
    kept = [n for n in names if _plain_name(n)]
    return ",".join(kept[:NAMES_LISTED] + (["…"] if len(kept) > NAMES_LISTED else []))


def log_shape(text):
    """The shape of a text for an output line, in angle brackets: "<len=N keys=a,b>" for a JSON
    object, "<len=N items=K>" for a JSON array, "<len=N query=token,shop_id=1,...>" for a query
    (ids with their digits), "<len=N id=12 fields=I,E,T,jh>" for a row text, else "<len=N>"."""
    text = text if isinstance(text, str) else str(text)
    size = "len=%d" % len(text)
    if not text:
        return "<len=0>"
    if text.lstrip()[:1] in ("{", "["):
        try:
            j = json.loads(text)
        except ValueError:
            j = None
        if isinstance(j, dict):
            return "<%s keys=%s>" % (size, _name_list(j))
        if isinstance(j, list):
            return "<%s items=%d>" % (size, len(j))
    head = text.split("|", 1)[0]
    if "=" in head and _plain_name(head.split("=", 1)[0]):
        names = []
        for part in text.split("&"):
            name, eq, value = part.partition("=")
            if not _plain_name(name):
                continue
            keep = eq and name in ID_KEYS and value.replace(",", "").isdigit() and len(value) <= 64
            names.append(name + "=" + value if keep else name)
        return "<%s query=%s>" % (size, ",".join(names[:NAMES_LISTED] + (["…"] if len(names) > NAMES_LISTED else [])))
    if "|" in text:
        names, rid = [], ""
        for piece in text.split("|"):
            name, colon, _ = piece.partition(":")
            if colon and _plain_name(name):
                names.append(name)
            elif piece[:1].isascii() and piece[:1].isupper():
                names.append(piece[0])
                if piece[0] == "I" and not rid and piece[1:].isdigit():
                    rid = piece[1:]
        return "<%s%s fields=%s>" % (size, " id=" + rid if rid else "", _name_list(names))
    return "<%s>" % size


# ---- texts -----------------------------------------------------------------------------------
# What split_fields looks at; every other character is part of the field it is in.
FIELD_MARKS = re.compile(r'<d>|["`(\[{)\]}|]')


def split_fields(text):
    """Splits a compact row text at "|" outside quotes, brackets and <d>...</d>."""
    # By jumps from mark to mark: a voucher of the keyed form is long, and a whole year of them
    # is read when the server starts.
    out, start, depth, i = [], 0, 0, 0
    while True:
        m = FIELD_MARKS.search(text, i)
        if m is None:
            break
        mark, i = m.group(), m.end()
        if mark == "<d>":
            end = text.find("</d>", i)
            i = len(text) if end < 0 else end + 4
        elif mark in "\"`":
            end = text.find(mark, i)
            i = len(text) if end < 0 else end + 1
        elif mark in "([{":
            depth += 1
        elif mark in ")]}":
            depth = max(0, depth - 1)
        elif depth == 0:  # "|"
            out.append(text[start:m.start()])
            start = i
    out.append(text[start:])
    return out


def field_of(piece, key):
    if len(key) == 1:
        return piece[1:] if piece[:1] == key else None
    return piece[len(key) + 1:] if piece.lower().startswith(key + ":") else None


def get_field(text, key, default=""):
    for piece in split_fields(text):
        v = field_of(piece, key)
        if v is not None:
            return v
    return default


def set_fields(text, values):
    """Replaces (or puts in front) the one-letter fields given, keeping the others in order."""
    pieces = [p for p in split_fields(text) if p and not (len(p) >= 1 and p[0] in values and
                                                         (len(p) == 1 or p[1] != ":"))]
    return "|".join(["%s%s" % (k, v) for k, v in values.items()] + pieces)


def compact_part(text):
    at = text.find("~1|")
    return text[at:] if at >= 0 else None


def split_escaped(text):
    """Fields of a compact body, split at "|" not escaped by a backslash (escapes kept)."""
    pieces, cur, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur.append(text[i:i + 2])
            i += 2
            continue
        if c == "|":
            pieces.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    pieces.append("".join(cur))
    return pieces


def voucher_header_pieces(body):
    """The header fields of a "~1|" text (backslash escapes kept) and the rest from "|>" on."""
    pieces, at = split_escaped(body[3:]), 3
    for k, piece in enumerate(pieces):
        if k > 0 and piece.startswith(">"):
            return pieces[:k], body[at - 1:]
        at += len(piece) + 1
    return [p for p in pieces if p], ""


def voucher_set(body, values):
    head, rest = voucher_header_pieces(body)
    head = [p for p in head if p[:1] not in values]
    return "~1|" + "|".join(["%s%s" % (k, v) for k, v in values.items()] + head) + rest


def voucher_get(body, key):
    head, _ = voucher_header_pieces(body)
    for p in head:
        if p[:1] == key:
            return p[1:]
    return ""


def voucher_index(text):
    """(word, month, number) of a voucher text in any of its stored forms; 0 for what it lacks."""
    import stored_voucher  # it reads with this module's field helpers
    h = stored_voucher.head(text, word=0)
    return h["word"], h["month"], h["no"]


class VoucherNumbers:
    """The numbers a voucher table's live vouchers hold, per word and month, kept up to date with
    the rows changed since last asked, so that numbering a voucher reads no other voucher."""

    def __init__(self, table):
        self.table = table
        self.of = {}     # row id -> (word, month, number)
        self.taken = {}  # (word, month) -> {number: how many vouchers hold it}
        self.top = {}    # (word, month) -> its highest number, while known

    def _refresh(self):
        for rid in self.pending:
            old = self.of.pop(rid, None)
            if old is not None:
                group, n = old[:2], old[2]
                held = self.taken[group]
                held[n] -= 1
                if not held[n]:
                    del held[n]
                    if self.top.get(group) == n:
                        del self.top[group]
            row = self.table.get(rid)
            if row is not None and not row["deleted"]:
                found = self.of[rid] = voucher_index(row["text"])
                group, n = found[:2], found[2]
                held = self.taken.setdefault(group, {})
                held[n] = held.get(n, 0) + 1
                if group in self.top and n > self.top[group]:
                    self.top[group] = n
        self.pending.clear()

    def highest(self, word, month=None):
        """The highest number of the word in the month, or in the year when month is None; 0 for none."""
        self._refresh()
        best = 0
        for group, held in self.taken.items():
            if group[0] != word or (month is not None and group[1] != month):
                continue
            if group not in self.top:
                self.top[group] = max(held, default=0)
            best = max(best, self.top[group])
        return best


def highest_number(rows, word, month=None):
    if isinstance(rows, tracked.Table):
        return rows.follower("numbers", lambda: VoucherNumbers(rows)).highest(word, month)
    taken = [voucher_index(r["text"]) for r in rows.values() if not r["deleted"]]
    return max([n for w, m, n in taken if w == word and (month is None or m == month)] + [0])


def row_field(scene, text, key):
    """A one-letter field of a posted row: from a voucher's compact body, else from the row text."""
    body = compact_part(text) if scene == VOUCHER_SCENE else None
    return voucher_get(body, key) if body is not None else get_field(text, key)


def with_serial(item, sn, client_sn):
    """An acknowledgement item with the client's serial in place of the server's."""
    if sn == client_sn:
        return item
    if item.startswith("D"):
        pieces = item.split("|")
        return "|".join([pieces[0], "%d" % client_sn] + pieces[2:])
    body = compact_part(item)
    if body is not None and item.startswith("~1|"):
        return voucher_set(body, {"E": client_sn})
    return set_fields(item, {"E": client_sn})


def voucher_lines(text):
    """The (memo, account) pairs of a posted voucher's lines."""
    body = compact_part(text)
    if body is None:
        return set()
    lines = set()
    for piece in voucher_header_pieces(body)[1].split("|>")[1:]:
        fields = {p[:1]: p[1:] for p in split_escaped(piece) if p}
        lines.add((fields.get("G", ""), fields.get("R", "")))
    return lines


def info_hash(body):
    h = 0
    data = body.encode("utf-16-le", "surrogatepass")
    for k in range(0, len(data), 2):
        u = data[k] | data[k + 1] << 8
        h = (((h << 5) | (h >> 27)) & 0xFFFFFFFF) ^ u
    return h - (1 << 32) if h >= 1 << 31 else h


def query_fields(text):
    """The query's fields by name, the first value winning, up to the payload marker."""
    head = text.split("&data=", 1)[0]
    out = {}
    for part in head.split("&"):
        if "=" in part:
            k, v = part.split("=", 1)
            out.setdefault(k, v)
    return out


def tier(scene, shop, year):
    if 29 <= scene <= 58 or 87 <= scene <= 115:
        return shop, 0
    if 59 <= scene <= 86:
        return shop, year
    return 0, 0


def to_int(text, default=0):
    try:
        return int(str(text).strip())
    except ValueError:
        return default


# Structure characters of request texts and the katakana that stand for them in a value.
PLACEHOLDERS = dict(zip('&"/\\<>,;|{}[]():=#', "ノハバパフブウゥクソゾッツイアミチナ"))
STRUCTURE = {v: k for k, v in PLACEHOLDERS.items()}


def decode_placeholders(text):
    """A request text's value with its placeholders turned back into structure characters."""
    return "".join(STRUCTURE.get(ch, ch) for ch in text)


def form_fields(data):
    """The body as a form reader takes it: (name, value) pairs split at every "&" and at each
    part's first "="."""
    return [(name, value) for name, _, value in (part.partition("=") for part in data.split("&"))]


# ---- the opening-balance sheet's own save ----------------------------------------------------
def is_sheet_save(data):
    info = data.partition("&info=")[2]
    return info != "" and not info.lstrip(" \t").startswith("~")


def read_sheet_save(data):
    """The sheet's save body: the shared query, "&aux=@" when the page has no lines, "&info=" and
    its rows "id|code|sn" + twelve slots ("" for 0) joined by ",", then "&aux=" and a line pack
    when the page sent lines. ok: exactly that layout, every row with an amount."""
    query, _, rest = data.partition("&info=")
    noaux = query.endswith("&aux=@")
    if noaux:
        query = query[:-len("&aux=@")]
    info, has_lines, pack = rest.partition("&aux=")
    ok = query.startswith("token=") and "&aux=" not in query and "&info=" not in rest
    rows = []
    for text in info.split(","):
        f = text.split("|")
        slots = f[3:]
        if len(f) != 15 or any(s == "0" or (s and not s.lstrip("-").isdigit()) for s in slots):
            ok = False
            continue
        d = [int(s) if s else 0 for s in slots]
        ok = ok and any(d) and f[0].lstrip("-").isdigit() and f[2].isdigit()
        rows.append({"id": to_int(f[0]), "code": f[1], "sn": to_int(f[2]), "d": d})
    lines = [line.split("|") for line in pack.split(";")] if has_lines else []
    ok = ok and not (noaux and has_lines) and all(len(line) >= 13 for line in lines)
    return {"ok": ok, "noaux": noaux, "rows": rows, "lines": lines}


# ---- the server ------------------------------------------------------------------------------
class CacheServer(frame_server.Server):
    def __init__(self, args, one_connection=False):
        super().__init__(args, one_connection)
        self.state = threading.RLock()
        self.seq = 0
        self.tables = tracked.Tables()  # (scene, book, year) -> {id: row}
        self.id_of_sn = {}        # (scene, book, year, sn) -> server id
        self.next_id = {}         # scene -> next server id for local ones
        self.stored = set()       # (scene, book, year, sn, key) by the server's serials
        self.next_client = 0      # the last client number given to a connection
        self.client_sn = {}       # (client, scene, book, year, client's sn) -> server's sn
        self.posted = {}          # (scene, book, year, client's sn, key, text hash) -> client
        self.changed_by = {}      # (scene, book, year, sn) -> the client that posted its last change
        self.origin = {}          # (scene, book, year, sn) -> [client, local id] of the post that made the row
        self.client_user = {}     # client -> the user it signed in as
        self.users = {}           # account -> {id, digest, key}
        self.persons = {}         # id -> {name, key}
        self.configs = {}         # id -> {key, value, skey}
        self.page_size = 50
        self.push_delay = 0.0
        self.ack_mode, self.refuse_text = "on", ""
        self.ack_form = "compact"
        self.held_posts = []
        self.into_mode, self.into_arg = "ok", ""
        self.held_into = []
        self.duplicate = self.reverse = False
        self.posts = 0
        self.doc_filter, self.doc_delay, self.doc_lose = False, 0.0, 0
        self.held_scenes, self.held_diffs = set(), []
        self.doc_hold, self.held_docs = False, []
        self.begin_aux = ""
        self.begin_save, self.begin_refuse = "ok", ""
        self.held_sheet_saves = []
        self.doc_numbers = False
        self.fetch_rows = True
        # The test peer's lines carry what was sent, which its tests read; the demo server says
        # whether it logs contents.
        self.log_contents = True

    def logged(self, text):
        """A text of a book for an output line: itself where the server logs contents, else its shape."""
        return text if self.log_contents else log_shape(text)

    # ---- output queues: replies and pushes leave each connection in the order they were made ----
    def enqueue(self, conn, ref, text, index=0, delay=0.0):
        """Queues a reply (ref) or a push (ref None) for conn, by default the newest connection."""
        conn = conn or self.conn
        if conn is None or not conn.alive:
            return  # what was meant for a closed connection is lost with it
        with self.lock:
            if conn.outq is None:
                conn.outq = queue.Queue()
                threading.Thread(target=self.sender, args=(conn,), daemon=True).start()
        conn.outq.put((ref, text, index, delay))

    def sender(self, conn):
        # One sender a connection: a client that stops reading holds up only its own answers.
        while conn.alive:
            try:
                ref, text, index, delay = conn.outq.get(timeout=1)
            except queue.Empty:
                continue
            if delay:
                time.sleep(delay)
            if ref is None:
                with self.lock:
                    self.push_ref -= 1
                    ref = self.push_ref
                text = json.dumps({"code": 200, "serverindex": index, "data": text}, ensure_ascii=False)
            self.send_text(conn, 2, ref, text)

    def reply(self, conn, ref, obj):
        self.enqueue(conn, ref, json.dumps(obj, ensure_ascii=False))

    def push_packet(self, text, index=7, conn=None):
        """A push to conn; by default to the connection whose call is being answered (the newest
        for a command)."""
        target = conn or getattr(self.caller, "conn", None)
        for _ in range(2 if self.duplicate else 1):
            self.enqueue(target, None, text, index, self.push_delay)

    def answer_call(self, conn, handler, *args):
        """Runs a named call's handler on the book; the tables it changed are announced to the
        other connections in their book."""
        with self.state:
            before = self.seq
            handler(conn, *args)
            if self.seq != before:
                self.announce(conn, before)

    def announce(self, source, since):
        """Pushes "(dirty)" with the table's key, for every book table with a row changed after
        since, to every connection but source that entered the table's book."""
        others = [c for c in self.connections() if c is not source and c.book > 0]
        if not others:
            return
        for (scene, book, year), rows in sorted(self.tables.items()):
            if book <= 0 or self.table_key(rows) <= since:
                continue
            text = "(dirty)(%d|%d|%d|%d)" % (book, year, scene, self.table_key(rows))
            for conn in others:
                if conn.book == book:
                    self.push_packet(text, conn=conn)

    # ---- tables ----
    def table(self, scene, book, year):
        return self.tables.setdefault((scene, book, year), {})

    def bump(self):
        self.seq += 1
        return self.seq

    def table_key(self, rows):
        if isinstance(rows, tracked.Table):
            return rows.top_key()
        return max([r["key"] for r in rows.values()] + [0])

    def put_row(self, scene, book, year, text, sn=None):
        rows = self.table(scene, book, year)
        rid = to_int(get_field(text, "I"))
        sn = sn if sn is not None else to_int(get_field(text, "E"), rid) or rid
        key = self.bump()
        rows[rid] = {"id": rid, "sn": sn, "key": key, "text": text, "deleted": False}
        self.id_of_sn[(scene, book, year, sn)] = rid
        return rows[rid]

    def row_text(self, scene, row):
        """The row as the client receives it: its own text with the server's id, serial and key."""
        values = {"I": row["id"], "E": row["sn"], "A": row["key"]}
        body = compact_part(row["text"]) if scene == VOUCHER_SCENE else None
        if body is not None:
            return voucher_set(body, {"A": row["key"], "E": row["sn"], "I": row["id"]})
        return set_fields(row["text"], values)

    def index_text(self, scene, row):
        """The row as an index item carries it: the row text, with what a server's own rules add
        to the index (calls_voucher: a voucher's summary)."""
        return self.row_text(scene, row)

    def pages(self, items):
        n = self.page_size
        chunks = [items[i:i + n] for i in range(0, len(items), n)] or [[]]
        order = list(range(len(chunks)))
        if self.reverse:
            order.reverse()
        return [(i + 1, len(chunks), chunks[i]) for i in order]

    def index_transfer(self, scene, book, year, since, water=None, user=None, conn=None):
        rows = self.table(scene, book, year)
        if scene == SHOP_USER_SCENE:  # a user sees the memberships of his own
            rows = {k: r for k, r in rows.items() if to_int(get_field(r["text"], "user_id")) == user}
        if scene == BASE_CONFIG_SCENE:
            changed = [c for c in sorted(self.configs) if self.configs[c]["skey"] > since]
            items = ["%d|%s|%s" % (c, self.configs[c]["key"], self.configs[c]["value"]) for c in changed]
            key = max([c["skey"] for c in self.configs.values()] + [0])
        elif scene == MENU_SCENE:
            items = [self.row_text(scene, r) for r in sorted(rows.values(), key=lambda r: r["id"])
                     if not r["deleted"]]
            key = self.table_key(rows)
        else:
            if isinstance(rows, tracked.Table):
                changed = rows.follower("by key", lambda: tracked.KeyOrder(rows)).since(since)
            else:
                changed = sorted((r for r in rows.values() if r["key"] > since), key=lambda r: r["key"])
            items = [("D%d" % r["id"]) if r["deleted"] else self.index_text(scene, r) for r in changed]
            key = self.table_key(rows)
        head_tail = "|%s" % water if water else ""
        for page, count, chunk in self.pages(items):
            self.push_packet("(index)(%d|%d|%d|%d|%d|%d%s)%s" % (page, count, key, book, year, scene, head_tail,
                                                                ";".join(chunk)), conn=conn)

    # ---- named calls ----
    def on_frame(self, conn, kind, ref, text, raw=b""):
        if kind != 2:
            return super().on_frame(conn, kind, ref, text, raw)
        try:
            call = json.loads(text)
        except ValueError:
            return
        name, data, user = call.get("f", ""), call.get("d", ""), self.call_user(conn, call)
        say("call " + json.dumps({"name": name, "data": self.logged(data), "user": user}, ensure_ascii=False))
        handler = {
            "Cash\\getDifferentialUpdate": self.on_diff,
            "Cash\\getDifferentialUpdateUser": self.on_diff_user,
            "Cash\\getDifferentialUpdateShopUser": self.on_diff_shop_user,
            "shop\\intoOnBook": self.on_into_book,
            "cash\\getSourceData": self.on_source_data,
            "cash\\clientpostdata": self.on_post,
            "cash/getManager": self.on_manager,
            "Cash\\getDocumentIndexPage": self.on_doc_index_page,
            "Blanace/loadBeginAux": self.on_begin_aux,
            "Blanace/saveBlanace": self.on_begin_save,
            "AcDocument\\postExcelData": self.on_excel_book,
        }.get(name)
        if handler is None:
            return super().on_frame(conn, kind, ref, text, raw)
        self.answer_call(conn, handler, ref, data, user)

    def call_user(self, conn, call):
        """The user a call acts for: here the one it names; the demo server's is the one signed in
        on its connection."""
        return to_int(call.get("user_id", 0))

    # ---- opening balances ----
    def on_begin_aux(self, conn, ref, data, user):
        self.reply(conn, ref, {"code": 200, "data": self.begin_aux})

    def on_begin_save(self, conn, ref, data, user):
        if is_sheet_save(data): return self.on_sheet_save(conn, ref, data, user)
        order = ["info", "aux", "pub", "acc", "open"]
        parts = form_fields(data)
        first = next((i for i, (name, _) in enumerate(parts) if name in order), len(parts))
        fields = [name for name, _ in parts[first:]]  # a stray part (a value cut at "&") shows here
        ok = (data.startswith("token=") and "info" in fields
              and fields == [f for f in order if f in fields])
        info = next((value for name, value in parts if name == "info"), None)
        rows = begin_text.read(info) or [] if info is not None else []
        for row in rows:
            for aux in row["aux"]:
                aux["T"] = decode_placeholders(aux["T"])
        say("beginsave " + json.dumps({"fields": fields, "ok": ok, "rows": len(rows)}, ensure_ascii=False))
        say("beginrows " + (json.dumps(rows, ensure_ascii=False) if self.log_contents else "<items=%d>" % len(rows)))
        if self.begin_save == "refuse":
            self.reply(conn, ref, {"code": 400, "msg": self.begin_refuse})
            return
        pairs = ["%d|%d" % (r["E"], 500 + i) for i, r in enumerate(rows) if r["E"]]
        self.reply(conn, ref, {"code": 200, "data": ",".join(["1"] + pairs)})

    def on_sheet_save(self, conn, ref, data, user):
        save = read_sheet_save(data)
        shown = save if self.log_contents else dict(save, rows=len(save["rows"]), lines=len(save["lines"]))
        say("sheetsave " + json.dumps(shown, ensure_ascii=False))
        if self.begin_save == "refuse":
            self.reply(conn, ref, {"code": 400, "msg": self.begin_refuse})
            return
        pairs = ["%d|%d" % (r["sn"], 500 + i) for i, r in enumerate(save["rows"]) if r["sn"]]
        answer = {"code": 200, "data": ",".join(["1"] + pairs)}
        if self.begin_save == "hold":
            self.held_sheet_saves.append((conn, ref, answer))
        else:
            self.reply(conn, ref, answer)

    # ---- a new book from an imported workbook ----
    def on_excel_book(self, conn, ref, data, user):
        """Reads the submission text on its own terms and prints "excelbook {prefix, unit, template,
        mode, skip, vouchers, lines, balanced, accounts, memos, entries, opening}" (or {"error"});
        answers "newbook:" + voucher count. accounts: the new accounts as "code name"; memos: every
        line's memo; entries: per voucher its lines as "code debit credit" (cents; the code of a new
        account or of the chosen template's account kept here, "#id" for any other); opening: the
        opening balances as "code name debit credit" (cents)."""
        prefix = data.partition("&info=")[0]
        info = read_submit.info_of(data)
        try:
            if info is None:
                raise ValueError("no info")
            fields, vouchers = read_submit.read(info)
            unit, accounts, memos = read_submit.texts(info)
            opening = read_submit.opening(info)
        except ValueError as e:
            say("excelbook " + json.dumps({"error": str(e)}, ensure_ascii=False))
            self.reply(conn, ref, {"code": 500, "msg": "提交内容无法读取"})
            return
        codes = self.template_codes(to_int(fields.get("ham")))
        codes.update((aid, code) for aid, code, _ in accounts)
        book = {
            "prefix": prefix, "unit": unit if "hun" in fields else None, "template": fields.get("ham"),
            "mode": fields.get("hbm"), "skip": fields.get("hso"), "vouchers": len(vouchers),
            "lines": sum(len(v[1]) for v in vouchers), "balanced": all(read_submit.balanced(v[1]) for v in vouchers),
            "accounts": ["%s %s" % (code, name) for _, code, name in accounts],
            "memos": [m for lines in memos for m in lines],
            "entries": [["%s %d %d" % (codes.get(acc, "#%d" % acc), d, c) for acc, d, c in lines] for _, lines in vouchers],
            "opening": ["%s %s %d %d" % (code, name, d, c) for _, code, name, d, c in opening]}
        if not self.log_contents:  # how much of each, not what
            book.update({k: len(book[k]) for k in ("accounts", "memos", "entries", "opening")},
                        prefix=log_shape(prefix), unit=None if book["unit"] is None else log_shape(book["unit"]))
        say("excelbook " + json.dumps(book, ensure_ascii=False))
        self.reply(conn, ref, {"code": 200, "data": "newbook:%d" % len(vouchers)})

    def template_codes(self, tid):
        """Account id -> code of a chart template row kept here (scene 3, "accodelist")."""
        row = self.table(AC_MODEL_SCENE, 0, 0).get(tid)
        codes = {}
        if not row or row["deleted"]:
            return codes
        try:
            for f in read_submit.split_top(row["text"], "|"):
                if f.startswith("accodelist:"):
                    for item in read_submit.split_top(read_submit.unwrap(f[len("accodelist:"):]), ";"):
                        aid, code = 0, ""
                        for g in read_submit.split_top(item, "|"):
                            if g.startswith("I"):
                                aid = to_int(g[1:])
                            elif g.startswith("C"):
                                code = g[1:]
                        codes[aid] = code
        except ValueError:
            pass
        return codes

    def on_diff(self, conn, ref, data, user):
        q = query_fields(data)
        shop, year = to_int(q.get("shop_id")), to_int(q.get("year"))
        payload = data.split("&data=", 1)[1] if "&data=" in data else ""
        for entry in payload.split(";"):
            parts = entry.split(",")
            if len(parts) < 2:
                continue
            scene, since = to_int(parts[0], -1), to_int(parts[1])
            book, yr = tier(scene, shop, year)
            # A request of the year's schedule ("&cover_ack=1") is answered for an empty table too.
            if (scene, book, yr) not in self.tables and scene != BASE_CONFIG_SCENE and "&cover_ack=1" not in data:
                continue
            water = parts[2] if len(parts) > 2 else None
            if scene in self.held_scenes:
                self.held_diffs.append((conn, scene, book, yr, since, water, user))
                continue
            self.index_transfer(scene, book, yr, since, water, user)

    def on_doc_index_page(self, conn, ref, data, user):
        """One month of the voucher table, "&limit=" rows from the cursor on, as one packet whose
        header carries the completion, the month's row count and the next cursor."""
        q = query_fields(data)
        shop, year, month = to_int(q.get("shop_id")), to_int(q.get("year")), to_int(q.get("month"))
        limit = max(1, to_int(q.get("limit"), 50))
        cursor = data.split("&cursor=", 1)[1] if "&cursor=" in data else ""
        offset = to_int(cursor[1:]) if cursor.startswith("o") else 0
        # Every ask is told (a cursor is a position, nothing of the book): a test counts them.
        say("docindex ask month=%d cursor=%s limit=%d" % (month, cursor, limit))
        if self.doc_lose > 0:
            self.doc_lose -= 1
            say("docindex lost month=%d" % month)
            return
        rows = self.table(VOUCHER_SCENE, shop, year)
        of_month, live = self.month_ids(rows, month)
        chunk = [rows[rid] for rid in of_month[offset:offset + limit]]
        end = offset + len(chunk)
        complete = 1 if end >= len(of_month) else 0
        items = [("D%d" % r["id"]) if r["deleted"] else self.index_text(VOUCHER_SCENE, r) for r in chunk]
        text = "(docindex)(1|1|%d|%d|%d|%d|%d|%d|%d|%s|%d)%s" % (
            self.table_key(rows), shop, year, VOUCHER_SCENE, month, complete, live,
            "" if complete else "o%d" % end, 1 if self.doc_filter else 0, ";".join(items))
        if self.doc_hold:
            self.held_docs.append((conn, text))
            say("docindex held month=%d" % month)
            return
        for _ in range(2 if self.duplicate else 1):
            self.enqueue(conn, None, text, 7, self.doc_delay)

    @staticmethod
    def month_ids(rows, month):
        """(the ids of a voucher table's rows of the month in id order, how many are live): read
        from the table's month grouping, which re-reads only the vouchers changed since."""
        import stored_voucher  # it reads with this module's field helpers
        month_of = lambda r: stored_voucher.head(r["text"])["month"]
        if isinstance(rows, tracked.Table):
            return rows.grouping("month", month_of).ids(month)
        ids = sorted(rid for rid, r in rows.items() if month_of(r) == month)
        return ids, sum(1 for rid in ids if not rows[rid]["deleted"])

    def user_row_text(self, account, u):
        return "I%d|E%d|T%s|A%d|password:%s" % (u["id"], u["id"], account, u["key"], u["digest"])

    def on_diff_user(self, conn, ref, data, user):
        q = dict(p.split("=", 1) for p in data.split("&") if "=" in p)
        account, since = q.get("n", ""), to_int(q.get("a"))
        u = self.users.get(account)
        if u and u["key"] > since:
            self.push_packet("(index)(1|1|%d|0|0|%d)%s" % (u["key"], USER_SCENE, self.user_row_text(account, u)))

    def on_diff_shop_user(self, conn, ref, data, user):
        since = to_int(data.rsplit("&a=", 1)[1]) if "&a=" in data else 0
        self.index_transfer(SHOP_USER_SCENE, 0, 0, since, None, user)

    def on_into_book(self, conn, ref, data, user):
        mode = self.into_mode
        if mode in ("ok", "delay"):
            conn.book = to_int(query_fields(data).get("shopid"))
        if mode == "ok":
            self.reply(conn, ref, {"code": 200, "serverindex": 0, "data": "ok"})
        elif mode == "fail":
            self.reply(conn, ref, {"code": 500, "serverindex": 0, "msg": self.into_arg, "data": ""})
        elif mode == "delay":
            self.enqueue(conn, ref, json.dumps({"code": 200, "serverindex": 0, "data": "ok"}), 0,
                         to_int(self.into_arg) / 1000.0)
        elif mode in ("hold", "close"):
            self.held_into.append(ref)
            if mode == "close":
                threading.Timer(0.05, conn.close).start()
                say("closed")

    def on_source_data(self, conn, ref, data, user):
        q = query_fields(data)
        key, scene = q.get("key", ""), to_int(q.get("scene"), -1)
        if key == "":
            return
        book, year = tier(scene, to_int(q.get("shop_id")), to_int(q.get("year")))
        rows = self.table(scene, book, year)
        ids = [to_int(i) for i in q.get("ids", "").split(",") if i.strip()]
        chosen = [rows[i] for i in ids if i in rows] if ids else sorted(rows.values(), key=lambda r: r["id"])
        chosen = self.fetched_rows(scene, [r for r in chosen if not r["deleted"] and self.fetch_rows], user)
        tkey = self.table_key(rows)
        if scene == VOUCHER_SCENE:
            pages = [(i + 1, len(chosen), [r]) for i, r in enumerate(chosen)] or [(1, 1, [])]
        else:
            pages = self.pages(chosen)
        for page, count, chunk in pages:
            texts = [self.row_text(scene, r) for r in chunk]
            self.push_packet("(data)(key%s)(%d|%d|%d|%d|%d|%d)%s" % (key, page, count, tkey, book, year, scene,
                                                                      ";".join(texts)))

    def fetched_rows(self, scene, rows, user):
        """The rows of a fetch that the user is served; a server of its own rules replaces this."""
        return rows

    def on_manager(self, conn, ref, data, user):
        parts = data.split("|")
        pid = to_int(parts[0]) if parts else 0
        keyname = parts[2] if len(parts) > 2 else "name"
        p = self.persons.get(pid)
        if p:
            self.push_packet("(1|1|0|0|0|%d)I%d|A%d|isnew:1|keyname:%s|T%s" % (PERSON_SCENE, pid, p["key"], keyname,
                                                                               p["name"]))

    # ---- posted edits ----
    def on_post(self, conn, ref, data, user):
        prefix, _, rest = data.partition("&info=")
        info, _, body = rest.partition("_@@_")
        ok_hash = to_int(info, None) == info_hash(body)
        parts = body.split("_@_", 5)
        q = query_fields(prefix)
        scene, sn, option = to_int(parts[0]), to_int(parts[1]), to_int(parts[2]) if len(parts) > 2 else 0
        key = to_int(parts[3]) if len(parts) > 3 else 0
        text = parts[5] if len(parts) > 5 else ""
        book, year = tier(scene, to_int(q.get("shop_id")), to_int(q.get("year")))
        self.posts += 1
        record = {"sn": sn, "key": key, "option": option, "scene": scene,
                  "body": body if self.log_contents else log_shape(text), "hash": ok_hash, "duplicate": False,
                  "stored": False}
        if not ok_hash:
            say("post " + json.dumps(record, ensure_ascii=False))
            self.reply(conn, ref, {"code": 500, "serverindex": 0, "msg": "info hash mismatch"})
            return
        who = getattr(conn, "user", 0) or user
        client = self.client_of(conn, (scene, book, year, sn, key, info), who, option, key, text)
        own_sn = self.server_serial(client, scene, book, year, sn, option, text)
        record["client"], record["server_sn"] = client, own_sn
        text = self.posted_text(scene, book, year, own_sn, option, text, who)
        record["duplicate"] = (scene, book, year, own_sn, key) in self.stored
        post = (scene, book, year, own_sn, key, option, text)
        mode = self.ack_mode
        refusal = self.refuse_text if mode == "refuse" else ""
        if not refusal and not record["duplicate"]:
            refusal = (self.stale_refusal(client, *post) or self.unsure_delete(client, scene, book, year, sn, option)
                       or self.post_refusal(*post))
        item = None
        if refusal:
            record["refused"] = refusal
        elif mode in ("on", "storedhold"):
            record["stored"] = not record["duplicate"] and not self.deleted_elsewhere(client, *post)
            item = self.store_for(client, sn, key, info, post)
        elif mode == "hold":
            self.held_posts.append((client, sn, key, info, post, conn))
        # Stored before the reply is made: a server that writes its book before anything leaves
        # then has the post on disk before the client hears of it.
        self.reply(conn, ref, {"code": 200, "serverindex": 0, "data": ""})
        if refusal:
            rid = self.id_of_sn.get((scene, book, year, own_sn), to_int(get_field(text, "I")))
            self.push_packet("(uperror)(1|1|0|%d|%d|%d)E%d|I%d|error:%s" % (book, year, scene, sn, rid, refusal))
        elif item is not None and mode == "on":
            self.acknowledge(scene, book, year, item)
        say("post " + json.dumps(record, ensure_ascii=False))

    def client_of(self, conn, post, who=0, option=0, key=0, text=""):
        """The client a post is from: a stored post's own when it is sent again, or a resent
        changed new row's (a connection sends them for every client it was before a restart);
        else the connection's number, a new one at its first post."""
        scene, book, year, sn = post[:4]
        client = getattr(conn, "client", 0) if conn is not None else 0
        # A delete names no key and no text: two clients' deletes by one serial are the same post.
        acting = self.posted.get(post) if option != 3 else None
        if acting is None and option == 1 and (client, scene, book, year, sn) not in self.client_sn \
                and (scene, book, year, sn) in self.id_of_sn:
            resent = self.resent_row(client, scene, book, year, sn, key, text, who)
            acting = resent[0] if resent is not None else None
        if acting is None and not client:
            self.next_client += 1
            acting = self.next_client
            self.client_user[acting] = who
        if conn is not None:
            conn.client = client or acting
            conn.clients = getattr(conn, "clients", set()) | {conn.client, acting or conn.client}
        return acting or client

    def server_serial(self, client, scene, book, year, sn, option, text):
        """The serial the table knows a client's post by."""
        rows = self.table(scene, book, year)
        rid = to_int(row_field(scene, text, "I")) if option != 3 else 0
        if 0 < rid < LOCAL_ID_FLOOR and rid in rows and option != 1:
            return rows[rid]["sn"]  # a row the client had from the server
        # A new row is a new row whatever id it names: only its client's serial finds a row.
        own = self.client_sn.get((client, scene, book, year, sn))
        if own is not None:
            return own
        if option == 1 and (scene, book, year, sn) in self.id_of_sn:
            # A new row whose serial another client's row holds gets one of the server's.
            own = max([r["sn"] for r in rows.values()] + [sn]) + 1
            while (scene, book, year, own) in self.id_of_sn:
                own += 1
            self.client_sn[(client, scene, book, year, sn)] = own
            return own
        return sn

    def unsure_delete(self, client, scene, book, year, sn, option):
        """The reason a delete by a serial two clients' live rows share is refused, when the
        server cannot tell whose it is (a connection whose client it does not know yet): a
        guess could delete another client's voucher."""
        if option != 3 or (client, scene, book, year, sn) in self.client_sn:
            return ""
        rows = self.table(scene, book, year)
        live = lambda own: (self.id_of_sn.get((scene, book, year, own)) in rows
                            and not rows[self.id_of_sn[(scene, book, year, own)]]["deleted"])
        first = (scene, book, year, sn)
        if not live(sn) or (self.origin.get(first) or [None])[0] == client:
            return ""
        others = [own for (c, sc, b, y, s), own in self.client_sn.items()
                  if (sc, b, y, s) == first and own != sn and live(own)]
        if not others:
            return ""
        return "服务器有两张凭证用着这个序号，不能确定要删除哪一张，没有删除；请连上服务器后再删一次"

    def resent_row(self, client, scene, book, year, sn, key, text, who):
        """(its client, its serial) of the stored row a changed new row sent again on a new
        connection is, or None: see the module's note."""
        local_id = to_int(row_field(scene, text, "I"))
        if local_id < LOCAL_ID_FLOOR:
            return None
        live = set().union(*[getattr(c, "clients", set()) for c in self.connections() if c.alive]) - {0, client}
        made = [(c, own) for (c, sc, b, y, s), own in self.client_sn.items() if (sc, b, y, s) == (scene, book, year, sn)]
        held = {own for c, own in made if c in live}
        rows = self.table(scene, book, year)
        found = []
        for c, own in made:
            row = rows.get(self.id_of_sn.get((scene, book, year, own)))
            if (c == client or c in live or own in held or row is None or row["deleted"]
                    or self.origin.get((scene, book, year, own)) != [c, local_id] or self.client_user.get(c) != who):
                continue
            keys = [k[4] for k, by in self.posted.items() if by == c and k[:4] == (scene, book, year, sn)]
            if not keys or key <= max(keys):
                continue
            if scene == VOUCHER_SCENE and not voucher_lines(text) & voucher_lines(row["text"]):
                continue
            found.append((c, own))
        return found[0] if len(found) == 1 else None

    def stale_refusal(self, client, scene, book, year, sn, key, option, text):
        """The reason an edit made on a replaced version of its row is refused; "" when it is not."""
        rid = self.id_of_sn.get((scene, book, year, sn))
        row = self.table(scene, book, year).get(rid) if rid is not None else None
        by = self.changed_by.get((scene, book, year, sn), client)
        if row is None or by == client:
            return ""
        if option == 1:
            # A new row that is stored already is its client's resend: made on the version that
            # client posted, which another client has changed since.
            if to_int(row_field(scene, text, "I")) < LOCAL_ID_FLOOR:
                return ""
        elif option == 2:
            based_on = to_int(row_field(scene, text, "A"))
            if based_on <= 0 or based_on >= row["key"]:
                return ""
        else:
            return ""
        what = "这张凭证" if scene == VOUCHER_SCENE else "这一行"
        return "%s已被别人修改，请看过新的内容后再改（你改的是旧的版本）" % what

    def store_for(self, client, client_sn, key, info, post):
        """Stores a client's post; the acknowledgement item carries the client's own serial."""
        scene, book, year, sn = post[:4]
        if self.deleted_elsewhere(client, *post):
            return with_serial("D%d|%d|gone:1" % (self.id_of_sn[(scene, book, year, sn)], sn), sn, client_sn)
        # Noted before the store, which may write the book to disk.
        self.posted[(scene, book, year, client_sn, key, info)] = client
        self.client_sn[(client, scene, book, year, client_sn)] = sn
        self.changed_by[(scene, book, year, sn)] = client
        local_id = to_int(row_field(scene, post[6], "I"))
        if post[5] == 1 and local_id >= LOCAL_ID_FLOOR:
            self.origin.setdefault((scene, book, year, sn), [client, local_id])
        return with_serial(self.store(*post), sn, client_sn)

    def posted_text(self, scene, book, year, sn, option, text, user):
        """The text a post is stored with, user being the one signed in on its connection (0 when
        unknown). A server of its own rules replaces this."""
        return text

    def post_refusal(self, scene, book, year, sn, key, option, text):
        """The error text a post is refused with; "" takes it. A server of its own rules replaces this."""
        return ""

    def deleted_elsewhere(self, client, scene, book, year, sn, key, option, text=""):
        """Whether a client's delete finds its row deleted by another client's post: nothing is
        stored, and the acknowledgement says the row was gone ("gone:1"), not that this post
        removed it. A delete names no key, so the client's own delete heard again is told apart
        by who deleted the row."""
        rid = self.id_of_sn.get((scene, book, year, sn))
        row = self.table(scene, book, year).get(rid) if option == 3 and rid is not None else None
        return row is not None and row["deleted"] and self.changed_by.get((scene, book, year, sn), client) != client

    def store(self, scene, book, year, sn, key, option, text):
        """Stores a post once per (serial number, key); returns the acknowledgement item."""
        rows = self.table(scene, book, year)
        rid = self.id_of_sn.get((scene, book, year, sn))
        if rid is None:
            rid = to_int(get_field(text, "I"))
            if rid >= LOCAL_ID_FLOOR or rid <= 0 or (option == 1 and rid in rows):
                rid = self.next_id.setdefault(scene, 600 + scene * 1000)
                self.next_id[scene] = rid + 1
            self.id_of_sn[(scene, book, year, sn)] = rid
        if (scene, book, year, sn, key) not in self.stored:
            self.stored.add((scene, book, year, sn, key))
            text = self.number_voucher(scene, rows, rid, text, self.numbered_by_year(book))
            if option == 3:
                if rid in rows:
                    rows[rid]["deleted"] = True
                    rows[rid]["key"] = self.bump()
            else:
                rows[rid] = {"id": rid, "sn": sn, "key": self.bump(), "text": text, "deleted": False}
        row = rows.get(rid)
        if option == 3:
            return "D%d|%d" % (rid, sn)
        if scene == VOUCHER_SCENE and row is not None:
            if self.ack_form == "packed":
                body = compact_part(row["text"]) or ""
                return "I%d|E%d|A%d|ha:%d|hb:%s|hd:%s|hu:1" % (rid, sn, row["key"], year, voucher_get(body, "M") or 0,
                                                             voucher_get(body, "*") or 0)
            if self.ack_form == "flag":
                return "I%d|E%d|A%d|ha:%d|flag:1|hu:2" % (rid, sn, row["key"], year)
            return self.row_text(scene, row)
        return "I%d|E%d|A%d" % (rid, sn, row["key"] if row else self.seq)

    def numbered_by_year(self, book):
        """Whether the book numbers its vouchers through the year (its setting "voucher_number_period"
        is "year", as a book built from a workbook numbered per year has it) rather than per month."""
        for r in self.tables.get((CONFIG_SCENE, book, 0), {}).values():
            if not r["deleted"] and get_field(r["text"], "key") == NUMBER_PERIOD_KEY:
                return get_field(r["text"], "value") == "year"
        return False

    def number_voucher(self, scene, rows, rid, text, by_year=False):
        """The text with the voucher's number: kept when it has one, else the next of its word in its
        numbering period (the month, or the year for a book numbered per year). A stored voucher
        posted without a number keeps its own only while its word and period stay: moved to another
        word it takes that word's next, as its old number may be taken there."""
        body = compact_part(text) if self.doc_numbers and scene == VOUCHER_SCENE else None
        if not body or to_int(voucher_get(body, "*")) > 0:
            return text
        word, month, _ = voucher_index(text)
        period = 0 if by_year else month
        old = rows.get(rid)
        number = 0
        if old:
            old_word, old_month, old_number = voucher_index(old["text"])
            if (old_word, 0 if by_year else old_month) == (word, period):
                number = old_number
        if number <= 0:
            # The voucher's own row need not be left out: had it a number in this word and period,
            # it kept it above.
            number = 1 + highest_number(rows, word, None if by_year else month)
        return text[:text.find("~1|")] + voucher_set(body, {"*": number})

    @staticmethod
    def full_title(rows, rid):
        title = get_field(rows[rid]["text"], "T")
        seen = {rid}
        parent = to_int(get_field(rows[rid]["text"], "P"))
        for _ in range(20):
            if parent <= 0 or parent in seen or parent not in rows:
                break
            seen.add(parent)
            title = get_field(rows[parent]["text"], "T") + "-" + title
            parent = to_int(get_field(rows[parent]["text"], "P"))
        return title

    def acknowledge(self, scene, book, year, item, conn=None):
        self.push_packet("(up)(1|1|%d|%d|%d|%d)%s" % (self.table_key(self.table(scene, book, year)), book, year, scene,
                                                       item), conn=conn)

    # ---- commands ----
    def command(self, line):
        cmd, _, rest = line.partition(" ")
        with self.state:
            if self.cache_command(cmd, rest):
                return
        super().command(line)

    def cache_command(self, cmd, rest):
        a = rest.split(" ")
        if cmd == "user":
            self.users[a[1]] = {"id": to_int(a[0]), "digest": a[2], "key": self.bump()}
        elif cmd == "member":
            mid, uid, shop, begin, year, month = (to_int(a[0]), to_int(a[1]), to_int(a[2]), a[3], a[4], a[5])
            name = rest.split(" ", 6)[6]
            text = "I%d|E%d|T%s|user_id:%d|shop_id:%d|date:%s_%s_%s|ismanage:1|yd:%s" % (
                mid, mid, name, uid, shop, begin, year, month, year)
            self.put_row(SHOP_USER_SCENE, 0, 0, text)
        elif cmd == "person":
            self.persons[to_int(a[0])] = {"name": rest.split(" ", 1)[1], "key": self.bump()}
        elif cmd == "row":
            scene, book, year = to_int(a[0]), to_int(a[1]), to_int(a[2])
            self.put_row(scene, book, year, rest.split(" ", 3)[3])
        elif cmd == "rows":
            scene, book, year, first, count = (to_int(x) for x in a[:5])
            prefix = rest.split(" ", 5)[5] if len(a) > 5 else "row"
            for rid in range(first, first + count):
                self.put_row(scene, book, year, "I%d|E%d|T%s%d" % (rid, rid, prefix, rid))
        elif cmd == "config":
            self.configs[to_int(a[0])] = {"key": a[1], "value": rest.split(" ", 2)[2], "skey": self.bump()}
        elif cmd == "pagesize":
            self.page_size = max(1, to_int(a[0], 50))
        elif cmd == "pushdelay":
            self.push_delay = to_int(a[0]) / 1000.0
        elif cmd == "acks":
            self.ack_mode = a[0]
            self.refuse_text = rest.split(" ", 1)[1] if len(a) > 1 else ""
        elif cmd == "release":
            held, self.held_posts = self.held_posts, []
            for client, client_sn, key, info, post, conn in held:
                # Its serial is the server's choice as it is stored: another client's row may
                # have taken the client's meanwhile. Its client hears the acknowledgement, the
                # others of the change.
                scene, book, year, _, _, option, text = post
                post = (scene, book, year, self.server_serial(client, scene, book, year, client_sn, option, text)) + post[4:]
                before = self.seq
                item = self.store_for(client, client_sn, key, info, post)
                self.acknowledge(post[0], post[1], post[2], item, conn if conn is not None and conn.alive else None)
                if conn is not None and self.seq != before:
                    self.announce(conn, before)
        elif cmd == "ackform":
            self.ack_form = a[0]
        elif cmd == "intoonbook":
            self.into_mode = a[0]
            self.into_arg = rest.split(" ", 1)[1] if len(a) > 1 else ""
        elif cmd == "answerheld":
            held, self.held_into = self.held_into, []
            for ref in held:
                self.reply(self.conn, ref, {"code": 200, "serverindex": 0, "data": "ok"})
        elif cmd == "duplicate":
            self.duplicate = a[0] == "on"
        elif cmd == "reverse":
            self.reverse = a[0] == "on"
        elif cmd == "dirty":
            scene, book, year = to_int(a[0]), to_int(a[1]), to_int(a[2])
            key = self.table_key(self.table(scene, book, year))
            self.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, key))
        elif cmd == "header2":
            rows = self.table(2, 0, 0)
            self.push_packet("(1|1||||2)" + ";".join(self.row_text(2, r) for r in rows.values()))
        elif cmd == "beginaux":
            self.begin_aux = rest
        elif cmd == "beginsave":
            self.begin_save = a[0]
            self.begin_refuse = rest.split(" ", 1)[1] if len(a) > 1 else ""
        elif cmd == "beginrelease":
            held, self.held_sheet_saves = self.held_sheet_saves, []
            for conn, ref, answer in held:
                self.reply(conn, ref, answer)
        elif cmd == "singleuser":
            self.push_packet(a[0], 16)
        elif cmd == "docfilter":
            self.doc_filter = a[0] == "on"
        elif cmd == "docdelay":
            self.doc_delay = to_int(a[0]) / 1000.0
        elif cmd == "scenehold":
            self.held_scenes.add(to_int(a[0]))
        elif cmd == "scenerelease":
            scene = to_int(a[0])
            self.held_scenes.discard(scene)
            held = [h for h in self.held_diffs if h[1] == scene]
            self.held_diffs = [h for h in self.held_diffs if h[1] != scene]
            for conn, _, book, yr, since, water, user in held:
                self.index_transfer(scene, book, yr, since, water, user, conn)
        elif cmd == "dochold":
            self.doc_hold = a[0] == "on"
        elif cmd == "docrelease":
            self.doc_hold = False
            held, self.held_docs = self.held_docs, []
            for conn, text in held:
                for _ in range(2 if self.duplicate else 1):
                    self.enqueue(conn, None, text, 7, self.doc_delay)
        elif cmd == "doclose":
            self.doc_lose = to_int(a[0])
        elif cmd == "docindex":
            self.push_packet("(docindex)" + rest)
        elif cmd == "fetches":
            self.fetch_rows = a[0] == "on"
        elif cmd == "docnumbers":
            self.doc_numbers = a[0] == "on"
        elif cmd == "dump":
            scene, book, year = to_int(a[0]), to_int(a[1]), to_int(a[2])
            rows = self.table(scene, book, year)
            say("table " + json.dumps({"scene": scene, "book": book, "year": year, "key": self.table_key(rows),
                                       "rows": [{"id": r["id"], "sn": r["sn"], "key": r["key"],
                                                 "text": r["text"], "deleted": r["deleted"]}
                                                for r in sorted(rows.values(), key=lambda r: r["id"])]},
                                      ensure_ascii=False))
        elif cmd == "titles":
            scene, book, year = to_int(a[0]), to_int(a[1]), to_int(a[2])
            live = {k: r for k, r in self.table(scene, book, year).items() if not r["deleted"]}
            say("titles " + json.dumps({str(k): self.full_title(live, k) for k in sorted(live)}, ensure_ascii=False))
        elif cmd == "posts":
            say("posts %d" % self.posts)
        else:
            return False
        return True


def main(one_connection=False):
    if len(sys.argv) < 2 or sys.argv[1] != "serve":
        raise SystemExit("usage: cache_server.py serve [options]")
    CacheServer(sys.argv[2:], one_connection).serve()


if __name__ == "__main__":
    main()
