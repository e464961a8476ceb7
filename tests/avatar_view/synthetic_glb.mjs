// Small binary glTF files made in the test: a one-triangle VRM with one texture, to be broken one
// way at a time.
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

const padded = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, fill)]);

// The header of a PNG image of the given size (no pixel data: the check reads only the header).
export function pngHeader(width, height) {
  const out = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(out, 0);
  out.writeUInt32BE(13, 8);
  out.write('IHDR', 12, 'ascii');
  out.writeUInt32BE(width, 16);
  out.writeUInt32BE(height, 20);
  out.set([8, 6, 0, 0, 0], 24);
  return out;
}

// The start of a baseline JPEG of the given size: SOI, a JFIF APP0 segment, then SOF0.
export function jpegHeader(width, height) {
  const app0 = [0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0, 0, 1, 0, 1, 0, 0];
  const sof0 = Buffer.from([0xff, 0xc0, 0x00, 0x11, 8, 0, 0, 0, 0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  sof0.writeUInt16BE(height, 5);
  sof0.writeUInt16BE(width, 7);
  return Buffer.concat([Buffer.from([0xff, 0xd8, ...app0]), sof0, Buffer.from([0xff, 0xd9])]);
}

// { json, bin }: a triangle mesh on the hips of a one-bone VRM 1.0 humanoid, textured by `image`.
export function triangleModel({ image = pngHeader(64, 64) } = {}) {
  const positions = Buffer.alloc(36);
  [0, 0, 0, 1, 0, 0, 0, 1, 0].forEach((v, i) => positions.writeFloatLE(v, 4 * i));
  const imageBytes = padded(image, 0);
  const bin = Buffer.concat([positions, imageBytes]);
  const json = {
    asset: { version: '2.0' },
    extensionsUsed: ['VRMC_vrm'],
    extensions: { VRMC_vrm: { specVersion: '1.0', humanoid: { humanBones: { hips: { node: 1 } } } } },
    buffers: [{ byteLength: bin.length }],
    bufferViews: [
      { buffer: 0, byteOffset: 0, byteLength: 36 },
      { buffer: 0, byteOffset: 36, byteLength: image.length },
    ],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3' }],
    images: [{ bufferView: 1, mimeType: 'image/png' }],
    textures: [{ source: 0 }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    nodes: [{ name: 'Armature', children: [1] }, { name: 'Hips', mesh: 0, translation: [0, 1, 0] }],
    scenes: [{ nodes: [0] }],
    scene: 0,
  };
  return { json, bin };
}

// The .glb bytes of `json` (or its text as given, for numbers JSON.stringify cannot write) and
// `bin`.
export function toGlb({ json, bin, jsonText = JSON.stringify(json) }) {
  const text = padded(Buffer.from(jsonText, 'utf8'), 0x20);
  const chunks = [[JSON_CHUNK, text], ...(bin ? [[BIN_CHUNK, padded(bin, 0)]] : [])];
  const parts = chunks.flatMap(([type, data]) => {
    const header = Buffer.alloc(8);
    header.writeUInt32LE(data.length, 0);
    header.writeUInt32LE(type, 4);
    return [header, data];
  });
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'ascii');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + parts.reduce((sum, p) => sum + p.length, 0), 8);
  return Buffer.concat([header, ...parts]);
}
