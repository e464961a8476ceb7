// A strict check of a .vrm file's binary glTF container and JSON before three-vrm reads it: a
// broken file is refused naming what is broken, and a file the page could not show (textures too
// large, too many morph targets, impossible transforms) or that names outside addresses is
// refused before the browser decodes, uploads or fetches anything. Limits: tools/avatar/README.md.
import { imageSize } from './image_size.js';
import { text } from './page_text.js';

export class AvatarFileError extends Error {}

export const VRM_LIMITS = Object.freeze({
  textureSize: 4096,   // pixels a side: larger textures take the page seconds to decode and upload
  morphTargets: 256,   // per mesh: each needs a shader uniform and a morph texture layer
  nodeDepth: 256,      // nodes nested: deeper hierarchies overflow the loader's recursion
  coordinate: 1e4,     // largest translation, scale or matrix value of a node (metres)
});

const GLB_MAGIC = 0x46546c67;  // "glTF"
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;
const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
const INDEX_COMPONENT_BYTES = { 5121: 1, 5123: 2, 5125: 4 };
const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
const TRANSFORM_LENGTHS = { translation: 3, rotation: 4, scale: 3, matrix: 16 };

class Invalid extends Error {}   // the file is broken
class Refused extends Error {}   // the file is well formed but the page will not take it

const isCount = (value) => Number.isInteger(value) && value >= 0;
const named = (what, name) => (name ? `${what} (${name})` : what);
const partOf = (owner, part) => text('gltf.of', { owner, part });

function readGlb(bytes) {
  if (bytes.length < 12) throw new Invalid(text('file.tooShort', { bytes: bytes.length }));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== GLB_MAGIC) throw new Invalid(text('file.notGlb'));
  const version = view.getUint32(4, true);
  if (version !== 2) throw new Invalid(text('file.glbVersion', { version }));
  const length = view.getUint32(8, true);
  if (length > bytes.length) throw new Invalid(text('file.cutShort', { length, bytes: bytes.length }));
  const chunks = [];
  for (let at = 12; at < length;) {
    if (at + 8 > length) throw new Invalid(text('file.chunkHeader', { at }));
    const chunkLength = view.getUint32(at, true);
    const type = view.getUint32(at + 4, true);
    if (at + 8 + chunkLength > length) {
      throw new Invalid(text('file.chunkPastEnd', { at, length: chunkLength }));
    }
    chunks.push({ type, data: bytes.subarray(at + 8, at + 8 + chunkLength) });
    at += 8 + chunkLength;
  }
  if (chunks[0]?.type !== CHUNK_JSON) throw new Invalid(text('file.firstChunk'));
  if (chunks.slice(1).some((c) => c.type === CHUNK_JSON) || chunks.slice(2).some((c) => c.type === CHUNK_BIN)) {
    throw new Invalid(text('file.extraChunks'));
  }
  return { jsonBytes: chunks[0].data, bin: chunks[1]?.type === CHUNK_BIN ? chunks[1].data : null };
}

function parseJson(jsonBytes) {
  let json;
  try {
    json = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(jsonBytes));
  } catch (error) {
    throw new Invalid(text('file.jsonUnreadable', { error: error.message }));
  }
  if (typeof json !== 'object' || json === null || Array.isArray(json)) {
    throw new Invalid(text('file.jsonNotObject'));
  }
  const version = json.asset?.version;
  if (typeof version !== 'string' || !version.startsWith('2.')) {
    throw new Invalid(text('file.gltfVersion', { version: JSON.stringify(version) }));
  }
  return json;
}

// The checks over one parsed file, with the lists it refers into.
class GltfCheck {
  constructor(json, bin, limits) {
    this.json = json;
    this.bin = bin;
    this.limits = limits;
  }

  list(key) {
    const value = this.json[key] ?? [];
    if (!Array.isArray(value)) throw new Invalid(text('file.notList', { key }));
    return value;
  }

