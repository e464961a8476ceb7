#!/usr/bin/env python3
"""Fails when a dependency is missing from THIRD_PARTY.md.

The rule:
- every Debian package in scripts/packages.txt appears in THIRD_PARTY.md as `name` (in backticks),
  in any section: linked, used at run time, or used only to build and test;
- every runtime npm package in web/package-lock.json (an entry under node_modules/ without
  "dev": true; these are what the viewer page ships) has a table row in THIRD_PARTY.md whose first
  cell is `name` and whose cells hold the lock file's version and licence;
- every dev-only npm package appears as `name` anywhere (it is used to test, not shipped).
"""

import argparse
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def table_rows(notices: str) -> dict[str, list[str]]:
    """Table rows by their first cell: "| `three` | 0.180.0 | MIT |" -> {"`three`": [...]}."""
    rows = {}
    for line in notices.splitlines():
        if line.startswith("|"):
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            rows[cells[0]] = cells
    return rows


def missing_entries(packages_txt: Path, lock_file: Path, notices_file: Path) -> list[str]:
    notices = notices_file.read_text(encoding="utf-8")
    rows = table_rows(notices)
    problems = []
    for line in packages_txt.read_text(encoding="utf-8").splitlines():
        name = line.strip()
        if name and f"`{name}`" not in notices:
            problems.append(f"{packages_txt.name}: Debian package {name} is not listed")
    lock = json.loads(lock_file.read_text(encoding="utf-8"))
    for key, entry in lock.get("packages", {}).items():
        if not key.startswith("node_modules/"):
            continue
        name = key.rsplit("node_modules/", 1)[1]
        if entry.get("dev"):
            if f"`{name}`" not in notices:
                problems.append(f"{lock_file.name}: dev package {name} is not listed")
            continue
        row = rows.get(f"`{name}`")
        expected = [entry.get("version", "?"), entry.get("license", "?")]
        if row is None:
            problems.append(f"{lock_file.name}: shipped package {name} has no row")
        elif any(value not in row for value in expected):
            problems.append(f"{lock_file.name}: shipped package {name}'s row lacks "
                            f"version {expected[0]} or licence {expected[1]}: {' | '.join(row)}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packages", type=Path, default=ROOT / "scripts" / "packages.txt")
    parser.add_argument("--lock", type=Path, default=ROOT / "web" / "package-lock.json")
    parser.add_argument("--notices", type=Path, default=ROOT / "THIRD_PARTY.md")
    args = parser.parse_args()
    problems = missing_entries(args.packages, args.lock, args.notices)
    for problem in problems:
        print(f"{args.notices.name}: {problem}", file=sys.stderr)
    if not problems:
        print(f"{args.notices.name} lists every dependency")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
