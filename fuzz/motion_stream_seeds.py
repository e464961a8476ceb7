#!/usr/bin/env python3
"""Writes seeds for motion_stream_fuzzer: a few frames of MediaPipe's reference outputs for the
test clips, sent as playback and as a live session send them, in the fuzzer's input form (one
options byte; then per datagram a clock step in milliseconds, a little-endian 16-bit length and
the datagram).

Usage: motion_stream_seeds.py TESTDATA_DIR OUT_DIR
"""

import json
import pathlib
import struct
import sys

CLIPS = ("fullbody_squats", "webcam_hand_gestures", "face_expressions_webcam")
FRAMES_PER_SEED = 3


def padded(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def message(address, floats=None, blob=None):
    """One OSC 1.0 message: float arguments (big-endian) or one blob of little-endian floats."""
    if blob is not None:
        data = struct.pack(f"<{len(blob)}f", *blob)
        return padded(address) + padded(",b") + struct.pack(">i", len(data)) + data
    floats = floats or []
    return padded(address) + padded("," + "f" * len(floats)) + struct.pack(f">{len(floats)}f", *floats)


def read(testdata, clip, model):
    path = testdata / "reference" / f"{clip}.{model}.json"
    with open(path) as file:
        return json.load(file)


def flat(points, width=3):
    return [value for point in points for value in point[:width]]


class Clip:
    def __init__(self, testdata, name):
        self.pose = read(testdata, name, "pose_landmarker_heavy")
        self.hands = read(testdata, name, "hand_landmarker")
        self.face = read(testdata, name, "face_landmarker")
        media = self.pose["media"]
        self.y_scale = media["height"] / media["width"]
        numerator, denominator = (int(part) for part in media["fps"].split("/"))
        self.frame_ms = min(255, round(1000 * denominator / numerator))

    def frame_count(self):
        return len(self.pose["frames"])

    def pose_values(self, index, playback):
        pose = self.pose["frames"][index].get("pose")
        if not pose:
            return None
        values = flat(pose["landmarks"]) + flat(pose["worldLandmarks"])
        return values + [point[3] for point in pose["landmarks"]] if playback else values

    def hand_values(self, index, label):
        # The hand MediaPipe labels "Right" travels as "/MP/LH".
        for hand in self.hands["frames"][index].get("hands") or []:
            if hand["handedness"]["categoryName"] == label:
                return flat(hand["landmarks"]) + flat(hand["worldLandmarks"])
        return None

    def face_values(self, index):
        face = self.face["frames"][index].get("face")
        if not face:
            return None, None
        points = [(x, -y * self.y_scale, z) for x, y, z in (p[:3] for p in face["landmarks"])]
        return flat(points), [shape["score"] for shape in face["blendshapes"]]


def hand_message(address, values):
    return message(address, blob=values) if values else message(address)


def playback_frame(clip, index):
    face, scores = clip.face_values(index)
    pose = clip.pose_values(index, playback=True)
    datagrams = [message("/MP/AUX", [clip.y_scale])]
    if face:
        datagrams.append(message("/MP/FACELM", face))
        datagrams.append(message("/MP/BS", blob=scores))
    datagrams.append(message("/MP/POSEFULL", blob=pose) if pose else message("/MP/POSEFULL"))
    datagrams.append(hand_message("/MP/LH", clip.hand_values(index, "Right")))
    datagrams.append(hand_message("/MP/RH", clip.hand_values(index, "Left")))
    return datagrams


def live_frame(clip, index, mirrored):
    face, scores = clip.face_values(index)
    pose = clip.pose_values(index, playback=False)
    datagrams = []
    if face:
        datagrams.append(message("/MP/AUX", [clip.y_scale]))
        datagrams.append(message("/MP/FACELM", blob=face))
        datagrams.append(message("/MP/BS", blob=scores))
    if pose:
        datagrams.append(message("/Orvane/Mirrored", [1.0 if mirrored else 0.0]))
        datagrams.append(message("/MP/POSEFULL", blob=pose))
    datagrams.append(hand_message("/MP/LH", clip.hand_values(index, "Right")))
    datagrams.append(hand_message("/MP/RH", clip.hand_values(index, "Left")))
    return datagrams


def fuzz_input(options, frames, frame_ms):
    out = bytearray([options])
    for frame in frames:
        for position, datagram in enumerate(frame):
            out += struct.pack("<BH", frame_ms if position == 0 else 1, len(datagram)) + datagram
    return bytes(out)


def main():
    testdata, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for name in CLIPS:
        clip = Clip(testdata, name)
        middle = clip.frame_count() // 2
        indices = range(middle, min(middle + FRAMES_PER_SEED, clip.frame_count()))
        seeds = {
            "playback": (0, [playback_frame(clip, i) for i in indices]),
            "live": (0, [live_frame(clip, i, mirrored=False) for i in indices]),
            "live_mirrored_unsmoothed": (1, [live_frame(clip, i, mirrored=True) for i in indices]),
        }
        for road, (options, frames) in seeds.items():
            (out / f"{name}_{road}").write_bytes(fuzz_input(options, frames, clip.frame_ms))


if __name__ == "__main__":
    main()
