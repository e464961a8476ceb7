#!/usr/bin/env python3
"""Where a network loses time on two threads: profiles it step by step in wall time on one
thread and on two, and prints the steps and layer shapes that fall furthest short of half
their one-thread time.

Usage: bench/thread_scaling.py --bin build/bin --tensors ../shared/testdata/tensors
       [--bundle pose_landmarker_heavy.task --member pose_landmarks_detector.tflite
        --input pose_landmarks_detector_heavy/photo.input.f32
        --outputs Identity,Identity_1,Identity_3,Identity_4 | --all-outputs]
       [--runs 100] [--top 25]
By default the pose heavy network with the outputs the landmarker reads (no segmentation mask).
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

# A step whose two-thread time is above this share of its one-thread time counts as not
# shared: it ran on one thread, or the second one bought little.
UNSHARED_SHARE = 0.8

STEP_LINE = re.compile(r"\s+([\d.]+) ms\s+op (\d+) (\S+) (\[[\d, ]+\])(.*)")


def profile(bin_dir, args, threads):
    """Median wall ms per step, keyed by first operator index: (ms, kind, output shape, rest)."""
    with tempfile.TemporaryDirectory() as scratch:
        command = ["./orvane-nn-run", args.bundle, args.member, str(args.input),
                   str(pathlib.Path(scratch) / "out"), "--threads", str(threads), "--runs",
                   str(args.runs), "--profile-wall"]
        if not args.all_outputs:
            command += ["--outputs", args.outputs]
        result = subprocess.run(command, cwd=bin_dir, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"thread_scaling: {' '.join(command)} failed:\n{result.stderr}")
    run_ms = float(re.search(r"run median ([\d.]+) ms", result.stdout).group(1))
    steps = {}
    for line in result.stdout.splitlines():
        match = STEP_LINE.match(line)
        if match:
            ms, op, kind, shape, rest = match.groups()
            steps[int(op)] = (float(ms), kind, shape, rest.strip())
    return run_ms, steps


def runner(step):
    return step[3].split()[-1] if step[3] else ""


def layer(step, two_step):
    """A step's layer group: kind, filter size, output shape and who ran it (on one thread, and
    on two where another kernel did)."""
    _, kind, shape, rest = step
    filter_size = re.search(r"by \[\d+, (\d+), (\d+),", rest)
    size = f" {filter_size.group(1)}x{filter_size.group(2)}" if filter_size else ""
    ran = runner(step) if runner(step) == runner(two_step) else f"{runner(step)}/{runner(two_step)}"
    return f"{kind}{size} {shape} {ran}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, required=True)
    parser.add_argument("--tensors", type=pathlib.Path, required=True)
    parser.add_argument("--bundle", default="pose_landmarker_heavy.task")
    parser.add_argument("--member", default="pose_landmarks_detector.tflite")
    parser.add_argument("--input", default="pose_landmarks_detector_heavy/photo.input.f32")
    parser.add_argument("--outputs", default="Identity,Identity_1,Identity_3,Identity_4")
    parser.add_argument("--all-outputs", action="store_true")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    args.input = (args.tensors / args.input).resolve()

    one_ms, one = profile(args.bin, args, 1)
    two_ms, two = profile(args.bin, args, 2)
    if one.keys() != two.keys():
        sys.exit("thread_scaling: the plans on one and two threads differ in their steps")

    print(f"run median: 1 thread {one_ms:.2f} ms, 2 threads {two_ms:.2f} ms = "
          f"{one_ms / two_ms:.2f}x")
    one_sum = sum(s[0] for s in one.values())
    two_sum = sum(s[0] for s in two.values())
    print(f"sum of step medians: {one_sum:.2f} / {two_sum:.2f} ms = {one_sum / two_sum:.2f}x; "
          f"short of half the one-thread time by {two_sum - one_sum / 2:.2f} ms")
    shared = [op for op in one if two[op][0] <= UNSHARED_SHARE * one[op][0]]
    unshared = [op for op in one if op not in shared]
    print(f"  (not shared: a step taking more than {UNSHARED_SHARE:.0%} of its one-thread time)")
    for name, ops in (("shared", shared), ("not shared", unshared)):
        a = sum(one[op][0] for op in ops)
        b = sum(two[op][0] for op in ops)
        print(f"  {len(ops):3d} steps {name}: {a:.2f} / {b:.2f} ms = {a / b:.2f}x, "
              f"short by {b - a / 2:.2f} ms")

    groups = collections.defaultdict(lambda: [0.0, 0.0, 0])
    for op, step in one.items():
        group = groups[layer(step, two[op])]
        group[0] += step[0]
        group[1] += two[op][0]
        group[2] += 1
    print(f"\nlayer groups furthest short of half (ms: 1 thread, 2 threads, short by):")
    for name, (a, b, n) in sorted(groups.items(), key=lambda g: g[1][0] / 2 - g[1][1])[:args.top]:
        print(f"  {a:7.3f} {b:7.3f} {b - a / 2:7.3f}  {n:3d} x {name}")


if __name__ == "__main__":
    main()
