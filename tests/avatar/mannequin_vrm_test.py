#!/usr/bin/env python3
"""Reads the mannequin back as glTF 2.0 binary and VRM 1.0 and checks what loaders rely on.

    mannequin_vrm_test.py GENERATOR_SCRIPT OUTPUT_DIR

Runs the generator twice (the bytes must match), then checks the container, the buffers and
accessors, the skin, and the VRMC_vrm, VRMC_springBone and VRMC_node_constraint extensions.
Which bones there are and where they sit is checked against the solver in
avatar_mannequin_test.
"""

import json
import struct
import subprocess
import sys
import unittest
from pathlib import Path

MAX_FILE_BYTES = 200 * 1024
# VRM 1.0's required human bones and preset expressions.
REQUIRED_BONES = ["hips", "spine", "head", "leftUpperArm", "leftLowerArm", "leftHand",
                  "rightUpperArm", "rightLowerArm", "rightHand", "leftUpperLeg", "leftLowerLeg",
                  "leftFoot", "rightUpperLeg", "rightLowerLeg", "rightFoot"]
PRESET_EXPRESSIONS = ["happy", "angry", "sad", "relaxed", "surprised", "aa", "ih", "ou", "ee",
                      "oh", "blink", "blinkLeft", "blinkRight", "lookUp", "lookDown", "lookLeft",
                      "lookRight", "neutral"]
COMPONENT = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}
WIDTH = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}
MIN_MORPH_MOVE_M = 0.001

GENERATOR, OUTPUT_DIR = Path(sys.argv[1]), Path(sys.argv[2])
del sys.argv[1:3]


