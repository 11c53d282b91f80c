#!/usr/bin/python3
"""A TCP (optionally TLS 1.2) server speaking socket frames: the demo server's connections, and
the loopback test peer's (tests/peer/server.py).

Written from the wire and TLS descriptions alone, never from the client's code.

  frame_server.py certs FOLDER        writes test certificates, prints their paths and pins as JSON
  frame_server.py serve [options]     listens on 127.0.0.1 on a kernel-chosen port ("port N")

serve options: --tls CERT KEY, --tls13 (TLS 1.3 only), --flight-bytes (handshake flights written
byte by byte), --app-with-finished TEXT (first application record in the same write as the
Finished), --lifetime SECONDS (default 60), --every-connection (keeps every connection even
where one_connection is the default).

Every connection keeps its own conversation and is answered on its own socket. With one_connection
(the test peer's way) a new connection closes the one before. Commands that act on a connection
act on the newest.

Output lines: "port N", "accepted N" (after the TLS handshake), "tlserror TEXT",
"frame {json}" for every client frame (kind, ref, word, text), "closed", command answers.
Commands (stdin, one a line):
  heart answer|silent           answer heartbeats with a kind-1 frame or not
  lz4 on|off                    announce (bit 2) that this peer takes LZ4 payloads
  reply NAME {json}             canned reply to calls named NAME: text, word, delay (ms),
                                kind, msg, compress, ref_offset; several replies queue up
  send [split] [{json}, ...]    frames or faults as codec.write_server items, written whole
                                (split "whole") or byte by byte ("bytes")
  sendcut N {json}              the first N bytes of one frame, then close the connection
  close                         close the connection
  raw HEX                       write raw bytes to the socket (below TLS)
  tlsclose                      send close_notify
  appcount                      "appcount N": application records received
  listen off|on                 stop accepting (connections are refused; the open one stays) or
                                accept again on the same port; answers "listen off" / "listen on"
  sync                          "sync"
  webpage {json}                a page of the "getWebFile" table: name, version, text, mode (ok,
                                nobar, negindex, error, hold), index (replaces the asked index)
  webrelease [NAME]             sends the held "getWebFile" replies (of NAME, or all)
  downfile {json}               answer to the next "downFile" (kind 3): mode bytes (hex, version,
                                path), empty, code (code), none; unanswered without one
  byid [{json}, ...]            messages for the next download by id (kind 4): {"type": 2, "count"},
                                {"type": 3, "index", "hex" or "size", "len"}, {"type": 1, "text"
                                or "loc"}, {"raw": hex}; "id" and "isplus" default to the request's
  uploadanswer CODE|none        stage-1 answer ("SN|1|CODE") to every upload header
  push INDEX DATA               a push (negative reference) of that server index with "data" DATA
  refuse on|off                 closes the connection and the listener / listens again (same port)

Further output: "webfile NAME|INDEX", "downfile D", "byid QUERY", "upload {header}" or
"upload {"error"}", "piece {sn, index, length}" or "piece {"error"}".
"""
import datetime
import faulthandler
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codec  # noqa: E402

OUT_LOCK = threading.Lock()

# A test that hangs asks its servers where their threads stand (SIGUSR1 prints them on stderr).
faulthandler.register(signal.SIGUSR1, all_threads=True)


def say(line):
    with OUT_LOCK:
        try:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        except (BrokenPipeError, ValueError):
            pass  # the reader of our output has gone (a killed test); the server ends on its own


# ---- certificates -------------------------------------------------------------------------
def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    key1 = ec.generate_private_key(ec.SECP256R1())
    key2 = ec.generate_private_key(ec.SECP256R1())
    specs = {"valid": (key1, now - day, now + 30 * day), "expired": (key1, now - 30 * day, now - day),
             "notyet": (key1, now + day, now + 30 * day), "other": (key2, now - day, now + 30 * day)}
    out = {}
    for name, (key, start, end) in specs.items():
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "peer-" + name)])
        cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
                .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)
                .sign(key, hashes.SHA256()))
        der = cert.public_bytes(serialization.Encoding.DER)
        cert_pem = cert.public_bytes(serialization.Encoding.PEM)
        key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption())
        cert_path = os.path.join(folder, name + ".crt")
        key_path = os.path.join(folder, name + ".key")
        with open(cert_path, "wb") as f:
            f.write(cert_pem)
        with open(key_path, "wb") as f:
            f.write(key_pem)
        with open(os.path.join(folder, name + ".pem"), "wb") as f:  # certificate with its key
            f.write(cert_pem + key_pem)
        h256 = hashes.Hash(hashes.SHA256())
        h256.update(der)
        h1 = hashes.Hash(hashes.SHA1())
        h1.update(der)
        out[name] = {"cert": cert_path, "key": key_path, "pem": os.path.join(folder, name + ".pem"),
                     "pin": h256.finalize().hex(), "sha1": h1.finalize().hex()}
    print(json.dumps(out))