  // The object `index` of list `key`, or Invalid saying who referred to a missing one.
  ref(key, index, from) {
    const items = this.list(key);
    if (!Number.isInteger(index) || index < 0 || index >= items.length) {
      throw new Invalid(text('file.missing', { from, key, index: JSON.stringify(index) }));
    }
    return items[index];
  }

  run() {
    this.buffers();
    this.bufferViews();
    this.accessors();
    this.images();
    this.list('textures').forEach((texture, i) => {
      if (texture.source !== undefined) this.ref('images', texture.source, text('gltf.texture', { index: i }));
    });
    this.list('materials').forEach((material, i) => this.materialTextures(material, text('gltf.material', { index: i })));
    this.meshes();
    this.nodes();
    this.skins();
    this.list('scenes').forEach((scene, i) =>
      (scene.nodes ?? []).forEach((node) => this.ref('nodes', node, text('gltf.scene', { index: i }))));
    if (this.json.scene !== undefined) this.ref('scenes', this.json.scene, text('gltf.defaultScene'));
    this.animations();
    this.humanoid();
  }

  // The humanoid's bones, VRM 1.0 and 0.x.
  humanoid() {
    const { VRMC_vrm: vrm1, VRM: vrm0 } = this.json.extensions ?? {};
    for (const [bone, { node }] of Object.entries(vrm1?.humanoid?.humanBones ?? {})) {
      this.ref('nodes', node, text('gltf.humanBone', { bone }));
    }
    for (const { bone, node } of vrm0?.humanoid?.humanBones ?? []) {
      this.ref('nodes', node, text('gltf.humanBone', { bone }));
    }
  }

  buffers() {
    this.list('buffers').forEach((buffer, i) => {
      if (buffer.uri !== undefined) {
        throw new Refused(text('file.bufferOutside', { index: i, uri: String(buffer.uri).slice(0, 80) }));
      }
      if (i !== 0 || !this.bin) throw new Invalid(text('file.bufferNoData', { index: i }));
      if (!isCount(buffer.byteLength) || buffer.byteLength > this.bin.length) {
        throw new Invalid(text('file.binaryShort', { bytes: this.bin.length, length: buffer.byteLength }));
      }
    });
  }

  bufferViews() {
    this.list('bufferViews').forEach((view, i) => {
      const buffer = this.ref('buffers', view.buffer, text('gltf.bufferView', { index: i }));
      const offset = view.byteOffset ?? 0;
      if (!isCount(offset) || !isCount(view.byteLength) || offset + view.byteLength > buffer.byteLength) {
        throw new Invalid(text('file.viewBeyondBuffer',
          { index: i, start: offset, end: offset + view.byteLength, length: buffer.byteLength }));
      }
      if (view.byteStride !== undefined && !(isCount(view.byteStride) && view.byteStride >= 4 &&
          view.byteStride <= 252 && view.byteStride % 4 === 0)) {
        throw new Invalid(text('file.stride', { index: i, stride: view.byteStride }));
      }
    });
  }

  accessors() {
    this.list('accessors').forEach((accessor, i) => {
      const what = text('gltf.accessor', { index: i });
      const componentBytes = COMPONENT_BYTES[accessor.componentType];
      const components = COMPONENTS[accessor.type];
      if (!componentBytes || !components) {
        throw new Invalid(text('file.accessorType', { what, type: accessor.type, componentType: accessor.componentType }));
      }
      if (!Number.isInteger(accessor.count) || accessor.count < 1) {
        throw new Invalid(text('file.accessorCount', { what, count: accessor.count }));
      }
      const elementBytes = componentBytes * components;
      if (accessor.bufferView !== undefined) {
        const view = this.ref('bufferViews', accessor.bufferView, what);
        const offset = accessor.byteOffset ?? 0;
        const stride = view.byteStride ?? elementBytes;
        if (!isCount(offset) || offset % componentBytes !== 0) {
          throw new Invalid(text('file.misaligned', { what, offset, bytes: componentBytes }));
        }
        // Interleaved data is read whole strides at a time, the last one too.
        const needed = stride === elementBytes ? offset + elementBytes * accessor.count
          : (Math.floor(offset / stride) + accessor.count) * stride;
        this.fits(needed, accessor.bufferView, view, what);
      }
      if (accessor.sparse !== undefined) this.sparse(accessor.sparse, accessor.count, elementBytes, what);
    });
  }

