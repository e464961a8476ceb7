#!/usr/bin/env python3
"""Writes the Orvane mannequin: the default VRM 1.0 avatar of the viewer, made from scratch.

    python3 scripts/generate_mannequin_vrm.py --out mannequin.vrm

The file is a glTF 2.0 binary (.glb) with the VRMC_vrm, VRMC_springBone and VRMC_node_constraint
1.0 extensions:
- the 52 humanoid bones the solver drives (src/avatar/include/orvane/avatar/humanoid.h), placed
  as the solver's reference skeleton, in the VRM T-pose (+Y up, facing +Z, metres; arms along
  +-X, palms down, thumbs forward) with every node rotation identity, so three-vrm's normalized
  bones equal the raw ones;
- "Body": rigid skinned capsules per bone, one plain glTF material per part (shirt, trousers,
  skin, shoes, hair, eyes, watch);
- "Face": pupils, eyelids, brows and mouth, skinned to head and eyes, with one morph target per
  preset expression (visemes open the mouth, blinks close the lids, look* turn the pupils);
- a ponytail of four extra nodes as a spring chain, colliding with the head and upper chest;
- a wristwatch on a helper node under the left lower arm, which takes half of the left hand's
  roll through a roll constraint.
Standard library only; the same bytes on every run.
"""

import argparse
import json
import math
import struct
import sys
from pathlib import Path

# ---------------------------------------------------------------------------------------------
# Skeleton: each bone's head relative to its parent's, metres, glTF axes. Copied from the
# solver's reference skeleton (src/avatar/rest_geometry.cpp, build_offsets() and kLimbOffsets;
# parents from src/avatar/names.cpp), in HumanoidBone order. Right-side bones mirror x.

INV_SQRT2 = 0.70710678118654752
THUMB_AXIS = (INV_SQRT2, 0.0, INV_SQRT2)  # left thumb at rest: out and forward from the palm


def scaled(v, s):
    return tuple(c * s for c in v)


LEFT_SIDE_OFFSETS = {  # the right side mirrors x
    "Shoulder": (0.02, 0.10, 0.0),
    "UpperArm": (0.15, 0.0, 0.0),
    "LowerArm": (0.27, 0.0, 0.0),
    "Hand": (0.25, 0.0, 0.0),
    "UpperLeg": (0.09, -0.05, 0.0),
    "LowerLeg": (0.0, -0.42, 0.0),
    "Foot": (0.0, -0.41, 0.0),
    "Eye": (0.032, 0.06, 0.085),
    "ThumbMetacarpal": (0.025, 0.0, 0.02),
    "ThumbProximal": scaled(THUMB_AXIS, 0.045),
    "ThumbDistal": scaled(THUMB_AXIS, 0.032),
    "IndexProximal": (0.09, 0.0, 0.025),
    "IndexIntermediate": (0.042, 0.0, 0.0),
    "IndexDistal": (0.025, 0.0, 0.0),
    "MiddleProximal": (0.092, 0.0, 0.004),
    "MiddleIntermediate": (0.046, 0.0, 0.0),
    "MiddleDistal": (0.028, 0.0, 0.0),
    "RingProximal": (0.086, 0.0, -0.015),
    "RingIntermediate": (0.042, 0.0, 0.0),
    "RingDistal": (0.027, 0.0, 0.0),
    "LittleProximal": (0.078, 0.0, -0.032),
    "LittleIntermediate": (0.033, 0.0, 0.0),
    "LittleDistal": (0.02, 0.0, 0.0),
}
CENTRE_OFFSETS = {
    "hips": (0.0, 0.95, 0.0),  # height above the floor
    "spine": (0.0, 0.08, 0.0),
    "chest": (0.0, 0.12, 0.0),
    "upperChest": (0.0, 0.12, 0.0),
    "neck": (0.0, 0.15, 0.0),
    "head": (0.0, 0.10, 0.0),
}

FINGERS = ("Thumb", "Index", "Middle", "Ring", "Little")
FINGER_SEGMENTS = {"Thumb": ("Metacarpal", "Proximal", "Distal")}
DEFAULT_SEGMENTS = ("Proximal", "Intermediate", "Distal")

