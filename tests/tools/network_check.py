"""The network server and object exchange, driven from outside by curl and
raw sockets on 127.0.0.1: pages, files, commands, the refused paths and
hosts, bounded requests, slow clients, and instances sent between two orvex
processes. Every wait is bounded; the servers stop by themselves."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

from network_common import (
    FAILED_TITLE,
    NOT_FOUND,
    Tally,
    copy_fixtures,
    curl,
    finish,
    iterations,
    missing_tool,
    serve,
    wait_for_line,
)
from network_common import start as start_orvex

ORVEX = sys.argv[1]
tally = Tally()
check = tally.check


def start(workdir, script, *args):
    return start_orvex(ORVEX, workdir, script, *args)


def server_checks(workdir):
    port, process = serve(tally, ORVEX, workdir)
    # A client that asks for a large file and reads none of it: the server
    # gives up on it, so it holds no connection for ever and the run can end
    # (finish() below fails on a run that does not).
    big = 8 << 20
    with open(os.path.join(workdir, "big.html"), "wb") as f:
        f.write(b"a" * big)
    nonreader = socket.socket()
    nonreader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    nonreader.connect(("127.0.0.1", port))
    nonreader.sendall(b"GET /big.html HTTP/1.0\r\n\r\n")

    with open(os.path.join(workdir, "index.html")) as f:
        index = f.read()
    cases = [
        # path, curl options, status, content type, body (None: not compared)
        ("/", [], 200, "text/html", index),
        ("/index.html", [], 200, "text/html", index),
        ("/../x", [], 404, "text/html", NOT_FOUND),
        ("/%2e%2e/x", [], 404, "text/html", NOT_FOUND),
        ("/a/%2E%2E/%2e%2e/x", [], 404, "text/html", NOT_FOUND),
        ("//etc/passwd.html", [], 404, "text/html", NOT_FOUND),
        ("/x%00.html", [], 404, "text/html", NOT_FOUND),
        ("/missing.html", [], 404, "text/html", NOT_FOUND),
        # A command answering nothing sends the index page when one is set.
        ("/setSpeed_5_fast", [], 200, "text/html", index),
        ("/answer", [], 200, "text/plain; charset=utf-8", "42"),
        ("/page", [], 200, "text/html", index),
        ("/nosuch", [], 500, "text/html", None),
        ("/answer", ["-H", "Host: attacker.example:%d" % port], 403, None, None),
        ("/answer", ["-H", "Host: localhost:%d" % port], 200, None, "42"),
        ("/answer", ["-H", "X-Big: " + "a" * 9000], 431, None, None),
    ]
    for path, extra, status, ctype, body in cases:
        got_status, headers, got_body = curl(port, path, *extra)
        name = f"GET {path} {extra[:1]}"
        check(name + " status", got_status == status, f"got {got_status}")
        if ctype:
            check(name + " type", headers.get("content-type") == ctype, str(headers))
        check(name + " length", headers.get("content-length") == str(len(got_body.encode("latin-1"))))
        if body is not None:
            check(name + " body", got_body == body, repr(got_body[:120]))
    status, _, body = curl(port, "/nosuch")
    check("failed command page", FAILED_TITLE in body)

    # Ten slow or half-open clients: the simulation keeps iterating and a
    # well-behaved request is still answered at once.
    slow = []
    for i in range(10):
        s = socket.create_connection(("127.0.0.1", port), timeout=2)
        if i % 3 == 1:
            s.sendall(b"GE")
        elif i % 3 == 2:
            s.sendall(b"GET /answer HTTP/1.1\r\nHost: 127.0.0.1")
        slow.append(s)
    time.sleep(0.2)
    before = iterations(port)
    started = time.time()
    status, _, body = curl(port, "/answer")
    answered = time.time() - started
    time.sleep(0.3)
    after = iterations(port)
    check("answered beside slow clients", status == 200 and body == "42", f"{status} {body!r}")
    # A server held up by the slow clients would answer only once they were
    # cut off, after the 5 s read timeout: half of that separates the fault
    # from a slow machine.
    check("answered well within the read timeout beside slow clients", answered < 2.5, f"{answered:.2f}s")
    check("iterations go on beside slow clients", after > before >= 0, f"{before} -> {after}")
    # The slow clients are cut off after the read timeout.
    slow[2].settimeout(10)
    started = time.time()
    reply = slow[2].recv(200)
    check("slow client cut off with 408", reply.startswith(b"HTTP/1.0 408"), repr(reply[:40]))
    check("cut off within the timeout", time.time() - started < 8)
    for s in slow:
        s.close()

    # A client that leaves before reading the answer raises no SIGPIPE.
    for _ in range(5):
        s = socket.create_connection(("127.0.0.1", port), timeout=2)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.sendall(b"GET /index.html HTTP/1.0\r\n\r\n")
        s.close()
    time.sleep(0.3)
    check("server alive after clients left early", iterations(port) > 0)

    # An object message announcing more than the largest accepted archive.
    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
        header = struct.pack("<II", 1, 0x0B00B1E5) + b"\x02" + b"\0" * 131 + struct.pack("<I", 0x7FFFFFFF)
        s.sendall(header)
        s.settimeout(5)
        check("oversized object message closed", s.recv(10) == b"")
    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
        s.sendall(b"\x01\x00\x00\x00BAD!" + b"\0" * 140)
        s.settimeout(5)
        check("invalid client closed", s.recv(10) == b"")

    curl(port, "/stop")
    out = finish(tally, process)
    nonreader.settimeout(5)
    got = 0
    try:
        while chunk := nonreader.recv(1 << 16):
            got += len(chunk)
    except OSError:
        pass
    nonreader.close()
    check("a client that reads nothing is given up on", got < big, str(got))
    check("command arguments reach the method", "setSpeed called with 5 and fast" in out, out[-500:])
    check("oversized message reported", "refused (the largest taken is" in out, out[-500:])
    check("invalid client reported", "network connection from invalid client" in out)


def exchange_checks(workdir):
    receiver = start(workdir, "agents.tz", "listen", "0", "2")
    listening = wait_for_line(receiver, subprocess.PIPE, rb"listening at http://127\.0\.0\.1:(\d+)\n")
    check("receiver listens", listening is not None)
    port = int(listening.group(1)) if listening else 0
    sender = start(workdir, "agents.tz", "send", str(port))
    sent = finish(tally, sender)
    check("both sends succeed", "sent 0 0" in sent, sent)
    out = finish(tally, receiver)
    lines = [l for l in out.splitlines() if "agent" in l]
    order = [l for l in lines if l.startswith("dearchived")]
    check("dearchive runs in order of arrival", order == ["dearchived agent 1", "dearchived agent 2"], out)
    check("received agents iterate", "agent 1 iterates" in lines and "agent 2 iterates" in lines, out)
    # A port bound here and never listened on refuses every connection, and
    # no other program can take it while it is held.
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        refused = start(workdir, "agents.tz", "send", str(closed.getsockname()[1]))
        out = finish(tally, refused)
    check("refused connection reported", "upload failed: cannot connect to server 127.0.0.1" in out, out)
    check("refused connection answers -1", "sent -1 -1" in out, out)


def main():
    if missing_tool("curl"):
        return 1
    with tempfile.TemporaryDirectory() as workdir:
        copy_fixtures(workdir, "server.tz", "agents.tz", "index.html")
        server_checks(workdir)
        exchange_checks(workdir)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
