"""Runs an example world briefly with the real orvex binary and checks what
it printed, where a line-by-line comparison cannot say enough.

  examples_check.py ORVEX walker    the evolving walker over three generations:
                                    each generation's best distance is at least
                                    its mean and the last one's, the best grows
                                    over the run, and the closing line names
                                    the best distance of all.
"""

import os
import re
import subprocess
import sys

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


CHECKS = {"walker": walker}

if __name__ == "__main__":
    CHECKS[sys.argv[2]]()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
