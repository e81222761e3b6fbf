#!/usr/bin/env python3
"""Checks that dependencies between the modules run one way (app over sdk over link over
media, discovery, config, over core), as seen in the #include lines of the sources. Public
headers (<netsdk/...>) may be included from anywhere. Usage: check_include_graph.py SOURCE_DIR"""
import pathlib
import re
import sys

# What each module may include besides itself and the public headers.
ALLOWED = {
    "core": set(),
    "config": {"core"},
    "discovery": {"core", "config"},
    "media": {"core"},
    "link": {"core", "media"},
    "sdk": {"core", "config", "discovery", "media", "link"},
}
QT = re.compile(r"^\s*#\s*include\s*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/)")
INCLUDE = re.compile(r"^\s*#\s*include\s*\"([a-z_]+)/")


def main():
    root = pathlib.Path(sys.argv[1])
    faults = []
    for module, allowed in ALLOWED.items():
        for path in sorted((root / module).rglob("*")):
            if path.suffix not in (".h", ".c", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                where = f"{path.relative_to(root)}:{number}"
                if QT.match(line):
                    faults.append(f"{where}: includes Qt")
                m = INCLUDE.match(line)
                if m and m.group(1) != module and m.group(1) in ALLOWED.keys() | {"app"}:
                    if m.group(1) not in allowed:
                        faults.append(f"{where}: {module}/ includes {m.group(1)}/")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
