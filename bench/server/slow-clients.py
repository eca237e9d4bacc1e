#!/usr/bin/env python3
"""tevrin-server under clients that try to hold it, measured from outside.

  tricklers: CLIENTS connections (default 300) each trickle a request head a
    byte a second, reconnecting at their next second whenever the server
    closes them, against a
    server whose descriptor limit is FILES (default 256). Every 2 s a fresh
    client asks GET /healthz; reports how many of TRIES answered within 2 s
    and the server's processor use meanwhile.
  bodies: UPLOADS connections (default 200) each send 1 MB of a body just under 1 MiB + 64 KiB
    and hold it; reports the server's peak resident memory against its
    --max-buffered bound (default 128 MiB) plus 64 MiB, and how many
    uploads were refused.

    python3 bench/server/slow-clients.py tricklers|bodies [build dir]

Loopback only; the server and the clients stop by themselves.
"""
import os
import re
import resource
import selectors
import socket
import subprocess
import sys
import tempfile
import time

KEY = "5A3F9C2E7B1D4068"
TICK = os.sysconf("SC_CLK_TCK")


def start_server(build, extra, files=None):
    tmp = tempfile.mkdtemp()

    def limit():
        if files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))

    proc = subprocess.Popen([f"{build}/server/tevrin-server", "--listen", "127.0.0.1:0", "--database",
                             f"sqlite:{tmp}/bench.db", "--access-key", KEY, "--seed", "20", "--quiet"] + extra,
                            stderr=subprocess.PIPE, preexec_fn=limit, text=True)
    for line in proc.stderr:
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/", line)
        if m:
            return proc, int(m.group(1))
    raise SystemExit("the server did not start")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def healthz(port, timeout):
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        s.settimeout(max(0.01, timeout - (time.monotonic() - start)))
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        got = b""
        while not got.endswith(b"ok\n"):
            d = s.recv(4096)
            if not d:
                break
            got += d
        s.close()
        return time.monotonic() - start if got.endswith(b"ok\n") else None
    except OSError:
        return None


def tricklers(build):
    clients = int(os.environ.get("CLIENTS", "300"))
    files = int(os.environ.get("FILES", "256"))
    tries = int(os.environ.get("TRIES", "10"))
    proc, port = start_server(build, [], files)
    head = (b"POST /AjaxServices/DuzuVavGetInformation.ashx HTTP/1.1\r\nHost: x\r\n"
            + b"".join(b"X-Slow-%d: %s\r\n" % (i, b"v" * 40) for i in range(40)) + b"\r\n")
    sel = selectors.DefaultSelector()
    conns = {}  # socket -> bytes sent
    reconnects = 0
    closed = 0  # to open again at the next second

    def open_one():
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        conns[s] = 0
        sel.register(s, selectors.EVENT_READ)

    for _ in range(clients):
        open_one()
    cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
    answered, times = 0, []
    next_try = time.monotonic() + 4
    next_byte = time.monotonic()
    while len(times) < tries:
        now = time.monotonic()
        if now >= next_byte:
            next_byte = now + 1
            for _ in range(closed):
                open_one()
            closed = 0
            for s in list(conns):
                try:
                    s.send(head[conns[s] % len(head):][:1])
                    conns[s] += 1
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    pass
        for key, _ in sel.select(timeout=0.05):
            s = key.fileobj
            try:
                d = s.recv(4096)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                d = b""
            if not d:
                sel.unregister(s)
                s.close()
                del conns[s]
                reconnects += 1
                closed += 1
        if now >= next_try:
            t = healthz(port, 2.0)
            times.append(t)
            answered += t is not None
            next_try = time.monotonic() + 2
    busy = (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0)
    proc.terminate()
    proc.wait()
    shown = ", ".join("%.0f ms" % (t * 1000) if t is not None else "over 2 s" for t in times)
    print(f"{clients} tricklers, descriptor limit {files}: /healthz answered within 2 s in {answered} of {tries} "
          f"tries ({shown}); server processor use {busy:.2f} cores; {reconnects} trickler connections closed by "
          f"the server")


def bodies(build):
    uploads = int(os.environ.get("UPLOADS", "200"))
    bound = int(os.environ.get("MAX_BUFFERED", "128"))
    proc, port = start_server(build, ["--max-buffered", str(bound)])
    time.sleep(0.5)
    base = rss_mib(proc.pid)
    head = (b"POST /AjaxServices/DuzuVavGetInformation.ashx HTTP/1.1\r\nHost: x\r\n"
            b"Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1100000\r\n\r\n")
    piece = b"x" * 1000000
    socks, peak = [], base
    for _ in range(uploads):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        try:
            s.sendall(head + piece)
        except OSError:
            pass  # refused while sending; its answer is read below
        socks.append(s)
        peak = max(peak, rss_mib(proc.pid))
    end = time.monotonic() + 3
    while time.monotonic() < end:
        peak = max(peak, rss_mib(proc.pid))
        time.sleep(0.05)
    refused = 0
    for s in socks:
        s.settimeout(0.05)
        try:
            refused += s.recv(64).startswith(b"HTTP/1.1 503 ")
        except OSError:
            pass
    for s in socks:
        s.close()
    time.sleep(1)
    after = rss_mib(proc.pid)
    proc.terminate()
    proc.wait()
    print(f"{uploads} uploads of 1 MB each, --max-buffered {bound} MiB: server resident memory {base:.0f} MiB "
          f"before, peak {peak:.0f} MiB ({peak - base:+.0f} MiB; goal at most {bound + 64} MiB), {after:.0f} MiB "
          f"after they closed; {refused} answered 503")


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "../../build")
    {"tricklers": tricklers, "bodies": bodies}.get(mode, lambda _: sys.exit(__doc__))(build)
