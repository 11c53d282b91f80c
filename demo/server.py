#!/usr/bin/python3
"""The demo business server: the loopback test peers grown into something a person can use.

  server.py [--list-port 18480] [--port 18481] [--state FILE] [--pages DIR] [--reset] [--seed N] [--tls]
            [--exit-on-eof] [--log-level 2|3]

Listens on 127.0.0.1 only. The list port answers "GET /wqf/release.txt" with the endpoint list
the client's discovery reads, naming the business port; the business port speaks the cache
server's conversation over the sample book, with every client that connects: each keeps its
connection and conversation, and a change one of them posts is announced to the others in that
book, which fetch it as a differential update. The book lives in a database (store.py; by default
book.db under the client's workspace folder), where every change is committed before the server
answers, so entries survive a restart of either side; a missing book is made afresh from the
sample book. A JSON state file an older server kept (book.json beside the database; --state
naming a .json file names the database beside it) is moved into a new database once, at the
first start, and kept as book.json.moved. Page files come from
the pages folder and are announced as page-file rows, so an edited page reaches the client.
With --tls the business port speaks TLS 1.2 with a self-signed certificate kept beside the
book, and the server prints "pin HEX", the SHA-256 of the certificate the client pins.

Test commands (stdin): "dieafter NAME": the next calls of the demo's own named NAME do their
work and write the book, then the server ends before answering ("died before answering").
"dieanswered NAME": the same, but the server answers first ("died after answering"); nothing
the client asks after that answer is served.
"password ACCOUNT PASSWORD": the account's password, as a change of it would set it.

Output lines: "list http://127.0.0.1:P/wqf/release.txt", "port N", "ready", the cache
server's "call" and "post" lines (passwords left out; at the everyday log level 2 the shape of
what a call or post carries, its length, field names and ids, and its texts and amounts only at
the diagnostic level 3, as the client's own logs), "login ACCOUNT ok|refused", "signup NAME
ok ID|refused", "account OLD -> NEW ok" or "account NAME refused", "resume ACCOUNT ok|refused" (a
reconnected client's session), "refused NAME REASON" for a call or post its connection may not
make, and "unknown NAME" for a named call nobody answers (it gets an error reply).

Who may ask what: a connection is nobody's until a user signs in on it (calls_user.py). Signing in
and up, the page files and the shared tables of no book (what the login page needs) are open to
every connection; every other call needs a signed-in user, and a call or post that names a book
(its "shop_id", the book entered, the book of a membership row posted) needs a member of that
book. A refused call gets code 501 and the reason, which the client shows; a post of a connection
nobody signed in on gets an error reply, and the client sends it again later (a reconnected client
may post before its session is taken up); a post into a book the user is no member of is refused
as the server's other refusals of posts are, with "(uperror)". The tables every book shares are
the server's: no post changes the menus, the account standards, the page files or the sample
reports, whoever sends it; a report a user saved from the designer is changed or deleted by its
maker alone, and a row of a user's own (scenes 1 and 12) by the user who added it.
"""
import argparse
import errno
import hashlib
import http.server
import json
import os
import re
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cache_server  # noqa: E402
import calls_voucher  # noqa: E402
import calls_ledger  # noqa: E402
import calls_report  # noqa: E402
import calls_plugins  # noqa: E402
import calls_accounts  # noqa: E402
import calls_balance  # noqa: E402
import calls_upload  # noqa: E402
import calls_month  # noqa: E402
import calls_user  # noqa: E402
import frame_server  # noqa: E402
import make_book  # noqa: E402
import make_small_book  # noqa: E402
import store  # noqa: E402
import tracked  # noqa: E402

LIST_PATH = "/wqf/release.txt"
JSFILE_SCENE = 2
EVERYDAY_LOG_LEVEL, DIAGNOSTIC_LOG_LEVEL = 2, 3
say = cache_server.say

