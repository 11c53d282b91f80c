"""Report plug-ins uploaded from the client's report designer: the upload header and pieces of a
table file, stored beside the book and registered as a plug-in of the report centre.

The conversation: a header (frame kind 5) is answered "SN|1|200" when it is acceptable, or
"SN|1|<why not>" when it is not; the pieces (kind 6) are answered with progress "SN|3|200|got|all";
once the last one is in, the file is checked, written durably and answered "SN|2|..." with its
file id, then a final "SN|3|200|all|all". A trouble after the header (a wrong or repeated piece, a
file that is no table file, pieces that stop coming) is answered again at stage 1 with the reason,
which the client shows as the upload's error; nothing of such an upload is stored.

A direct save ("[direct_save]" or "[direct_save:ID]" before the function list) registers or
replaces the plug-in row at once; otherwise the file waits for "plus/updatePlus", which names it
by its file id. Either way the row is announced to every connection in a book, as other changes.
The user who uploaded a report is its maker, kept with the file beside it: only he replaces it,
registers its file, or (server.py) changes or deletes its row; the sample reports are nobody's.

A registered report gets its results for every month its books have closed already, as a close
would have stored them (a new version replaces them, as its cells are numbered anew); later
closes and reopenings keep them, like those of the sample book's own reports. A period whose
results the demo cannot compute as the client would keeps none, and the report centre says so.
"""
import hashlib
import json
import os
import re
import struct
import threading

import cache_server
import calls_month
import calls_report
import calls_voucher
import codec
import report_eval
import wqf_write

PLUS_SCENE, CODE_SCENE, TABLE_DATA_SCENE = 7, 60, 68
POST_FILE_INDEX = 12
PIECE = 40960
MAX_SIZE = 8 * 1024 * 1024  # a report table is a few kilobytes; this is far beyond any
FIRST_ID = 9001  # ids of uploaded plug-ins and files; the sample book's own stay below
PIECE_WAIT = 60.0  # seconds an upload may wait for its next piece
MAX_PENDING = 4  # uploads a connection may have under way; each is held in memory
FOLDER = "plus_files"
NOT_THE_MAKER = "这张报表不是你设计的，只有它的设计者能修改或删除它"
NAME_BAD = re.compile(r'[\x00-\x1f/\\:*?"<>|&=;]')
DIRECT = re.compile(r"^\[direct_save(?::(-?\d+))?\]")
say = cache_server.say


class Refused(Exception):
    pass


def plus_functions(text):
    """(number, call) of a plug-in row's function list, numbered as the client's fill reads it,
    and whether the table has list functions."""
    listed, _, have_list = text.partition("|fun_info:")[2].rpartition("|have_list_function:")
    out = []
    for item in listed.split(calls_report.CELL_SEP):
        n, sep, call = item.partition(":")
        if sep and n.strip().isdigit() and int(n) > 0 and call.strip():
            out.append((int(n), call))
    return out, have_list.split("|")[0].strip() == "1"


def result_row_id(pid, period):
    return pid * 100 + period


def chart_accounts(server, book, year):
    """(id, code, title, direction, is leaf) of the year's live accounts, in code order."""
    rows = [r for r in server.table(CODE_SCENE, book, year).values() if not r["deleted"]]
    parents = {cache_server.to_int(cache_server.get_field(r["text"], "P")) for r in rows}
    get = cache_server.get_field
    accounts = [(r["id"], get(r["text"], "C"), get(r["text"], "T").replace("<d>", "").replace("</d>", ""),
                 cache_server.to_int(get(r["text"], "fx"), 1), r["id"] not in parents) for r in rows]
    return sorted(accounts, key=lambda a: (a[1], a[0]))


def table_name(file_name):
    """The report's name from the header's "plus/wqf/NAME.wqf"; refuses anything else."""
    if not (file_name.startswith("plus/wqf/") and file_name.endswith(".wqf")):
        raise Refused("上传的不是报表文件：" + file_name[:60])
    name = file_name[len("plus/wqf/"):-len(".wqf")]
    if not name.strip() or NAME_BAD.search(name) or ".." in name or len(name) > 40:
        raise Refused("报表名称不合规：不能为空、超过 40 个字，或含 / \\ : * ? \" < > | & = ; 等字符")
    return name


def split_functions(info):
    """(direct save wanted, plug-in id to replace or 0, the function list's calls)."""
    m = DIRECT.match(info)
    direct, pid = m is not None, int(m.group(1) or 0) if m else 0
    rest = info[m.end():] if m else info
    return direct, pid, [f for f in rest.split("_F1_") if f]