# (name, parent) in HumanoidBone order.
HUMANOID_BONES = [
    ("hips", None),
    ("spine", "hips"),
    ("chest", "spine"),
    ("upperChest", "chest"),
    ("neck", "upperChest"),
    ("head", "neck"),
    ("leftEye", "head"),
    ("rightEye", "head"),
]
for _side in ("left", "right"):
    HUMANOID_BONES += [
        (_side + "Shoulder", "upperChest"),
        (_side + "UpperArm", _side + "Shoulder"),
        (_side + "LowerArm", _side + "UpperArm"),
        (_side + "Hand", _side + "LowerArm"),
    ]
for _side in ("left", "right"):
    HUMANOID_BONES += [
        (_side + "UpperLeg", "hips"),
        (_side + "LowerLeg", _side + "UpperLeg"),
        (_side + "Foot", _side + "LowerLeg"),
    ]
for _side in ("left", "right"):
    for _finger in FINGERS:
        _parent = _side + "Hand"
        for _segment in FINGER_SEGMENTS.get(_finger, DEFAULT_SEGMENTS):
            HUMANOID_BONES.append((_side + _finger + _segment, _parent))
            _parent = _side + _finger + _segment


def bone_offset(name):
    if name in CENTRE_OFFSETS:
        return CENTRE_OFFSETS[name]
    for side, sign in (("left", 1.0), ("right", -1.0)):
        if name.startswith(side):
            x, y, z = LEFT_SIDE_OFFSETS[name[len(side):]]
            return (sign * x, y, z)
    raise KeyError(f"no rest offset for bone {name}")


# Extra nodes: (name, parent, offset). The ponytail hangs from the back of the head; the watch
# sits on the left forearm, near the wrist.
PONYTAIL = [
    ("ponytail1", "head", (0.0, 0.12, -0.09)),
    ("ponytail2", "ponytail1", (0.0, -0.07, -0.035)),
    ("ponytail3", "ponytail2", (0.0, -0.07, -0.02)),
    ("ponytail4", "ponytail3", (0.0, -0.07, -0.01)),
]
WATCH = ("leftWristTwist", "leftLowerArm", (0.20, 0.0, 0.0))
EXTRA_NODES = PONYTAIL + [WATCH]

# ---------------------------------------------------------------------------------------------
# Small vector helpers.


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalized(a):
    n = math.sqrt(dot(a, a))
    return mul(a, 1.0 / n) if n > 0.0 else (0.0, 1.0, 0.0)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------------------------------------
# Geometry. A part is vertices (position, normal, joint name) and triangles; parts with the same
# material form one primitive.


class Geometry:
    def __init__(self):
        self.positions, self.normals, self.joints = [], [], []
        self.triangles = {}  # material -> [(a, b, c)]

    def add_part(self, material, joint, positions, normals, triangles):
        base = len(self.positions)
        self.positions += positions
        self.normals += normals
        self.joints += [joint] * len(positions)
        out = self.triangles.setdefault(material, [])
        for a, b, c in triangles:
            # Wind each triangle counter-clockwise seen from outside (its normals' side).
            pa, pb, pc = positions[a], positions[b], positions[c]
            face = cross(sub(pb, pa), sub(pc, pa))
            if dot(face, add(add(normals[a], normals[b]), normals[c])) < 0.0:
                b, c = c, b
            out.append((base + a, base + b, base + c))


def basis(axis, hint):
    """Two unit vectors across the axis: u along the hint's part across the axis, v = axis x u."""
    across = sub(hint, mul(axis, dot(hint, axis)))
    if dot(across, across) < 1e-12:
        raise ValueError(f"capsule hint {hint} runs along its axis {axis}")
    u = normalized(across)
    return u, cross(axis, u)