  sparse({ count, indices, values }, accessorCount, elementBytes, what) {
    if (!Number.isInteger(count) || count < 1 || count > accessorCount) {
      throw new Invalid(text('file.sparseCount', { what, count, total: accessorCount }));
    }
    const indexBytes = INDEX_COMPONENT_BYTES[indices?.componentType];
    if (!indexBytes) throw new Invalid(text('file.sparseIndexType', { what }));
    const sparsePart = partOf(what, text('gltf.sparsePart'));
    for (const [part, bytes] of [[indices, indexBytes], [values, elementBytes]]) {
      const view = this.ref('bufferViews', part?.bufferView, sparsePart);
      const offset = part.byteOffset ?? 0;
      if (!isCount(offset)) throw new Invalid(text('file.sparseOffset', { what: sparsePart, offset }));
      this.fits(offset + bytes * count, part.bufferView, view, what);
    }
  }

  fits(needed, viewIndex, view, what) {
    if (needed > view.byteLength) {
      throw new Invalid(text('file.accessorBeyondView', { what, needed, view: viewIndex, length: view.byteLength }));
    }
  }

  images() {
    this.list('images').forEach((image, i) => {
      if (image.uri !== undefined) {
        throw new Refused(text('file.imageOutside', { index: i, uri: String(image.uri).slice(0, 80) }));
      }
      const view = this.ref('bufferViews', image.bufferView, text('gltf.image', { index: i }));
      const start = view.byteOffset ?? 0;
      const size = imageSize(this.bin.subarray(start, start + view.byteLength));
      if (!size) throw new Refused(text('file.imageUnreadable', { index: i }));
      const most = this.limits.textureSize;
      if (size.width < 1 || size.height < 1 || size.width > most || size.height > most) {
        throw new Refused(text('file.imageTooLarge', { index: i, width: size.width, height: size.height, most }));
      }
    });
  }

  // Every texture slot of a material (its own and its extensions'): an object { index } under a
  // key that ends in "Texture".
  materialTextures(value, from) {
    if (typeof value !== 'object' || value === null) return;
    for (const [key, inner] of Object.entries(value)) {
      if (/Texture$/.test(key) && typeof inner === 'object' && inner !== null && 'index' in inner) {
        this.ref('textures', inner.index, partOf(from, key));
      }
      this.materialTextures(inner, from);
    }
  }

  meshes() {
    this.list('meshes').forEach((mesh, i) => {
      const what = named(text('gltf.mesh', { index: i }), mesh.name);
      if (!Array.isArray(mesh.primitives) || mesh.primitives.length === 0) {
        throw new Invalid(text('file.noPrimitives', { what }));
      }
      for (const primitive of mesh.primitives) {
        for (const accessor of Object.values(primitive.attributes ?? {})) this.ref('accessors', accessor, what);
        if (primitive.indices !== undefined) this.ref('accessors', primitive.indices, what);
        if (primitive.material !== undefined) this.ref('materials', primitive.material, what);
        const targets = primitive.targets ?? [];
        const morphTarget = partOf(what, text('gltf.morphTarget'));
        if (targets.length > this.limits.morphTargets) {
          throw new Refused(text('file.morphTargets', { what, count: targets.length, most: this.limits.morphTargets }));
        }
        for (const target of targets) {
          for (const accessor of Object.values(target)) this.ref('accessors', accessor, morphTarget);
        }
      }
      this.finite(mesh.weights ?? [], partOf(what, text('gltf.morphWeights')));
    });
  }

  // Non-finite numbers make the file invalid; finite ones beyond `bound`, one the page refuses.
  finite(values, what, bound = Infinity) {
    const shown = `${what} (${values.map(String).join(', ')})`;
    if (!values.every((v) => typeof v === 'number' && Number.isFinite(v))) {
      throw new Invalid(text('file.notFinite', { what: shown }));
    }
    if (!values.every((v) => Math.abs(v) <= bound)) {
      throw new Refused(text('file.tooFar', { what: shown, bound }));
    }
  }