# Script that several pages share is kept once: a page line "[[part NAME]]" stands for
# page_parts/NAME.js, put in before the page is served.
PARTS_DIR = os.path.join(HERE, "page_parts")
PART_LINE = re.compile(r"^\[\[part ([a-z_]+)\]\]$", re.M)


def with_parts(name, text):
    def part(m):
        path = os.path.join(PARTS_DIR, m.group(1) + ".js")
        if not os.path.isfile(path):
            raise ValueError('page %s names the script part "%s", which %s does not hold' % (name, m.group(1), PARTS_DIR))
        with open(path, encoding="utf-8") as f:
            return f.read().rstrip("\n")
    return PART_LINE.sub(part, text)


def demo_certificate(folder):
    """Certificate and key files for 127.0.0.1 beside the book, and the certificate's pin; made
    anew only when missing or about to run out, so a pinned client keeps working."""
    import datetime
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    cert_path, key_path = os.path.join(folder, "tls.crt"), os.path.join(folder, "tls.key")
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = None
    if os.path.exists(cert_path) and os.path.exists(key_path):
        with open(cert_path, "rb") as f:
            cert = x509.load_pem_x509_certificate(f.read())
        end = getattr(cert, "not_valid_after_utc", None) or cert.not_valid_after.replace(tzinfo=datetime.timezone.utc)
        if end < now + datetime.timedelta(days=1):
            cert = None
    if cert is None:
        key = ec.generate_private_key(ec.SECP256R1())
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
        cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=3650)).sign(key, hashes.SHA256()))
        os.makedirs(folder, exist_ok=True)
        fd = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        with open(cert_path, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
    pin = hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).hexdigest()
    return cert_path, key_path, pin


def workspace_folder():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "青禾簿")


class Fallback(frame_server.Server):
    """Below the cache server's own handlers: a named call that nobody answers gets an error reply
    instead of the silence a test peer keeps."""

    def on_frame(self, conn, kind, ref, text, raw=b""):
        if kind == 2:
            try:
                name = json.loads(text).get("f", "")
            except ValueError:
                name = None
            if name is not None and name != "getWebFile" and name not in self.replies:
                say("unknown " + name)
                self.send_text(conn, 2, ref, json.dumps({"code": 404, "msg": "演示服务器没有这个功能: " + name},
                                                        ensure_ascii=False))
                return
        super().on_frame(conn, kind, ref, text, raw)


# Calls any connection may make; those of SHARED_READS only while they name no book.
OPEN_CALLS = {"user\\userlogin", "user\\createNewUser", "getWebFile", "Cash\\getDifferentialUpdateUser"}
SHARED_READS = {"Cash\\getDifferentialUpdate", "cash\\getSourceData"}
POST_CALL = "cash\\clientpostdata"
NOT_A_MEMBER = "你不是这个账套的成员，不能查看或修改它"
USERS_ARE_THE_SERVERS = "账号只能在登录页注册和修改"
# The tables every book shares (菜单, 会计准则, the page files, the reports) are the server's.
SHARED_TABLE = "这是所有账套共用的数据，由服务器维护，不能修改"
SAMPLE_REPORT = "示例报表由服务器提供，不能修改或删除"
NOT_THE_MAKER = calls_upload.NOT_THE_MAKER
REPORTS_FROM_DESIGNER = "报表只能在报表设计器里用“保存为报表”保存"
NOT_YOUR_ROW = "这一行不是你添加的，不能修改或删除"
PLUS_SCENE = 7
# Shared tables whose rows are their users' own: what a user did, the feedback he sent.
USERS_OWN_SCENES = {1, 12}


def post_parts(data):
    """(book the query names, year, scene, serial, option, row text) of a posted edit."""
    prefix, _, rest = data.partition("&info=")
    parts = rest.partition("_@@_")[2].split("_@_", 5)
    q = cache_server.query_fields(prefix)
    get = lambda i: parts[i] if len(parts) > i else ""
    return (cache_server.to_int(q.get("shop_id")), cache_server.to_int(q.get("year")), cache_server.to_int(get(0)),
            cache_server.to_int(get(1)), cache_server.to_int(get(2)), get(5))