def capsule(start, end, radius_u, radius_v, cap, hint, sides=8, cap_rings=3):
    """A capsule with an elliptic cross-section (radius_u along the hint, radius_v across) and
    half-ellipsoid ends of length cap; start == end gives an ellipsoid (hint needed anyway)."""
    length_vector = sub(end, start)
    axis = normalized(length_vector) if dot(length_vector, length_vector) > 0 else (0.0, 1.0, 0.0)
    u, v = basis(axis, hint)
    positions, normals = [], []
    rings = []  # (centre, latitude)
    for k in range(cap_rings):
        rings.append((start, -90.0 + 90.0 * (k + 1) / cap_rings))
    for k in range(cap_rings):
        rings.append((end, 90.0 * k / cap_rings))
    for centre, latitude in rings:
        lat = math.radians(latitude)
        for s in range(sides):
            phi = 2.0 * math.pi * s / sides
            cu, cv = math.cos(phi) * math.cos(lat), math.sin(phi) * math.cos(lat)
            across = add(mul(u, radius_u * cu), mul(v, radius_v * cv))
            positions.append(add(add(centre, across), mul(axis, cap * math.sin(lat))))
            normals.append(
                normalized(
                    add(add(mul(u, cu / radius_u), mul(v, cv / radius_v)),
                        mul(axis, math.sin(lat) / cap))))
    bottom, top = len(positions), len(positions) + 1
    positions += [sub(start, mul(axis, cap)), add(end, mul(axis, cap))]
    normals += [mul(axis, -1.0), axis]
    triangles = []
    for r in range(len(rings) - 1):
        for s in range(sides):
            a, b = r * sides + s, r * sides + (s + 1) % sides
            triangles += [(a, b, a + sides), (b, b + sides, a + sides)]
    last = (len(rings) - 1) * sides
    for s in range(sides):
        triangles.append((bottom, s, (s + 1) % sides))
        triangles.append((top, last + s, last + (s + 1) % sides))
    return positions, normals, triangles


X, Y = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)  # capsule hints

# The head's shape, an ellipsoid around a point above the head bone (which sits at the skull's
# base): face features are laid onto its surface.
HEAD_CENTRE_OFFSET = (0.0, 0.09, 0.01)
HEAD_RADII = (0.085, 0.11, 0.10)
EYE_RADIUS = 0.016


def head_surface_z(head, x, y):
    """The head's front surface depth at (x, y)."""
    cx, cy, cz = add(head, HEAD_CENTRE_OFFSET)
    rx, ry, rz = HEAD_RADII
    inside = 1.0 - ((x - cx) / rx) ** 2 - ((y - cy) / ry) ** 2
    return cz + rz * math.sqrt(max(0.0, inside))


def head_normal(head, point):
    c = add(head, HEAD_CENTRE_OFFSET)
    d = sub(point, c)
    return normalized(tuple(d[i] / HEAD_RADII[i] ** 2 for i in range(3)))


