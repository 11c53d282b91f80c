"""The demo server's users: signing in, signing up, and changing one's login name and password.

A user is kept with two things derived from the password and never the password itself: the
client's password digest, which the login reply hands back so that the client can check a later
offline login against it, and a salted hash of the password, the only thing a password is checked
against (a digest is a plain MD5 and travels with every login reply). The sample user, made from
the sample book's lines with its digest alone, gets its salted hash when the server loads the book.

The digest is the client's own form (upper-case hex, any character outside ASCII digested as
"?"): the client compares it as text, so a lower-case digest would never sign in offline.

Signing in is a connection's: whoever signed in on it is the user of its calls, never the
"user_id" a request names. A client that loses its connection does not sign in again on the next
one: it asks for its user row's differences ("Cash\\getDifferentialUpdateUser") with the row's
update time, which is what the login reply gave as "updated_at". The server gives a random
session key there, and a connection that brings a live key of that account is signed in as its
user again. Only a digest of each key is kept; a changed name or password ends every key of the
user, so the user's other clients sign in again.

Wrong passwords: the first few failures of an account from one address are answered at once; after
that each attempt must wait a delay that doubles with every further failure (capped), and an
attempt made during the wait is refused unchecked, saying how long to wait. A right password
clears the count.

Refusals go through the client's error roads: a sign-up's taken or unusable name or password as
code 501 (the client shows the message as a toast, and the sign-up page gets it too); a changed
account's wrong old password as code 601 and its taken or unusable new name or password as 602,
the page-function road (the client also hands the message to "OnSaveUserLoginAccount").
"""
import hashlib
import hmac
import os
import secrets
import threading
import time

import cache_server
import make_book

ITERATIONS = 20000
NAME_REFUSED = 501
OLD_PASSWORD_WRONG = 601
ACCOUNT_REFUSED = 602
# Characters that would break the client's query or row texts, which carry names unescaped.
NAME_FORBIDDEN = set("&|;,:=\"'\\/<>{}[]()# \t\r\n")
MAX_NAME = 32
MIN_PASSWORD = 4
# Wrong passwords of one account from one address answered without a wait; then the wait before
# the next attempt doubles from one second with every further failure, up to MAX_WAIT seconds.
FREE_FAILURES = 5
MAX_WAIT = 60
# Session keys a user keeps (one per login); the oldest goes first. Keys are above 2^40, so no
# small update time of an older server is ever taken for one, and below 2^53, so any JSON reader
# keeps them whole.
MAX_SESSIONS = 8
KEY_FLOOR, KEY_CEILING = 1 << 40, 1 << 53
SIGN_IN_FIRST = "请先登录"
SESSION_ENDED = "登录已失效，请重新登录"


def password_problem(password, label="密码"):
    """Why the password cannot be set; empty when it can. The client's login sends it unescaped,
    so a password holding "&" could never sign in again."""
    if len(password) < MIN_PASSWORD:
        return "%s至少%d位" % (label, MIN_PASSWORD)
    if "&" in password:
        return "%s不能含有 &" % label
    return ""


def client_digest(password):
    ascii_only = "".join(ch if ord(ch) < 128 else "?" for ch in password)
    return make_book.password_digest(ascii_only).upper()


def salted_hash(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), ITERATIONS).hex()


def set_password(user, password):
    user["digest"] = client_digest(password)
    user["salt"] = os.urandom(16).hex()
    user["hash"] = salted_hash(password, user["salt"])


def normalise(user, account):
    """A user as loaded: the digest in the client's form, and the sample user, known by its digest
    alone, with its salted hash; whether it got one."""
    user["digest"] = user["digest"].upper()
    if "hash" not in user and account == make_book.ACCOUNT and user["digest"] == client_digest(make_book.PASSWORD):
        set_password(user, make_book.PASSWORD)
        return True
    return False


# An unknown account costs the same hashing as a known one.
NOBODY = {"salt": "00" * 16, "hash": ""}


def password_ok(user, password):
    """Checked against the salted hash alone; a user without one never signs in."""
    user = user if user is not None and "hash" in user else NOBODY
    return hmac.compare_digest(salted_hash(password, user["salt"]), user["hash"]) and user is not NOBODY