# ---- one connection -----------------------------------------------------------------------
class Conn:
    def __init__(self, server, sock):
        self.server = server
        self.sock = sock
        self.lock = threading.RLock()
        self.tls = None
        self.alive = True
        self.frames = bytearray()
        self.raw_in = bytearray()
        self.app_records = 0
        self.handshaken = False
        self.book = 0  # the book this connection entered; changes to it are announced here
        self.outq = None  # what waits to be sent here, in order (cache_server.py)
        if server.tls_ctx:
            self.inc = ssl.MemoryBIO()
            self.outg = ssl.MemoryBIO()
            self.tls = server.tls_ctx.wrap_bio(self.inc, self.outg, server_side=True)

    def write_raw(self, data, bytewise=False):
        try:
            if bytewise:
                for i in range(len(data)):
                    self.sock.sendall(data[i:i + 1])
                    if i % 64 == 63:
                        time.sleep(0.001)
            else:
                self.sock.sendall(data)
        except OSError:
            self.alive = False

    def flush_tls(self, bytewise=False):
        data = self.outg.read()
        if data:
            self.write_raw(data, bytewise)

    def send_plain(self, data, bytewise=False):
        with self.lock:
            if not self.alive:
                return
            if self.tls:
                if bytewise:
                    for i in range(len(data)):
                        self.tls.write(data[i:i + 1])
                        self.flush_tls()
                else:
                    self.tls.write(data)
                    self.flush_tls()
            else:
                self.write_raw(data, bytewise)

    def close(self):
        with self.lock:
            if self.alive:
                self.alive = False
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.sock.close()

    def count_records(self, data):
        self.raw_in += data
        while len(self.raw_in) >= 5:
            n = struct.unpack(">H", self.raw_in[3:5])[0]
            if len(self.raw_in) < 5 + n:
                break
            if self.raw_in[0] == 23:
                self.app_records += 1
            del self.raw_in[:5 + n]

    def run(self):
        try:
            if self.tls and not self.handshake():
                return
            say("accepted %d" % self.server.accepts)
            while self.alive:
                data = self.sock.recv(65536)
                if not data:
                    break
                with self.lock:
                    if self.tls:
                        self.count_records(data)
                        self.inc.write(data)
                        plain = bytearray()
                        while True:
                            try:
                                chunk = self.tls.read(65536)
                            except ssl.SSLWantReadError:
                                break
                            except ssl.SSLZeroReturnError:
                                break
                            if not chunk:
                                break
                            plain += chunk
                        self.flush_tls()
                    else:
                        plain = data
                self.frames += plain
                self.take_frames()
        except (OSError, ssl.SSLError, ValueError) as e:
            if self.alive:
                say("readerror " + str(e).replace("\n", " "))
        finally:
            was = self.alive
            self.close()
            self.server.forget(self)
            if was:
                say("closed")

    def handshake(self):
        srv = self.server
        while True:
            try:
                with self.lock:
                    self.tls.do_handshake()
                    if srv.app_with_finished is not None:
                        self.tls.write(srv.app_with_finished.encode())
                    self.flush_tls(srv.flight_bytes)
                self.handshaken = True
                return True
            except ssl.SSLWantReadError:
                with self.lock:
                    self.flush_tls(srv.flight_bytes)
            except ssl.SSLError as e:
                with self.lock:
                    self.flush_tls()
                say("tlserror " + str(e).replace("\n", " "))
                self.close()
                return False
            data = self.sock.recv(65536)
            if not data:
                say("tlserror eof")
                self.close()
                return False
            self.inc.write(data)

    def take_frames(self):
        buf = self.frames
        while len(buf) >= 28:
            if buf[:4] != codec.START:
                say("badframe")
                del buf[:]
                return
            kind, ref, n, word = struct.unpack(">iiiI", buf[4:20])
            if n < 0 or len(buf) < 28 + n:
                return
            payload = bytes(buf[20:20 + n])
            ok_end = buf[20 + n:24 + n] == codec.END and buf[24 + n:28 + n] == b"\0\0\0\0"
            del buf[:28 + n]
            if not ok_end:
                say("badframe")
                continue
            packed = codec.cap_valid(word) and word & 2 != 0
            raw = codec.lz4_unframe(payload) if packed else payload
            text = codec.compact_decode(raw) if kind not in (5, 6) else ""
            say("frame " + json.dumps({"kind": kind, "ref": ref, "word": word, "compressed": packed,
                                       "length": len(raw), "text": text}, ensure_ascii=False))
            self.server.caller.conn = self  # this thread reads only this connection
            self.server.on_frame(self, kind, ref, text, raw)


