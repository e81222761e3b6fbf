#!/usr/bin/env python3
"""Compares the dynamic symbols that libnetsdk.so defines with the functions that the public
headers declare: both sets must be the same (no internal symbol leaks, no declared function is
missing). Usage: check_exports.py LIBRARY INCLUDE_DIR"""
import pathlib
import re
import subprocess
import sys


def declared(include_dir):
    names = set()
    for header in sorted(pathlib.Path(include_dir).rglob("*.h")):
        text = header.read_text()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = re.sub(r"^[ \t]*#[^\n]*", " ", text, flags=re.M)
        # A declaration: NETSDK_API, the return type, the name and its parameter list.
        for m in re.finditer(r"\bNETSDK_API\b[^;{(]*?\b([A-Za-z_]\w*)\s*\(", text):
            names.add(m.group(1))
        # Functions declared without the mark would be built hidden: report them as missing.
        for m in re.finditer(r"^[ \t]*[A-Za-z_][\w \t\*]*?\b(NetSdk_\w+)\s*\(", text, flags=re.M):
            names.add(m.group(1))
    return names


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        kind, name = parts[1], parts[2].split("@")[0]
        if kind == "A":  # the version node
            continue
        names.add(name)
    return names


def main():
    library, include_dir = sys.argv[1], sys.argv[2]
    want, have = declared(include_dir), exported(library)
    ok = True
    for name in sorted(have - want):
        print(f"exported but not declared in the public headers: {name}")
        ok = False
    for name in sorted(want - have):
        print(f"declared in the public headers but not exported: {name}")
        ok = False
    print(f"{len(have)} exported, {len(want)} declared")
    return 0 if ok and want else 1


if __name__ == "__main__":
    sys.exit(main())