class Throttle:
    """Failed sign-ins per (account, address). clock is the seam the tests move."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.lock = threading.Lock()
        self.failures = {}  # (account, address) -> [failures, time before which no attempt is checked]

    def wait_left(self, key):
        """Whole seconds until the next attempt is checked; 0 when it is now."""
        with self.lock:
            entry = self.failures.get(key)
            left = entry[1] - self.clock() if entry else 0
        return int(left) + (left > int(left)) if left > 0 else 0

    def failed(self, key):
        """Counts a failure; returns (failures, seconds the next attempt must wait)."""
        with self.lock:
            now = self.clock()
            if len(self.failures) > 10000:  # forget the stale ones rather than grow without end
                self.failures = {k: v for k, v in self.failures.items() if v[1] > now - 3600}
            count = self.failures.get(key, [0, 0])[0] + 1
            wait = 0 if count < FREE_FAILURES else min(MAX_WAIT, 2 ** (count - FREE_FAILURES))
            self.failures[key] = [count, now + wait]
            return count, wait

    def succeeded(self, key):
        with self.lock:
            self.failures.pop(key, None)


def key_digest(key):
    return hashlib.sha256(str(key).encode()).hexdigest()


def open_session(server, uid):
    """A new session key of the user, the oldest dropped beyond MAX_SESSIONS; written with the book."""
    key = KEY_FLOOR + secrets.randbelow(KEY_CEILING - KEY_FLOOR)
    mine = sorted((s["made"], d) for d, s in server.sessions.items() if s["user"] == uid)
    for _, d in mine[:max(0, len(mine) - MAX_SESSIONS + 1)]:
        del server.sessions[d]
    server.sessions[key_digest(key)] = {"user": uid, "made": server.bump()}
    return key


def end_sessions(server, uid):
    for d in [d for d, s in server.sessions.items() if s["user"] == uid]:
        del server.sessions[d]


def sign_in(conn, uid):
    """The connection's user from now on; a book entered as someone else is left."""
    if conn is None:
        return
    if getattr(conn, "user", 0) != uid:
        conn.book = 0
    conn.user = uid


def address_of(conn):
    try:
        return conn.sock.getpeername()[0]
    except (AttributeError, OSError):
        return ""


def login_reply(account, u, session):
    # "updated_at" is the session key: the client sends it back after a reconnect (see above).
    return {"flag": 1, "id": u["id"], "account": account, "client_sn": u["id"], "updated_at": str(session),
            "password": u["digest"]}


def register(server):
    server.throttle = Throttle()
    server.own["user\\userlogin"] = lambda conn, ref, data: on_login(server, conn, ref, data)
    server.own["user\\createNewUser"] = lambda conn, ref, data: on_create(server, conn, ref, data)
    server.own["user/saveLoginAccount"] = lambda conn, ref, data: on_save_account(server, conn, ref, data)
    server.own["Cash\\getDifferentialUpdateUser"] = lambda conn, ref, data: on_resume(server, conn, ref, data)


def on_login(server, conn, ref, data):
    q = cache_server.query_fields(data)
    account, password = q.get("account", ""), q.get("password", "")
    key = (account, address_of(conn))
    wait = server.throttle.wait_left(key)
    if wait:
        ok = False
        why = "该账号密码错误次数过多，请%d秒后再试" % wait
        cache_server.say("login %s refused wait %d" % (account, wait))
    else:
        u = server.users.get(account)
        ok = password_ok(u, password)
        why = "账号或密码不对"
        if ok:
            server.throttle.succeeded(key)
            # The digest the client checks offline logins against follows the password.
            u["digest"] = client_digest(password)
        else:
            failures, wait = server.throttle.failed(key)
            if wait:
                why = "账号或密码不对；已连续错误%d次，请%d秒后再试" % (failures, wait)
        cache_server.say("login %s %s" % (account, "ok" if ok else "refused"))
    sign_in(conn, u["id"] if ok else 0)
    user = login_reply(account, u, open_session(server, u["id"])) if ok else {"flag": 0, "account": account,
                                                                            "errmsg": why}
    server.reply(conn, ref, {"code": 200, "data": user})