def build_body(world):
    """Rigid capsules per bone; returns a Geometry in the rest pose's world space."""
    g = Geometry()

    def part(material, joint, start, end, ru, rv, cap, hint, **kw):
        g.add_part(material, joint, *capsule(start, end, ru, rv, cap, hint, **kw))

    w = world
    part("trousers", "hips", add(w["hips"], (-0.075, -0.03, 0)), add(w["hips"], (0.075, -0.03, 0)),
         0.075, 0.09, 0.075, Y)
    # The torso's three pieces overlap so that it reads as one body until it bends.
    part("shirt", "spine", add(w["spine"], (0, -0.02, 0)), add(w["spine"], (0, 0.1, 0)), 0.128,
         0.088, 0.06, X)
    part("shirt", "chest", add(w["chest"], (0, 0.0, 0)), add(w["chest"], (0, 0.1, 0)), 0.142,
         0.097, 0.06, X)
    part("shirt", "upperChest", add(w["upperChest"], (0, 0.02, 0)),
         add(w["upperChest"], (0, 0.09, 0)), 0.155, 0.10, 0.055, X)
    part("skin", "neck", w["neck"], w["head"], 0.042, 0.045, 0.03, X)
    head_centre = add(w["head"], HEAD_CENTRE_OFFSET)
    part("skin", "head", head_centre, head_centre, HEAD_RADII[0], HEAD_RADII[2], HEAD_RADII[1], X,
         sides=14, cap_rings=5)
    nose = add(w["head"], (0.0, 0.047, 0.0))
    nose = (nose[0], nose[1], head_surface_z(w["head"], nose[0], nose[1]) - 0.004)
    part("skin", "head", nose, nose, 0.009, 0.013, 0.013, X, sides=8, cap_rings=2)
    hair_centre = add(w["head"], (0.0, 0.13, -0.008))
    part("hair", "head", hair_centre, hair_centre, 0.092, 0.1, 0.085, X, sides=14, cap_rings=4)
    for i in range(len(PONYTAIL) - 1):
        start, end = w[PONYTAIL[i][0]], w[PONYTAIL[i + 1][0]]
        radius = 0.03 - 0.006 * i
        part("hair", PONYTAIL[i][0], start, end, radius, radius * 0.8, radius, X, sides=6,
             cap_rings=2)
    for side, sign in (("left", 1.0), ("right", -1.0)):
        eye = w[side + "Eye"]
        part("eyeWhite", side + "Eye", eye, eye, EYE_RADIUS, EYE_RADIUS, EYE_RADIUS, X, sides=10,
             cap_rings=4)
        # Arms: the shirt's sleeves end at the elbow.
        part("shirt", side + "Shoulder", add(w[side + "Shoulder"], (0.03 * sign, -0.005, 0)),
             add(w[side + "UpperArm"], (-0.01 * sign, -0.005, 0)), 0.055, 0.06, 0.04, Y)
        part("shirt", side + "UpperArm", w[side + "UpperArm"], w[side + "LowerArm"], 0.047, 0.05,
             0.045, Y)
        part("skin", side + "LowerArm", w[side + "LowerArm"], w[side + "Hand"], 0.036, 0.04, 0.036,
             Y)
        # The palm: flat (thin along y), from the wrist to the knuckles.
        part("skin", side + "Hand", add(w[side + "Hand"], (0.015 * sign, 0, -0.004)),
             add(w[side + "Hand"], (0.07 * sign, 0, -0.004)), 0.016, 0.042, 0.02, Y)
        for finger in FINGERS:
            segments = FINGER_SEGMENTS.get(finger, DEFAULT_SEGMENTS)
            radius = 0.0105 if finger == "Thumb" else (0.0075 if finger == "Little" else 0.0088)
            for k, segment in enumerate(segments):
                bone = side + finger + segment
                start = w[bone]
                if k + 1 < len(segments):
                    end = w[side + finger + segments[k + 1]]
                else:  # the fingertip lies along the distal bone (rest_tail in the solver)
                    end = add(start, mul(bone_offset(bone), 0.85))
                part("skin", bone, start, end, radius, radius, radius * 0.9, Y, sides=6,
                     cap_rings=2)
        part("trousers", side + "UpperLeg", add(w[side + "UpperLeg"], (0, 0.02, 0)),
             w[side + "LowerLeg"], 0.07, 0.072, 0.05, X)
        part("trousers", side + "LowerLeg", w[side + "LowerLeg"], add(w[side + "Foot"],
                                                                      (0, 0.02, 0)),
             0.05, 0.052, 0.04, X)
        part("shoes", side + "Foot", add(w[side + "Foot"], (0, -0.035, -0.035)),
             add(w[side + "Foot"], (0, -0.045, 0.12)), 0.045, 0.035, 0.04, X)
    wrist = w[WATCH[0]]
    part("watch", WATCH[0], add(wrist, (-0.012, 0, 0)), add(wrist, (0.012, 0, 0)), 0.042, 0.046,
         0.006, Y, sides=12, cap_rings=1)
    part("watch", WATCH[0], add(wrist, (0, 0.04, 0)), add(wrist, (0, 0.048, 0)), 0.016, 0.016,
         0.003, X, sides=8, cap_rings=1)
    return g


# ---------------------------------------------------------------------------------------------
# Face: the same topology built for the rest face and for each expression; a morph target is
# the difference of positions.

REST_FACE = {
    "mouth_width": 0.022,  # half width
    "mouth_upper": 0.0015,  # opening above the mouth line
    "mouth_lower": 0.0015,  # opening below it
    "mouth_corner": 0.0,  # corners lifted (+) or dropped (-)
    "lid_left": 0.0,  # 0 open, 1 closed; the avatar's left (+x) eye
    "lid_right": 0.0,
    "brow_lift": 0.0,
    "brow_inner": 0.0,  # inner ends up (+) or down (-)
    "look_yaw_deg": 0.0,  # pupils towards the avatar's left (+)
    "look_pitch_deg": 0.0,  # pupils up (+)
}

