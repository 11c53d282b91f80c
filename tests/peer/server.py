#!/usr/bin/python3
"""Server half of the loopback peer: a TCP (optionally TLS 1.2) server speaking socket frames.

Written from the wire and TLS descriptions alone, never from the client's code.

  server.py certs FOLDER        writes test certificates, prints their paths and pins as JSON
  server.py serve [options]     listens on 127.0.0.1 on a kernel-chosen port ("port N")

serve options: --tls CERT KEY, --tls13 (TLS 1.3 only), --flight-bytes (handshake flights written
byte by byte), --app-with-finished TEXT (first application record in the same write as the
Finished), --lifetime SECONDS (default 60).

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
"""
import datetime
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codec  # noqa: E402

OUT_LOCK = threading.Lock()


def say(line):
    with OUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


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
            self.server.on_frame(self, kind, ref, text)


# ---- server -------------------------------------------------------------------------------
class Server:
    def __init__(self, args):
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
        self.conn = None
        self.accepts = 0
        self.lock = threading.Lock()
        self.accepted = threading.Condition()

    def word(self, base=None):
        w = codec.CAP_BASE | 1 if base is None else base
        return w | 4 if self.lz4 else w

    def on_frame(self, conn, kind, ref, text):
        if kind == 1:
            if self.heart == "answer":
                conn.send_plain(codec.server_frame(1, ref, b"", b"", self.word()))
            return
        if kind != 2:
            return
        try:
            name = json.loads(text).get("f", "")
        except ValueError:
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
                    old, self.conn = self.conn, conn
                    self.accepted.notify_all()
                if old:
                    old.close()
                threading.Thread(target=conn.run, daemon=True).start()
            listener.close()

        self.acceptor = threading.Thread(target=acceptor, daemon=True)
        self.acceptor.start()
        return listener.getsockname()[1]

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
        if self.conn:
            self.conn.close()
        os._exit(0)


def main():
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
    else:
        Server(sys.argv[2:]).serve()


if __name__ == "__main__":
    main()