def on_resume(server, conn, ref, data):
    """A reconnected client's user-row request: its update time is a session key of the account
    when the client signed in on an earlier connection."""
    q = cache_server.query_fields(data)
    account, key = q.get("n", ""), q.get("a", "")
    u = server.users.get(account)
    if u is not None and getattr(conn, "user", 0) == u["id"]:
        return  # signed in on this connection: the row it has is the current one
    session = server.sessions.get(key_digest(cache_server.to_int(key)))
    if u is not None and session is not None and session["user"] == u["id"]:
        sign_in(conn, u["id"])
        cache_server.say("resume %s ok" % account)
        return
    cache_server.say("resume %s refused" % account)
    server.reply(conn, ref, {"code": NAME_REFUSED, "msg": SESSION_ENDED})


def name_problem(server, name, own_id=None):
    """Why the name cannot be a login name; empty when it can."""
    if not name:
        return "请输入账号"
    if len(name) > MAX_NAME:
        return "账号不能超过%d个字" % MAX_NAME
    if any(ch in NAME_FORBIDDEN for ch in name):
        return "账号不能含有空格或符号 & | ; , : = \" ' \\ / < > { } [ ] ( ) #"
    taken = server.users.get(name)
    if taken is not None and taken["id"] != own_id:
        return "账号“%s”已被占用，请换一个" % name
    return ""


def on_create(server, conn, ref, data):
    q = cache_server.query_fields(data)
    name, password = q.get("n", "").strip(), q.get("p", "")
    problem = name_problem(server, name)
    if not problem:
        problem = password_problem(password)
    if problem:
        cache_server.say("signup %s refused" % name)
        server.reply(conn, ref, {"code": NAME_REFUSED, "msg": problem})
        return
    uid = max([u["id"] for u in server.users.values()] + [0]) + 1
    u = {"id": uid, "key": server.bump()}
    set_password(u, password)
    server.users[name] = u
    cache_server.say("signup %s ok %d" % (name, uid))
    server.reply(conn, ref, {"code": 200, "data": {"id": uid, "account": name, "updated_at": str(u["key"]),
                                                   "created_at": time.strftime("%Y-%m-%d %H:%M:%S")}})


def on_save_account(server, conn, ref, data):
    q = cache_server.query_fields(data)
    uid = getattr(conn, "user", 0)
    name = cache_server.decode_placeholders(q.get("account", "")).strip()
    password = cache_server.decode_placeholders(q.get("password", ""))
    old = cache_server.decode_placeholders(q.get("oldPassword", ""))
    current = next((a for a, u in server.users.items() if u["id"] == uid), None) if uid > 0 else None
    if current is None:
        cache_server.say("account %d refused" % uid)
        server.reply(conn, ref, {"code": NAME_REFUSED, "msg": SIGN_IN_FIRST})
        return
    u = server.users[current]
    # The old password is a password guess as a login is.
    key = (current, address_of(conn))
    wait, why = server.throttle.wait_left(key), ""
    if wait:
        why = "密码错误次数过多，请%d秒后再试；账号没有修改" % wait
    elif not password_ok(u, old):
        wait = server.throttle.failed(key)[1]
        why = "原密码不对，账号没有修改" + ("；密码错误次数过多，请%d秒后再试" % wait if wait else "")
    if wait or why:
        cache_server.say("account %s refused" % current)
        server.reply(conn, ref, {"code": OLD_PASSWORD_WRONG, "msg": why})
        return
    server.throttle.succeeded(key)
    problem = name_problem(server, name, uid)
    if not problem and password:
        problem = password_problem(password, "新密码")
    if problem:
        cache_server.say("account %s refused" % current)
        server.reply(conn, ref, {"code": ACCOUNT_REFUSED, "msg": problem})
        return
    if password:  # an empty new password keeps the old one: only the name changes
        set_password(u, password)
    u["key"] = server.bump()
    del server.users[current]
    server.users[name] = u
    # The user's other clients sign in again, under the new name or password.
    end_sessions(server, uid)
    cache_server.say("account %s -> %s ok" % (current, name))
    server.reply(conn, ref, {"code": 200, "data": login_reply(name, u, open_session(server, uid))})
