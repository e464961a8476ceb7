// The test's own reading and writing of the viewer's binary pose message (the layout in
// tools/avatar/README.md), independent of the page's decoder.
export const BONE_NAMES = [
  'hips', 'spine', 'chest', 'upperChest', 'neck', 'head', 'leftEye', 'rightEye',
  'leftShoulder', 'leftUpperArm', 'leftLowerArm', 'leftHand',
  'rightShoulder', 'rightUpperArm', 'rightLowerArm', 'rightHand',
  'leftUpperLeg', 'leftLowerLeg', 'leftFoot', 'rightUpperLeg', 'rightLowerLeg', 'rightFoot',
  ...['left', 'right'].flatMap((side) => [
    `${side}ThumbMetacarpal`, `${side}ThumbProximal`, `${side}ThumbDistal`,
    ...['Index', 'Middle', 'Ring', 'Little'].flatMap((finger) =>
      ['Proximal', 'Intermediate', 'Distal'].map((joint) => `${side}${finger}${joint}`)),
  ]),
];
export const EXPRESSION_NAMES = ['happy', 'angry', 'sad', 'relaxed', 'surprised', 'aa', 'ih',
  'ou', 'ee', 'oh', 'blink', 'blinkLeft', 'blinkRight', 'lookUp', 'lookDown', 'lookLeft',
  'lookRight', 'neutral'];
export const MESSAGE_BYTES = 12 + 12 + 52 * 16 + 18 * 4 + 52;
export const PART_LEFT_HAND = 2;
export const PART_RIGHT_HAND = 4;

export function messageFrameNumber(bytes) {
  return Buffer.from(bytes).readUInt32LE(8);
}
export function messageParts(bytes) {
  return Buffer.from(bytes).readUInt16LE(6);
}

// A message for `rotations` (bone name -> [x, y, z, w]; others at rest), `expressions`
// (name -> weight) and the hips position `hips`.
export function poseMessage(frameNumber, { rotations = {}, expressions = {}, hips = [0, 0, 0] } = {}) {
  const out = Buffer.alloc(MESSAGE_BYTES);
  out.write('ORVP', 0, 'ascii');
  out.writeUInt16LE(1, 4);
  out.writeUInt16LE(0, 6);
  out.writeUInt32LE(frameNumber, 8);
  hips.forEach((v, k) => out.writeFloatLE(v, 12 + 4 * k));
  BONE_NAMES.forEach((name, i) => {
    (rotations[name] ?? [0, 0, 0, 1]).forEach((v, k) => out.writeFloatLE(v, 24 + 16 * i + 4 * k));
  });
  EXPRESSION_NAMES.forEach((name, i) => out.writeFloatLE(expressions[name] ?? 0, 856 + 4 * i));
  return out;
}

// VMC sends Unity's humanoid names and left-handed rotations (x, -y, -z, w).
export function unityBoneName(vrmName) {
  const thumb = { Metacarpal: 'Proximal', Proximal: 'Intermediate', Distal: 'Distal' };
  const name = vrmName[0].toUpperCase() + vrmName.slice(1);
  return name.replace(/Thumb(Metacarpal|Proximal|Distal)$/, (_, joint) => `Thumb${thumb[joint]}`);
}
export function fromUnityRotation([x, y, z, w]) {
  return [x, -y, -z, w];
}

// Angle in degrees between two unit quaternions (either sign).
export function angleDegrees(a, b) {
  const dot = Math.abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  return (2 * Math.acos(Math.min(1, dot)) * 180) / Math.PI;
}
