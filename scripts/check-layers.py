#!/usr/bin/env python3
"""The host's layers, lowest first: a folder of src/ may include headers of
and link libraries of its own layer and the layers below it, never above.
Configuration is handed down, not reached up for. Prints each edge that runs
up and exits 1 when there is one. Platform folders (posix/, win32/, gtk/,
x11/) belong to the layer of the folder they sit in."""

import pathlib
import re
import sys

LAYERS = ["common", "json", "storage", "shell", "commands", "dock", "app"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([A-Za-z0-9_]+)/', re.M)
# kelo_embed_page(<name> …) makes a library in the folder that calls it.
DEFINE = re.compile(r"\b(?:add_library|kelo_embed_page)\(\s*([A-Za-z0-9_]+)")
LINK = re.compile(r"\btarget_link_libraries\(([^)]*)\)")


def layer_of(path):
    return path.relative_to(src).parts[0]


def cmake_text(path):
    return "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())


problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in {".h", ".cpp", ".c", ".in"} or layer_of(path) not in RANK:
        continue
    own = layer_of(path)
    text = path.read_text(errors="replace")
    for match in INCLUDE.finditer(text):
        used = match.group(1)
        if used in RANK and RANK[used] > RANK[own]:
            line = text.count("\n", 0, match.start()) + 1
            problems.append(f"{path.relative_to(src.parent)}:{line}: {own} includes {used}/, a higher layer")

cmake_files = sorted(p for p in src.rglob("CMakeLists.txt") if layer_of(p) in RANK)
library_layer = {}
for path in cmake_files:
    for name in DEFINE.findall(cmake_text(path)):
        library_layer[name] = layer_of(path)
for path in cmake_files:
    for args in LINK.findall(cmake_text(path)):
        target, *linked = args.split()
        own = library_layer.get(target, layer_of(path))
        for name in linked:
            if name in library_layer and RANK[library_layer[name]] > RANK[own]:
                problems.append(f"{path.relative_to(src.parent)}: {target} ({own}) links {name} ({library_layer[name]}), "
                                "a higher layer")

for problem in problems:
    print(problem)
if problems:
    print("Layers, lowest first: " + " -> ".join(LAYERS) + ". Hand configuration down instead.")
    sys.exit(1)
