#!/usr/bin/env python3
"""Checks that dependencies between the modules run one way (app over sdk over link over
media, discovery, config, over core), as seen in the #include lines of the sources. Public
headers (<netsdk/...>) may be included from anywhere.

The front end (app/) reaches the SDK only through <netsdk/...> and the shared library: besides
its own headers it may include only the decoder library's (DECODER_DIR), never a module's
internal header; and the compile commands of its sources (compile_commands.json in the build
folder) carry no include path into the source tree other than the public headers' folder, so
an internal header cannot be reached even by a name the check does not know.

No include circle is left among the files of CIRCLE_FOLDERS: a file and its header count as one
unit (a.cpp and a.h), and two units that include each other, directly or through others, are a
circle (the pull and the sinks were one: each .cpp included the other's header).

Usage: check_include_graph.py SOURCE_DIR BUILD_DIR"""
import json
import pathlib
import re
import shlex
import sys

# The front end's decoder library: the one folder of the source tree besides app/ whose headers
# app/ includes.
DECODER_DIR = "player"

# What each module may include besides itself and the public headers.
ALLOWED = {
    "core": set(),
    "config": {"core"},
    "discovery": {"core", "config"},
    "media": {"core"},
    "link": {"core", "media"},
    "sdk": {"core", "config", "discovery", "media", "link"},
    DECODER_DIR: {"media"},
}
MODULES = set(ALLOWED) | {"app"}
# Folders whose units must not include each other in a circle.
CIRCLE_FOLDERS = ("link", "media", DECODER_DIR, "app/main")
SOURCE_SUFFIXES = (".h", ".c", ".cpp")
QT = re.compile(r"^\s*#\s*include\s*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/)")
INCLUDE = re.compile(r"^\s*#\s*include\s*\"([a-z_]+)/")
ANY_INCLUDE = re.compile(r"^\s*#\s*include\s*([<\"])([^>\"]+)[>\"]")


def sources(folder):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in SOURCE_SUFFIXES]


def include_lines(root, path):
    """(where, line) of every line of path."""
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        yield f"{path.relative_to(root)}:{number}", line


def check_modules(root, faults):
    for module, allowed in ALLOWED.items():
        for path in sources(root / module):
            for where, line in include_lines(root, path):
                if QT.match(line):
                    faults.append(f"{where}: includes Qt")
                m = INCLUDE.match(line)
                if m and m.group(1) != module and m.group(1) in MODULES and m.group(1) not in allowed:
                    faults.append(f"{where}: {module}/ includes {m.group(1)}/")


def inside(path, folder):
    try:
        path.relative_to(folder)
        return True
    except ValueError:
        return False


def check_app_includes(root, faults):
    """app/ includes its own headers, the decoder library's and <netsdk/...>; nothing else of
    the source tree, whether named from the root, relative to the file or in angle brackets."""
    app, decoder = root / "app", root / DECODER_DIR
    for path in sources(app):
        for where, line in include_lines(root, path):
            m = ANY_INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            first = name.split("/", 1)[0]
            if first == "netsdk" and not quoted:
                continue
            if first in MODULES - {"app", DECODER_DIR}:
                faults.append(f"{where}: app/ includes the internal header {name}")
                continue
            if quoted and not (root / name).exists():
                beside = (path.parent / name).resolve()
                if beside.exists() and inside(beside, root) and not (inside(beside, app) or inside(beside, decoder)):
                    faults.append(f"{where}: app/ includes {beside.relative_to(root)} by a relative name")


def include_dirs(command, directory):
    """The folders a compile command adds to the include search (-I, -iquote, -isystem,
    -idirafter), resolved against the command's folder."""
    args = command["arguments"] if "arguments" in command else shlex.split(command["command"])
    found = []
    flags = ("-I", "-iquote", "-isystem", "-idirafter")
    i = 0
    while i < len(args):
        arg = args[i]
        for flag in flags:
            if arg == flag and i + 1 < len(args):
                found.append(args[i + 1])
                i += 1
                break
            if arg.startswith(flag) and len(arg) > len(flag):
                found.append(arg[len(flag):])
                break
        i += 1
    return [(pathlib.Path(directory) / d).resolve() for d in found]


def check_app_include_paths(root, build, faults):
    """No compile command of an app/ source searches the source root or a module's folder: the
    only folders of the source tree allowed are the public headers', app/'s, the decoder
    library's and the build folder (generated headers)."""
    database = build / "compile_commands.json"
    if not database.exists():
        faults.append(f"{database}: missing (the build must export its compile commands)")
        return
    root = root.resolve()
    app = root / "app"
    allowed = (root / "include", app, root / DECODER_DIR, build)
    seen = 0
    for command in json.loads(database.read_text()):
        directory = command.get("directory", ".")
        source = (pathlib.Path(directory) / command["file"]).resolve()
        if not inside(source, app):
            continue
        seen += 1
        for folder in include_dirs(command, directory):
            if folder.exists():
                folder = folder.resolve()
            if inside(folder, root) and not any(inside(folder, a) for a in allowed):
                shown = folder.relative_to(root) if folder != root else "the source root"
                faults.append(f"{source.relative_to(root)}: compiled with the include path {shown}")
    if seen == 0:
        faults.append(f"{database}: no compile command of an app/ source (is the front end built?)")


def unit_of(root, path):
    return path.relative_to(root).with_suffix("").as_posix()


def include_graph(root, folders):
    """unit -> the units it includes, over the files of folders (quoted includes, named from the
    source root or beside the including file)."""
    quoted = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    within = [root / f for f in folders]
    graph = {}
    for folder in within:
        for path in sources(folder):
            unit = unit_of(root, path)
            edges = graph.setdefault(unit, set())
            for _, line in include_lines(root, path):
                m = quoted.match(line)
                if not m:
                    continue
                for candidate in (root / m.group(1), path.parent / m.group(1)):
                    if candidate.exists():
                        target = candidate.resolve()
                        if any(inside(target, f) for f in within) and unit_of(root, target) != unit:
                            edges.add(unit_of(root, target))
                        break
    return graph


def circles(graph):
    """The strongly connected groups of more than one unit (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return found


def check_circles(root, faults):
    graph = include_graph(root, [f for f in CIRCLE_FOLDERS if (root / f).is_dir()])
    for group in circles(graph):
        links = [f"{a} -> {b}" for a in group for b in sorted(graph[a]) if b in group]
        faults.append("include circle: " + ", ".join(links))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    faults = []
    check_modules(root, faults)
    check_app_includes(root, faults)
    check_app_include_paths(root, build, faults)
    check_circles(root, faults)
    # One fault per source for the include paths is enough to act on.
    for fault in dict.fromkeys(faults):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
