"""What the network checks share: a pass/fail tally, one GET through curl,
and starting, serving a port the system hands out, and ending an orvex
process whose every wait is bounded."""

import os
import re
import select
import shutil
import socket
import subprocess
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(TOOLS, "..", "network")

NOT_FOUND = (
    '<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML 2.0//EN"><HTML><HEAD> <TITLE>404 Not Found</TITLE> '
    "</HEAD><BODY> <H1>Not Found</H1> The requested URL was not found on this server.<P> <HR> "
    "</BODY></HTML>"
)
FAILED_TITLE = "<TITLE>Command failed</TITLE>"


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {name} {detail}")

    def close(self):
        """Prints the closing line and answers the exit status."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed or not self.passed else 0


def missing_tool(name):
    """Whether `name` is not on the path (and says so)."""
    if shutil.which(name):
        return False
    print(f"{name} is missing (scripts/install-deps.sh installs it)")
    return True


def copy_fixtures(workdir, *names):
    """Copies the named files of tests/network into `workdir`."""
    for name in names:
        shutil.copy(os.path.join(FIXTURES, name), workdir)


def curl(port, path, *extra):
    """Status, headers (lower-cased names) and body of one GET."""
    out = subprocess.run(
        ["curl", "-s", "-i", "--max-time", "5", "--path-as-is", *extra, f"http://127.0.0.1:{port}{path}"],
        capture_output=True,
        timeout=10,
    ).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and lines[0].startswith("HTTP/") else 0
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return status, headers, body.decode("latin-1")


def wait_for_port(port, process, seconds=10):
    """Whether the server on `port` answers a request within `seconds`."""
    end = time.time() + seconds
    while time.time() < end and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5) as s:
                s.sendall(b"GET /iterations HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
                s.recv(100)
                return True
        except OSError:
            time.sleep(0.05)
    return False


def iterations(port):
    """The served simulation's iteration count, or -1 when it does not answer."""
    status, _, body = curl(port, "/iterations")
    return int(body) if status == 200 and body.isdigit() else -1


def start(orvex, workdir, script, *args, output=subprocess.PIPE):
    """orvex running `script`; its output and errors go to `output` (a pipe,
    or an open file for a run that prints more than a pipe holds)."""
    return subprocess.Popen([orvex, script, *args], cwd=workdir, stdout=output, stderr=subprocess.STDOUT)


def wait_for_line(process, output, pattern, seconds=10):
    """The match of `pattern` (bytes) in what the process has printed, waiting
    up to `seconds` (None when it does not come). `output` is what start() was
    given: PIPE (what is read here is kept for finish()) or an open file."""
    end = time.time() + seconds
    while True:
        if output is subprocess.PIPE:
            text = process.early = getattr(process, "early", b"")
        else:
            with open(output.name, "rb") as f:
                text = f.read()
        match = re.search(pattern, text)
        left = end - time.time()
        if match or left <= 0:
            return match
        if output is subprocess.PIPE:
            fd = process.stdout.fileno()
            if select.select([fd], [], [], min(left, 0.5))[0]:
                chunk = os.read(fd, 1 << 16)
                if not chunk:
                    return None
                process.early += chunk
        elif process.poll() is None:
            time.sleep(0.05)
        else:
            end = 0  # one more look at the whole file, then give up


def serve(tally, orvex, workdir, output=subprocess.PIPE):
    """Port and process of server.tz (copied into `workdir` before) serving
    the free port the system hands it (port 0), read from the URL it prints,
    and checked to answer. Asking for a port that was free a moment ago would
    race every other program taking ports meanwhile."""
    process = start(orvex, workdir, "server.tz", "0", output=output)
    served = wait_for_line(process, output, rb"serving http://127\.0\.0\.1:(\d+)\n")
    port = int(served.group(1)) if served else 0
    tally.check("server starts", served is not None and port != 0 and wait_for_port(port, process))
    return port, process


def finish(tally, process, seconds=15):
    """The process's piped output once it has ended by itself (killed after
    `seconds`), with what wait_for_line() read before."""
    try:
        out, _ = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
        tally.check("process ends by itself", False)
    return (getattr(process, "early", b"") + (out or b"")).decode("latin-1")


def wrk_command(url, threads, connections, seconds):
    """A bounded wrk run on `url` that ends with one summary line (wrk_summary.lua)."""
    return ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "2s",
            "-s", os.path.join(TOOLS, "wrk_summary.lua"), url]


def wrk_summary(text):
    """The numbers of wrk's summary line (requests, duration_us, the error
    counts connect/read/write/status/timeout, mean_us, p50_us, p99_us), or None."""
    match = re.search(r"^wrk-summary (.*)$", text, re.M)
    return {k: float(v) for k, v in (f.split("=") for f in match.group(1).split())} if match else None
