#!/usr/bin/env python3
"""Checks scripts/reference.py on small fixture trees: each fault between the
registry and the description files is named with where to mend it, and a
page goes stale when the registry, a description or a class file changes.

usage: reference_check.py REFERENCE_PY
"""
import os
import subprocess
import sys
import tempfile

# The registry a fixture's dump tool prints: table, name, result, arguments.
REGISTRY = "math\tsqrt\tdouble\tdouble\nmath\tcross\tvector\tvector,vector\nfile\tcloseFile\tNULL\tfile or null\n"
MATH = "> Numbers.\nsqrt(x): The square root.\ncross(a, b): The cross product.\n"
FILE = "closeFile(file): Closes it.\n"
CLASS = "# A.tz: one class.\n\nObject : A [version 1.0] {\n    # Does it.\n    + to run with x (int):\n        return x.\n}\n"

# name, registry, description files, expected status, text the report must hold
CASES = [
    ("consistent", REGISTRY, {"math": MATH, "file": FILE}, 0, ""),
    ("missing entry", REGISTRY, {"math": MATH, "file": ""}, 1,
     'internal function "closeFile" of the file table has no description: add a line '
     '"closeFile(arg1): what it does" to docs/reference/functions/file.txt'),
    ("missing file", REGISTRY, {"math": MATH}, 1,
     'internal function "closeFile" of the file table has no description'),
    ("entry for no function", REGISTRY, {"math": MATH + "cbrt(x): Gone.\n", "file": FILE}, 1,
     'docs/reference/functions/math.txt:4: "cbrt" names no registered internal function'),
    ("entry in the wrong table", REGISTRY, {"math": MATH + FILE, "file": ""}, 1,
     '"closeFile" is registered in the file table: move the line to docs/reference/functions/file.txt'),
    ("wrong argument count", REGISTRY, {"math": MATH.replace("cross(a, b)", "cross(a)"), "file": FILE}, 1,
     '"cross" takes 2 arguments, the line names 1'),
    ("described twice", REGISTRY, {"math": MATH + "sqrt(y): Again.\n", "file": FILE}, 1,
     '"sqrt" is described twice'),
    ("malformed line", REGISTRY, {"math": MATH + "sqrt - no parentheses\n", "file": FILE}, 1,
     'math.txt:4: not "name(arguments): description"'),
    ("file for no table", REGISTRY, {"math": MATH, "file": FILE, "sound": ""}, 1,
     'no function table is named "sound"'),
]


def make_tree(root, registry, descriptions):
    os.makedirs(os.path.join(root, "docs/reference/functions"))
    os.makedirs(os.path.join(root, "lib/classes"))
    for table, text in descriptions.items():
        with open(os.path.join(root, f"docs/reference/functions/{table}.txt"), "w") as out:
            out.write(text)
    with open(os.path.join(root, "lib/classes/A.tz"), "w") as out:
        out.write(CLASS)
    dump = os.path.join(root, "dump.sh")
    with open(dump, "w") as out:
        out.write(f"#!/bin/sh\nprintf '%s' '{registry}'\n")
    os.chmod(dump, 0o755)
    return dump


def run(reference, root, dump, mode):
    proc = subprocess.run([sys.executable, reference, "--dump", dump, "--root", root, mode],
                          capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    reference = sys.argv[1]
    failures = []
    for name, registry, descriptions, status, text in CASES:
        with tempfile.TemporaryDirectory() as root:
            dump = make_tree(root, registry, descriptions)
            got, report = run(reference, root, dump, "--write")
            if got != status or text not in report:
                failures.append(f"{name}: exited {got} (expected {status}), report should hold {text!r}:\n{report}")

    # Written pages are current; each kind of change makes one stale.
    with tempfile.TemporaryDirectory() as root:
        dump = make_tree(root, REGISTRY, {"math": MATH, "file": FILE})
        run(reference, root, dump, "--write")
        with open(os.path.join(root, "docs/reference/functions.md")) as page:
            functions = page.read()
        with open(os.path.join(root, "docs/reference/classes.md")) as page:
            classes = page.read()
        for expected in ["`sqrt(x (double))` → double: The square root.", "`closeFile(file (file or null))`: Closes it.",
                         "Numbers."]:
            if expected not in functions:
                failures.append(f"functions.md lacks {expected!r}:\n{functions}")
        for expected in ["### A", "Inherits Object; version 1.0.", "- `run with x (int)`: Does it."]:
            if expected not in classes:
                failures.append(f"classes.md lacks {expected!r}:\n{classes}")
        got, report = run(reference, root, dump, "--check")
        if got != 0:
            failures.append(f"fresh pages: check exited {got}:\n{report}")
        changes = [
            ("docs/reference/functions/math.txt", MATH.replace("The square root.", "The root."),
             "docs/reference/functions.md is out of date"),
            ("lib/classes/A.tz", CLASS.replace("+ to run", "+ to walk"), "docs/reference/classes.md is out of date"),
        ]
        for path, text, complaint in changes:
            with open(os.path.join(root, path)) as original:
                kept = original.read()
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
            got, report = run(reference, root, dump, "--check")
            if got != 1 or complaint not in report:
                failures.append(f"changed {path}: check exited {got}, report should hold {complaint!r}:\n{report}")
            with open(os.path.join(root, path), "w") as out:
                out.write(kept)
        changed = make_tree(os.path.join(root, "other"), REGISTRY.replace("double\tdouble", "int\tdouble"),
                            {"math": MATH, "file": FILE})
        got, report = run(reference, root, changed, "--check")
        if got != 1 or "docs/reference/functions.md is out of date" not in report:
            failures.append(f"changed registry: check exited {got}:\n{report}")

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