# Preset name -> changes from the rest face.
EXPRESSIONS = {
    "aa": {"mouth_width": 0.018, "mouth_upper": 0.004, "mouth_lower": 0.020},
    "ih": {"mouth_width": 0.026, "mouth_upper": 0.003, "mouth_lower": 0.007},
    "ou": {"mouth_width": 0.009, "mouth_upper": 0.007, "mouth_lower": 0.008},
    "ee": {"mouth_width": 0.028, "mouth_upper": 0.004, "mouth_lower": 0.005, "mouth_corner": 0.002},
    "oh": {"mouth_width": 0.014, "mouth_upper": 0.008, "mouth_lower": 0.014},
    "blink": {"lid_left": 1.0, "lid_right": 1.0},
    "blinkLeft": {"lid_left": 1.0},
    "blinkRight": {"lid_right": 1.0},
    "happy": {"mouth_width": 0.026, "mouth_corner": 0.008, "brow_lift": 0.003, "lid_left": 0.2,
              "lid_right": 0.2},
    "angry": {"brow_inner": -0.007, "brow_lift": -0.002, "mouth_corner": -0.003,
              "mouth_width": 0.018},
    "sad": {"brow_inner": 0.007, "mouth_corner": -0.007},
    "relaxed": {"lid_left": 0.4, "lid_right": 0.4, "mouth_corner": 0.003},
    "surprised": {"brow_lift": 0.010, "lid_left": -0.2, "lid_right": -0.2, "mouth_width": 0.012,
                  "mouth_upper": 0.005, "mouth_lower": 0.010},
    "lookUp": {"look_pitch_deg": 25.0},
    "lookDown": {"look_pitch_deg": -25.0},
    "lookLeft": {"look_yaw_deg": 30.0},
    "lookRight": {"look_yaw_deg": -30.0},
    "neutral": {"mouth_width": 0.02, "mouth_upper": 0.0008, "mouth_lower": 0.0008,
                "brow_lift": -0.002},
}

MOUTH_POINTS = 16
LID_COLUMNS, LID_ROWS = 9, 4
LID_OPEN_EDGE_DEG, LID_CLOSED_EDGE_DEG = 35.0, -70.0
LID_TOP_DEG, LID_HALF_WIDTH_DEG = 80.0, 75.0
PUPIL_ANGLE_DEG, PUPIL_SIDES = 24.0, 10


def rotate_yaw_pitch(v, yaw_deg, pitch_deg):
    """Turns v (pointing roughly along +z) up by pitch, then towards +x by yaw."""
    p, y = math.radians(pitch_deg), math.radians(yaw_deg)
    x = v[0]
    y1, z1 = v[1] * math.cos(p) + v[2] * math.sin(p), v[2] * math.cos(p) - v[1] * math.sin(p)
    return (x * math.cos(y) + z1 * math.sin(y), y1, z1 * math.cos(y) - x * math.sin(y))


def build_face(world, face):
    """The face parts for one set of face values: Geometry with fixed topology."""
    g = Geometry()
    head = world["head"]
    for side, sign in (("left", 1.0), ("right", -1.0)):
        eye = world[side + "Eye"]
        # Pupil: a cap on the front of the eye, turned by the look values.
        positions, normals = [], []
        r = EYE_RADIUS * 1.02
        a = math.radians(PUPIL_ANGLE_DEG)
        directions = [(0.0, 0.0, 1.0)] + [
            (math.sin(a) * math.cos(t), math.sin(a) * math.sin(t), math.cos(a))
            for t in (2.0 * math.pi * k / PUPIL_SIDES for k in range(PUPIL_SIDES))
        ]
        for d in directions:
            d = rotate_yaw_pitch(d, face["look_yaw_deg"], face["look_pitch_deg"])
            positions.append(add(eye, mul(d, r)))
            normals.append(d)
        g.add_part("pupil", side + "Eye", positions, normals,
                   [(0, 1 + k, 1 + (k + 1) % PUPIL_SIDES) for k in range(PUPIL_SIDES)])
        # Upper lid: a shell over the eye from the top down to an edge latitude; closing lowers
        # the edge over the front of the eye. Skinned to the head: it does not turn with the eye.
        closed = face["lid_" + side]
        edge = LID_OPEN_EDGE_DEG + (LID_CLOSED_EDGE_DEG - LID_OPEN_EDGE_DEG) * closed
        positions, normals = [], []
        r = EYE_RADIUS * 1.15
        for row in range(LID_ROWS):
            lat = math.radians(LID_TOP_DEG + (edge - LID_TOP_DEG) * row / (LID_ROWS - 1))
            for col in range(LID_COLUMNS):
                lon = math.radians(LID_HALF_WIDTH_DEG * (2.0 * col / (LID_COLUMNS - 1) - 1.0))
                d = (math.cos(lat) * math.sin(lon), math.sin(lat), math.cos(lat) * math.cos(lon))
                positions.append(add(eye, mul(d, r)))
                normals.append(d)
        triangles = []
        for row in range(LID_ROWS - 1):
            for col in range(LID_COLUMNS - 1):
                a0, b0 = row * LID_COLUMNS + col, row * LID_COLUMNS + col + 1
                triangles += [(a0, b0, a0 + LID_COLUMNS), (b0, b0 + LID_COLUMNS, a0 + LID_COLUMNS)]
        g.add_part("skin", "head", positions, normals, triangles)
        # Brow: a small capsule above the eye; lift moves it, inner tilts its inner end.
        brow_y = eye[1] + 0.027 + face["brow_lift"]
        inner_x, inner_y = eye[0] - sign * 0.014, brow_y + face["brow_inner"]
        outer_x, outer_y = eye[0] + sign * 0.02, brow_y
        inner = (inner_x, inner_y, head_surface_z(head, inner_x, inner_y) + 0.001)
        outer = (outer_x, outer_y, head_surface_z(head, outer_x, outer_y) - 0.004)
        g.add_part("hair", "head", *capsule(inner, outer, 0.0035, 0.003, 0.004, Y, sides=6,
                                            cap_rings=2))
    # Mouth: a dark fan on the face's surface; its outline is an ellipse with separate upper and
    # lower openings and corners that lift or drop.
    mouth_centre_y = head[1] + 0.024
    outline = []
    for k in range(MOUTH_POINTS):
        t = 2.0 * math.pi * k / MOUTH_POINTS
        opening = face["mouth_upper"] if math.sin(t) > 0 else face["mouth_lower"]
        x = face["mouth_width"] * math.cos(t)
        y = mouth_centre_y + opening * math.sin(t) + face["mouth_corner"] * math.cos(t) ** 2
        outline.append((x, y))
    centre = (0.0, mouth_centre_y + 0.5 * face["mouth_corner"]
              + 0.5 * (face["mouth_upper"] - face["mouth_lower"]))
    positions, normals = [], []
    for x, y in [centre] + outline:
        p = (x, y, head_surface_z(head, x, y) + 0.0025)
        positions.append(p)
        normals.append(head_normal(head, p))
    g.add_part("mouth", "head", positions, normals,
               [(0, 1 + k, 1 + (k + 1) % MOUTH_POINTS) for k in range(MOUTH_POINTS)])
    return g