def state_folder(path):
    """Makes the state file's folder, and those above it that are missing, for the server's owner
    alone; a folder that is there already is left as it is."""
    folder = os.path.dirname(os.path.abspath(path))
    missing = []
    while not os.path.isdir(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    for folder in reversed(missing):
        try:
            os.mkdir(folder, 0o700)
        except OSError as e:
            if e.errno != errno.EEXIST:
                raise


class DemoServer(cache_server.CacheServer, Fallback):
    def __init__(self, state_path, pages_dir, tls=None, log_level=EVERYDAY_LOG_LEVEL):
        super().__init__(["--tls", tls[0], tls[1]] if tls else [])
        self.log_contents = log_level >= DIAGNOSTIC_LOG_LEVEL
        self.pin = tls[2] if tls else None
        # The database; a .json name is an older server's state file, moved into the database
        # beside it.
        self.state_path = state_path[:-len(".json")] + ".db" if state_path.endswith(".json") else state_path
        self.json_path = os.path.splitext(self.state_path)[0] + ".json"
        self.book_store = store.Store(self.state_path)
        self.light_snapshot = False  # store.py's: snapshot() leaves out the row tables and records
        for name in store.KEYED:  # records that note their changes for the store
            setattr(self, name, store.keyed(name, []))
        self.pages_dir = pages_dir
        self.saved_seq = -1
        self.own = {}
        self.sessions = {}  # digest of a session key -> {user, made}: see calls_user.py
        # Test switch ("dieafter NAME"): the server does such a call's work, writes the book and
        # ends before it answers, as a server that dies at the worst moment.
        self.die_after, self.dying = set(), False
        self.die_answered, self.dying_answered = set(), False
        # Test switch ("callhold NAME", "callrelease NAME"): such calls wait unanswered until
        # released, then are answered in the order they came, as a server slow with a big book.
        self.held_calls, self.held_answers = set(), []
        calls_user.register(self)
        calls_voucher.register(self)
        calls_ledger.register(self)
        calls_report.register(self)
        calls_plugins.register(self)
        calls_accounts.register(self)
        calls_balance.register(self)
        calls_upload.register(self)
        calls_month.register(self)

    # ---- the book on disk ----
    def snapshot(self):
        s = {
            "seq": self.seq,
            "next_id": sorted(self.next_id.items()),
            "next_client": self.next_client,
            "client_user": sorted([k, v] for k, v in self.client_user.items()),
            "users": self.users,
            "persons": sorted([k, v] for k, v in self.persons.items()),
            "configs": sorted([k, v] for k, v in self.configs.items()),
            "sessions": sorted([k, v] for k, v in self.sessions.items()),
        }
        if not self.light_snapshot:
            # Copies of the rows: a rollback to this snapshot must not keep a change made in place.
            s["tables"] = [[s_, b, y, [dict(r) for r in sorted(rows.values(), key=lambda r: r["id"])]]
                           for (s_, b, y), rows in sorted(self.tables.items())]
            s["id_of_sn"] = [list(k) + [v] for k, v in sorted(self.id_of_sn.items())]
            s["stored"] = sorted(list(k) for k in self.stored)
            s["client_sn"] = sorted(list(k) + [v] for k, v in self.client_sn.items())
            s["posted"] = sorted(list(k) + [v] for k, v in self.posted.items())
            s["changed_by"] = sorted(list(k) + [v] for k, v in self.changed_by.items())
            s["origin"] = sorted(list(k) + v for k, v in self.origin.items())
        return s

    def restore(self, s):
        self.seq = s["seq"]
        self.tables = tracked.Tables(((t[0], t[1], t[2]), {r["id"]: r for r in t[3]}) for t in s["tables"])
        for name in store.KEYED:
            setattr(self, name, store.keyed(name, s.get(name, [])))
        self.next_id = {k: v for k, v in s["next_id"]}
        self.next_client = s.get("next_client", 0)
        self.client_user = {k: v for k, v in s.get("client_user", [])}
        self.users = s["users"]
        self.persons = {k: v for k, v in s["persons"]}
        self.configs = {k: v for k, v in s["configs"]}
        self.sessions = {k: v for k, v in s.get("sessions", [])}

    def save(self):
        """Writes what changed since the last save, committed when it returns."""
        with self.state:
            if self.seq == self.saved_seq and not self.book_store.pending(self):
                return
            self.book_store.save(self)
            self.saved_seq = self.seq

    def has_book(self):
        """Whether a book is kept on disk: the database, or a JSON state file to move into it."""
        return self.book_store.exists() or os.path.exists(self.json_path)

    # What the server sends can acknowledge a change: it leaves only once the change is on disk,
    # so a server killed right after an acknowledgement has not lost what the client let go of.
    def reply(self, conn, ref, obj):
        self.save()
        if self.dying:
            say("died before answering")
            os._exit(9)
        super().reply(conn, ref, obj)
        if self.dying_answered:
            say("died after answering")
            # The book stays held, so nothing asked after the answer is served, while the answer
            # has time to reach the client before the connection breaks.
            time.sleep(0.5)
            os._exit(9)

    def push_packet(self, text, index=7, conn=None):
        self.save()
        super().push_packet(text, index, conn)

    def load(self, seed, reset):
        state_folder(self.state_path)
        if reset:
            self.book_store.remove()
        kept = self.book_store.read()
        if kept is not None:
            self.restore(kept)
            self.book_store.adopt(self)
            self.saved_seq = self.seq
            say("book " + self.state_path)
            self.add_account_types()
            self.renew_menu()
        elif not reset and os.path.exists(self.json_path):
            self.move_json()
        else:
            for line in (make_book.make_book(seed) + make_small_book.make_small_book()).splitlines():
                cmd, _, rest = line.partition(" ")
                if not self.cache_command(cmd, rest):
                    raise ValueError("sample book line not understood: " + line)
            self.book_store.create(self)
            self.saved_seq = self.seq
            say("book new " + self.state_path)
        for account, u in self.users.items():
            if calls_user.normalise(u, account):
                self.bump()  # the sample user's new salted hash is written at once
        self.load_pages()
        self.save()

    def move_json(self):
        """Moves an older server's JSON state file into a new database, in one transaction, and
        keeps the file beside it as .moved, which no later start reads."""
        os.chmod(self.json_path, 0o600)  # it holds the password hashes as the database does
        with open(self.json_path, encoding="utf-8") as f:
            self.restore(json.load(f))
        self.book_store.create(self)
        self.saved_seq = self.seq
        os.replace(self.json_path, self.json_path + ".moved")
        store.sync_folder(self.json_path)
        say("book %s moved from %s" % (self.state_path, self.json_path))
        self.add_account_types()
        self.renew_menu()

    def add_account_types(self):
        """A book kept before the server wrote account types gets them, as a new book has them."""
        books = {cache_server.to_int(cache_server.get_field(r["text"], "shop_id"))
                 for r in self.table(cache_server.SHOP_USER_SCENE, 0, 0).values() if not r["deleted"]}
        for book in sorted(books - {0}):
            if not self.tables.get((make_book.ACCOUNT_TYPE_SCENE, book, 0)):
                for line in make_book.account_type_rows(book):
                    self.cache_command(*line.split(" ", 1))

    def renew_menu(self):
        """A book kept before a menu item was added gets the menu a new book has. No client can
        change the menu, so a row that differs from the server's own is an older one of it."""
        rows = self.table(cache_server.MENU_SCENE, 0, 0)
        for line in make_small_book.menu_lines():
            text = line.split(" ", 4)[4]
            row = rows.get(cache_server.to_int(cache_server.get_field(text, "I")))
            if row is None or row["deleted"] or row["text"] != text:
                self.cache_command(*line.split(" ", 1))

    def load_pages(self):
        """Every file of the pages folder and its sub-folders is a page, named by its path with
        "/" ("acwork/over.html"); its version is a digest of its text, and the page-file rows
        change only for pages that changed, so the client fetches just those. A page keeps the
        row id it was given: the pages directly in the folder are numbered first, in name order,
        and a page added later comes after every id in use."""
        rows = self.table(JSFILE_SCENE, 0, 0)
        by_name = {server_row["text"].split("|T", 1)[1].split("|", 1)[0]: server_row for server_row in rows.values()}
        names = []
        for folder, dirs, files in os.walk(self.pages_dir):
            dirs.sort()
            rel = os.path.relpath(folder, self.pages_dir)
            names += [n if rel == "." else rel.replace(os.sep, "/") + "/" + n for n in files]
        names.sort(key=lambda n: ("/" in n, n))
        used = {server_row["id"] for server_row in by_name.values()}
        next_id = 1
        for name in names:
            with open(os.path.join(self.pages_dir, *name.split("/")), encoding="utf-8", newline="") as f:
                text = with_parts(name, f.read().replace("\r\n", "\n")).replace("\n", "\r\n")  # as the client's pages are
            version = hashlib.sha1(text.encode("utf-8")).hexdigest()[:12]
            self.webpages[name] = {"name": name, "version": version, "text": text}
            if name in by_name:
                n = by_name[name]["id"]
            else:
                while next_id in used:
                    next_id += 1
                n = next_id
                used.add(n)
            row_text = "I%d|E%d|T%s|C%s" % (n, n, name, version)
            if name not in by_name or by_name[name]["text"] != row_text:
                self.put_row(JSFILE_SCENE, 0, 0, row_text)

    # ---- who may ask what ----
    def call_user(self, conn, call):
        return getattr(conn, "user", 0) if conn is not None else 0

    def fetched_rows(self, scene, rows, user):
        if scene == cache_server.SHOP_USER_SCENE:  # as in the differences: the user's own memberships
            return [r for r in rows if cache_server.to_int(cache_server.get_field(r["text"], "user_id")) == user]
        return rows

    def is_member(self, user, book):
        return user > 0 and any(
            not r["deleted"] and cache_server.to_int(cache_server.get_field(r["text"], "user_id")) == user
            and cache_server.to_int(cache_server.get_field(r["text"], "shop_id")) == book
            for r in self.table(cache_server.SHOP_USER_SCENE, 0, 0).values())

    def books_named(self, name, data):
        """The books a call reads or changes, as its handler finds them in its data."""
        if name == POST_CALL:
            shop, year, scene, sn, option, text = post_parts(data)
            books = {shop, cache_server.tier(scene, shop, year)[0]}
            if scene == cache_server.SHOP_USER_SCENE:
                # A membership is its book's: a new one, and the one it replaces or deletes.
                books.add(cache_server.to_int(cache_server.get_field(text, "shop_id")))
                rows = self.table(scene, 0, 0)
                for rid in (self.id_of_sn.get((scene, 0, 0, sn)), cache_server.to_int(cache_server.get_field(text, "I"))):
                    if rid in rows:
                        books.add(cache_server.to_int(cache_server.get_field(rows[rid]["text"], "shop_id")))
        else:
            q = cache_server.query_fields(data)
            books = {cache_server.to_int(q.get("shop_id")), cache_server.to_int(q.get("shopid"))}
        return {b for b in books if b > 0}

    def refusal(self, conn, name, data):
        """Why the connection may not make this call; "" when it may."""
        if name in OPEN_CALLS:
            return ""
        user = self.call_user(conn, {})
        with self.state:
            books = self.books_named(name, data)
            if not user:
                return "" if name in SHARED_READS and not books else calls_user.SIGN_IN_FIRST
            if name == POST_CALL and post_parts(data)[2] == cache_server.USER_SCENE:
                return USERS_ARE_THE_SERVERS
            if name == POST_CALL:
                why = self.shared_refusal(user, data)
                if why:
                    return why
            if any(not self.is_member(user, b) for b in books):
                return NOT_A_MEMBER
        return ""

    def shared_refusal(self, user, data):
        """Why the user may not post this into a table every book shares; "" when he may, or when
        it is a book's table (or a membership, which has its book's rules)."""
        _, _, scene, sn, option, text = post_parts(data)
        if cache_server.tier(scene, 1, 1)[0] or scene in (cache_server.USER_SCENE, cache_server.SHOP_USER_SCENE):
            return ""  # a book's table, whatever book the post names
        if scene != PLUS_SCENE and scene not in USERS_OWN_SCENES:
            return SHARED_TABLE
        rows = self.table(scene, 0, 0)
        named = cache_server.to_int(cache_server.row_field(scene, text, "I"))
        # An edit names its row by id; a delete only by the serial the server gave the row.
        row = rows.get(named) if option == 2 and 0 < named < cache_server.LOCAL_ID_FLOOR else None
        if row is None and option != 1:
            row = rows.get(self.id_of_sn.get((scene, 0, 0, sn)))
        if row is None or row["deleted"]:
            if scene == PLUS_SCENE:
                return REPORTS_FROM_DESIGNER
            return "" if option == 1 else NOT_YOUR_ROW
        if scene == PLUS_SCENE:
            maker = self.uploads.maker_of(row["id"])
            return "" if maker == user else NOT_THE_MAKER if maker else SAMPLE_REPORT
        made = self.origin.get((scene, 0, 0, row["sn"]))
        return "" if made and self.client_user.get(made[0]) == user else NOT_YOUR_ROW

    def refuse(self, conn, ref, name, data, why):
        say("refused %s %s" % (name, why))
        if name != POST_CALL:
            self.reply(conn, ref, {"code": calls_user.NAME_REFUSED, "msg": why})
        elif why == calls_user.SIGN_IN_FIRST:
            # Not the client's fault: it sends the post again, by then signed in.
            self.reply(conn, ref, {"code": 401, "msg": why})
        else:
            shop, year, scene, sn, _, text = post_parts(data)
            book, year = cache_server.tier(scene, shop, year)
            self.reply(conn, ref, {"code": 200, "serverindex": 0, "data": ""})
            self.push_packet("(uperror)(1|1|0|%d|%d|%d)E%d|I%d|error:%s" % (
                book, year, scene, sn, cache_server.to_int(cache_server.row_field(scene, text, "I")), why), conn=conn)

    # ---- named calls of the demo's own ----
    def on_frame(self, conn, kind, ref, text, raw=b""):
        if kind == 2:
            try:
                call = json.loads(text)
            except ValueError:
                call = {}
            if not isinstance(call, dict):
                call = {}
            name, data = call.get("f", ""), call.get("d", "")
            name, data = name if isinstance(name, str) else "", data if isinstance(data, str) else ""
            why = self.refusal(conn, name, data)
            if why:
                self.refuse(conn, ref, name, data, why)
                return
            handler = self.own.get(name)
            if handler and name in self.held_calls:
                with self.state:
                    self.held_answers.append((conn, name, ref, data))
                say("held " + name)
                return
            if handler:
                self.dying = name in self.die_after
                self.dying_answered = name in self.die_answered
                self.answer_call(conn, handler, ref, call.get("d", ""))
                return
        super().on_frame(conn, kind, ref, text, raw)
        self.save()

    def cache_command(self, cmd, rest):
        if cmd == "dieafter":
            self.die_after.add(rest.strip())
            say("dieafter " + rest.strip())
            return True
        if cmd == "dieanswered":
            self.die_answered.add(rest.strip())
            say("dieanswered " + rest.strip())
            return True
        if cmd == "callhold":
            self.held_calls.add(rest.strip())
            say("callhold " + rest.strip())
            return True
        if cmd == "callrelease":
            name = rest.strip()
            self.held_calls.discard(name)
            held = [h for h in self.held_answers if h[1] == name]
            self.held_answers = [h for h in self.held_answers if h[1] != name]
            for conn, _, ref, data in held:
                if conn.alive:
                    self.answer_call(conn, self.own[name], ref, data)
            say("callrelease %s %d" % (name, len(held)))
            return True
        if cmd == "password":
            account, _, password = rest.strip().partition(" ")
            user = self.users.get(account)
            if user is None or not password:
                say("password %s refused" % account)
                return True
            calls_user.set_password(user, password)
            user["key"] = self.bump()
            calls_user.end_sessions(self, user["id"])
            say("password %s ok" % account)
            return True
        return super().cache_command(cmd, rest)

    # ---- the endpoint list ----
    def serve_list(self, list_port, business_port):
        body = ("[release]{127.0.0.1:%d}\n" % business_port).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                found = self.path.split("?", 1)[0] == LIST_PATH
                self.send_response(200 if found else 404)
                self.send_header("Content-Type", "text/plain; charset=utf-8")
                self.send_header("Content-Length", str(len(body) if found else 0))
                self.end_headers()
                if found:
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", list_port), Handler)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        return httpd.server_address[1]

    def run(self, list_port, port, exit_on_eof=False):
        self.exit_on_eof = exit_on_eof
        self.port = self.listen(port)
        list_port = self.serve_list(list_port, self.port)
        say("list http://127.0.0.1:%d%s" % (list_port, LIST_PATH))
        say("port %d" % self.port)
        if self.pin:
            say("pin " + self.pin)

        def stop():
            # Every call saves as it ends; a call stuck in a send to a client that stopped
            # reading must not keep the server from ending.
            if self.state.acquire(timeout=3):
                self.save()
            else:
                say("stopped while a call held the book: its change was not saved")
            os._exit(0)

        def commands():  # test commands, as the test peers take them
            for line in sys.stdin:
                line = line.strip()
                if line:
                    try:
                        self.command(line)
                        self.save()
                    except Exception as e:  # a bad command must not end the server
                        say("cmderror " + str(e))
            if self.exit_on_eof:
                stop()

        threading.Thread(target=commands, daemon=True).start()
        say("ready")
        # Every thread blocks the stop signals (see main), so they reach this wait and never
        # kill the server before it has saved.
        signal.sigwait(STOP_SIGNALS)
        stop()


STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT}


