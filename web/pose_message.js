// The binary message orvane-avatar sends for each solved frame (little-endian; the layout is
// described in tools/avatar/README.md, "Seeing your avatar").
import { text } from './page_text.js';

export const BONE_NAMES = [
  'hips', 'spine', 'chest', 'upperChest', 'neck', 'head', 'leftEye', 'rightEye',
  'leftShoulder', 'leftUpperArm', 'leftLowerArm', 'leftHand',
  'rightShoulder', 'rightUpperArm', 'rightLowerArm', 'rightHand',
  'leftUpperLeg', 'leftLowerLeg', 'leftFoot', 'rightUpperLeg', 'rightLowerLeg', 'rightFoot',
  'leftThumbMetacarpal', 'leftThumbProximal', 'leftThumbDistal',
  'leftIndexProximal', 'leftIndexIntermediate', 'leftIndexDistal',
  'leftMiddleProximal', 'leftMiddleIntermediate', 'leftMiddleDistal',
  'leftRingProximal', 'leftRingIntermediate', 'leftRingDistal',
  'leftLittleProximal', 'leftLittleIntermediate', 'leftLittleDistal',
  'rightThumbMetacarpal', 'rightThumbProximal', 'rightThumbDistal',
  'rightIndexProximal', 'rightIndexIntermediate', 'rightIndexDistal',
  'rightMiddleProximal', 'rightMiddleIntermediate', 'rightMiddleDistal',
  'rightRingProximal', 'rightRingIntermediate', 'rightRingDistal',
  'rightLittleProximal', 'rightLittleIntermediate', 'rightLittleDistal',
];

export const EXPRESSION_NAMES = [
  'happy', 'angry', 'sad', 'relaxed', 'surprised', 'aa', 'ih', 'ou', 'ee', 'oh',
  'blink', 'blinkLeft', 'blinkRight', 'lookUp', 'lookDown', 'lookLeft', 'lookRight', 'neutral',
];

export const PARTS = { body: 1, leftHand: 2, rightHand: 4, face: 8, expressions: 16 };
export const BONE_SOURCES = ['rest', 'tracked', 'held'];

const MAGIC = 'ORVP';
const VERSION = 1;
const HEADER_BYTES = 12;
const HIPS_OFFSET = HEADER_BYTES;
const ROTATIONS_OFFSET = HIPS_OFFSET + 3 * 4;
const EXPRESSIONS_OFFSET = ROTATIONS_OFFSET + BONE_NAMES.length * 16;
const SOURCES_OFFSET = EXPRESSIONS_OFFSET + EXPRESSION_NAMES.length * 4;
export const MESSAGE_BYTES = SOURCES_OFFSET + BONE_NAMES.length;

export class PoseMessageError extends Error {}

// A message that would put the avatar out of shape is dropped whole: one non-finite number
// turns every morph weight of the face NaN through three-vrm's blink and mouth overrides.
const ROTATION_LENGTH_TOLERANCE = 0.01;
const HIPS_RANGE_M = 100;
const shown = (values) => `(${values.map((v) => String(Number(v.toPrecision(6)))).join(', ')})`;

function checkValues({ frameNumber, hipsPosition, rotations, expressions }) {
  const problem = (what) => new PoseMessageError(text('pose.ignored', { frame: frameNumber, problem: what }));
  if (!hipsPosition.every((v) => Math.abs(v) <= HIPS_RANGE_M)) {
    throw problem(text('pose.hips', { values: shown(hipsPosition), range: HIPS_RANGE_M }));
  }
  rotations.forEach((q, i) => {
    if (!(Math.abs(Math.hypot(...q) - 1) <= ROTATION_LENGTH_TOLERANCE)) {
      throw problem(text('pose.rotation', { bone: BONE_NAMES[i], values: shown(q) }));
    }
  });
  expressions.forEach((weight, i) => {
    if (!Number.isFinite(weight)) throw problem(text('pose.weight', { expression: EXPRESSION_NAMES[i], weight }));
  });
}

// Decodes one message, expression weights clamped to 0..1; throws PoseMessageError saying what
// is wrong with it.
export function decodePoseMessage(buffer) {
  if (buffer.byteLength !== MESSAGE_BYTES) {
    throw new PoseMessageError(text('pose.size', { bytes: buffer.byteLength, expected: MESSAGE_BYTES }));
  }
  const view = new DataView(buffer);
  const magic = String.fromCharCode(...new Uint8Array(buffer, 0, 4));
  const version = view.getUint16(4, true);
  if (magic !== MAGIC || version !== VERSION) {
    throw new PoseMessageError(text('pose.marked',
      { magic, version, expectedMagic: MAGIC, expectedVersion: VERSION }));
  }
  const parts = view.getUint16(6, true);
  const f32 = (offset) => view.getFloat32(offset, true);
  const rotations = BONE_NAMES.map((_, i) => {
    const at = ROTATIONS_OFFSET + 16 * i;
    return [f32(at), f32(at + 4), f32(at + 8), f32(at + 12)];
  });
  const frame = {
    frameNumber: view.getUint32(8, true),
    parts,
    hipsPosition: [f32(HIPS_OFFSET), f32(HIPS_OFFSET + 4), f32(HIPS_OFFSET + 8)],
    rotations,
    expressions: EXPRESSION_NAMES.map((_, i) => f32(EXPRESSIONS_OFFSET + 4 * i)),
    sources: BONE_NAMES.map((_, i) => BONE_SOURCES[view.getUint8(SOURCES_OFFSET + i)] ?? 'rest'),
  };
  checkValues(frame);
  frame.expressions = frame.expressions.map((weight) => Math.min(1, Math.max(0, weight)));
  return frame;
}
