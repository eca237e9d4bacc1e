#!/usr/bin/env python3
"""The real owner's calls beside a flood from another address.

A server with its defaults (writes by their owner, the limits per client,
interactive password hashes). The owner, from 127.0.0.3, registers, then
repeats login, insert (with the session) and listing, one call at a time,
for SECONDS (default 10) in quiet; then again while 127.0.0.2 floods with
FLOODERS threads (default 16): half post inserts (without a session, and
with one of their own account), half log in with wrong passwords. Reports
for each of the owner's calls how many were answered as they should be
and their median and 99th percentile against quiet, and how the flood was
answered.

    python3 bench/server/flood-owner.py [build dir] [SECONDS] [FLOODERS]

Loopback only; the server stops by itself.
"""
import http.client
import re
import subprocess
import sys
import tempfile
import threading
import time
import hashlib
from collections import Counter

KEY = "5A3F9C2E7B1D4068"
OWNER = "13912345678"
FLOODER = "18612345678"


def start_server(build):
    tmp = tempfile.mkdtemp()
    proc = subprocess.Popen([f"{build}/server/tevrin-server", "--listen", "127.0.0.1:0", "--database",
                             f"sqlite:{tmp}/bench.db", "--access-key", KEY, "--seed", "200", "--quiet"],
                            stderr=subprocess.PIPE, text=True)
    for line in proc.stderr:
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/", line)
        if m:
            return proc, int(m.group(1))
    raise SystemExit("the server did not start")


def call(port, source, path, fields, session=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, source_address=(source, 0), timeout=30)
    boundary = "tevrinbenchboundary"
    headers = {"Content-Type": f"multipart/form-data; boundary={boundary}"}
    if session:
        headers["Authorization"] = "Bearer " + session
    body = b"".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n'.encode() + v.encode()
                    + b"\r\n" for k, v in fields.items()) + f"--{boundary}--\r\n".encode()
    try:
        conn.request("POST", path, body, headers)
        r = conn.getresponse()
        body = r.read()
        return r.status, body, r.getheader("X-Tevrin-Session")
    except OSError:
        return 0, b"", None
    finally:
        conn.close()


def post_fields(mobile, name="当归"):
    digest = hashlib.md5((name + "统货较广").encode()).hexdigest().upper()
    return {"type": "1", "authkey": digest, "name": name, "standard": "统货", "origin": "较广", "quantity": "500",
            "unit": "公斤", "price": "35元/公斤", "province": "甘肃", "contact": "王先生", "telephone": "",
            "mobile": mobile, "address": "岷县", "company": "", "operate": "0", "code": "0"}


LOGIN = "/tevrin/api/user.php?action=login"
INSERT = "/AjaxServices/DuzuVavInsertInformation.ashx"
LIST = "/AjaxServices/DuzuVavGetInformation.ashx"


def owner_round(port, session, times, outcomes):
    t = time.perf_counter()
    s, body, fresh = call(port, "127.0.0.3", LOGIN, {"authkey": KEY, "mobile": OWNER, "passwd": "owner-pw"})
    times["login"].append(time.perf_counter() - t)
    outcomes["login"][s == 200 and body == b"0"] += 1
    session = fresh or session
    t = time.perf_counter()
    s, body, _ = call(port, "127.0.0.3", INSERT, post_fields(OWNER), session)
    times["insert"].append(time.perf_counter() - t)
    # Past the owner's own hourly limit, 429 is the right answer too.
    outcomes["insert"][s in (200, 429)] += 1
    t = time.perf_counter()
    s, body, _ = call(port, "127.0.0.3", LIST, {"authkey": KEY, "type": "1", "page": "1"})
    times["list"].append(time.perf_counter() - t)
    outcomes["list"][s == 200 and b'"total"' in body] += 1
    return session


def owner_run(port, session, seconds):
    times = {k: [] for k in ("login", "insert", "list")}
    outcomes = {k: Counter() for k in times}
    end = time.time() + seconds
    while time.time() < end:
        session = owner_round(port, session, times, outcomes)
    return times, outcomes, session


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p))] * 1000 if v else float("nan")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    flooders = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    proc, port = start_server(build)
    try:
        s, body, session = call(port, "127.0.0.3", "/tevrin/api/user.php?action=reg",
                                {"mobile": OWNER, "passwd": "owner-pw"})
        assert body == b"0", body
        _, _, flood_session = call(port, "127.0.0.2", "/tevrin/api/user.php?action=reg",
                                   {"mobile": FLOODER, "passwd": "flood-pw"})
        quiet, quiet_ok, session = owner_run(port, session, seconds)

        stop = threading.Event()
        answered = Counter()
        lock = threading.Lock()

        def flood(kind):
            while not stop.is_set():
                if kind == 0:
                    s, _, _ = call(port, "127.0.0.2", INSERT, post_fields(OWNER))
                elif kind == 1:
                    s, _, _ = call(port, "127.0.0.2", INSERT, post_fields(FLOODER), flood_session)
                else:
                    s, _, _ = call(port, "127.0.0.2", LOGIN, {"authkey": KEY, "mobile": OWNER, "passwd": "guess"})
                with lock:
                    answered[(("insert, no session", "insert, own session", "login guess")[kind], s)] += 1

        threads = [threading.Thread(target=flood, args=(0 if i % 4 == 0 else 1 if i % 4 == 1 else 2,))
                   for i in range(flooders)]
        for t in threads:
            t.start()
        loud, loud_ok, _ = owner_run(port, session, seconds)
        stop.set()
        for t in threads:
            t.join()
        print(f"owner's calls ({seconds:.0f} s each, one at a time): quiet vs beside {flooders} flooding threads")
        print("| call | quiet answered | quiet p50 / p99 ms | flood answered | flood p50 / p99 ms |")
        print("|---|---|---|---|---|")
        for k in ("login", "insert", "list"):
            print(f"| {k} | {quiet_ok[k][True]}/{sum(quiet_ok[k].values())} | {pct(quiet[k], .5):.1f} / "
                  f"{pct(quiet[k], .99):.1f} | {loud_ok[k][True]}/{sum(loud_ok[k].values())} | "
                  f"{pct(loud[k], .5):.1f} / {pct(loud[k], .99):.1f} |")
        print("flood answers (kind, HTTP status: count):")
        for (kind, status), n in sorted(answered.items()):
            print(f"  {kind}, {status}: {n}")
    finally:
        proc.terminate()
        proc.wait(30)


if __name__ == "__main__":
    main()