# ---- server -------------------------------------------------------------------------------
class Server:
    def __init__(self, args, one_connection=False):
        self.tls_ctx = None
        self.flight_bytes = False
        self.app_with_finished = None
        self.lifetime = 60.0
        i = 0
        tls13 = False
        cert = key = None
        while i < len(args):
            a = args[i]
            if a == "--tls":
                cert, key = args[i + 1], args[i + 2]
                i += 2
            elif a == "--tls13":
                tls13 = True
            elif a == "--flight-bytes":
                self.flight_bytes = True
            elif a == "--app-with-finished":
                self.app_with_finished = args[i + 1]
                i += 1
            elif a == "--lifetime":
                self.lifetime = float(args[i + 1])
                i += 1
            elif a == "--every-connection":
                one_connection = False
            i += 1
        if cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            if tls13:
                ctx.minimum_version = ssl.TLSVersion.TLSv1_3
            else:
                ctx.minimum_version = ssl.TLSVersion.TLSv1_2
                ctx.maximum_version = ssl.TLSVersion.TLSv1_2
            ctx.options |= ssl.OP_NO_TICKET
            ctx.load_cert_chain(cert, key)
            self.tls_ctx = ctx
        self.heart = "answer"
        self.lz4 = False
        self.replies = {}
        self.one_connection = one_connection
        self.conn = None  # the newest connection
        self.conns = []  # every open connection, the newest last
        # The connection whose frame the current thread is answering: what a call sends back
        # without naming a connection goes there.
        self.caller = threading.local()
        self.listener = None
        self.port = 0
        self.webpages = {}
        self.held = []
        self.downfiles = []
        self.byid = []
        self.upload_answer = None
        self.push_ref = 0
        self.accepts = 0
        self.lock = threading.Lock()
        self.accepted = threading.Condition()

    def word(self, base=None):
        w = codec.CAP_BASE | 1 if base is None else base
        return w | 4 if self.lz4 else w

    def send_text(self, conn, kind, ref, text, msg="", buf=None):
        body = codec.compact_encode(text) if buf is None else buf
        conn.send_plain(codec.server_frame(kind, ref, codec.compact_encode(msg), body, self.word()))

    def push(self, conn, index, data):
        with self.lock:
            self.push_ref -= 1
            ref = self.push_ref
        self.send_text(conn, 2, ref, json.dumps({"code": 200, "serverindex": index, "data": data},
                                                ensure_ascii=False))

    def on_frame(self, conn, kind, ref, text, raw=b""):
        if kind == 1:
            if self.heart == "answer":
                conn.send_plain(codec.server_frame(1, ref, b"", b"", self.word()))
            return
        if kind == 3:
            self.on_downfile(conn, ref, text)
            return
        if kind == 4:
            self.on_byid(conn, ref, text)
            return
        if kind in (5, 6):
            self.on_upload(conn, kind, raw)
            return
        if kind != 2:
            return
        try:
            call = json.loads(text)
            name = call.get("f", "")
        except ValueError:
            return
        if name == "getWebFile":
            self.on_webfile(conn, ref, call.get("d", ""))
            return
        with self.lock:
            queue = self.replies.get(name)
            spec = queue.pop(0) if queue and len(queue) > 1 else (queue[0] if queue else None)
        if spec is None:
            return

        def answer():
            word = self.word(spec.get("word"))
            buf = codec.compact_encode(spec.get("text", ""))
            if spec.get("compress"):
                word |= 2
                buf = codec.lz4_frame(buf)
            msg = codec.compact_encode(spec.get("msg", ""))
            conn.send_plain(codec.server_frame(spec.get("kind", 2), ref + spec.get("ref_offset", 0), msg, buf, word))

        delay = spec.get("delay", 0)
        if delay:
            threading.Timer(delay / 1000.0, answer).start()
        else:
            answer()

    # ---- page files, resources, downloads by id, uploads -------------------------------------
    def on_webfile(self, conn, ref, d):
        say("webfile " + d)
        name, _, index = d.rpartition("|")
        with self.lock:
            page = self.webpages.get(name)
        if page is None:
            self.send_text(conn, 2, ref, json.dumps({"code": 404, "msg": "no page " + name}, ensure_ascii=False))
            return
        mode = page.get("mode", "ok")
        index = str(page.get("index", index))
        if mode == "nobar":
            reply = json.dumps({"code": 200, "data": name}, ensure_ascii=False)
        elif mode == "error":
            reply = json.dumps({"code": 500, "msg": "页面不存在"}, ensure_ascii=False)
        elif mode == "negindex":
            reply = "-1|%s|___|%s" % (page.get("version", ""), page.get("text", ""))
        else:
            reply = "%s|%s|___|%s" % (index, page.get("version", ""), page.get("text", ""))
        if mode == "hold":
            with self.lock:
                self.held.append((name, conn, ref, reply))
            return
        self.send_text(conn, 2, ref, reply)

    def on_downfile(self, conn, ref, text):
        try:
            d = json.loads(text).get("d", "")
        except ValueError:
            d = ""
        say("downfile " + d)
        with self.lock:
            spec = self.downfiles.pop(0) if self.downfiles else {"mode": "none"}
        mode = spec.get("mode", "bytes")
        parts = d.split("|")
        path = spec.get("path", parts[1] if len(parts) > 1 else "")
        data = "%s|%s|%s" % (parts[0], path, spec.get("version", ""))
        if mode == "none":
            return
        if mode == "code":
            msg = json.dumps({"code": spec.get("code", 500), "data": data}, ensure_ascii=False)
            self.send_text(conn, 3, ref, "", msg=msg, buf=b"")
            return
        body = bytes.fromhex(spec.get("hex", "")) if mode == "bytes" else b""
        msg = json.dumps({"code": 200, "data": data}, ensure_ascii=False)
        self.send_text(conn, 3, ref, "", msg=msg, buf=body)

    @staticmethod
    def byid_message(item, file_id, isplus):
        if "raw" in item:
            return bytes.fromhex(item["raw"])
        head = struct.pack("<iBiB", 0, item["type"], item.get("id", file_id), item.get("isplus", isplus))
        if item["type"] == 1:
            text = codec.compact_encode(item.get("text", ""))
            loc = item.get("loc", (18 << 32 | len(text)) if text else 0)
            return head + struct.pack("<q", loc) + text
        if item["type"] == 2:
            return head + struct.pack("<ii", item["count"], 0)
        data = bytes.fromhex(item["hex"]) if "hex" in item else bytes((item["index"] + k) % 251
                                                                       for k in range(item["size"]))
        return head + struct.pack("<ii", item["index"], item.get("len", len(data))) + data

    def on_byid(self, conn, ref, text):
        say("byid " + text)
        query = dict(kv.split("=", 1) for kv in text.split("&") if "=" in kv)
        file_id, isplus = int(query.get("id", "0")), int(query.get("isplus", "0"))
        with self.lock:
            script, self.byid = self.byid, []
        for item in script:
            self.send_text(conn, 4, ref, "", buf=self.byid_message(item, file_id, isplus))

    def on_upload(self, conn, kind, raw):
        try:
            rec = (codec.read_upload_header if kind == 5 else codec.read_piece)(raw)
        except (ValueError, UnicodeDecodeError, struct.error) as e:
            say(("upload " if kind == 5 else "piece ") + json.dumps({"error": str(e)}))
            return
        if kind == 6:
            say("piece " + json.dumps({"sn": rec["sn"], "index": rec["index"], "length": len(rec["info"]) // 2}))
            return
        say("upload " + json.dumps(rec, ensure_ascii=False))
        if self.upload_answer is not None:
            self.push(conn, 12, "%s|1|%s" % (rec["SN"], self.upload_answer))

    def first_conn(self):
        # The client's connect returns once the kernel has queued the connection, possibly before
        # the acceptor has taken it: a command for the connection waits for it.
        with self.accepted:
            self.accepted.wait_for(lambda: self.conn is not None, timeout=10)
            return self.conn

    def command(self, line):
        parts = line.split(" ", 1)
        cmd, rest = parts[0], parts[1] if len(parts) > 1 else ""
        conn = self.first_conn() if cmd in ("send", "sendcut", "close", "raw", "tlsclose") else self.conn
        if cmd == "heart":
            self.heart = rest.strip()
        elif cmd == "lz4":
            self.lz4 = rest.strip() == "on"
        elif cmd == "reply":
            name, spec = rest.split(" ", 1)
            with self.lock:
                self.replies.setdefault(name, []).append(json.loads(spec))
        elif cmd == "send" and conn:
            mode, script = rest.split(" ", 1)
            stream = bytes.fromhex(codec.write_server(json.loads(script))["stream"])
            conn.send_plain(stream, mode == "bytes")
        elif cmd == "sendcut" and conn:
            n, item = rest.split(" ", 1)
            stream = bytes.fromhex(codec.write_server([json.loads(item)])["stream"])
            conn.send_plain(stream[:int(n)])
            time.sleep(0.05)
            conn.close()
            say("closed")
        elif cmd == "close" and conn:
            conn.close()
            say("closed")
        elif cmd == "raw" and conn:
            with conn.lock:
                conn.write_raw(bytes.fromhex(rest))
        elif cmd == "tlsclose" and conn and conn.tls:
            with conn.lock:
                try:
                    conn.tls.unwrap()
                except ssl.SSLError:
                    pass
                conn.flush_tls()
        elif cmd == "webpage":
            page = json.loads(rest)
            with self.lock:
                self.webpages[page["name"]] = page
        elif cmd == "webrelease":
            with self.lock:
                out = [h for h in self.held if not rest or h[0] == rest.strip()]
                self.held = [h for h in self.held if h not in out]
            for _, c, ref, reply in out:
                self.send_text(c, 2, ref, reply)
        elif cmd == "downfile":
            with self.lock:
                self.downfiles.append(json.loads(rest))
        elif cmd == "byid":
            with self.lock:
                self.byid = json.loads(rest)
        elif cmd == "uploadanswer":
            self.upload_answer = None if rest.strip() == "none" else rest.strip()
        elif cmd == "push" and self.first_conn():
            index, _, data = rest.partition(" ")
            self.push(self.first_conn(), int(index), data)
        elif cmd == "refuse":
            if rest.strip() == "on":
                self.unlisten()
                self.close_all()
                say("refusing")
            else:
                self.listen(self.port)
                say("listening")
        elif cmd == "appcount":
            say("appcount %d" % (conn.app_records if conn else 0))
        elif cmd == "listen":
            if rest.strip() == "off":
                self.unlisten()
            else:
                self.listen(self.port)
            say("listen " + rest.strip())
        elif cmd == "sync":
            say("sync")

    def listen(self, port=0):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(8)
        listener.settimeout(0.1)  # the acceptor checks now and then whether to stop
        self.listener = listener
        self.listening = True

        def acceptor():
            while self.listening:
                try:
                    sock, _ = listener.accept()
                except socket.timeout:
                    continue
                except OSError:
                    return
                sock.settimeout(None)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn = Conn(self, sock)
                with self.accepted:
                    self.accepts += 1
                    old = self.conn if self.one_connection else None
                    self.conn = conn
                    self.conns.append(conn)
                    self.accepted.notify_all()
                if old:
                    old.close()
                threading.Thread(target=conn.run, daemon=True).start()
            listener.close()

        self.acceptor = threading.Thread(target=acceptor, daemon=True)
        self.acceptor.start()
        return listener.getsockname()[1]

    def forget(self, conn):
        with self.accepted:
            if conn in self.conns:
                self.conns.remove(conn)

    def connections(self):
        with self.accepted:
            return list(self.conns)

    def close_all(self):
        with self.accepted:
            conns, self.conn = self.conns, None
            self.conns = []
        for conn in conns:
            conn.close()

    def unlisten(self):
        self.listening = False
        self.acceptor.join()

    def serve(self):
        self.port = self.listen()
        say("port %d" % self.port)
        deadline = threading.Timer(self.lifetime, lambda: os._exit(0))
        deadline.daemon = True
        deadline.start()
        for line in sys.stdin:
            line = line.strip()
            if line:
                try:
                    self.command(line)
                except Exception as e:  # a bad command must not end the peer
                    say("cmderror " + str(e))
        self.close_all()
        os._exit(0)


def main(one_connection=False):
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
    else:
        Server(sys.argv[2:], one_connection).serve()


if __name__ == "__main__":
    main()
