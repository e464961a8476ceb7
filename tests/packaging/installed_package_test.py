#!/usr/bin/env python3
"""Runs the programs of the unpacked Debian package (dpkg-deb -x) from its /usr/bin links.

They must find their application folder (models, viewer page) through the links, print their
version, and hold no path of the source or build tree.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request
from pathlib import Path

PROGRAMS = ["orvane", "orvane-avatar", "orvane-play", "orvane-track", "orvane-process",
            "orvane-export", "orvane-osc-dump"]
ARGS = None


def free_udp_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(command: list, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          timeout=120, **kwargs)


class InstalledPackage(unittest.TestCase):
    def setUp(self):
        self.root = Path(ARGS.root)
        self.bin = self.root / "usr" / "bin"
        self.application_folder = self.root / "usr" / "lib" / "orvane"

    def test_each_program_is_a_relative_link_into_the_application_folder(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = self.bin / program
                self.assertTrue(link.is_symlink(), f"{link} is not a symbolic link")
                self.assertFalse(os.readlink(link).startswith("/"), os.readlink(link))
                self.assertEqual(link.resolve(), (self.application_folder / program).resolve())

    def test_each_program_prints_its_version(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = run([self.bin / program, "--version"])
                self.assertEqual((result.returncode, result.stdout),
                                 (0, f"{program} {ARGS.version}\n"), result.stderr)

    def test_process_makes_a_project_with_the_installed_models(self):
        if not Path(ARGS.clip).is_file():
            self.skipTest(f"no test clip {ARGS.clip}")
        with tempfile.TemporaryDirectory() as folder:
            project = Path(folder) / "project"
            result = run([self.bin / "orvane-process", ARGS.clip, project])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertTrue((project / "data.json").is_file(), result.stdout + result.stderr)
            self.assertTrue((project / "video_info.json").is_file())

    def test_avatar_prints_its_usage(self):
        result = run([self.bin / "orvane-avatar", "--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("usage: orvane-avatar"), result.stdout)

    def test_avatar_serves_the_installed_viewer_page(self):
        avatar = subprocess.Popen(
            [self.bin / "orvane-avatar", "--listen", f"127.0.0.1:{free_udp_port()}",
             "--vmc", f"127.0.0.1:{free_udp_port()}", "--view", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            address = None
            for line in avatar.stdout:
                if line.startswith("viewer on "):
                    address = line.removeprefix("viewer on ").strip()
                    break
            self.assertIsNotNone(address, "orvane-avatar printed no viewer address")
            for page_file in ["", "node_modules/three/build/three.module.js",
                              "node_modules/@pixiv/three-vrm/lib/three-vrm.module.js"]:
                with urllib.request.urlopen(address + page_file, timeout=30) as response:
                    self.assertEqual(response.status, 200, page_file)
        finally:
            avatar.terminate()
            avatar.communicate(timeout=30)

    def test_desktop_entry_starts_an_installed_program_with_an_installed_icon(self):
        entry = (self.root / "usr/share/applications/orvane.desktop").read_text()
        self.assertIn("\nExec=orvane\n", entry)
        self.assertIn("\nIcon=orvane\n", entry)
        self.assertTrue((self.root / "usr/share/icons/hicolor/256x256/apps/orvane.png").is_file())

    def test_no_file_holds_a_source_or_build_tree_path(self):
        trees = [os.fsencode(path) for path in ARGS.tree_paths]
        for path in sorted(self.root.rglob("*")):
            if path.is_file() and not path.is_symlink():
                data = path.read_bytes()
                for tree in trees:
                    self.assertNotIn(tree, data, f"{path} holds {tree.decode()}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the package unpacked with dpkg-deb -x")
    parser.add_argument("--version", required=True)
    parser.add_argument("--clip", required=True, help="a short video")
    parser.add_argument("--tree-paths", nargs="+", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