  nodes() {
    const nodes = this.list('nodes');
    const parents = new Array(nodes.length).fill(-1);
    nodes.forEach((node, i) => {
      const what = named(text('gltf.node', { index: i }), node.name);
      if (node.mesh !== undefined) this.ref('meshes', node.mesh, what);
      if (node.skin !== undefined) this.ref('skins', node.skin, what);
      for (const [key, length] of Object.entries(TRANSFORM_LENGTHS)) {
        if (node[key] === undefined) continue;
        if (!Array.isArray(node[key]) || node[key].length !== length) {
          throw new Invalid(text('file.transformLength', { what, key, length }));
        }
        const bound = key === 'rotation' ? Infinity : this.limits.coordinate;
        this.finite(node[key], partOf(what, key), bound);
      }
      this.finite(node.weights ?? [], partOf(what, text('gltf.morphWeights')));
      for (const child of node.children ?? []) {
        this.ref('nodes', child, what);
        if (parents[child] !== -1) {
          throw new Invalid(text('file.twoParents', { child, first: parents[child], second: i }));
        }
        parents[child] = i;
      }
    });
    // With one parent each, the nodes no root reaches are the ones in a cycle.
    const depth = new Array(nodes.length).fill(0);
    const stack = nodes.map((_, i) => i).filter((i) => parents[i] === -1);
    stack.forEach((i) => { depth[i] = 1; });
    let reached = stack.length;
    while (stack.length) {
      const i = stack.pop();
      if (depth[i] > this.limits.nodeDepth) {
        throw new Refused(text('file.tooDeep', { most: this.limits.nodeDepth, index: i }));
      }
      for (const child of nodes[i].children ?? []) {
        depth[child] = depth[i] + 1;
        reached += 1;
        stack.push(child);
      }
    }
    if (reached < nodes.length) {
      const looped = depth.findIndex((d) => d === 0);
      throw new Invalid(text('file.cycle', { index: looped }));
    }
  }

  skins() {
    this.list('skins').forEach((skin, i) => {
      const what = text('gltf.skin', { index: i });
      for (const joint of skin.joints ?? []) this.ref('nodes', joint, what);
      if (skin.skeleton !== undefined) this.ref('nodes', skin.skeleton, what);
      if (skin.inverseBindMatrices !== undefined) this.ref('accessors', skin.inverseBindMatrices, what);
    });
  }

  animations() {
    this.list('animations').forEach((animation, i) => {
      const what = text('gltf.animation', { index: i });
      const samplers = animation.samplers ?? [];
      for (const sampler of samplers) {
        this.ref('accessors', sampler.input, what);
        this.ref('accessors', sampler.output, what);
      }
      for (const channel of animation.channels ?? []) {
        if (!Number.isInteger(channel.sampler) || !samplers[channel.sampler]) {
          throw new Invalid(text('file.missingSampler', { index: i, sampler: channel.sampler }));
        }
        if (channel.target?.node !== undefined) this.ref('nodes', channel.target.node, what);
      }
    });
  }
}

function asBytes(bytes) {
  return bytes instanceof ArrayBuffer
    ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

// Throws AvatarFileError saying, in the person's terms, why the file `name` is refused.
// `limits` overrides VRM_LIMITS (the page lowers them to its GPU's).
export function checkVrmFile(bytes, name, limits = {}) {
  try {
    const { jsonBytes, bin } = readGlb(asBytes(bytes));
    new GltfCheck(parseJson(jsonBytes), bin, { ...VRM_LIMITS, ...limits }).run();
  } catch (error) {
    if (error instanceof Refused) throw new AvatarFileError(text('file.refused', { name, reason: error.message }));
    // Otherwise a JSON value of the wrong kind where glTF has a list or an object.
    const reason = error instanceof Invalid ? error.message : text('file.notGltfLayout', { error: error.message });
    throw new AvatarFileError(text('file.invalid', { name, reason }));
  }
}