def main():
    # Before any thread starts, so that every thread inherits the mask: a stop signal taken by
    # another thread would leave the main thread waiting, or end the server unsaved.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    p = argparse.ArgumentParser(description="青禾簿 demo business server (loopback only)")
    p.add_argument("--list-port", type=int, default=18480)
    p.add_argument("--port", type=int, default=18481)
    p.add_argument("--state", default=os.path.join(workspace_folder(), "demo", "book.db"))
    p.add_argument("--pages", default=os.path.join(HERE, "pages"))
    p.add_argument("--seed", type=int, default=2024)
    p.add_argument("--reset", action="store_true", help="start again from the sample book")
    p.add_argument("--exit-on-eof", action="store_true", help="end when stdin closes, as the test peers do")
    p.add_argument("--tls", action="store_true", help="TLS 1.2 with a pinned self-signed certificate")
    p.add_argument("--log-level", type=int, default=EVERYDAY_LOG_LEVEL,
                   help="3 logs what calls and posts carry (memos, amounts); 2 only their shape")
    a = p.parse_args()
    tls = demo_certificate(os.path.dirname(os.path.abspath(a.state))) if a.tls else None
    demo = DemoServer(a.state, a.pages, tls, a.log_level)
    demo.load(a.seed, a.reset)
    try:
        demo.run(a.list_port, a.port, a.exit_on_eof)
    except OSError as e:  # a port taken, most likely by a demo server still running
        sys.exit("demo server: cannot listen on 127.0.0.1 (%d, %d): %s" % (a.port, a.list_port, e.strerror))


if __name__ == "__main__":
    main()
