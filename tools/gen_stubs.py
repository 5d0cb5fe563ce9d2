#!/usr/bin/env python3
"""Writes the parameter lists of the type stubs from the binding's parameter tables.

    python tools/gen_stubs.py           # rewrite the stubs
    python tools/gen_stubs.py --check   # exit 1 when a stub is stale

The extension modules make every parameter list that takes the drawing options from one
option table, and each row carries its stub type; quorvel_scores_cli._native lists those
lists (`_parameter_tables()`: name, shown default and stub type per parameter, for both
modules). In each stub the definition of such a function or method is rewritten from
its list; everything else in the stub (classes, documentation, return types, the other
signatures, which stubtest checks) is written by hand. Run it with an interpreter that
has the build installed.
"""
from __future__ import annotations

import argparse
import ast
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
STUBS = {
    "quorvel_scores_rs": ROOT / "python" / "quorvel_scores_rs-stubs" / "__init__.pyi",
    "quorvel_scores_cli._native": ROOT / "python" / "quorvel_scores_cli" / "_native.pyi",
}
LINE_LENGTH = 110

Row = tuple[str, "str | None", str]
Table = tuple[str, bool, int, list[Row]]


def tables() -> dict[str, Table]:
    from quorvel_scores_cli import _native

    return _native._parameter_tables()


def shown(default: str) -> str:
    # A string default in the stubs' quotes.
    if default[:1] in "'\"":
        return json.dumps(ast.literal_eval(default))
    return default


def parameters(qualified: str, method: bool, positional: int, rows: list[Row]) -> list[str]:
    out = []
    if qualified.endswith(".__new__"):
        out.append("cls")
    elif method:
        out.append("self")
    for i, (name, default, stub_type) in enumerate(rows):
        if not stub_type:
            raise SystemExit(f"{qualified}: parameter {name} has no stub type")
        if i == positional:
            out.append("*")
        out.append(f"{name}: {stub_type}" + ("" if default is None else f" = {shown(default)}"))
    return out


def definition(indent: str, name: str, params: list[str], rest: str) -> str:
    """The `def` written on one line when it fits, else one parameter a line."""
    one_line = f"{indent}def {name}({', '.join(params)}){rest}"
    if len(one_line) <= LINE_LENGTH:
        return one_line + "\n"
    inner = indent + "    "
    lines = [f"{indent}def {name}("] + [f"{inner}{p}," for p in params] + [f"{indent}){rest}"]
    return "\n".join(lines) + "\n"


def rewrite(text: str, qualified: str, params: list[str]) -> str:
    """The stub with the definition of `qualified` ("f" or "Class.f") written from `params`."""
    *owner, name = qualified.split(".")
    start = 0
    indent = ""
    if owner:
        found = re.search(rf"^class {re.escape(owner[0])}\b.*:\n", text, re.M)
        if not found:
            raise SystemExit(f"no class {owner[0]} in the stub for {qualified}")
        start = found.end()
        indent = "    "
    pattern = re.compile(rf"^{indent}def {re.escape(name)}\((.*?)\)( ->[^\n]*)\n", re.M | re.S)
    found = pattern.search(text, start)
    if not found:
        raise SystemExit(f"no definition of {qualified} in its stub")
    return text[:found.start()] + definition(indent, name, params, found.group(2)) + text[found.end():]


def generated() -> dict[Path, tuple[str, str]]:
    """Each stub: its text now and as the tables write it."""
    out = {path: (path.read_text(encoding="utf-8"),) * 2 for path in STUBS.values()}
    for qualified, (module, method, positional, rows) in tables().items():
        path = STUBS[module]
        now, text = out[path]
        out[path] = (now, rewrite(text, qualified, parameters(qualified, method, positional, rows)))
    return out


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when a stub is stale, writing nothing")
    args = parser.parse_args(argv)
    stale = []
    for path, (now, text) in generated().items():
        if now == text:
            continue
        stale.append(path)
        if not args.check:
            path.write_text(text, encoding="utf-8")
    for path in stale:
        verb = "is stale" if args.check else "rewritten"
        print(f"{path.relative_to(ROOT)} {verb}", file=sys.stderr)
    return 1 if stale and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