def generate(name):
    out = OUTPUT_DIR / name
    subprocess.run([sys.executable, str(GENERATOR), "--out", str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    return out.read_bytes()


def split_glb(data):
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    if (magic, version, length) != (b"glTF", 2, len(data)):
        raise ValueError(f"bad GLB header {magic!r} {version} {length} for {len(data)} bytes")
    chunks, offset = [], 12
    while offset < len(data):
        size, kind = struct.unpack_from("<I4s", data, offset)
        if size % 4:
            raise ValueError(f"chunk {kind!r} at {offset} is not 4-byte aligned")
        chunks.append((kind, data[offset + 8:offset + 8 + size]))
        offset += 8 + size
    if [kind for kind, _ in chunks] != [b"JSON", b"BIN\0"] or offset != len(data):
        raise ValueError(f"expected a JSON and a BIN chunk, got {[k for k, _ in chunks]}")
    return json.loads(chunks[0][1]), chunks[1][1]


class MannequinVrmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
        cls.data = generate("mannequin_first.vrm")
        cls.gltf, cls.blob = split_glb(cls.data)
        cls.vrm = cls.gltf["extensions"]["VRMC_vrm"]

    def read(self, index):
        """An accessor's elements as tuples (zeros when it has no buffer view)."""
        accessor = self.gltf["accessors"][index]
        width, count = WIDTH[accessor["type"]], accessor["count"]
        if "bufferView" not in accessor:
            return [(0,) * width] * count
        view = self.gltf["bufferViews"][accessor["bufferView"]]
        fmt = "<" + COMPONENT[accessor["componentType"]] * width
        start = view["byteOffset"] + accessor.get("byteOffset", 0)
        stride = view.get("byteStride", struct.calcsize(fmt))
        return [struct.unpack_from(fmt, self.blob, start + i * stride) for i in range(count)]

    def parent_of(self):
        return {child: i for i, node in enumerate(self.gltf["nodes"])
                for child in node.get("children", [])}

    def test_same_bytes_every_run_and_small(self):
        self.assertEqual(generate("mannequin_second.vrm"), self.data)
        self.assertLess(len(self.data), MAX_FILE_BYTES)

    def test_views_and_accessors_lie_inside_the_buffer(self):
        (buffer,) = self.gltf["buffers"]
        buffer_length = buffer["byteLength"]
        # The BIN chunk holds the buffer, padded to 4 bytes.
        self.assertEqual(len(self.blob), buffer_length + (-buffer_length % 4))
        for i, view in enumerate(self.gltf["bufferViews"]):
            with self.subTest(buffer_view=i):
                self.assertLessEqual(view["byteOffset"] + view["byteLength"], buffer_length)
        for i, accessor in enumerate(self.gltf["accessors"]):
            if "bufferView" not in accessor:
                continue
            with self.subTest(accessor=i):
                view = self.gltf["bufferViews"][accessor["bufferView"]]
                size = struct.calcsize("<" + COMPONENT[accessor["componentType"]] *
                                       WIDTH[accessor["type"]])
                self.assertEqual(view["byteOffset"] % struct.calcsize(
                    COMPONENT[accessor["componentType"]]), 0)
                self.assertLessEqual(accessor.get("byteOffset", 0) + size * accessor["count"],
                                     view["byteLength"])

    def test_primitives_are_complete_skinned_triangles(self):
        joint_count = len(self.gltf["skins"][0]["joints"])
        for m, mesh in enumerate(self.gltf["meshes"]):
            for p, primitive in enumerate(mesh["primitives"]):
                with self.subTest(mesh=mesh["name"], primitive=p):
                    attributes = primitive["attributes"]
                    positions = self.read(attributes["POSITION"])
                    vertex_count = len(positions)
                    for attribute in ("NORMAL", "JOINTS_0", "WEIGHTS_0"):
                        self.assertEqual(len(self.read(attributes[attribute])), vertex_count)
                    indices = [i for (i,) in self.read(primitive["indices"])]
                    self.assertEqual(len(indices) % 3, 0)
                    self.assertLess(max(indices), vertex_count)
                    self.assertIn(primitive["material"], range(len(self.gltf["materials"])))
                    joints = self.read(attributes["JOINTS_0"])
                    weights = self.read(attributes["WEIGHTS_0"])
                    for joint, weight in zip(joints, weights):
                        self.assertEqual(sum(weight), 255)  # normalized bytes: sum 1
                        self.assertLess(max(joint), joint_count)
                    for target in primitive.get("targets", []):
                        self.assertEqual(len(self.read(target["POSITION"])), vertex_count)

    def test_positions_carry_their_exact_bounds(self):
        position_accessors = {target["POSITION"] for mesh in self.gltf["meshes"]
                              for primitive in mesh["primitives"]
                              for target in [primitive["attributes"]] +
                              primitive.get("targets", [])}
        for index in sorted(position_accessors):
            with self.subTest(accessor=index):
                accessor = self.gltf["accessors"][index]
                self.assertIn("min", accessor)
                self.assertIn("max", accessor)
                values = self.read(index)
                self.assertEqual(accessor["min"], [min(v[i] for v in values) for i in range(3)])
                self.assertEqual(accessor["max"], [max(v[i] for v in values) for i in range(3)])

    def test_skin_binds_every_joint_at_its_rest_place_with_identity_rotations(self):
        skin = self.gltf["skins"][0]
        nodes, parent_of = self.gltf["nodes"], self.parent_of()
        # A skinned mesh's parents would have no effect on it: such nodes stand at the root.
        roots = self.gltf["scenes"][self.gltf["scene"]]["nodes"]
        for i, node in enumerate(nodes):
            if "skin" in node:
                self.assertIn(i, roots, node["name"])
        matrices = self.read(skin["inverseBindMatrices"])
        self.assertEqual(len(matrices), len(skin["joints"]))
        for joint, matrix in zip(skin["joints"], matrices):
            with self.subTest(node=nodes[joint]["name"]):
                world, node = [0.0, 0.0, 0.0], joint
                while node is not None:
                    self.assertNotIn("rotation", nodes[node])
                    self.assertNotIn("scale", nodes[node])
                    offset = nodes[node].get("translation", [0.0, 0.0, 0.0])
                    world = [w + o for w, o in zip(world, offset)]
                    node = parent_of.get(node)
                self.assertEqual(matrix[:12], (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0))
                for i in range(3):
                    self.assertAlmostEqual(matrix[12 + i], -world[i], places=5)

    def test_meta_and_humanoid(self):
        meta = self.vrm["meta"]
        self.assertEqual(self.vrm["specVersion"], "1.0")
        self.assertEqual((meta["name"], meta["authors"], meta["licenseUrl"]),
                         ("Orvane mannequin", ["Orvane"], "https://vrm.dev/licenses/1.0/"))
        for field in ("avatarPermission", "commercialUsage", "creditNotation", "modification"):
            self.assertIn(field, meta)
        bones = self.vrm["humanoid"]["humanBones"]
        for bone in REQUIRED_BONES:
            self.assertIn(bone, bones)
        nodes = [bone["node"] for bone in bones.values()]
        self.assertEqual(len(set(nodes)), len(nodes))
        for name, bone in bones.items():
            self.assertIn(bone["node"], range(len(self.gltf["nodes"])), name)
        look_at = self.vrm["lookAt"]
        self.assertEqual(look_at["type"], "bone")
        self.assertIn("leftEye", bones)
        self.assertIn("rightEye", bones)

    def test_every_preset_expression_moves_vertices(self):
        presets = self.vrm["expressions"]["preset"]
        self.assertEqual(sorted(presets), sorted(PRESET_EXPRESSIONS))
        for name, expression in presets.items():
            with self.subTest(expression=name):
                binds = expression["morphTargetBinds"]
                self.assertTrue(binds)
                for bind in binds:
                    mesh = self.gltf["meshes"][self.gltf["nodes"][bind["node"]]["mesh"]]
                    self.assertEqual(mesh["extras"]["targetNames"][bind["index"]], name)
                    self.assertGreater(bind["weight"], 0.0)
                    moves = [max(abs(c) for c in v) for primitive in mesh["primitives"]
                             for v in self.read(primitive["targets"][bind["index"]]["POSITION"])]
                    self.assertGreater(max(moves), MIN_MORPH_MOVE_M)

    def test_spring_chain_of_extra_nodes_with_colliders(self):
        spring = self.gltf["extensions"]["VRMC_springBone"]
        humanoid_nodes = {b["node"] for b in self.vrm["humanoid"]["humanBones"].values()}
        parent_of = self.parent_of()
        self.assertEqual(spring["specVersion"], "1.0")
        collider_count = len(spring["colliders"])
        for collider in spring["colliders"]:
            self.assertIn(collider["node"], humanoid_nodes)
            self.assertEqual(len(collider["shape"]), 1)
            self.assertIn(next(iter(collider["shape"])), ("sphere", "capsule"))
        for group in spring["colliderGroups"]:
            self.assertTrue(all(0 <= c < collider_count for c in group["colliders"]))
        self.assertTrue(spring["springs"])
        for chain in spring["springs"]:
            joints = [joint["node"] for joint in chain["joints"]]
            self.assertGreaterEqual(len(joints), 3)
            self.assertFalse(set(joints) & humanoid_nodes)
            for parent, child in zip(joints, joints[1:]):
                self.assertEqual(parent_of[child], parent)
            self.assertIn(parent_of[joints[0]], humanoid_nodes)
            self.assertTrue(chain["colliderGroups"])

    def test_one_node_constraint_on_an_extra_node(self):
        self.assertIn("VRMC_node_constraint", self.gltf["extensionsUsed"])
        constrained = [(i, node["extensions"]["VRMC_node_constraint"])
                       for i, node in enumerate(self.gltf["nodes"])
                       if "VRMC_node_constraint" in node.get("extensions", {})]
        self.assertEqual(len(constrained), 1)
        node, extension = constrained[0]
        self.assertEqual(extension["specVersion"], "1.0")
        (kind, constraint), = extension["constraint"].items()
        self.assertIn(kind, ("roll", "aim", "rotation"))
        self.assertIn(constraint["source"], range(len(self.gltf["nodes"])))
        self.assertNotEqual(constraint["source"], node)
        self.assertTrue(0.0 < constraint["weight"] <= 1.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