# ---------------------------------------------------------------------------------------------
# glTF binary.

MATERIALS = {  # linear base colours
    "skin": (0.80, 0.55, 0.42),
    "shirt": (0.10, 0.28, 0.60),
    "trousers": (0.06, 0.07, 0.12),
    "shoes": (0.05, 0.035, 0.025),
    "hair": (0.12, 0.06, 0.03),
    "eyeWhite": (0.90, 0.90, 0.88),
    "pupil": (0.02, 0.03, 0.05),
    "mouth": (0.30, 0.03, 0.05),
    "watch": (0.70, 0.55, 0.15),
}

FLOAT, UNSIGNED_BYTE, UNSIGNED_SHORT = 5126, 5121, 5123
ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER = 34962, 34963


class GltfBuilder:
    def __init__(self):
        self.blob = bytearray()
        self.gltf = {"bufferViews": [], "accessors": []}

    def _view(self, data, target):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target is not None:
            view["target"] = target
        self.blob += data
        self.gltf["bufferViews"].append(view)
        return len(self.gltf["bufferViews"]) - 1

    def _accessor(self, data, target, component, count, kind, **extra):
        accessor = {"bufferView": self._view(data, target), "componentType": component,
                    "count": count, "type": kind}
        accessor.update(extra)
        self.gltf["accessors"].append(accessor)
        return len(self.gltf["accessors"]) - 1

    def vec3(self, values, with_bounds=False):
        rounded = [tuple(f32(c) for c in v) for v in values]
        extra = {}
        if with_bounds:
            extra = {"min": [min(v[i] for v in rounded) for i in range(3)],
                     "max": [max(v[i] for v in rounded) for i in range(3)]}
        data = b"".join(struct.pack("<3f", *v) for v in rounded)
        return self._accessor(data, ARRAY_BUFFER, FLOAT, len(values), "VEC3", **extra)

    def rigid_skin(self, joint_indices):
        joints = b"".join(struct.pack("<4B", j, 0, 0, 0) for j in joint_indices)
        weights = struct.pack("<4B", 255, 0, 0, 0) * len(joint_indices)
        return (self._accessor(joints, ARRAY_BUFFER, UNSIGNED_BYTE, len(joint_indices), "VEC4"),
                self._accessor(weights, ARRAY_BUFFER, UNSIGNED_BYTE, len(joint_indices), "VEC4",
                               normalized=True))

    def indices(self, triangles):
        data = b"".join(struct.pack("<3H", *t) for t in triangles)
        return self._accessor(data, ELEMENT_ARRAY_BUFFER, UNSIGNED_SHORT, 3 * len(triangles),
                              "SCALAR")

    def matrices(self, matrices):
        data = b"".join(struct.pack("<16f", *m) for m in matrices)
        return self._accessor(data, None, FLOAT, len(matrices), "MAT4")


