#!/usr/bin/env python3
"""Builds the reference of orvex's internal functions and library classes.

  scripts/reference.py --dump <function_registry> --write   rewrite docs/reference/*.md
  scripts/reference.py --dump <function_registry> --check   fail when they are stale

The function list, argument types and result types come from the registry
itself: <function_registry> (tests/tools/function_registry.cpp) prints every
function of every built-in table as the registry holds it. The one-line
descriptions live in docs/reference/functions/<table>.txt, one line per
function:

    openFileForReading(name): Opens the named file ...

The names in parentheses name the arguments, in order (their types come from
the registry). Lines starting with "#" are comments; lines starting with "> "
form the table's introduction. The class reference comes from the class files
of lib/classes: each file's opening comment, each class's header and the
comment above each method.

--check fails, naming each fault, when a registered function has no line, a
line names no registered function (or the wrong table, or the wrong number of
arguments), or a generated page differs from what --write would write.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

FUNCTIONS_DIR = "docs/reference/functions"
FUNCTIONS_PAGE = "docs/reference/functions.md"
CLASSES_PAGE = "docs/reference/classes.md"
CLASSES_DIR = "lib/classes"

Function = collections.namedtuple("Function", "table name result arguments")
Entry = collections.namedtuple("Entry", "name arguments text line")

ENTRY = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\(([^)]*)\):\s*(\S.*)$")


def read_registry(dump):
    """Every registered function, in table order, from the dump tool."""
    output = subprocess.run([dump], check=True, capture_output=True, text=True).stdout
    tables = collections.OrderedDict()
    for line in output.splitlines():
        table, name, result, arguments = line.split("\t")
        tables.setdefault(table, []).append(
            Function(table, name, result, arguments.split(",") if arguments else []))
    return tables


def read_descriptions(root, faults):
    """The description files: {table: (intro lines, [Entry])}."""
    described = {}
    folder = os.path.join(root, FUNCTIONS_DIR)
    for file_name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if not file_name.endswith(".txt"):
            continue
        path = os.path.join(FUNCTIONS_DIR, file_name)
        intro, entries = [], []
        with open(os.path.join(root, path), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    continue
                if line.startswith(">"):
                    intro.append(line[1:].strip())
                    continue
                match = ENTRY.match(line)
                if not match:
                    faults.append(f'{path}:{number}: not "name(arguments): description": {line}')
                    continue
                names = [a.strip() for a in match.group(2).split(",")] if match.group(2).strip() else []
                entries.append(Entry(match.group(1), names, match.group(3), number))
        described[file_name[:-4]] = (intro, entries)
    return described


def check_descriptions(registry, described, faults):
    """Faults between the registry and the description files."""
    table_of = {f.name: f.table for functions in registry.values() for f in functions}
    registered = {f.name: f for functions in registry.values() for f in functions}
    for table, (_, entries) in described.items():
        path = f"{FUNCTIONS_DIR}/{table}.txt"
        if table not in registry:
            faults.append(f'{path}: no function table is named "{table}" (see lang/functions/tables.cpp)')
            continue
        seen = set()
        for entry in entries:
            where = f"{path}:{entry.line}"
            if entry.name in seen:
                faults.append(f'{where}: "{entry.name}" is described twice')
            seen.add(entry.name)
            if entry.name not in registered:
                faults.append(f'{where}: "{entry.name}" names no registered internal function: '
                              f"remove the line, or register the function")
            elif table_of[entry.name] != table:
                faults.append(f'{where}: "{entry.name}" is registered in the {table_of[entry.name]} table: '
                              f"move the line to {FUNCTIONS_DIR}/{table_of[entry.name]}.txt")
            elif len(entry.arguments) != len(registered[entry.name].arguments):
                count = len(registered[entry.name].arguments)
                faults.append(f'{where}: "{entry.name}" takes {count} argument{"s" * (count != 1)}, '
                              f"the line names {len(entry.arguments)}")
    for table, functions in registry.items():
        names = {e.name for e in described.get(table, ([], []))[1]}
        for function in functions:
            if function.name not in names:
                arguments = ", ".join(f"arg{i + 1}" for i in range(len(function.arguments)))
                faults.append(f'internal function "{function.name}" of the {table} table has no description: '
                              f'add a line "{function.name}({arguments}): what it does" to '
                              f"{FUNCTIONS_DIR}/{table}.txt")


def prose(text):
    """Text shown as it is written: a "<" would start an HTML tag."""
    return text.replace("&", "&amp;").replace("<", "&lt;")


def signature(function, entry):
    arguments = ", ".join(f"{name} ({kind})" for name, kind in zip(entry.arguments, function.arguments))
    result = "" if function.result == "NULL" else f" → {function.result}"
    return f"`{function.name}({arguments})`{result}"


def functions_page(registry, described):
    lines = [
        "# Internal functions",
        "",
        "Generated by `scripts/reference.py` from the function registry and",
        f"`{FUNCTIONS_DIR}/*.txt`; do not edit (run `make reference`).",
        "",
        "Scripts call these by name, like `sqrt(2)` or `setColor(object, (1, 0, 0))`.",
        "Arguments are converted to the types shown before the call; a handle",
        "argument (a pointer naming a link, a file, ...) must name a live record of",
        "that kind, or be null where \"or null\" says so, else the call is an error",
        "naming the function and the argument. A result shown as `any` is the type",
        "the function chooses; no arrow means the function answers nothing.",
        "",
        " · ".join(f"[{table}](#{table})" for table in registry),
        "",
    ]
    for table, functions in registry.items():
        intro, entries = described.get(table, ([], []))
        by_name = {e.name: e for e in entries}
        lines += [f"## {table}", ""]
        if intro:
            lines += [prose(" ".join(intro)), ""]
        for function in sorted(functions, key=lambda f: f.name.lower()):
            entry = by_name[function.name]
            lines.append(f"- {signature(function, entry)}: {prose(entry.text)}")
        lines.append("")
    return "\n".join(lines)


CLASS_HEADER = re.compile(r"^(\S+)\s*:\s*(\S+)\s*(?:\(aka ([^)]*)\))?\s*(?:\[version ([^\]]*)\])?\s*\{")
METHOD = re.compile(r"^\s*([+-])\s*to\s+(.*?):\s*$")


def comment_text(block):
    return [re.sub(r"^#\s?", "", line) for line in block]


def parse_class_file(path):
    """(opening comment, [(name, parent, alias, version, comment, [(signature, comment)])])."""
    with open(path, encoding="utf-8") as text:
        lines = text.read().splitlines()
    opening = []
    index = 0
    while index < len(lines) and lines[index].startswith("#"):
        opening.append(lines[index])
        index += 1
    classes, pending, current = [], [], None
    for line in lines[index:]:
        stripped = line.strip()
        if stripped.startswith("#"):
            pending.append(stripped)
            continue
        header = CLASS_HEADER.match(line)
        method = METHOD.match(line)
        if header:
            current = (header.group(2), header.group(1), header.group(3), header.group(4),
                       comment_text(pending), [])
            classes.append(current)
        elif method and current and method.group(1) == "+":
            current[5].append((method.group(2), comment_text(pending)))
        if stripped:
            pending = []
    return comment_text(opening), classes


def classes_page(root):
    folder = os.path.join(root, CLASSES_DIR)
    files = sorted(f for f in os.listdir(folder) if f.endswith(".tz"))
    parsed = [(f, parse_class_file(os.path.join(folder, f))) for f in files]
    lines = [
        "# Library classes",
        "",
        "Generated by `scripts/reference.py` from the class files of `lib/classes`;",
        "do not edit (run `make reference`). A simulation loads a file's classes",
        "with `@use <file name>.` (for example `@use Link.`); a class inherits",
        "every method of the classes above it. [The class library](../classes.md)",
        "explains how they fit together.",
        "",
    ]
    index = [f"[{name}](#{name.lower()})" for _, (_, classes) in parsed for name, *_ in classes]
    lines += [" · ".join(index), ""]
    for file_name, (opening, classes) in parsed:
        lines += [f"## {file_name}", "", "```", *opening, "```", ""]
        for name, parent, alias, version, comment, methods in classes:
            parts = [f"inherits {parent}" if parent != "NULL" else "the root class"]
            if alias:
                parts.append(f"also called {alias}")
            if version:
                parts.append(f"version {version}")
            summary = "; ".join(parts)
            lines += [f"### {name}", "", summary[0].upper() + summary[1:] + ".", ""]
            if comment:
                lines += [prose(" ".join(c.strip() for c in comment)), ""]
            for method, method_comment in methods:
                note = f": {prose(' '.join(c.strip() for c in method_comment))}" if method_comment else ""
                lines.append(f"- `{method}`{note}")
            if methods:
                lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the function_registry tool")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    options = parser.parse_args()

    faults = []
    registry = read_registry(options.dump)
    described = read_descriptions(options.root, faults)
    check_descriptions(registry, described, faults)
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        print(f"{len(faults)} fault(s) in the function descriptions", file=sys.stderr)
        return 1
    pages = {FUNCTIONS_PAGE: functions_page(registry, described), CLASSES_PAGE: classes_page(options.root)}
    status = 0
    for page, text in pages.items():
        path = os.path.join(options.root, page)
        if options.write:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            continue
        try:
            with open(path, encoding="utf-8") as current:
                same = current.read() == text
        except FileNotFoundError:
            same = False
        if not same:
            print(f'{page} is out of date: run "make reference" and commit it', file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
