"""Runs an example world briefly with the real orvex binary and checks what
it printed, where a line-by-line comparison cannot say enough.

  examples_check.py ORVEX walker    the evolving walker over three generations:
                                    each generation's best distance is at least
                                    its mean and the last one's, the best grows
                                    over the run, and the closing line names
                                    the best distance of all.
  examples_check.py ORVEX meadow    rabbits on a patch grid for 12 seconds: the
                                    CSV log has a row every second, every row
                                    counts as many rabbits as were born less
                                    those that died, both births after the first
                                    rabbits and deaths happen, and the console
                                    counts agree with the log.
  examples_check.py ORVEX checkpoint
                                    the curve fit run whole, run until it has
                                    saved after generation 20 and stopped at
                                    25, then restarted with -l from that save:
                                    the restart runs no init, begins at
                                    generation 21 and prints from there on
                                    exactly what the whole run printed.
  examples_check.py ORVEX islands   two islands on free loopback ports, started
                                    together: each sends its three travellers
                                    (retrying until the other listens) and ends
                                    with the other's three, each arrived once,
                                    having made one trip.
"""

import csv
import os
import re
import socket
import subprocess
import sys
import tempfile

ORVEX = sys.argv[1]
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name} {detail}")


def run(args, cwd, timeout=100):
    done = subprocess.run([ORVEX, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def walker():
    status, _, err = run(["-n", "0", os.path.join(EXAMPLES, "evolving-walker.tz"), "3"], EXAMPLES)
    check("walker exits 0", status == 0, err[-500:])
    number = r"([0-9]+\.[0-9]+)"
    rows = re.findall(r"^generation (\d+): best distance " + number + " m, mean " + number + " m$", err, re.M)
    check("three generation lines", [int(r[0]) for r in rows] == [1, 2, 3], err[-800:])
    best = [float(r[1]) for r in rows]
    mean = [float(r[2]) for r in rows]
    for g in range(len(rows)):
        check(f"generation {g + 1} best at least its mean", best[g] >= mean[g], f"{best[g]} {mean[g]}")
        check(f"generation {g + 1} walked somewhere", best[g] > 0.5, str(best[g]))
        if g:
            check(f"generation {g + 1} best never falls", best[g] >= best[g - 1], str(best))
    check("the best grows over three generations", len(best) == 3 and best[2] > best[0], str(best))
    last = re.search(r"^the best walker went " + number + r" m with the genes \{ (.*) \}$", err, re.M)
    check("closing line", last is not None, err[-500:])
    if last and best:
        check("closing line names the best", float(last.group(1)) == max(best), f"{last.group(1)} {best}")
        genes = [float(x) for x in last.group(2).split(", ")]
        check("25 genes in the unit range", len(genes) == 25 and all(0 <= x <= 1 for x in genes), str(genes))


def meadow():
    with tempfile.TemporaryDirectory() as folder:
        status, _, err = run(["-r", "1", "-t", "12", os.path.join(EXAMPLES, "meadow.tz")], folder)
        check("meadow exits 0", status == 0, err[-500:])
        with open(os.path.join(folder, "meadow.csv"), newline="") as f:
            rows = list(csv.reader(f))
    check("header", rows[:1] == [["time", "rabbits", "births", "deaths", "grass"]], str(rows[:1]))
    values = [[float(x) for x in row] for row in rows[1:]]
    check("a row every second", [v[0] for v in values] == [float(t) for t in range(12)], str([v[0] for v in values]))
    for time, rabbits, births, deaths, grass in values:
        check(f"at {time}: rabbits are births less deaths", rabbits == births - deaths, str((rabbits, births, deaths)))
        check(f"at {time}: grass within the meadow", 0 <= grass <= 400, str(grass))
    check("the first 30 rabbits are births", values and values[0][1:4] == [30, 30, 0], str(values[:1]))
    check("young ones born and rabbits died", values and values[-1][2] > 30 and values[-1][3] > 0, str(values[-1:]))
    report = re.search(r"^at 10\.000000 s: (\d+) rabbits, (\d+) born, (\d+) died$", err, re.M)
    check("report at 10 s", report is not None, err[-500:])
    if report and len(values) > 10:
        # The report runs as an event after the iteration that logged time 10.
        rabbits, births, deaths = (int(x) for x in report.groups())
        check("report counts add up", rabbits == births - deaths, report.group(0))
        check("report no earlier than the log at 10 s", births >= values[10][2] and deaths >= values[10][3])


def checkpoint():
    example = os.path.join(EXAMPLES, "checkpoint.tz")
    with tempfile.TemporaryDirectory() as folder:
        status, _, whole = run(["-n", "0", example], folder)
        check("whole run exits 0", status == 0, whole[-500:])
        os.remove(os.path.join(folder, "checkpoint.xml"))
        status, _, part = run(["-n", "0", "-t", "25", example], folder)
        check("stopped run exits 0", status == 0, part[-500:])
        check("stopped run saved after generation 20 and went on to 25",
              "saved checkpoint.xml after generation 20" in part and "generation 25:" in part
              and "generation 26:" not in part, part[-300:])
        status, _, rest = run(["-n", "0", "-l", "checkpoint.xml", example], folder)
        check("restarted run exits 0", status == 0, rest[-500:])
    lines = whole.splitlines()
    check("the whole run reaches generation 40", "generation 40: best fit" in whole, whole[-300:])
    from21 = lines[next((i for i, line in enumerate(lines) if line.startswith("generation 21:")), len(lines)):]
    check("restart begins at generation 21", rest.splitlines()[:1] == from21[:1], rest[:200])
    check("restart prints what the whole run printed", rest.splitlines() == from21,
          "\n".join(rest.splitlines()[:5]))


def reserved_port():
    """A loopback socket bound, never listening, with SO_REUSEADDR: while it is
    open the system hands its port to no other program, and orvex, which binds
    with SO_REUSEADDR too, can still listen on it. A port merely found free
    could be taken by anything before the island binds it."""
    held = socket.socket()
    held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    held.bind(("127.0.0.1", 0))
    return held


def islands():
    example = os.path.join(EXAMPLES, "islands.tz")
    with reserved_port() as north, reserved_port() as south, tempfile.TemporaryDirectory() as folder:
        north_port, south_port = north.getsockname()[1], south.getsockname()[1]
        runs = {
            "north": subprocess.Popen([ORVEX, "-n", "0", "-t", "100", example, "north", str(north_port), str(south_port)],
                                      cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True),
            "south": subprocess.Popen([ORVEX, "-n", "0", "-t", "100", example, "south", str(south_port), str(north_port)],
                                      cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True),
        }
        out = {}
        for name, process in runs.items():
            try:
                _, out[name] = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                _, out[name] = process.communicate()
                check(f"{name} ends by itself", False)
            check(f"{name} exits 0", process.returncode == 0, out[name][-500:])
    for here, there in (("north", "south"), ("south", "north")):
        text = out[here]
        arrivals = re.findall(rf"^Traveller \(0x[0-9a-f]+\) traveller (\d) of {there} \(1 trips\) arrived at {here}$",
                              text, re.M)
        check(f"{there}'s travellers each arrive once at {here}", sorted(arrivals) == ["1", "2", "3"], text[-800:])
        end = re.search(rf"^{here} ends with \{{ (.*) \}}$", text, re.M)
        check(f"{here} ends", end is not None, text[-500:])
        if end:
            residents = re.findall(r"traveller (\d) of (\w+) \((\d+) trips\)", end.group(1))
            check(f"{here} ends with {there}'s three, one trip each",
                  sorted(residents) == [(str(i), there, "1") for i in (1, 2, 3)], end.group(0))


CHECKS = {"walker": walker, "meadow": meadow, "checkpoint": checkpoint, "islands": islands}

if __name__ == "__main__":
    CHECKS[sys.argv[2]]()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
