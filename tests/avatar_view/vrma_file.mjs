// The humanoid tracks of a VRM Animation file (.vrma), read straight from its glTF binary: the
// values the exporter wrote, for comparing with what a player makes of them.
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

function accessorFloats(json, bin, index) {
  const accessor = json.accessors[index];
  const view = json.bufferViews[accessor.bufferView];
  const width = { SCALAR: 1, VEC3: 3, VEC4: 4 }[accessor.type];
  const start = (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0);
  return Array.from({ length: accessor.count * width }, (_, i) => bin.readFloatLE(start + 4 * i));
}

// { times, rotations: Map(bone name -> [[x, y, z, w] per frame]) }
export function readVrmaRotations(bytes) {
  const buffer = Buffer.from(bytes);
  const jsonLength = buffer.readUInt32LE(12);
  if (buffer.readUInt32LE(16) !== JSON_CHUNK) throw new Error('the first chunk is not JSON');
  const json = JSON.parse(buffer.toString('utf8', 20, 20 + jsonLength));
  const binAt = 20 + jsonLength;
  if (buffer.readUInt32LE(binAt + 4) !== BIN_CHUNK) throw new Error('the second chunk is not binary');
  const bin = buffer.subarray(binAt + 8, binAt + 8 + buffer.readUInt32LE(binAt));
  const boneOfNode = new Map(Object.entries(json.extensions.VRMC_vrm_animation.humanoid.humanBones)
    .map(([name, { node }]) => [node, name]));
  const [animation] = json.animations;
  let times = null;
  const rotations = new Map();
  for (const { sampler, target } of animation.channels) {
    const bone = boneOfNode.get(target.node);
    if (bone === undefined || target.path !== 'rotation') continue;
    const { input, output } = animation.samplers[sampler];
    times ??= accessorFloats(json, bin, input);
    const values = accessorFloats(json, bin, output);
    rotations.set(bone, times.map((_, f) => values.slice(4 * f, 4 * f + 4)));
  }
  return { times, rotations };
}
