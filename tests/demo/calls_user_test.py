#!/usr/bin/python3
"""The demo server's user calls over its real socket: signing up, changing the login name and
password, what they refuse, and that the state file keeps no password."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, DemoCase, cache_server, put_old_state, read_state  # noqa: E402

import make_book  # noqa: E402  (demo_server_test put the demo folder on the path)

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "pages")
# The client's placeholders of structure characters in an escaped query value.
PLACEHOLDER = {ch: ph for ph, ch in cache_server.STRUCTURE.items()}


class UserCallsTest(DemoCase):
    def ask(self, name, data):
        return json.loads(self.client.reply(self.client.call(name, data)))

    def login(self, account, password):
        return self.ask("user\\userlogin", "token=&account=%s&password=%s" % (account, password))["data"]

    def signup(self, name, password):
        return self.ask("user\\createNewUser", "token=&user_id=0&n=%s&p=%s&sn=123" % (name, password))

    def save_account(self, account, password, old, uid=1):
        """The account of the user signed in on the connection, whichever user the request names."""
        return self.ask("user/saveLoginAccount", "token=&seller_id=&shop_id=1&user_id=%d&month=7&year=2024"
                        "&account=%s&password=%s&oldPassword=%s" % (uid, account, password, old))

    def restart(self):
        self.client.close()
        self.demo.stop()
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port, account=None)

    def stored_users(self):
        return read_state(self.state)["users"]

    def test_a_new_user_signs_in_after_a_restart_and_no_password_is_stored(self):
        reply = self.signup("xiaoli", "s3cret!")
        self.assertEqual(reply["code"], 200, reply)
        uid = reply["data"]["id"]
        self.assertGreater(uid, 1)
        self.assertEqual(self.demo.wait("signup "), "signup xiaoli ok %d" % uid)
        self.restart()
        user = self.login("xiaoli", "s3cret!")
        self.assertEqual((user["flag"], user["id"], user["account"]), (1, uid, "xiaoli"))
        # The reply keeps the digest the client checks an offline login against, in its own form.
        self.assertEqual(user["password"], make_book.password_digest("s3cret!").upper())
        self.assertEqual(self.login("xiaoli", "wrong")["flag"], 0)
        self.assertNotIn("s3cret!", json.dumps(read_state(self.state), ensure_ascii=False))
        stored = self.stored_users()["xiaoli"]
        self.assertEqual(sorted(stored), ["digest", "hash", "id", "key", "salt"])
        # The same password of another user is salted apart.
        self.assertEqual(self.signup("xiaozhao", "s3cret!")["code"], 200)
        other = self.stored_users()["xiaozhao"]
        self.assertEqual(other["digest"], stored["digest"])
        self.assertNotEqual(other["hash"], stored["hash"])

    def test_a_login_is_checked_against_the_salted_hash_alone(self):
        stored = self.stored_users()["demo"]
        self.assertEqual(sorted(stored), ["digest", "hash", "id", "key", "salt"])  # the sample user too
        self.assertEqual(self.signup("other", "other-pw")["code"], 200)
        self.client.close()
        self.demo.stop()
        state = read_state(self.state)
        # demo's digest altered; other's digest that of a password its salted hash is not of.
        state["users"]["demo"]["digest"] = make_book.password_digest("forged").upper()
        state["users"]["other"]["digest"] = make_book.password_digest("guess").upper()
        put_old_state(self.state, state)
        self.demo = Demo(self.state, PAGES)
        self.client = Client(self.demo.port, account=None)
        self.assertEqual(self.login("demo", "forged")["flag"], 0)
        user = self.login("demo", "demo")
        # The reply's digest, which the client checks offline logins against, is the password's again.
        self.assertEqual((user["flag"], user["password"]), (1, make_book.password_digest("demo").upper()))
        self.assertEqual(self.login("other", "guess")["flag"], 0)
        self.assertEqual(self.login("other", "other-pw")["flag"], 1)

    def test_a_password_outside_ascii_is_digested_as_the_client_does(self):
        reply = self.signup("wang", "密码1234")
        self.assertEqual(reply["code"], 200, reply)
        user = self.login("wang", "密码1234")
        self.assertEqual((user["flag"], user["password"]), (1, make_book.password_digest("??1234").upper()))
        # The server itself tells such passwords apart.
        self.assertEqual(self.login("wang", "口令1234")["flag"], 0)

    def test_sign_up_refuses_taken_and_unusable_names_and_short_passwords(self):
        for name, password, why in (("demo", "abcd", "已被占用"), ("", "abcd", "请输入账号"),
                                    ("a|b", "abcd", "符号"), ("a b", "abcd", "符号"), ("x" * 33, "abcd", "32"),
                                    ("newone", "abc", "密码至少4位")):
            with self.subTest(name=name):
                reply = self.signup(name, password)
                self.assertEqual(reply["code"], 501, reply)
                self.assertIn(why, reply["msg"])
        self.assertEqual(sorted(self.stored_users()), ["demo"])
        self.assertEqual(self.login("demo", "demo")["flag"], 1)

    def test_a_changed_name_and_password_take_the_place_of_the_old_ones(self):
        reply = self.save_account("zhang", "n3w" + PLACEHOLDER[","] + "pw", "demo")
        self.assertEqual(reply["code"], 200, reply)
        self.assertEqual((reply["data"]["id"], reply["data"]["account"]), (1, "zhang"))
        self.assertEqual(reply["data"]["password"], make_book.password_digest("n3w,pw").upper())
        self.restart()
        self.assertEqual(self.login("zhang", "demo")["flag"], 0)
        self.assertEqual(self.login("demo", "demo")["flag"], 0)
        self.assertEqual(self.login("zhang", "n3w,pw")["flag"], 1)
        # An empty new password changes only the name.
        self.assertEqual(self.save_account("zhang2", "", "n3w,pw")["code"], 200)
        self.assertEqual(self.login("zhang2", "n3w,pw")["flag"], 1)

    def test_a_wrong_old_password_or_a_taken_name_changes_nothing(self):
        self.assertEqual(self.signup("other", "abcd")["code"], 200)
        before = self.stored_users()
        for account, old, code, why in (("zhang", "nope", 601, "原密码不对"),
                                        ("other", "demo", 602, "已被占用"),
                                        ("a;b", "demo", 602, "符号"),
                                        ("zhang", "demo", 602, "不能含有 &")):
            with self.subTest(account=account, old=old, code=code):
                # The login sends its password unescaped: one with "&" could never sign in.
                password = "new" + PLACEHOLDER["&"] + "pw" if "&" in why else "newpw"
                reply = self.save_account(account, password, old)
                self.assertEqual(reply["code"], code, reply)
                self.assertIn(why, reply["msg"])
        # Nobody signed in on the connection: no user's account is changed, whatever it names.
        nobody = Client(self.demo.port, account=None)
        self.addCleanup(nobody.close)
        reply = json.loads(nobody.reply(nobody.call("user/saveLoginAccount", "token=&user_id=1&account=zhang"
                                                     "&password=newpw&oldPassword=demo")))
        self.assertEqual((reply["code"], reply["msg"]), (501, "请先登录"))
        self.assertEqual(self.stored_users(), before)
        self.assertEqual(self.login("demo", "demo")["flag"], 1)
        # Keeping one's own name while changing the password is no clash.
        self.assertEqual(self.save_account("demo", "fresh", "demo")["code"], 200)
        self.assertEqual(self.login("demo", "fresh")["flag"], 1)

    def test_the_account_changed_is_the_one_signed_in_on_the_connection(self):
        self.assertEqual(self.signup("other", "abcd")["code"], 200)
        # Signed in as demo, the request naming other's id: demo's account is what changes.
        reply = self.save_account("renamed", "", "demo", uid=2)
        self.assertEqual((reply["code"], reply["data"]["id"]), (200, 1), reply)
        self.assertEqual(sorted(self.stored_users()), ["other", "renamed"])
        self.assertEqual(self.stored_users()["other"]["id"], 2)


if __name__ == "__main__":
    unittest.main()
