"""The demo server's users: signing in, signing up, and changing one's login name and password.

A user is kept with two things derived from the password and never the password itself: the
client's password digest, which the login reply hands back so that the client can check a later
offline login against it, and a salted hash of the password that the server alone checks
passwords against. Users loaded from the sample book's lines carry only the digest; they are
checked against it once and then get their salted hash.

The digest is the client's own form (upper-case hex, any character outside ASCII digested as
"?"): the client compares it as text, so a lower-case digest would never sign in offline.

Refusals go through the client's error roads: a sign-up's taken or unusable name or password as
code 501 (the client shows the message as a toast, and the sign-up page gets it too); a changed
account's wrong old password as code 601 and its taken or unusable new name or password as 602,
the page-function road (the client also hands the message to "OnSaveUserLoginAccount").
"""
import hashlib
import hmac
import os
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


def normalise(user):
    """A user as loaded: the digest in the client's form."""
    user["digest"] = user["digest"].upper()


def password_ok(user, password):
    if "hash" not in user:  # known by its digest alone: checked once against it
        if not hmac.compare_digest(client_digest(password), user["digest"].upper()):
            return False
        set_password(user, password)
        return True
    return hmac.compare_digest(salted_hash(password, user["salt"]), user["hash"])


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


def login_reply(account, u):
    return {"flag": 1, "id": u["id"], "account": account, "client_sn": u["id"], "updated_at": str(u["key"]),
            "password": u["digest"]}


def register(server):
    server.own["user\\userlogin"] = lambda conn, ref, data: on_login(server, conn, ref, data)
    server.own["user\\createNewUser"] = lambda conn, ref, data: on_create(server, conn, ref, data)
    server.own["user/saveLoginAccount"] = lambda conn, ref, data: on_save_account(server, conn, ref, data)


def on_login(server, conn, ref, data):
    q = cache_server.query_fields(data)
    account, password = q.get("account", ""), q.get("password", "")
    u = server.users.get(account)
    ok = u is not None and password_ok(u, password)
    cache_server.say("login %s %s" % (account, "ok" if ok else "refused"))
    if ok and conn is not None:
        conn.user = u["id"]  # whose posts this connection sends, when a resend is recognised
    user = login_reply(account, u) if ok else {"flag": 0, "account": account, "errmsg": "账号或密码不对"}
    server.reply(conn, ref, {"code": 200, "data": user})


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
    uid = cache_server.to_int(q.get("user_id"))
    name = cache_server.decode_placeholders(q.get("account", "")).strip()
    password = cache_server.decode_placeholders(q.get("password", ""))
    old = cache_server.decode_placeholders(q.get("oldPassword", ""))
    current = next((a for a, u in server.users.items() if u["id"] == uid), None) if uid > 0 else None
    if current is None:
        cache_server.say("account %d refused" % uid)
        server.reply(conn, ref, {"code": NAME_REFUSED, "msg": "请先登录"})
        return
    u = server.users[current]
    if not password_ok(u, old):
        cache_server.say("account %s refused" % current)
        server.reply(conn, ref, {"code": OLD_PASSWORD_WRONG, "msg": "原密码不对，账号没有修改"})
        return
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
    cache_server.say("account %s -> %s ok" % (current, name))
    server.reply(conn, ref, {"code": 200, "data": login_reply(name, u)})
