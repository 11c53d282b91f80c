#!/usr/bin/python3
"""A scripted endpoint-list server for the discovery tests.

Usage: list_server.py '<json>' where the JSON maps paths to answers:
  {"/a": {"status": 404, "body": "..."}, "/b": {"status": 302, "location": "/c"}, ...}
Listens on 127.0.0.1 on a port the kernel chooses and prints "port N" as its first line.
Every request is then printed as one JSON line (path and the headers that matter). Exits when
its standard input closes, or after a bounded lifetime.
"""
import http.server
import json
import os
import sys
import threading

LIFETIME_SECONDS = 60


class Handler(http.server.BaseHTTPRequestHandler):
    script = {}

    def do_GET(self):
        print(json.dumps({"path": self.path, "user_agent": self.headers.get("User-Agent", ""),
                          "cache_control": self.headers.get("Cache-Control", ""),
                          "pragma": self.headers.get("Pragma", "")}), flush=True)
        answer = self.script.get(self.path, {"status": 404, "body": ""})
        body = answer.get("body", "").encode("utf-8")
        self.send_response(answer.get("status", 200))
        if "location" in answer:
            self.send_header("Location", answer["location"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    Handler.script = json.loads(sys.argv[1])
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Timer(LIFETIME_SECONDS, lambda: os._exit(2)).start()
    sys.stdin.read()
    server.shutdown()
    os._exit(0)


if __name__ == "__main__":
    main()
