"""A short wrk run against a command of a running simulation's server on
127.0.0.1: the requests are answered without errors or time-outs beyond a
small bound, and the simulation iterates and answers through the load and
after it. Bounded: a few seconds of load, every wait limited."""

import os
import subprocess
import sys
import tempfile
import time

import network_common as net

ORVEX = sys.argv[1]
LOAD_SECONDS = 3
tally = net.Tally()
check = tally.check


def main():
    if net.missing_tool("wrk"):
        return 1
    with tempfile.TemporaryDirectory() as workdir:
        net.copy_fixtures(workdir, "server.tz", "index.html")
        # Every connection prints a line: more than a pipe holds.
        log_path = os.path.join(workdir, "orvex.log")
        with open(log_path, "w") as log:
            port, process = net.serve(tally, ORVEX, workdir, output=log)

        idle = net.iterations(port)
        time.sleep(0.5)
        before, started = net.iterations(port), time.perf_counter()
        idle_rate = (before - idle) / 0.5
        load = subprocess.Popen(
            net.wrk_command(f"http://127.0.0.1:{port}/answer", 1, 8, LOAD_SECONDS),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
        )
        time.sleep(LOAD_SECONDS / 2)
        during = net.iterations(port)
        try:
            report, _ = load.communicate(timeout=LOAD_SECONDS + 20)
        except subprocess.TimeoutExpired:
            load.kill()
            report, _ = load.communicate()
        report = report.decode("latin-1")
        after = net.iterations(port)
        loaded_rate = (after - before) / (time.perf_counter() - started)

        summary = net.wrk_summary(report)
        check("wrk reports", summary is not None, report)
        if summary:
            requests = summary["requests"]
            errors = summary["connect"] + summary["read"] + summary["write"] + summary["timeout"]
            print(f"{requests / (summary['duration_us'] / 1e6):.0f} requests/s, p50 {summary['p50_us']:.0f} us, "
                  f"p99 {summary['p99_us']:.0f} us, {errors:.0f} socket errors; iterations/s "
                  f"{idle_rate:.0f} idle, {loaded_rate:.0f} under load")
            check("requests answered under load", requests >= 100, report)
            check("every answer a 200", summary["status"] == 0, report)
            check("socket errors and time-outs within 1%", errors <= requests / 100, report)
        check("the simulation iterates during the load", during > before >= 0, f"{before} -> {during}")
        check("the simulation iterates after the load", after > during, f"{during} -> {after}")
        status, _, body = net.curl(port, "/answer")
        check("answers after the load", status == 200 and body == "42", f"{status} {body!r}")

        net.curl(port, "/stop")
        net.finish(tally, process)
        check("orvex exits cleanly", process.returncode == 0, str(process.returncode))
        with open(log_path, encoding="latin-1") as f:
            out = f.read()
        check("no sanitizer report", "Sanitizer" not in out, out[-2000:])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
