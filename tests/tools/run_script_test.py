#!/usr/bin/env python3
"""Runs one .tz script test with the real orvex binary and checks what it did.

The expectations live in the script as comment lines:

  # args: -t 1 {file} extra      command line (default: "{file}"); {file} is the
                                 script's own path, {dir} its folder
  # expect: text                 next line of standard error, exactly
  # expect-re: regex             next line of standard error, matched whole
  # stdout: text                 next line of standard output, exactly
  # stdout-re: regex             next line of standard output, matched whole
  # exit: N                      exit status (default 0)
  # stdin: text                  a line fed to standard input (default: none, closed)
  # env: NAME=value              set in the environment (value may use {dir})
  # timeout: seconds             time limit (default 30)
  # stderr: any                  do not check standard error
  # stdout: any                  do not check standard output
  # cwd: temporary               run in a new empty folder (removed afterwards)
                                 instead of the script's folder; {cwd} names it
                                 (in args, env and expect lines)

Standard error must hold exactly the expect lines, in order (so an unexpected
error fails the test). Standard output is checked only when the script names
stdout lines. The test runs in the script's folder unless it asks for a
temporary one, which is how a script that writes files keeps them out of the
source tree and apart from other runs.

Directives are read only from comment lines (the first character other than
blanks is "#"). A comment line shaped like a directive ("# word: ...") whose
word is none of the above, a malformed value (an exit status that is not a
number, "stderr:" with anything but "any") and a script with no expectation
at all are refused, so a misspelt directive cannot silently check nothing.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

DIRECTIVE = re.compile(r"^\s*#\s*([A-Za-z][A-Za-z0-9_-]*):\s?(.*?)\s*$")
KNOWN = {"args", "expect", "expect-re", "stdout", "stdout-re", "exit", "stdin", "env", "timeout", "stderr", "cwd"}


class ScriptError(Exception):
    """A script whose directives cannot be read as written."""


def parse(path):
    want = {"args": None, "stderr": [], "stdout": [], "exit": 0, "stdin": None,
            "env": {}, "timeout": 30.0, "stderr_any": False, "stdout_any": False, "temporary_cwd": False}
    seen = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = DIRECTIVE.match(line)
            if not m:
                continue
            kind, value = m.group(1), m.group(2)
            where = f"{path}:{number}"
            if kind not in KNOWN:
                raise ScriptError(f"{where}: unknown directive {kind!r} (known: {', '.join(sorted(KNOWN))})")
            seen.add(kind)
            if kind == "args":
                want["args"] = value
            elif kind == "expect":
                want["stderr"].append(("exact", value))
            elif kind == "expect-re":
                want["stderr"].append(("re", value))
            elif kind == "stdout" and value == "any":
                want["stdout_any"] = True
            elif kind == "stdout":
                want["stdout"].append(("exact", value))
            elif kind == "stdout-re":
                want["stdout"].append(("re", value))
            elif kind == "stderr":
                if value != "any":
                    raise ScriptError(f"{where}: 'stderr:' takes only 'any', got {value!r}")
                want["stderr_any"] = True
            elif kind == "exit":
                if not re.fullmatch(r"-?\d+", value):
                    raise ScriptError(f"{where}: 'exit:' needs a number, got {value!r}")
                want["exit"] = int(value)
            elif kind == "stdin":
                want["stdin"] = (want["stdin"] or "") + value + "\n"
            elif kind == "env":
                name, equals, val = value.partition("=")
                if not name or not equals:
                    raise ScriptError(f"{where}: 'env:' needs NAME=value, got {value!r}")
                want["env"][name] = val
            elif kind == "timeout":
                try:
                    want["timeout"] = float(value)
                except ValueError:
                    raise ScriptError(f"{where}: 'timeout:' needs a number of seconds, got {value!r}") from None
            elif kind == "cwd":
                if value != "temporary":
                    raise ScriptError(f"{where}: unknown cwd {value!r} (only 'temporary')")
                want["temporary_cwd"] = True
    if not seen & {"expect", "expect-re", "stdout", "stdout-re", "exit", "stderr"}:
        raise ScriptError(f"{path}: no expectation (expect, stdout or exit directive) in any comment line")
    return want


def compare(what, expected, actual_text):
    actual = actual_text.splitlines()
    problems = []
    for i, (kind, want) in enumerate(expected):
        got = actual[i] if i < len(actual) else None
        ok = got is not None and (got == want if kind == "exact" else re.fullmatch(want, got) is not None)
        if not ok:
            problems.append(f"{what} line {i + 1}: expected {'/' + want + '/' if kind == 're' else repr(want)}, got {got!r}")
            break
    if not problems and len(actual) > len(expected):
        problems.append(f"{what}: unexpected extra line {len(expected) + 1}: {actual[len(expected)]!r}")
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: run_script_test.py ORVEX SCRIPT", file=sys.stderr)
        return 2
    binary, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = os.path.dirname(script)
    try:
        want = parse(script)
    except ScriptError as error:
        print(f"FAIL {error}")
        return 1
    if want["temporary_cwd"]:
        with tempfile.TemporaryDirectory(prefix="orvex-script-") as cwd:
            return run(binary, script, folder, os.path.realpath(cwd), want)
    return run(binary, script, folder, folder, want)


def run(binary, script, folder, cwd, want):
    def fill(text):
        return text.replace("{file}", script).replace("{dir}", folder).replace("{cwd}", cwd)

    words = [fill(w) for w in shlex.split(want["args"] if want["args"] is not None else "{file}")]
    env = dict(os.environ)
    env.pop("ORVEX_CLASS_PATH", None)
    for name, val in want["env"].items():
        env[name] = fill(val)
    want["stderr"] = [(kind, text.replace("{cwd}", cwd if kind == "exact" else re.escape(cwd)))
                      for kind, text in want["stderr"]]
    try:
        proc = subprocess.run([binary] + words, cwd=cwd, env=env,
                              input=(want["stdin"] or "").encode(),
                              capture_output=True, timeout=want["timeout"])
    except subprocess.TimeoutExpired:
        print(f"FAIL {script}: timed out after {want['timeout']} s")
        return 1
    out = proc.stdout.decode(errors="replace")
    err = proc.stderr.decode(errors="replace")
    problems = []
    if proc.returncode != want["exit"]:
        problems.append(f"exit status {proc.returncode}, expected {want['exit']}")
    if not want["stderr_any"]:
        problems += compare("stderr", want["stderr"], err)
    if want["stdout"] and not want["stdout_any"]:
        problems += compare("stdout", want["stdout"], out)
    if problems:
        print(f"FAIL {script}")
        for p in problems:
            print("  " + p)
        print("--- stdout ---\n" + out + "--- stderr ---\n" + err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
