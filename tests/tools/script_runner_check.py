#!/usr/bin/env python3
"""Checks run_script_test.py itself on the scripts of tests/data/script_runner:
each must pass or fail as its table entry says, with the stated complaint.

usage: script_runner_check.py ORVEX
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "script_runner")

# script, expected exit status of the runner, text its report must hold
CASES = [
    ("misspelt_directive.tz", 1, "unknown directive 'expext'"),
    ("directive_text_in_code.tz", 0, ""),
    ("exit_not_a_number.tz", 1, "'exit:' needs a number, got 'two'"),
    ("no_expectation.tz", 1, "no expectation"),
    ("wrong_exit_status.tz", 1, "exit status 0, expected 2"),
]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    failures = 0
    for script, status, text in CASES:
        proc = subprocess.run([sys.executable, os.path.join(HERE, "run_script_test.py"), sys.argv[1],
                               os.path.join(DATA, script)], capture_output=True, text=True)
        report = proc.stdout + proc.stderr
        if proc.returncode != status or text not in report:
            failures += 1
            print(f"{script}: runner exited {proc.returncode} (expected {status}), "
                  f"report should hold {text!r}:\n{report}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
