#!/usr/bin/env python3
"""Measures every speed and memory target of bench/README.md in one run and prints each as a
figure against its goal.

Usage: bench/targets.py --bin build/bin --media ../shared/testdata/media
Runs about two minutes on 2 cores; keep the machine otherwise idle.
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# MediaPipe's own landmarkers on webcam_hand_gestures.mp4 (1280 x 720, 2 cores), measured beside
# ours on the same frames; TensorFlow Lite's WebAssembly time for the pose detector.
MEDIAPIPE_OFFLINE_FPS = 3.87
TFLITE_POSE_DETECTOR_MS = 13.4


def run_measured(command, cwd):
    """Runs a command; returns its output and the peak resident MB of it and its children."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"targets: {' '.join(map(str, command))} failed:\n{output}")
    return output, usage.ru_maxrss / 1024


def offline_fps(bin_dir, video):
    """orvane-process's frame rate over the whole run, and the pipeline's once the first frame is
    out (MediaPipe's figure is per frame, loading left out)."""
    output, _ = run_measured(["./orvane-bench-offline", "1000000", str(video)], bin_dir)
    whole = re.search(r"orvane-process, 1 process\(es\): [\d.]+ s, ([\d.]+) frames per second",
                      output)
    loaded = re.search(r"after the first frame out .*: ([\d.]+) frames per second", output)
    if not whole or not loaded:
        sys.exit(f"targets: no frame rates in orvane-bench-offline's output:\n{output}")
    return float(whole.group(1)), float(loaded.group(1))


def live_session(bin_dir, video, capture_mode):
    output, _ = run_measured(["./orvane-bench-live", str(video), "--capture-mode", capture_mode,
                              "--seconds", "15"], bin_dir)
    return json.loads(output.strip().splitlines()[-1])


def network_medians(bin_dir):
    output, _ = run_measured(["./orvane_nn_bench",
                              "--benchmark_filter=^(pose_detector|pose_landmarks_heavy(_no_mask)?)/xnnpack/",
                              "--benchmark_format=json"], bin_dir)
    medians = {}
    for benchmark in json.loads(output[output.index("{"):])["benchmarks"]:
        network, _, threads = benchmark["name"].split("/")[:3]
        medians[(network, threads)] = benchmark["median_ms"]
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, required=True)
    parser.add_argument("--media", type=pathlib.Path, required=True)
    arguments = parser.parse_args()
    bin_dir = arguments.bin.resolve()
    media = arguments.media.resolve()

    rows = []

    def report(target, figure, goal, met):
        rows.append((target, figure, goal, "met" if met else "not met"))

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        fps, loaded_fps = offline_fps(bin_dir, media / "webcam_hand_gestures.mp4")
        ratio = fps / MEDIAPIPE_OFFLINE_FPS
        report("offline, webcam_hand_gestures.mp4",
               f"{fps:.1f} fps = {ratio:.1f}x MediaPipe (once loaded {loaded_fps:.1f} fps = "
               f"{loaded_fps / MEDIAPIPE_OFFLINE_FPS:.1f}x)", "8x", ratio >= 8)
        _, worker_mb = run_measured(["./orvane-process", "--processors", "2",
                                     str(media / "hand_reaching.mp4"), str(scratch / "reaching")],
                                    bin_dir)
        report("processing peak memory", f"{worker_mb:.0f} MB", "250 MB", worker_mb <= 250)

        high = live_session(bin_dir, media / "webcam_sign_language_c.mp4", "High")
        report("live High peak memory", f"{high['rss_mb_peak']:.0f} MB", "250 MB",
               high["rss_mb_peak"] <= 250)
        report("live High heap allocations",
               f"{high['allocations_per_accepted_second_half']:.2f} per accepted frame in the second "
               f"half ({high['allocations_per_accepted']:.2f} after the first second)",
               "none in steady state", high["allocations_per_accepted_second_half"] == 0)

        clip = scratch / "hand_gestures_1280x720_60fps.mp4"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", str(media / "webcam_hand_gestures.mp4"),
                        "-vf", "fps=60,scale=1280:720", "-c:v", "libx264", "-crf", "20", str(clip)],
                       check=True)
        top = live_session(bin_dir, clip, "Max")
        report("live Max CPU", f"{top['cpu_percent']:.0f} % (decoding the clip "
               f"{top['decode_cpu_percent']:.0f} %)", "100 %", top["cpu_percent"] <= 100)
        report("live Max pose latency", f"{top['pose_latency_ms_p50']} ms median", "under 10 ms",
               top["pose_latency_ms_p50"] < 10)
        report("live Max results per accepted frame",
               f"pose {top['pose_per_accepted']:.2f}, hands {top['hands_per_accepted']:.2f}, "
               f"face {top['face_per_accepted']:.2f}", "pose 0.95",
               top["pose_per_accepted"] >= 0.95)

    medians = network_medians(bin_dir)
    detector = medians[("pose_detector", "threads:1")]
    report("pose detector, 1 thread", f"{detector:.1f} ms = {detector / TFLITE_POSE_DETECTOR_MS:.2f}x "
           "TFLite", "0.5x", detector <= TFLITE_POSE_DETECTOR_MS / 2)
    one = medians[("pose_landmarks_heavy", "threads:1")]
    two = medians[("pose_landmarks_heavy", "threads:2")]
    # The landmarker leaves out the segmentation mask's layers, which scale worst.
    one_used = medians[("pose_landmarks_heavy_no_mask", "threads:1")]
    two_used = medians[("pose_landmarks_heavy_no_mask", "threads:2")]
    report("pose heavy, 2 threads against 1", f"{one / two:.2f}x ({one:.1f} / {two:.1f} ms); "
           f"without the mask {one_used / two_used:.2f}x", "1.7x", one / two >= 1.7)

    width = max(len(row[0]) for row in rows)
    print(f"load average {os.getloadavg()[0]:.2f} at the end")
    for target, figure, goal, verdict in rows:
        print(f"{target:<{width}}  {figure:<58}  goal {goal:<12} {verdict}")


if __name__ == "__main__":
    main()
