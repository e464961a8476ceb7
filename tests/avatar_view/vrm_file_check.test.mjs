// The page's check of .vrm files (web/vrm_file_check.js) over small files made here, broken one
// way each, and over the real third-party VRMs and the mannequin when they are at hand.
//
// ORVANE_TEST_VRM_DIR: a folder of .vrm files that must pass; ORVANE_MANNEQUIN: the built mannequin.
import assert from 'node:assert/strict';
import { access, readdir, readFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { test } from 'node:test';
import { AvatarFileError, VRM_LIMITS, checkVrmFile } from '../../web/vrm_file_check.js';
import { jpegHeader, pngHeader, toGlb, triangleModel } from './synthetic_glb.mjs';

// A model edited by `edit(model)`, as .glb bytes.
function edited(edit, options) {
  const model = triangleModel(options);
  edit(model);
  return toGlb(model);
}

function refusal(bytes, limits) {
  try {
    checkVrmFile(bytes, 'my.vrm', limits);
  } catch (error) {
    assert.ok(error instanceof AvatarFileError, `not an AvatarFileError: ${error.stack}`);
    return error.message;
  }
  return null;
}

const chain = (length) => Array.from({ length }, (_, i) => ({ children: i + 1 < length ? [i + 1] : [] }));

const accepted = [
  ['the model as made', toGlb(triangleModel())],
  ['a JPEG texture', toGlb(triangleModel({ image: jpegHeader(1024, 512) }))],
  [`a texture of ${VRM_LIMITS.textureSize} pixels a side`,
    toGlb(triangleModel({ image: pngHeader(VRM_LIMITS.textureSize, VRM_LIMITS.textureSize) }))],
  [`${VRM_LIMITS.morphTargets} morph targets`, edited(({ json }) => {
    json.meshes[0].primitives[0].targets = Array(VRM_LIMITS.morphTargets).fill({ POSITION: 0 });
  })],
];

const refused = [
  // The container.
  ['text, not a model', Buffer.from('this is not a model'),
    'my.vrm is not a valid VRM file: it does not start as a binary glTF (.glb) file does'],
  ['a file cut short', toGlb(triangleModel()).subarray(0, 200), 'it is cut short: its header says'],
  ['a chunk longer than the file', (() => {
    const bytes = toGlb(triangleModel());
    bytes.writeUInt32LE(bytes.length, 12);
    return bytes;
  })(), 'its chunk at byte 12 says'],
  ['JSON that does not parse', toGlb({ ...triangleModel(), jsonText: '{"asset": {"version": "2.0"' }),
    'its JSON chunk cannot be read'],
  ['glTF 1.0', edited(({ json }) => { json.asset.version = '1.0'; }), 'it is glTF version "1.0", not 2.x'],
  // Buffers and accessors.
  ['an accessor beyond its view', edited(({ json }) => { json.accessors[0].count = 76; }),
    'its buffer is shorter than its accessors say: accessor 0 needs 912 bytes of bufferView 0, which has 36'],
  ['a view beyond its buffer', edited(({ json }) => { json.bufferViews[1].byteLength += 400; }),
    'its buffer is shorter than its views say: bufferView 1'],
  ['a buffer longer than the binary chunk', edited(({ json }) => { json.buffers[0].byteLength += 4000; }),
    'its binary chunk is'],
  ['no binary chunk', edited((model) => { model.bin = null; }), 'buffer 0 has no data in the file'],
  ['interleaved data one stride short', edited(({ json }) => {
    Object.assign(json.bufferViews[0], { byteLength: 24, byteStride: 16 });
    json.accessors[0] = { bufferView: 0, componentType: 5126, count: 2, type: 'VEC2' };
  }), 'accessor 0 needs 32 bytes of bufferView 0, which has 24'],
  ['a misaligned accessor', edited(({ json }) => { json.accessors[0].byteOffset = 2; }),
    'accessor 0 starts at byte 2, not a multiple of its 4-byte numbers'],
  ['a missing accessor', edited(({ json }) => { json.meshes[0].primitives[0].attributes.NORMAL = 9; }),
    'mesh 0 refers to accessors 9, which the file does not have'],
  // Nodes.
  ['a node cycle', edited(({ json }) => { json.nodes[1].children = [0]; }), 'the node hierarchy has a cycle'],
  ['a node its own child', edited(({ json }) => { json.nodes[0].children = [0]; }), 'the node hierarchy has a cycle'],
  ['a node with two parents', edited(({ json }) => { json.nodes.push({ children: [1] }); }),
    'node 1 is a child of both node 0 and node 2'],
  ['a missing child', edited(({ json }) => { json.nodes[1].children = [40]; }),
    'node 1 (Hips) refers to nodes 40, which the file does not have'],
  ['a missing humanoid bone', edited(({ json }) => {
    json.extensions.VRMC_vrm.humanoid.humanBones.head = { node: 7 };
  }), "the humanoid's head refers to nodes 7"],
  ['an infinite translation', toGlb({
    ...triangleModel(), jsonText: JSON.stringify(triangleModel().json).replace('[0,1,0]', '[1e999,1,0]'),
  }), 'node 1 (Hips)\'s translation (Infinity, 1, 0) is not made of finite numbers'],
  ['a translation of 1e38', edited(({ json }) => { json.nodes[1].translation = [0, 1e38, 0]; }),
    'my.vrm is refused: node 1 (Hips)\'s translation (0, 1e+38, 0) goes beyond ±10000'],
  ['a scale of null', edited(({ json }) => { json.nodes[1].scale = [1, null, 1]; }), 'is not made of finite numbers'],
  [`nodes nested ${VRM_LIMITS.nodeDepth + 1} deep`, edited(({ json }) => {
    json.nodes = chain(VRM_LIMITS.nodeDepth + 1);
    json.extensions.VRMC_vrm.humanoid.humanBones.hips.node = 0;
  }), `its nodes are nested more than ${VRM_LIMITS.nodeDepth} deep`],
  ['children that are not a list', edited(({ json }) => { json.nodes[0].children = 1; }),
    'its JSON is not laid out as glTF\'s is'],
  // Outside addresses.
  ['an image from the web', edited(({ json }) => { json.images[0] = { uri: 'http://127.0.0.2:9/t.png' }; }),
    'my.vrm is refused: image 0 is to be read from "http://127.0.0.2:9/t.png"; a .vrm must carry its textures inside it'],
  ['an image beside the file', edited(({ json }) => { json.images[0] = { uri: 'texture.png' }; }),
    'image 0 is to be read from "texture.png"'],
  ['a buffer from the web', edited(({ json }) => { json.buffers.push({ uri: '//127.0.0.2/b.bin', byteLength: 4 }); }),
    'buffer 1 is to be read from "//127.0.0.2/b.bin"'],
  ['a buffer as a data URI', edited(({ json }) => { json.buffers[0].uri = 'data:application/octet-stream;base64,AAAA'; }),
    'buffer 0 is to be read from "data:'],
  // Limits.
  ['a 16384 pixel texture', toGlb(triangleModel({ image: pngHeader(16384, 16384) })),
    'my.vrm is refused: image 0 is 16384 × 16384 pixels; this viewer takes textures of up to 4096 × 4096'],
  ['an 8192 pixel wide JPEG', toGlb(triangleModel({ image: jpegHeader(8192, 16) })), 'image 0 is 8192 × 16 pixels'],
  ['an image neither PNG nor JPEG', toGlb(triangleModel({ image: Buffer.from('RIFF\0\0\0\0WEBPVP8 ') })),
    'image 0 is not a PNG or JPEG image with a readable size'],
  ['5000 morph targets', edited(({ json }) => {
    json.meshes[0].primitives[0].targets = Array(5000).fill({ POSITION: 0 });
  }), 'mesh 0 has 5000 morph targets; this viewer takes up to 256 per mesh'],
];

for (const [what, bytes] of accepted) {
  test(`accepts ${what}`, () => assert.equal(refusal(bytes), null));
}

for (const [what, bytes, says] of refused) {
  test(`refuses ${what}`, () => {
    const message = refusal(bytes);
    assert.ok(message?.includes(says), `says "${message}", not "${says}"`);
  });
}

test('the page\'s lower limits for its GPU apply', () => {
  const bytes = toGlb(triangleModel({ image: pngHeader(4096, 4096) }));
  assert.match(refusal(bytes, { textureSize: 2048 }), /up to 2048 × 2048/);
  const morphs = edited(({ json }) => { json.meshes[0].primitives[0].targets = Array(200).fill({ POSITION: 0 }); });
  assert.match(refusal(morphs, { morphTargets: 128 }), /has 200 morph targets; this viewer takes up to 128/);
});

// Real avatars made by others (VRM 0.x and 1.0) and the project's own mannequin all pass.
const realFiles = async () => {
  const folder = process.env.ORVANE_TEST_VRM_DIR;
  const names = folder ? await readdir(folder).catch(() => []) : [];
  const files = names.filter((n) => n.endsWith('.vrm')).map((n) => join(folder, n));
  if (process.env.ORVANE_MANNEQUIN) files.push(process.env.ORVANE_MANNEQUIN);
  return files;
};
for (const file of await realFiles()) {
  const missing = await access(file).then(() => false, () => `${file} is not there (not built yet?)`);
  test(`accepts ${basename(file)}`, { skip: missing }, async () => assert.equal(refusal(await readFile(file)), null));
}
