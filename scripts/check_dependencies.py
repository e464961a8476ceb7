#!/usr/bin/env python3
"""Checks that the libraries under src/ depend one way only.

The top CMakeLists.txt adds the library folders lowest first (`add_subdirectory(src/...)`); a
library may use libraries of its own folder and of folders added before it, never of a folder
added after it. The edges come from CMake's own dependency graph (`cmake --graphviz`), made in a
throwaway build folder so that no real build is touched.

Usage: scripts/check_dependencies.py [--dot FILE]   (FILE: a graph written by cmake --graphviz)
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def library_folders():
    """Folders under src/ in the order the top CMakeLists.txt adds them."""
    top = (ROOT / "CMakeLists.txt").read_text()
    return re.findall(r"^add_subdirectory\((src/[\w/]+)\)", top, re.MULTILINE)


def libraries_of(folder):
    text = (ROOT / folder / "CMakeLists.txt").read_text()
    return re.findall(r"^add_library\((\w+)", text, re.MULTILINE)


def graph_edges(dot_text):
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', dot_text))
    return [(names[a], names[b]) for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', dot_text)]


def make_graph():
    with tempfile.TemporaryDirectory() as build:
        dot = pathlib.Path(build) / "libraries.dot"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", build, f"--graphviz={dot}"],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        return dot.read_text()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dot", type=pathlib.Path, help="graph written by cmake --graphviz")
    arguments = parser.parse_args()

    folders = library_folders()
    if not folders:
        sys.exit("check_dependencies: the top CMakeLists.txt adds no src/ folder")
    level = {}
    for index, folder in enumerate(folders):
        for library in libraries_of(folder):
            level[library] = (index, folder)
    known = set(level)
    for cmake_file in (ROOT / "src").rglob("CMakeLists.txt"):
        for library in libraries_of(cmake_file.parent.relative_to(ROOT)):
            if library not in known:
                sys.exit(f"check_dependencies: {library} ({cmake_file.relative_to(ROOT)}) lives in "
                         "a folder the top CMakeLists.txt does not add")

    dot_text = arguments.dot.read_text() if arguments.dot else make_graph()
    upward = []
    for user, used in graph_edges(dot_text):
        if user in level and used in level and level[used][0] > level[user][0]:
            upward.append(f"{user} ({level[user][1]}) -> {used} ({level[used][1]})")
    if upward:
        print("Libraries that use a library of a folder added after their own:", file=sys.stderr)
        for edge in upward:
            print("  " + edge, file=sys.stderr)
        sys.exit(1)
    print(f"check_dependencies: {len(known)} libraries in {len(folders)} folders, all edges point down")


if __name__ == "__main__":
    main()
