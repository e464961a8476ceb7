// The page's decoding of pose messages (web/pose_message.js): values that would put the avatar
// out of shape drop the message, expression weights are kept within 0..1.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PoseMessageError, decodePoseMessage } from '../../web/pose_message.js';
import { poseMessage } from './viewer_message.mjs';

const decode = (message) => decodePoseMessage(new Uint8Array(message).buffer);
const turned = [0, Math.sin(0.3), 0, Math.cos(0.3)];

test('a sound message is decoded as sent', () => {
  const frame = decode(poseMessage(7, { rotations: { head: turned }, expressions: { aa: 0.25 }, hips: [0.1, -0.2, 0.3] }));
  assert.equal(frame.frameNumber, 7);
  frame.rotations[5].forEach((v, k) => assert.ok(Math.abs(v - turned[k]) < 1e-6));
  assert.ok(Math.abs(frame.expressions[5] - 0.25) < 1e-6);
  assert.deepEqual(frame.hipsPosition.map((v) => Math.round(v * 10)), [1, -2, 3]);
});

const dropped = [
  ['a NaN rotation', { rotations: { leftUpperArm: [NaN, 0, 0, 1] } },
    "ignored pose message 3: leftUpperArm's rotation (NaN, 0, 0, 1) is not a unit quaternion"],
  ['an infinite rotation', { rotations: { head: [0, Infinity, 0, 1] } }, "head's rotation (0, Infinity, 0, 1)"],
  ['a rotation of 1e38', { rotations: { hips: [1e38, 0, 0, 1] } }, "hips's rotation (1e+38, 0, 0, 1) is not a unit"],
  ['a rotation of length 2', { rotations: { neck: [0, 0, 0, 2] } }, "neck's rotation (0, 0, 0, 2)"],
  ['a NaN hips position', { hips: [0, NaN, 0] }, 'the hips position (0, NaN, 0) is not within ±100 m'],
  ['a hips position of 1e38', { hips: [1e38, 0, 0] }, 'the hips position (1e+38, 0, 0)'],
  ['an infinite hips position', { hips: [0, 0, -Infinity] }, 'the hips position (0, 0, -Infinity)'],
  ['a NaN expression', { expressions: { blink: NaN } }, 'the blink weight is NaN'],
  ['an infinite expression', { expressions: { aa: -Infinity } }, 'the aa weight is -Infinity'],
];
for (const [what, values, says] of dropped) {
  test(`drops a message with ${what}`, () => {
    assert.throws(() => decode(poseMessage(3, values)),
      (error) => error instanceof PoseMessageError && error.message.includes(says),
      `expected "${says}"`);
  });
}

test('expression weights beyond 0..1 are clamped', () => {
  const frame = decode(poseMessage(4, { expressions: { happy: 1e38, sad: -3, aa: 1.5, blink: 0.5 } }));
  assert.deepEqual([frame.expressions[0], frame.expressions[2], frame.expressions[5], frame.expressions[10]],
    [1, 0, 1, 0.5]);
});