def check_table_file(data):
    """A table file the client can open: its magic and the seal over everything after the head."""
    if len(data) < wqf_write.HEADER or struct.unpack_from("<Q", data, 0)[0] != wqf_write.MAGIC:
        return "上传的文件不是表格文件"
    d = hashlib.sha256(data[wqf_write.HEADER:]).digest()
    if data[40:104] != b"".join(d[k:k + 8][::-1] for k in range(0, 32, 8)) + bytes(32):
        return "表格文件已损坏（校验不符）"
    return ""


def write_durably(path, data):
    """Temporary file, fsync, rename, fsync of the folder: a crash leaves the old file or the new."""
    folder = os.path.dirname(path)
    os.makedirs(folder, 0o700, exist_ok=True)  # beside the book, and like it its owner's alone
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with open(fd, "wb") as f:
        os.fchmod(fd, 0o600)
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def loose_sn(raw):
    """The serial number of a header the strict reader refused, when it can still be read, so the
    refusal reaches the waiting client."""
    try:
        loc = struct.unpack_from("<q", raw, 8)[0]
        off, length = loc >> 32, loc & 0xFFFFFFFF
        sn = codec.compact_decode(raw[off:off + length]) if 0 < length <= 128 and off + length <= len(raw) else ""
    except (struct.error, ValueError, UnicodeDecodeError):
        return ""
    return sn if sn and all(c in codec.SN_CHARS for c in sn) else ""


