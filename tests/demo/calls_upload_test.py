#!/usr/bin/python3
"""Report plug-ins uploaded to the demo server over its real sockets: the stages of an upload,
the file and row it stores (and nothing for a refused one), the announcement to the other
clients, the registration by "plus/updatePlus", and all of it after a restart."""
import json
import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, Demo, cache_server, codec, read_state  # noqa: E402
import calls_upload  # noqa: E402
import wqf_write  # noqa: E402

BOOK, PLUS_SCENE, PIECE = 1, 7, 40960
FIRST_ID = 9001
BIG = 9 * 1024 * 1024  # beyond what the demo takes


def table(name, cells=8):
    """A sealed plug-in table file; 250 or more cells make it longer than one piece."""
    cols = 5
    rows = (cells + cols - 1) // cols
    sheet = {"name": name, "rows": rows, "cols": cols, "fixed_rows": 0, "widths": [100] * cols,
             "heights": [30] * rows,
             "cells": [{"row": k // cols + 1, "col": k % cols + 1, "value": "格%d" % k} for k in range(cells)]}
    sheet["cells"][1]["value"] = "$借方发生额(1001)"
    return wqf_write.table_file(name, [sheet], file_type=1)


def header(name, data, sn, functions="[direct_save]$借方发生额(1001)", **more):
    rec = {"fileName": "plus/wqf/%s.wqf" % name, "SN": sn, "user_id": 1, "shop_id": BOOK,
           "PicesCount": (len(data) + PIECE - 1) // PIECE, "totalSize": len(data), "is_plus": 1, "plus_style": 1,
           "plus_classify": 1, "plus_free": 1, "plus_ico": "", "ico_size": 20, "plus_color": "", "plus_overcolor": "",
           "plus_bgcolor": "", "plus_bgovercolor": "", "functioninfo": functions, "haveListFunction": 0}
    rec.update(more)
    return codec.write_upload_header(rec)


def pieces(data, sn):
    return [codec.write_piece({"sn": sn, "index": k, "info": data[k * PIECE:(k + 1) * PIECE].hex()})
            for k in range((len(data) + PIECE - 1) // PIECE)]


class Uploader(Client):
    def send(self, kind, payload):
        self.ref += 1
        self.sock.sendall(codec.START + struct.pack(">iiiI", kind, self.ref, len(payload), codec.CAP_BASE) + payload +
                          codec.END + b"\0\0\0\0")

    def answer(self, sn, timeout=10):
        """The next upload answer for the serial number, as its "|"-separated parts."""
        self.sock.settimeout(timeout)
        while True:
            _, ref, text = self.frame()
            if ref < 0:
                push = json.loads(text)
                if push.get("serverindex") == 12 and push["data"].startswith(sn + "|"):
                    return push["data"].split("|")

    def upload(self, head, parts, sn):
        """Header, then every piece once it is accepted; the answers up to the last progress."""
        self.send(5, head)
        first = self.answer(sn)
        if first[2] != "200":
            return [first]
        out = [first]
        for p in parts:
            self.send(6, p)
        while True:
            out.append(self.answer(sn))
            if out[-1][1] == "1" or (out[-1][1] == "3" and out[-1][3] == out[-1][4]):
                return out


class CallsUploadTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.pages = os.path.join(self.tmp.name, "pages")
        os.makedirs(self.pages)
        with open(os.path.join(self.pages, "login.html"), "w", encoding="utf-8") as f:
            f.write("<html>登录</html>")
        self.state = os.path.join(self.tmp.name, "ws", "demo", "book.db")
        self.files = os.path.join(os.path.dirname(self.state), "plus_files")
        self.demo = Demo(self.state, self.pages)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.demo.stop()
        self.tmp.cleanup()

    def connect(self, book=BOOK, account="demo", password="demo"):
        c = Uploader(self.demo.port)
        self.clients.append(c)
        login = json.loads(c.reply(c.call("user\\userlogin", "token=x&account=%s&password=%s" % (account, password))))
        self.assertEqual(login["data"]["flag"], 1)
        if book:
            self.assertEqual(json.loads(c.reply(c.call("shop\\intoOnBook", "shopid=%d" % book)))["data"], "ok")
        return c

    def restart(self):
        for c in self.clients:
            c.close()
        self.clients = []
        self.demo.stop()
        self.demo = Demo(self.state, self.pages)

    def plus_rows(self):
        tables = read_state(self.state)["tables"]
        return {r["id"]: r["text"] for s, b, y, rows in tables if (s, b, y) == (PLUS_SCENE, 0, 0)
                for r in rows if not r["deleted"]}

    def download(self, client, pid):
        """A download by id: the file's bytes, or the error text."""
        client.ref += 1
        query = codec.compact_encode("token=x&id=%d&isplus=1" % pid)
        client.sock.sendall(codec.START + struct.pack(">iiiI", 4, client.ref, len(query), codec.CAP_BASE) + query +
                            codec.END + b"\0\0\0\0")
        count, got = None, {}
        while count is None or len(got) < count:
            kind, buf = self.raw_frame(client)
            if kind != 4:
                continue
            if buf[4] == 1:
                return "error"
            if buf[4] == 2:
                count = struct.unpack_from("<i", buf, 10)[0]
            if buf[4] == 3:
                index, n = struct.unpack_from("<ii", buf, 10)
                got[index] = buf[18:18 + n]
        return b"".join(got[k] for k in range(count))

    @staticmethod
    def raw_frame(client):
        while True:
            if len(client.buf) >= 24:
                kind, _, m, b, _ = struct.unpack(">iiIII", client.buf[4:24])
                end = 24 + m + b + 4
                if len(client.buf) >= end:
                    body = client.buf[24 + m:24 + m + b]
                    client.buf = client.buf[end:]
                    return kind, body
            client.buf += client.sock.recv(65536)

    def test_a_direct_save_is_stored_registered_announced_and_kept_over_a_restart(self):
        a, b = self.connect(), self.connect()
        data = table("现金简表", cells=260)
        self.assertGreater(len(data), PIECE)
        answers = a.upload(header("现金简表", data, "71"), pieces(data, "71"), "71")
        self.assertEqual([x[:2] for x in answers], [["71", "1"], ["71", "3"], ["71", "2"], ["71", "3"]])
        self.assertEqual(answers[1][3:], ["1", "2"])
        stored = answers[2]
        self.assertGreaterEqual(len(stored), 8)
        pid = int(stored[3])
        self.assertEqual(pid, FIRST_ID)
        self.assertEqual(stored[4], str(pid), "a direct save is registered at once")
        self.assertEqual(answers[3][3:], ["2", "2"])
        # On disk before the answer: the file as sent, and the row naming its signature.
        with open(os.path.join(self.files, "%d.wqf" % pid), "rb") as f:
            self.assertEqual(f.read(), data)
        row = self.plus_rows()[pid]
        self.assertIn("|T现金简表|", row)
        self.assertIn("sign:%s|" % wqf_write.signature(data), row)
        self.assertIn("fun_info:1:$借方发生额(1001)|", row)
        self.assertIn("plus_edition_group_id:%d|is_current:1|" % pid, row)
        # The other client hears of the changed plug-in list and fetches the row.
        notice = b.push("(dirty)(0|0|7|")
        b.call("Cash\\getDifferentialUpdate", "shop_id=0&year=0&token=x&data=7,0")
        self.assertIn("I%d|" % pid, b.push("(index)"))
        self.assertTrue(notice.endswith(")"))
        self.assertEqual(self.download(b, pid), data)

        self.restart()
        c = self.connect()
        self.assertEqual(self.download(c, pid), data)
        self.assertIn(pid, self.plus_rows())
        # A direct save naming the plug-in replaces its file; the row keeps its id.
        newer = table("现金简表", cells=12)
        answers = c.upload(header("现金简表", newer, "72", "[direct_save:%d]$贷方发生额(1001)" % pid), pieces(newer, "72"),
                           "72")
        self.assertEqual(answers[-2][1:5], ["2", "200", str(pid), str(pid)])
        self.assertEqual(self.download(c, pid), newer)
        self.assertIn("sign:%s|" % wqf_write.signature(newer), self.plus_rows()[pid])
        self.assertEqual(len([r for r in self.plus_rows() if r >= FIRST_ID]), 1)

    def test_a_report_is_found_by_name_after_its_answer_was_lost(self):
        a = self.connect()
        by_name = lambda name: json.loads(a.reply(a.call("plus/reportByName", "token=x&name=" + name)))
        self.assertEqual(by_name("断线简表"), {"code": 200, "data": {"id": 0}})
        data = table("断线简表")
        pid = int(a.upload(header("断线简表", data, "91"), pieces(data, "91"), "91")[-2][3])
        self.assertEqual(by_name("断线简表"), {"code": 200, "data": {"id": pid}})
        self.assertEqual(by_name("资产负债表")["data"]["id"], 901, "the sample reports are found too")

    def test_a_stored_file_becomes_a_plug_in_by_update_plus(self):
        a = self.connect()
        data = table("月报")
        answers = a.upload(header("月报", data, "81", functions="$借方发生额(1002)"), pieces(data, "81"), "81")
        fid, registered = int(answers[-2][3]), answers[-2][4]
        self.assertEqual(registered, "0")
        self.assertNotIn(fid, self.plus_rows())
        missing = json.loads(a.reply(a.call("plus/updatePlus", "token=x&fileID=%d&id=0&plusname=月报&style=1" % (fid + 50))))
        self.assertEqual(missing["code"], 404)
        done = json.loads(a.reply(a.call("plus/updatePlus", "token=x&fileID=%d&id=0&plusname=月报&style=1" % fid)))
        self.assertEqual((done["code"], done["id"]), (200, fid))
        self.assertIn("|T月报|", self.plus_rows()[fid])
        self.assertEqual(self.download(a, fid), data)
        # A later file names the plug-in it replaces; a report of the sample book is not the
        # designer's to replace.
        newer = table("月报", cells=20)
        fid2 = int(a.upload(header("月报", newer, "82", functions=""), pieces(newer, "82"), "82")[-2][3])
        refused = json.loads(a.reply(a.call("plus/updatePlus", "token=x&fileID=%d&id=904&plusname=月报&style=1" % fid2)))
        self.assertEqual(refused["code"], 400)
        done = json.loads(a.reply(a.call("plus/updatePlus", "token=x&fileID=%d&id=%d&plusname=月报&style=1" % (fid2, fid))))
        self.assertEqual((done["code"], done["id"]), (200, fid))
        self.assertEqual(self.download(a, fid), newer)
        self.assertIn("sign:%s|" % wqf_write.signature(newer), self.plus_rows()[fid])
        self.assertNotIn(fid2, self.plus_rows())

    def test_refused_uploads_store_nothing_and_say_why(self):
        a = self.connect()
        data = table("好表")
        garbage = b"\x01" * 500
        long_one = table("长表", cells=260)
        rows_before = self.plus_rows()
        cases = [
            ("too large", header("大表", data, "s1", totalSize=BIG, PicesCount=(BIG + PIECE - 1) // PIECE),
             [], "太大"),
            ("not a plug-in", header("好表", data, "s2", is_plus=0), [], "只收报表插件"),
            ("a path for a name", header("../x", data, "s3"), [], "名称不合规"),
            ("another book", header("好表", data, "s4", shop_id=2), [], "账簿"),
            ("a call that would split the row", header("好表", data, "s12", functions="[direct_save]$借方发生额(1001|1002)"),
             [], "公式"),
            ("a system report's name", header("科目余额简表", data, "s5"), [], "同名"),
            ("a header with a byte too many", header("好表", data, "s6") + b"x", [], "文件头不对"),
            ("a short piece", header("长表", long_one, "s7"),
             [codec.write_piece({"sn": "s7", "index": 0, "info": long_one[:100].hex()})], "文件块不对"),
            ("a piece twice", header("长表", long_one, "s8"), pieces(long_one, "s8")[:1] * 2, "重复"),
            ("no table file", header("坏表", garbage, "s9"), pieces(garbage, "s9"), "不是表格文件"),
        ]
        for what, head, parts, text in cases:
            with self.subTest(what):
                a.send(5, head)
                sn = what_sn(head)
                answer = a.answer(sn)
                if answer[2] == "200":
                    for p in parts:
                        a.send(6, p)
                    answer = a.answer(sn)
                    while answer[1] == "3":
                        answer = a.answer(sn)
                self.assertEqual(answer[1], "1", answer)
                self.assertIn(text, answer[2])
        # Pieces that stop coming: the upload is given up after the wait.
        self.demo.send("uploadwait 0.3")
        self.demo.wait("uploadwait")
        a.send(5, header("长表", long_one, "s10"))
        self.assertEqual(a.answer("s10")[2], "200")
        a.send(6, pieces(long_one, "s10")[0])
        self.assertEqual(a.answer("s10")[3:], ["1", "2"])
        late = a.answer("s10")
        self.assertEqual(late[1], "1")
        self.assertIn("上传中断", late[2])
        time.sleep(0.1)
        self.assertEqual(self.plus_rows(), rows_before)
        self.assertFalse(os.path.exists(self.files) and os.listdir(self.files))
        # A connection holds a few uploads under way at most.
        busy = self.connect()
        for k in range(4):
            busy.send(5, header("长表", long_one, "b%d" % k))
            self.assertEqual(busy.answer("b%d" % k)[2], "200")
        busy.send(5, header("长表", long_one, "b4"))
        self.assertIn("上传太多", busy.answer("b4")[2])
        # A client that has not entered a book is refused too.
        outsider = self.connect(book=0)
        outsider.send(5, header("好表", data, "s11"))
        self.assertIn("进入账簿", outsider.answer("s11")[2])

    def post(self, client, option, pid, text=""):
        """A post of the plug-in row (2 an edit, 3 a delete): the push that answers it."""
        self.key = getattr(self, "key", 0) + 1  # a post is stored once per serial and key
        body = "%d_@_%d_@_%d_@_%d_@_0_@_%s" % (PLUS_SCENE, pid, option, self.key, text)
        client.call("cash\\clientpostdata", "token=x&shop_id=0&year=0&info=%d_@@_%s" % (cache_server.info_hash(body), body))
        return client.push("(up")

    def test_a_report_is_changed_by_its_maker_alone(self):
        maker = self.connect()
        signup = Client(self.demo.port, account=None)
        self.clients.append(signup)
        self.assertEqual(json.loads(signup.reply(signup.call("user\\createNewUser", "token=&n=colleague&p=col-pw&sn=1")))["code"], 200)
        uid = int(self.demo.wait("signup colleague ok ").rsplit(" ", 1)[1])
        self.demo.send("member 90 %d %d 2024-01-01 2024 7 青禾示例商贸有限公司" % (uid, BOOK))
        self.demo.send("posts")
        self.demo.wait("posts ")
        colleague = self.connect(account="colleague", password="col-pw")
        data = table("甲的简表")
        pid = int(maker.upload(header("甲的简表", data, "91"), pieces(data, "91"), "91")[-2][3])
        row = self.plus_rows()[pid]
        # Another member of the book neither replaces, registers over, edits nor deletes it.
        other = table("甲的简表", cells=20)
        answer = colleague.upload(header("甲的简表", other, "92", "[direct_save:%d]$借方发生额(1001)" % pid),
                                  pieces(other, "92"), "92")
        self.assertEqual(answer[-1][1:], ["1", calls_upload.NOT_THE_MAKER])
        fid = int(colleague.upload(header("乙的文件", other, "93", functions=""), pieces(other, "93"), "93")[-2][3])
        for file_id in (fid, pid):
            refused = json.loads(colleague.reply(colleague.call(
                "plus/updatePlus", "token=x&fileID=%d&id=%d&plusname=甲的简表&style=1" % (file_id, pid))))
            self.assertEqual((refused["code"], refused["msg"]), (400, calls_upload.NOT_THE_MAKER), file_id)
        renamed = "I%d|E%d|T乙改的名|style:1" % (pid, pid)
        for option, text in ((2, renamed), (3, "")):
            answer = self.post(colleague, option, pid, text)
            self.assertTrue(answer.startswith("(uperror)") and answer.endswith("error:" + calls_upload.NOT_THE_MAKER),
                            answer)
        self.assertEqual(self.plus_rows()[pid], row)
        self.assertEqual(self.download(colleague, pid), data)
        # Nor may the maker register a file the colleague uploaded.
        refused = json.loads(maker.reply(maker.call("plus/updatePlus", "token=x&fileID=%d&id=0&plusname=乙的&style=1" % fid)))
        self.assertEqual(refused["code"], 400)
        # The maker renames and deletes his own, and his alone.
        self.assertTrue(self.post(maker, 2, pid, "I%d|E%d|T甲改的名|style:1" % (pid, pid)).startswith("(up)"))
        self.assertIn("|T甲改的名|", self.plus_rows()[pid])
        self.assertRegex(self.post(maker, 3, pid), r"^\(up\)\([\d|]+\)D%d\|" % pid)
        self.assertNotIn(pid, self.plus_rows())
        self.assertIn(904, self.plus_rows())


def what_sn(head):
    """The serial number a header was written with (its second text, right after the file name)."""
    loc = struct.unpack_from("<q", head, 8)[0]
    return codec.compact_decode(head[loc >> 32:(loc >> 32) + (loc & 0xFFFFFFFF)])


if __name__ == "__main__":
    unittest.main()
