"""The body of http_compare.sh: runs wrk against orvex's server and against
Python's http.server on the same page and prints one row per case."""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
import network_common as net  # noqa: E402

ORVEX = sys.argv[1]
SAMPLE = len(sys.argv) > 2 and sys.argv[2] == "--sample"
PYTHON = os.environ.get("PYTHON", "/usr/bin/python3.11")
SECONDS, THREADS, CONNECTIONS = (1, 1, 4) if SAMPLE else (5, 2, 8)


def wrk(url):
    out = subprocess.run(
        net.wrk_command(url, THREADS, CONNECTIONS, SECONDS), capture_output=True, text=True, timeout=SECONDS + 30
    ).stdout
    summary = net.wrk_summary(out)
    if not summary:
        sys.exit(f"http_compare: no summary from wrk for {url}:\n{out}")
    return summary


def row(name, s):
    errors = s["connect"] + s["read"] + s["write"] + s["timeout"] + s["status"]
    rate = s["requests"] / (s["duration_us"] / 1e6)
    print(f"{name:<38} {rate:10.0f} {s['mean_us']:9.0f} {s['p50_us']:9.0f} {s['p99_us']:9.0f} {errors:7.0f}")
    return rate


def iteration_rate(port, seconds):
    first, start = net.iterations(port), time.perf_counter()
    time.sleep(seconds)
    return (net.iterations(port) - first) / (time.perf_counter() - start)


def main():
    with tempfile.TemporaryDirectory() as workdir:
        net.copy_fixtures(workdir, "server.tz", "index.html")
        tally = net.Tally()
        # Both servers take a port the system hands out and print it to a
        # file, where it is read.
        with open(os.path.join(workdir, "orvex.log"), "w") as log, \
                open(os.path.join(workdir, "peer.log"), "w") as peer_log:
            port, orvex = net.serve(tally, ORVEX, workdir, output=log)
            peer = subprocess.Popen(
                [PYTHON, "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                cwd=workdir, stdout=peer_log, stderr=subprocess.DEVNULL,
            )
            serving = net.wait_for_line(peer, peer_log, rb"port (\d+)")
            peer_port = int(serving.group(1)) if serving else 0
            try:
                if tally.failed or not serving or not net.wait_for_port(peer_port, peer):
                    sys.exit("http_compare: a server did not start")
                print(f"wrk -t{THREADS} -c{CONNECTIONS} -d{SECONDS}s on 127.0.0.1, one request per connection")
                print(f"{'case':<38} {'req/s':>10} {'mean us':>9} {'p50 us':>9} {'p99 us':>9} {'errors':>7}")
                file_rate = row("orvex /index.html (file)", wrk(f"http://127.0.0.1:{port}/index.html"))
                peer_rate = row("python3.11 http.server /index.html",
                                wrk(f"http://127.0.0.1:{peer_port}/index.html"))
                idle = iteration_rate(port, 0.5 if SAMPLE else 2)
                before, start = net.iterations(port), time.perf_counter()
                row("orvex /answer (command, 42)", wrk(f"http://127.0.0.1:{port}/answer"))
                loaded = (net.iterations(port) - before) / (time.perf_counter() - start)
                print(f"orvex file / python file: {file_rate / peer_rate:.2f}")
                print(f"simulation iterations/s: {idle:.0f} idle, {loaded:.0f} under the /answer load "
                      f"({loaded / idle:.2f} of idle)")
            finally:
                net.curl(port, "/stop")
                peer.terminate()
                peer.wait(timeout=10)
                try:
                    orvex.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    orvex.kill()


if __name__ == "__main__":
    main()