class Uploads:
    def __init__(self, server):
        self.server = server
        self.pending = {}  # (connection, SN) -> upload in progress
        self.wait = PIECE_WAIT

    # ---- where files lie ----
    def folder(self):
        return os.path.join(os.path.dirname(self.server.state_path), FOLDER)

    def file_path(self, fid):
        return os.path.join(self.folder(), "%d.wqf" % fid)

    def meta_path(self, fid):
        return os.path.join(self.folder(), "%d.json" % fid)

    # ---- answers ----
    def answer(self, conn, text):
        self.server.push_packet(text, index=POST_FILE_INDEX, conn=conn)

    def refuse(self, conn, sn, text):
        say("upload refused %s %s" % (sn, text))
        self.answer(conn, "%s|1|%s" % (sn, text.replace("|", "/")))

    # ---- the plug-in rows ----
    def uploaded_rows(self):
        rows = self.server.table(PLUS_SCENE, 0, 0)
        return {rid: r for rid, r in rows.items() if not r["deleted"] and rid >= FIRST_ID}

    def row_by_name(self, name):
        for rid, r in self.server.table(PLUS_SCENE, 0, 0).items():
            if not r["deleted"] and cache_server.get_field(r["text"], "T") == name:
                return rid
        return 0

    def maker_of(self, pid):
        """The user who made an uploaded report or file; 0 for the server's own and for one kept
        from before makers were noted, which no user may change then."""
        try:
            with open(self.meta_path(pid), encoding="utf-8") as f:
                return cache_server.to_int(json.load(f).get("maker", 0))
        except (OSError, ValueError, AttributeError):
            return 0

    def new_id(self):
        nid = max(self.server.next_id.get(PLUS_SCENE, FIRST_ID), FIRST_ID)
        self.server.next_id[PLUS_SCENE] = nid + 1
        return nid

    def register_plus(self, pid, name, data, calls, have_list):
        """Puts the plug-in row and its file where downloads by id find them; the file is its own
        edition group and current version."""
        text = ("I%d|E%d|T%s|style:1|sort:%d|status:1|page_type:0|sign:%s|file_path:plus/wqf/up_%d.wqf|"
                "plus_edition_group_id:%d|is_current:1|fun_info:%s|have_list_function:%d" % (
                    pid, pid, name, pid - FIRST_ID + 10, wqf_write.signature(data), pid, pid,
                    calls_report.fun_info(calls), have_list))
        self.server.put_row(PLUS_SCENE, 0, 0, text)
        self.server.plus_files[pid] = data
        self.store_results([pid])

    def announce(self, since, results_to=None):
        """The plug-in list changed: every client in a book fetches it (the uploader too); the
        results stored since then reach those of results_to (by default every client in a book)."""
        key = self.server.table_key(self.server.table(PLUS_SCENE, 0, 0))
        in_book = [conn for conn in self.server.connections() if conn.book > 0]
        for conn in in_book:
            self.server.push_packet("(dirty)(0|0|%d|%d)" % (PLUS_SCENE, key), conn=conn)
        for (scene, book, year), rows in sorted(self.server.tables.items()):
            if scene != TABLE_DATA_SCENE or not any(r["key"] > since for r in rows.values()):
                continue
            for conn in in_book if results_to is None else results_to:
                if conn.book == book:
                    self.server.push_packet("(dirty)(%d|%d|%d|%d)" % (book, year, scene, self.server.table_key(rows)),
                                            conn=conn)

    def load(self):
        """After a restart: the files of the uploaded plug-ins, back where downloads find them, and
        their results for the closed months (a book kept from before they were stored gets them)."""
        for pid in self.uploaded_rows():
            try:
                with open(self.file_path(pid), "rb") as f:
                    self.server.plus_files[pid] = f.read()
            except OSError as e:
                say("upload file missing %d %s" % (pid, e))
        self.store_results(list(self.uploaded_rows()))

    # ---- the results of the closed months ----
    def store_results(self, pids, only=None, months=None):
        """Stores the reports' results for the periods that the closes of the months sealed (every
        closed month of every book year, unless only names one (book, year) and months its months)."""
        books = sorted({(b, y) for (s, b, y) in self.server.tables if s == CODE_SCENE and b > 0})
        for book, year in [only] if only else books:
            closed = months or range(1, calls_voucher.last_closed_month(self.server, book, year) + 1)
            if not closed or not pids:
                continue
            # Whatever fails, the periods it touches keep no results: an older version's, left
            # standing, would fill this version's cells with the wrong numbers.
            try:
                accounts = chart_accounts(self.server, book, year)
                _, summary = calls_report.summary_rows(self.server, book, year)
            except Exception as e:  # noqa: BLE001
                say("results failed book=%d year=%d %r" % (book, year, e))
                accounts = None
            for month in closed:
                try:
                    ledger = report_eval.Ledger(accounts, summary, month) if accounts is not None else None
                except Exception as e:  # noqa: BLE001
                    say("results failed book=%d year=%d month=%d %r" % (book, year, month, e))
                    ledger = None
                for pid in pids:
                    row = self.server.table(PLUS_SCENE, 0, 0).get(pid)
                    functions, have_list = plus_functions(row["text"]) if row else ([], True)
                    for period in calls_month.sealed_periods(month):
                        try:
                            data = None
                            if ledger is not None and not have_list:
                                data = report_eval.period_data(ledger, functions, year, period)
                        except Exception as e:  # noqa: BLE001
                            say("results failed plus=%d %r" % (pid, e))
                            data = None
                        self.put_result(pid, book, year, period, data)

    def put_result(self, pid, book, year, period, data):
        rid = result_row_id(pid, period)
        if data is not None:
            text = "I%d|E%d|month:%d|day:0|plus_id:%d|data:%s" % (rid, rid, period, pid, data)
            calls_report.put_if_changed(self.server, TABLE_DATA_SCENE, book, year, text)
            return
        say("results none plus=%d book=%d year=%d period=%d" % (pid, book, year, period))
        self.drop_result(pid, book, year, period)

    def drop_result(self, pid, book, year, period):
        row = self.server.table(TABLE_DATA_SCENE, book, year).get(result_row_id(pid, period))
        if row is not None and not row["deleted"]:
            row["deleted"], row["key"] = True, self.server.bump()

    def month_closed(self, book, year, month):
        self.store_results(list(self.uploaded_rows()), (book, year), [month])

    def month_reopened(self, book, year, month):
        for pid in self.uploaded_rows():
            for period in calls_month.sealed_periods(month):
                self.drop_result(pid, book, year, period)

    # ---- the header ----
    def on_header(self, conn, raw):
        try:
            head = codec.read_upload_header(raw)
        except (ValueError, UnicodeDecodeError, struct.error) as e:
            sn = loose_sn(raw)
            say("upload bad header %s %s" % (sn or "-", e))
            if sn:
                self.refuse(conn, sn, "上传文件头不对，文件没有保存")
            return
        sn = head["SN"]
        try:
            name = table_name(head["fileName"])
            if head["is_plus"] != 1:
                raise Refused("只收报表插件文件")
            if conn.book <= 0:
                raise Refused("请先进入账簿再上传报表")
            if head["shop_id"] != conn.book:
                raise Refused("上传的账簿与当前账簿不符")
            if head["totalSize"] > MAX_SIZE:
                raise Refused("报表文件太大：%d 字节，最多 %d 字节" % (head["totalSize"], MAX_SIZE))
            direct, pid, calls = split_functions(head["functioninfo"])
            # The calls go into the plug-in row, whose fields and rows these two characters part.
            if any("|" in c or ";" in c for c in calls):
                raise Refused("报表公式里不能有 | 或 ; 字符")
            with self.server.state:
                if (conn, sn) in self.pending:
                    raise Refused("同一上传已在进行")
                if sum(1 for c, _ in self.pending if c is conn) >= MAX_PENDING:
                    raise Refused("同时进行的上传太多，请等前面的上传完成")
                if direct and pid > 0 and pid not in self.uploaded_rows():
                    raise Refused("要更新的报表不存在或不能由设计器更新：%d" % pid)
                if direct and pid > 0 and self.maker_of(pid) != self.server.call_user(conn, {}):
                    raise Refused(NOT_THE_MAKER)
                other = self.row_by_name(name)
                if direct and other and other != pid:
                    raise Refused("已有同名报表「%s」，请换一个名字" % name)
                up = {"conn": conn, "sn": sn, "name": name, "count": head["PicesCount"], "size": head["totalSize"],
                      "direct": direct, "pid": pid, "calls": calls, "have_list": head["haveListFunction"],
                      "maker": self.server.call_user(conn, {}),
                      "style": head["plus_style"], "pieces": {}, "timer": None}
                self.pending[(conn, sn)] = up
                self.rearm(up)
        except Refused as e:
            self.refuse(conn, sn, str(e))
            return
        say("upload header %s %s %d bytes %d pieces" % (sn, name, head["totalSize"], head["PicesCount"]))
        self.answer(conn, "%s|1|200" % sn)

    def rearm(self, up):
        if up["timer"]:
            up["timer"].cancel()
        up["timer"] = threading.Timer(self.wait, self.expire, args=(up,))
        up["timer"].daemon = True
        up["timer"].start()

    def drop(self, up):
        if up["timer"]:
            up["timer"].cancel()
        self.pending.pop((up["conn"], up["sn"]), None)

    def expire(self, up):
        with self.server.state:
            if self.pending.get((up["conn"], up["sn"])) is not up:
                return
            self.drop(up)
        self.refuse(up["conn"], up["sn"], "上传中断：只收到 %d / %d 块，文件没有保存" % (len(up["pieces"]), up["count"]))

    # ---- the pieces ----
    def on_piece(self, conn, raw):
        try:
            piece = codec.read_piece(raw)
        except (ValueError, UnicodeDecodeError, struct.error) as e:
            say("upload bad piece %s" % e)  # its upload runs out of time and is refused then
            return
        sn, index, data = piece["sn"], piece["index"], bytes.fromhex(piece["info"])
        with self.server.state:
            up = self.pending.get((conn, sn))
            if up is None:
                say("upload piece of no upload %s" % sn)
                return
            last = up["count"] - 1
            want = PIECE if index < last else up["size"] - last * PIECE
            problem = ""
            if index > last:
                problem = "第 %d 块超出了 %d 块" % (index + 1, up["count"])
            elif index in up["pieces"]:
                problem = "第 %d 块重复" % (index + 1)
            elif len(data) != want:
                problem = "第 %d 块长 %d 字节，应为 %d 字节" % (index + 1, len(data), want)
            got = len(up["pieces"]) + (0 if problem else 1)
            if problem or got == up["count"]:
                self.drop(up)  # finished either way: its wait cannot refuse it any more
            else:
                self.rearm(up)
            if not problem:
                up["pieces"][index] = data
        if problem:
            self.refuse(conn, sn, "上传的文件块不对（%s），文件没有保存" % problem)
        elif got < up["count"]:
            self.answer(conn, "%s|3|200|%d|%d" % (sn, got, up["count"]))
        else:
            self.finish(up)

    def finish(self, up):
        conn, sn = up["conn"], up["sn"]
        data = b"".join(up["pieces"][k] for k in range(up["count"]))
        with self.server.state:
            before = self.server.seq
            trouble = check_table_file(data)
            if not trouble:
                try:
                    fid = self.store(up, data)
                except (OSError, Refused) as e:
                    trouble = "服务器保存文件失败：%s" % e
        if trouble:
            self.refuse(conn, sn, trouble)
            return
        registered = fid if up["direct"] else 0
        say("upload stored %s %s file %d plus %d" % (sn, up["name"], fid, registered))
        if "upload" in self.server.die_after:  # test switch: stored, then dead before the answer
            say("died before answering")
            os._exit(9)
        # The stored report before the last progress: the client forgets the upload at that one.
        self.answer(conn, "%s|2|200|%d|%d|%s|%d|%s" % (sn, fid, registered, up["name"], len(data),
                                                       wqf_write.signature(data)))
        self.answer(conn, "%s|3|200|%d|%d" % (sn, up["count"], up["count"]))
        if registered:
            self.announce(before)

    def store(self, up, data):
        """Writes the file (and, for a direct save, the row and the book) before anything is
        acknowledged; returns the file id, which is the plug-in's id for a direct save."""
        if up["direct"]:
            fid = up["pid"] if up["pid"] > 0 else self.new_id()
            if self.row_by_name(up["name"]) not in (0, fid):
                raise Refused("已有同名报表「%s」" % up["name"])
        else:
            fid = self.new_id()
        write_durably(self.file_path(fid), data)
        meta = {"name": up["name"], "calls": up["calls"], "have_list": up["have_list"], "style": up["style"],
                "maker": up["maker"]}
        write_durably(self.meta_path(fid), json.dumps(meta, ensure_ascii=False).encode("utf-8"))
        if up["direct"]:
            self.register_plus(fid, up["name"], data, up["calls"], up["have_list"])
        self.server.bump()  # the next id is in the book even when no row changed
        self.server.save()
        return fid

    # ---- "plus/reportByName": whether a save whose answer was lost was stored ----
    def on_report_by_name(self, conn, ref, data):
        name = cache_server.decode_placeholders(cache_server.query_fields(data).get("name", "")).strip()
        rid = self.row_by_name(name) if name else 0
        self.server.reply(conn, ref, {"code": 200, "data": {"id": rid}})

    # ---- "plus/updatePlus": a stored file becomes a plug-in ----
    def on_update_plus(self, conn, ref, data):
        q = cache_server.query_fields(data)
        fid, pid = cache_server.to_int(q.get("fileID")), cache_server.to_int(q.get("id"))
        name = cache_server.decode_placeholders(q.get("plusname", "")).strip()
        try:
            with open(self.meta_path(fid), encoding="utf-8") as f:
                meta = json.load(f)
            with open(self.file_path(fid), "rb") as f:
                body = f.read()
        except (OSError, ValueError):
            self.server.reply(conn, ref, {"code": 404, "msg": "服务器上没有这个报表文件：%d" % fid})
            return
        user = self.server.call_user(conn, {})
        try:
            name = table_name("plus/wqf/%s.wqf" % (name or meta["name"]))
            if pid > 0 and pid not in self.uploaded_rows():
                raise Refused("要更新的报表不存在或不能由设计器更新：%d" % pid)
            if meta.get("maker") != user or (pid > 0 and self.maker_of(pid) != user):
                raise Refused(NOT_THE_MAKER)
            pid = pid if pid > 0 else fid
            other = self.row_by_name(name)
            if other and other != pid:
                raise Refused("已有同名报表「%s」，请换一个名字" % name)
        except Refused as e:
            self.server.reply(conn, ref, {"code": 400, "msg": str(e)})
            return
        before = self.server.seq
        if pid != fid:
            write_durably(self.file_path(pid), body)
            write_durably(self.meta_path(pid), json.dumps(meta, ensure_ascii=False).encode("utf-8"))
        self.register_plus(pid, name, body, meta["calls"], meta["have_list"])
        say("upload registered plus %d from file %d" % (pid, fid))
        self.server.reply(conn, ref, {"code": 200, "id": pid, "data": {"id": pid}})
        self.announce(before, [conn])  # the others hear of the results as of any call's changes


def register(server):
    uploads = Uploads(server)
    server.uploads = uploads
    load = server.load

    def load_with_uploads(seed, reset):
        load(seed, reset)
        with server.state:
            uploads.load()

    server.load = load_with_uploads
    server.on_upload = lambda conn, kind, raw: (uploads.on_header if kind == 5 else uploads.on_piece)(conn, raw)
    server.own["plus/updatePlus"] = uploads.on_update_plus
    server.own["plus/reportByName"] = uploads.on_report_by_name
    command = server.command

    def command_with_uploads(line):
        cmd, _, rest = line.partition(" ")
        if cmd == "uploadwait":  # seconds an upload may wait for a piece (tests shorten it)
            uploads.wait = float(rest)
            cache_server.say("uploadwait " + rest)
            return
        command(line)

    server.command = command_with_uploads
