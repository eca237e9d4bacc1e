#!/usr/bin/env python3
"""A yardstick for tevrin-server's transport: the plainest server a user
could write instead, with nothing but Python's standard library. Eight
processes forked after binding one socket, each serving one connection at
a time with http.server (HTTP/1.1, kept alive), reading the listing from
the same SQLite file with sqlite3, and answering the same JSON as
tevrin-server's listing (keys sorted, as Qt writes them). GET /healthz
answers "ok". Used by run-http-bench.sh; not part of the product.
"""
import argparse
import http.server
import json
import os
import re
import signal
import socket
import sqlite3
import sys
import time

COLUMNS = ("id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile, "
           "telephone, address, company, deadline, posttime, expires_at")
FIELD = re.compile(rb'Content-Disposition: form-data; name="([^"]*)"\r\n\r\n(.*?)\r\n--', re.S)


def fields_of(content_type, body):
    """The text fields of the client's multipart body (no closing delimiter)."""
    if "boundary=" not in content_type:
        return None
    return {k.decode(): v.decode("utf-8", "replace") for k, v in FIELD.findall(body)}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer leaves in one write (head and body), without Nagle's delay.
    wbufsize = 1 << 16
    disable_nagle_algorithm = True
    db = None
    key = ""

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/healthz":
            self.answer(200, "text/plain; charset=utf-8", b"ok\n")
        else:
            self.answer(404, "text/plain", b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path != "/AjaxServices/DuzuVavGetInformation.ashx":
            self.answer(404, "text/plain", b"")
            return
        f = fields_of(self.headers.get("Content-Type", ""), body)
        if f is None or f.get("authkey") != self.key:
            self.answer(403, "application/json; charset=utf-8",
                        b'{"errno":1,"error":"\xe8\xae\xbf\xe9\x97\xae\xe5\xaf\x86\xe9\x92\xa5\xe9\x94\x99\xe8\xaf\xaf","result":[],"total":0}')
            return
        kind = int(f.get("type") or f.get("t") or "1")
        try:
            page = max(1, int(f.get("page") or "1"))
        except ValueError:
            page = 1
        order = "posttime DESC, id DESC" if f.get("order") == "1" else "expires_at ASC, id ASC"
        now = int(time.time())
        rows = self.db.execute(
            f"SELECT {COLUMNS} FROM posts WHERE kind = ? AND expires_at > ? ORDER BY {order} LIMIT 10 OFFSET ?",
            (kind, now, (page - 1) * 10)).fetchall()
        total = self.db.execute("SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ?",
                                (kind, now)).fetchone()[0]
        result = []
        for r in rows:
            result.append({
                "id": r[0], "name": r[2], "standard": r[3], "origin": r[4], "quantity": f"{r[5]:.1f}",
                "unit": r[6], "price": r[7], "province": r[8], "contact": r[9], "mobile": r[10],
                "telephone": r[11], "address": r[12], "company": r[13], "deadline": str(r[14]),
                "posttime": time.strftime("%Y-%m-%d %H:%M", time.localtime(r[15])),
            })
        doc = json.dumps({"result": result, "total": total}, ensure_ascii=False, sort_keys=True,
                         separators=(",", ":"))
        self.answer(200, "application/json; charset=utf-8", doc.encode())


def fetch_page1(port, key):
    """The body of page 1 from a server on this port, as the client asks for it."""
    b = b"640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og"
    fields = [(b"authkey", key.encode()), (b"t", b"1"), (b"type", b"1"), (b"api", b"1"), (b"order", b"2"),
              (b"name", b""), (b"page", b"1")]
    body = b"--" + b + b"\r\n" + b"".join(b'Content-Disposition: form-data; name="' + k + b'"\r\n\r\n' + v +
                                          b"\r\n--" + b + b"\r\n" for k, v in fields)
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"POST /AjaxServices/DuzuVavGetInformation.ashx HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              b"Content-Type: multipart/form-data; boundary=" + b + b"\r\nContent-Length: %d\r\n\r\n" % len(body) +
              body)
    out = b""
    while True:
        d = s.recv(65536)
        if not d:
            break
        out += d
    return out.split(b"\r\n\r\n", 1)[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--database")
    p.add_argument("--print-page1", type=int, metavar="PORT", help="print page 1 of the server on PORT and exit")
    p.add_argument("--access-key", default="5A3F9C2E7B1D4068")
    p.add_argument("--processes", type=int, default=8)
    a = p.parse_args()
    if a.print_page1:
        sys.stdout.buffer.write(fetch_page1(a.print_page1, a.access_key))
        return
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", a.port))
    listener.listen(1024)
    children = []
    for _ in range(a.processes):
        pid = os.fork()
        if pid == 0:
            Handler.db = sqlite3.connect(a.database)
            Handler.key = a.access_key
            server = http.server.HTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
            server.socket.close()
            server.socket = listener
            try:
                server.serve_forever()
            except KeyboardInterrupt:
                pass
            os._exit(0)
        children.append(pid)

    def stop(*_):
        for c in children:
            os.kill(c, signal.SIGTERM)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"yardstick: serving http://127.0.0.1:{listener.getsockname()[1]}/ with {a.processes} processes",
          file=sys.stderr, flush=True)
    for c in children:
        os.waitpid(c, 0)


if __name__ == "__main__":
    main()