def mesh_primitives(builder, geometry, joint_index, material_index, targets=None):
    if len(geometry.positions) > 65535:
        raise ValueError("mesh too large for 16-bit indices")
    attributes = {"POSITION": builder.vec3(geometry.positions, with_bounds=True),
                  "NORMAL": builder.vec3(geometry.normals)}
    attributes["JOINTS_0"], attributes["WEIGHTS_0"] = builder.rigid_skin(
        [joint_index[j] for j in geometry.joints])
    morph = [{"POSITION": builder.vec3(t, with_bounds=True)} for t in targets or []]
    primitives = []
    for material in sorted(geometry.triangles, key=lambda m: material_index[m]):
        primitive = {"attributes": attributes, "indices": builder.indices(
            geometry.triangles[material]), "material": material_index[material], "mode": 4}
        if morph:
            primitive["targets"] = morph
        primitives.append(primitive)
    return primitives


def build_vrm():
    nodes_order = [name for name, _ in HUMANOID_BONES] + [n for n, _, _ in EXTRA_NODES]
    parents = dict(HUMANOID_BONES)
    offsets = {name: bone_offset(name) for name, _ in HUMANOID_BONES}
    for name, parent, offset in EXTRA_NODES:
        parents[name], offsets[name] = parent, offset
    world = {}
    for name in nodes_order:
        parent = parents[name]
        world[name] = offsets[name] if parent is None else add(world[parent], offsets[name])

    # Node 0 is the skeleton's root; the joints follow in order; then the two mesh nodes, which
    # stand at the scene's root beside it (a skinned mesh's own parents would have no effect).
    node_index = {name: 1 + i for i, name in enumerate(nodes_order)}
    joint_index = {name: i for i, name in enumerate(nodes_order)}
    body_node, face_node = 1 + len(nodes_order), 2 + len(nodes_order)
    nodes = [{"name": "Root", "children": [node_index["hips"]]}]
    for name in nodes_order:
        node = {"name": name, "translation": [f32(c) for c in offsets[name]]}
        children = [node_index[n] for n in nodes_order if parents[n] == name]
        if children:
            node["children"] = children
        nodes.append(node)
    nodes[node_index[WATCH[0]]]["extensions"] = {"VRMC_node_constraint": {
        "specVersion": "1.0",
        "constraint": {"roll": {"source": node_index["leftHand"], "rollAxis": "X",
                                "weight": 0.5}}}}
    nodes.append({"name": "Body", "mesh": 0, "skin": 0})
    nodes.append({"name": "Face", "mesh": 1, "skin": 0})

    material_names = list(MATERIALS)
    material_index = {m: i for i, m in enumerate(material_names)}
    materials = [{"name": m, "pbrMetallicRoughness": {"baseColorFactor": [*MATERIALS[m], 1.0],
                                                      "metallicFactor": 0.0,
                                                      "roughnessFactor": 0.8}}
                 for m in material_names]

    builder = GltfBuilder()
    body = build_body(world)
    rest_face = build_face(world, REST_FACE)
    targets = []
    for expression, changes in EXPRESSIONS.items():
        shaped = build_face(world, {**REST_FACE, **changes})
        targets.append([sub(p, q) for p, q in zip(shaped.positions, rest_face.positions)])
    meshes = [
        {"name": "Body", "primitives": mesh_primitives(builder, body, joint_index, material_index)},
        {"name": "Face", "primitives": mesh_primitives(builder, rest_face, joint_index,
                                                       material_index, targets),
         "weights": [0.0] * len(targets), "extras": {"targetNames": list(EXPRESSIONS)}},
    ]
    # Every joint's rest rotation is identity, so its inverse bind matrix only undoes its place.
    inverse_binds = []
    for name in nodes_order:
        x, y, z = (f32(c) for c in world[name])
        inverse_binds.append((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1))
    skin = {"name": "Mannequin", "joints": [node_index[n] for n in nodes_order],
            "inverseBindMatrices": builder.matrices(inverse_binds)}

    morph_index = {name: i for i, name in enumerate(EXPRESSIONS)}
    vrm = {
        "specVersion": "1.0",
        "meta": {
            "name": "Orvane mannequin",
            "version": "1.0",
            "authors": ["Orvane"],
            "copyrightInformation": "Made by Orvane's generate_mannequin_vrm.py",
            "licenseUrl": "https://vrm.dev/licenses/1.0/",
            "avatarPermission": "everyone",
            "allowExcessivelyViolentUsage": False,
            "allowExcessivelySexualUsage": False,
            "commercialUsage": "corporation",
            "allowPoliticalOrReligiousUsage": False,
            "allowAntisocialOrHateUsage": False,
            "creditNotation": "unnecessary",
            "allowRedistribution": True,
            "modification": "allowModificationRedistribution",
        },
        "humanoid": {"humanBones": {name: {"node": node_index[name]}
                                    for name, _ in HUMANOID_BONES}},
        "firstPerson": {"meshAnnotations": [{"node": body_node, "type": "auto"},
                                            {"node": face_node, "type": "auto"}]},
        "lookAt": {
            "offsetFromHeadBone": [0.0, 0.06, 0.085],
            "type": "bone",
            # The solver's eye limits: +-30 degrees yaw, +-25 degrees pitch.
            "rangeMapHorizontalInner": {"inputMaxValue": 90.0, "outputScale": 30.0},
            "rangeMapHorizontalOuter": {"inputMaxValue": 90.0, "outputScale": 30.0},
            "rangeMapVerticalDown": {"inputMaxValue": 90.0, "outputScale": 25.0},
            "rangeMapVerticalUp": {"inputMaxValue": 90.0, "outputScale": 25.0},
        },
        "expressions": {"preset": {
            name: {"morphTargetBinds": [{"node": face_node, "index": morph_index[name],
                                         "weight": 1.0}],
                   "isBinary": False, "overrideBlink": "none", "overrideLookAt": "none",
                   "overrideMouth": "none"}
            for name in EXPRESSIONS}},
    }
    spring = {
        "specVersion": "1.0",
        "colliders": [
            {"node": node_index["head"],
             "shape": {"sphere": {"offset": list(HEAD_CENTRE_OFFSET), "radius": 0.095}}},
            {"node": node_index["upperChest"],
             "shape": {"capsule": {"offset": [-0.08, 0.07, -0.02], "radius": 0.09,
                                   "tail": [0.08, 0.07, -0.02]}}},
        ],
        "colliderGroups": [{"name": "HeadAndBack", "colliders": [0, 1]}],
        "springs": [{
            "name": "Ponytail",
            # The last joint is the chain's tail: three joints swing, the fourth ends them.
            "joints": [{"node": node_index[name], "hitRadius": 0.02, "stiffness": 1.0,
                        "gravityPower": 0.3, "gravityDir": [0.0, -1.0, 0.0], "dragForce": 0.4}
                       for name, _, _ in PONYTAIL],
            "colliderGroups": [0],
        }],
    }

    gltf = {
        "asset": {"version": "2.0", "generator": "Orvane generate_mannequin_vrm.py"},
        "extensionsUsed": ["VRMC_vrm", "VRMC_springBone", "VRMC_node_constraint"],
        "extensions": {"VRMC_vrm": vrm, "VRMC_springBone": spring},
        "scene": 0,
        "scenes": [{"name": "Mannequin", "nodes": [0, body_node, face_node]}],
        "nodes": nodes,
        "meshes": meshes,
        "skins": [skin],
        "materials": materials,
    }
    gltf["accessors"] = builder.gltf["accessors"]
    gltf["bufferViews"] = builder.gltf["bufferViews"]
    gltf["buffers"] = [{"byteLength": len(builder.blob)}]
    return gltf, bytes(builder.blob)


def glb_bytes(gltf, blob):
    text = json.dumps(gltf, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    total = 12 + 8 + len(text) + 8 + len(blob)
    return b"".join([struct.pack("<4sII", b"glTF", 2, total),
                     struct.pack("<I4s", len(text), b"JSON"), text,
                     struct.pack("<I4s", len(blob), b"BIN\0"), blob])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=Path, help="the .vrm file to write")
    args = parser.parse_args()
    gltf, blob = build_vrm()
    data = glb_bytes(gltf, blob)
    try:
        args.out.write_bytes(data)
    except OSError as error:
        sys.exit(f"generate_mannequin_vrm: cannot write {args.out}: {error}")
    print(f"wrote {args.out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
