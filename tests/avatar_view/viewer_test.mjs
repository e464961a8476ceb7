// The avatar viewer in a real browser: orvane-avatar --view serving the page to headless
// Chromium, fed by orvane-play playing projects made from the test videos. The solver's own
// output arrives over VMC and is the reference the page's bones are compared with.
//
// node viewer_test.mjs --bin BUILD/bin --media TESTDATA/media --vrm TESTDATA/vrm --out FOLDER
import { access, readFile } from 'node:fs/promises';
import net from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseArgs } from 'node:util';
import { openBrowser } from './browser.mjs';
import { editGlbJson } from './glb_edit.mjs';
import { clipProject, discardHands } from './projects.mjs';
import { pngHeader } from './synthetic_glb.mjs';
import { ToolProcess, runTool } from './tool_process.mjs';
import {
  BONE_NAMES, PART_LEFT_HAND, PART_RIGHT_HAND, angleDegrees, fromUnityRotation,
  messageFrameNumber, messageParts, poseMessage, unityBoneName,
} from './viewer_message.mjs';
import { freeUdpPort, openVmcReceiver } from './vmc_receiver.mjs';
import { readVrmaRotations } from './vrma_file.mjs';

const { values: args } = parseArgs({
  options: {
    bin: { type: 'string' }, media: { type: 'string' }, vrm: { type: 'string' }, out: { type: 'string' },
  },
});
const PATIENCE_MS = 20000;     // for a process or the page to start; never a speed check
const MAX_BONE_ERROR_DEG = 0.5;
const MAX_ANIMATION_ERROR_DEG = 1;
const PLAY_FPS = 5;            // slow enough for software WebGL on a busy machine to draw most frames
// Held 0.5 s, then eased to rest over 0.5 s: fingers of a hand gone for longer are at rest.
const HAND_GONE_TO_REST_FRAMES = Math.ceil(1.0 * PLAY_FPS) + 2;
const SPRING_SETTLE_MS = 2000; // documented in tools/avatar/README.md
const FINGERS = BONE_NAMES.filter((name) => /Thumb|Index|Middle|Ring|Little/.test(name));

const failures = [];
async function check(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`not ok - ${name}\n  ${String(error.stack).replaceAll('\n', '\n  ')}`);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// A raw HTTP request, so the target reaches the server exactly as written.
function rawGet(port, target, host = `127.0.0.1:${port}`) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () =>
      socket.write(`GET ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`));
    let reply = '';
    socket.on('data', (chunk) => { reply += chunk; });
    socket.on('end', () => resolve(Number(reply.split(' ')[1])));
    socket.on('error', reject);
  });
}

// From now on, each frame the page draws: the message it came in and the avatar's normalized
// bones and aa morph weight right after the drawing.
function recordDrawings(page) {
  return page.evaluate((boneNames) => {
    window.drawings = [];
    window.orvaneViewer.onDrawn = () => {
      const { state } = window.orvaneViewer;
      const bones = {};
      for (const name of boneNames) {
        const node = state.vrm.humanoid.getNormalizedBoneNode(name);
        if (node) bones[name] = node.quaternion.toArray();
      }
      const aa = state.vrm.expressionManager.getExpression('aa');
      const bind = aa?._binds.find((b) => b.primitives);
      window.drawings.push({
        message: Array.from(new Uint8Array(state.lastMessage)),
        bones,
        aaMorph: bind ? bind.primitives[0].morphTargetInfluences[bind.index] / bind.weight : null,
      });
    };
  }, BONE_NAMES);
}

// Plays a project to the tool until it has solved every frame and the page has drawn the last;
// returns the drawings by frame number (counted by the tool since it started).
async function playAndRecord(page, vmc, project, { onFrame } = {}) {
  const firstFrame = vmc.frames.length;
  await recordDrawings(page);
  const player = new ToolProcess(join(args.bin, 'orvane-play'),
    [project, '--target', `127.0.0.1:${listenPort}`, '--fps', String(PLAY_FPS)]);
  let playerDone = false;
  player.exited.then(() => { playerDone = true; });
  const deadline = Date.now() + PATIENCE_MS * 10;
  let lastDrawn = -1;
  while (Date.now() < deadline) {
    const drawn = await page.evaluate(() => window.orvaneViewer.state.lastFrame?.frameNumber ?? -1);
    if (drawn !== lastDrawn) await onFrame?.(drawn - firstFrame);
    lastDrawn = drawn;
    if (playerDone && drawn === vmc.frames.length - 1) break;
    await sleep(15);
  }
  expect((await player.exited) === 0, `orvane-play failed:\n${player.output}`);
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const drawings = await page.evaluate(() => window.drawings);
  await page.evaluate(() => { window.orvaneViewer.onDrawn = null; });
  return { firstFrame, drawings: new Map(drawings.map((d) => [messageFrameNumber(d.message), d])) };
}

async function setFile(page, name, bytes) {
  await page.setInputFiles('#avatar-file', { name, mimeType: 'model/gltf-binary', buffer: Buffer.from(bytes) });
}

const avatarState = (page) => page.evaluate(() => ({
  name: window.orvaneViewer.state.avatarName,
  marked: window.orvaneViewer.state.vrm?.scene.userData.testMark === true,
  message: document.getElementById('message').textContent,
}));

// --- setup: everything the test needs is there, or it fails saying what is missing ---------
const web = join(args.bin, 'web');
if (!(await access(args.media).then(() => true, () => false))) {
  console.log(`skipped: the test media folder ${args.media} is absent`);
  process.exit(77);
}
for (const needed of [join(args.bin, 'pose_landmarker_heavy.task'),
  join(web, 'mannequin.vrm'), join(web, 'node_modules/three/build/three.module.js')]) {
  await access(needed).catch(() => {
    console.log(`not ok - setup: ${needed} is missing (run scripts/setup)`);
    process.exit(1);
  });
}
const cache = join(args.out, 'projects');
const handsProject = await clipProject({ bin: args.bin, media: args.media, cache },
  { video: 'webcam_hand_gestures.mp4', firstFrame: 40, frameCount: 30 });
const faceProject = await clipProject({ bin: args.bin, media: args.media, cache },
  { video: 'face_expressions_webcam.mp4', firstFrame: 30, frameCount: 15 });
const DISCARD_FIRST = 10;
const DISCARD_LAST = 29;
await discardHands(handsProject, `${DISCARD_FIRST}-${DISCARD_LAST}`);

const vmc = await openVmcReceiver();
const listenPort = await freeUdpPort();
const tool = new ToolProcess(join(args.bin, 'orvane-avatar'),
  ['--listen', `127.0.0.1:${listenPort}`, '--vmc', `127.0.0.1:${vmc.port}`, '--view', '0']);
const viewPort = Number((await tool.waitFor(/viewer on http:\/\/127\.0\.0\.1:(\d+)\//, PATIENCE_MS))[1]);
const browser = await openBrowser();
const { page } = browser;
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(error.message));
// English whatever the machine's language, as the checks below read the page's texts.
await page.goto(`http://127.0.0.1:${viewPort}/?lang=en`);
await page.evaluate(() => window.orvaneViewer.ready);
await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected',
  null, { timeout: PATIENCE_MS });
const mannequin = await readFile(join(web, 'mannequin.vrm'));

await check('the server gives the web folder\'s files only, to its own host', async () => {
  const cases = [
    ['/', 200], ['/viewer.js', 200], ['/node_modules/three/build/three.module.js', 200],
    ['/../CMakeLists.txt', 404], ['/%2e%2e/orvane-avatar', 404], ['/web/../../orvane-avatar', 404],
    ['/node_modules/three/package.json', 404], ['/.hidden.js', 404], ['/missing.js', 404],
  ];
  for (const [target, status] of cases) {
    expect(await rawGet(viewPort, target) === status, `GET ${target}: expected ${status}`);
  }
  expect(await rawGet(viewPort, '/', `other.example:${viewPort}`) === 403, 'a foreign Host header is refused');
  const second = new ToolProcess(join(args.bin, 'orvane-avatar'),
    ['--listen', `127.0.0.1:${await freeUdpPort()}`, '--view', String(viewPort)]);
  expect(await second.exited === 1, `a second viewer on port ${viewPort} did not fail: ${second.output}`);
  expect(second.output.includes(`cannot serve the viewer on 127.0.0.1:${viewPort}`), second.output);
});

await check('bones read back from three-vrm equal the solver\'s; discarded hands leave the fingers at rest', async () => {
  const { firstFrame, drawings: samples } = await playAndRecord(page, vmc, handsProject, {
    async onFrame(frame) {
      if (frame === 6) await page.screenshot({ path: join(args.out, 'viewer_playback.png') });
    },
  });
  expect(samples.size >= 8, `only ${samples.size} of 30 frames were drawn`);
  let largestTurn = 0;
  let fingersTracked = false;
  let restFramesSeen = 0;
  for (const [frame, sample] of samples) {
    const solved = vmc.frames[frame];
    expect(solved, `no VMC bundle for frame ${frame}`);
    for (const [name, shown] of Object.entries(sample.bones)) {
      const expected = fromUnityRotation(solved.bones.get(unityBoneName(name)));
      const error = angleDegrees(shown, expected);
      expect(error <= MAX_BONE_ERROR_DEG, `frame ${frame} ${name}: ${error.toFixed(3)}° from the solver's`);
      largestTurn = Math.max(largestTurn, angleDegrees(shown, [0, 0, 0, 1]));
    }
    const played = frame - firstFrame;
    const handParts = messageParts(sample.message) & (PART_LEFT_HAND | PART_RIGHT_HAND);
    if (played < DISCARD_FIRST && handParts) {
      fingersTracked ||= FINGERS.some((name) => angleDegrees(sample.bones[name], [0, 0, 0, 1]) > 5);
    }
    if (played >= DISCARD_FIRST + HAND_GONE_TO_REST_FRAMES && played <= DISCARD_LAST) {
      restFramesSeen += 1;
      expect(handParts === 0, `frame ${played}: a discarded hand is shown as tracked`);
      for (const name of FINGERS) {
        const turn = angleDegrees(sample.bones[name], [0, 0, 0, 1]);
        expect(turn <= MAX_BONE_ERROR_DEG, `frame ${played}: discarded ${name} is ${turn.toFixed(2)}° from rest`);
      }
    }
  }
  expect(largestTurn > 10, `the body hardly moved (largest turn ${largestTurn.toFixed(1)}°)`);
  expect(restFramesSeen >= 2, `only ${restFramesSeen} frames drawn after the hands went to rest`);
  expect(fingersTracked, 'no finger was bent before the discarded frames: the check would prove nothing');
});

await check('jawOpen drives aa up to the face mesh\'s morph weight', async () => {
  const { drawings: samples } = await playAndRecord(page, vmc, faceProject);
  let opened = 0;
  for (const [frame, sample] of samples) {
    const jawOpen = vmc.frames[frame].blend.get('jawOpen');
    if (jawOpen === undefined) continue;
    expect(Math.abs(sample.aaMorph - Math.min(1, jawOpen)) < 0.01,
      `frame ${frame}: jawOpen ${jawOpen.toFixed(3)} but the aa morph weight is ${sample.aaMorph}`);
    if (jawOpen > 0.03) opened += 1;
  }
  expect(opened >= 3, `only ${opened} frames with the mouth open: the check would prove little`);
});

await check('the smoothing control sets the solver\'s filter', async () => {
  await page.evaluate(() => {
    const slider = document.getElementById('smoothing-min-cutoff');
    slider.value = '2.5';
    slider.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.orvaneViewer.state.smoothing?.min_cutoff_hz === 2.5,
    null, { timeout: PATIENCE_MS });
});

await check(`spring bones swing after a fast head turn and settle within ${SPRING_SETTLE_MS} ms`, async () => {
  const send = (message) => page.evaluate((bytes) =>
    window.orvaneViewer.stream.receive(new Uint8Array(bytes).buffer), Array.from(message));
  const turn = (degrees) => {
    const half = (degrees * Math.PI) / 360;
    return { rotations: { head: [0, Math.sin(half), 0, Math.cos(half)] } };
  };
  await send(poseMessage(1e6));
  await sleep(1500);
  // Each drawing, the chain's joints in the head's frame.
  await page.evaluate(() => {
    const { vrm } = window.orvaneViewer.state;
    const head = vrm.humanoid.getRawBoneNode('head');
    const joints = [...vrm.springBoneManager.joints];
    window.springTrace = [];
    window.springTraceEnd = performance.now() + 5000;
    const record = () => {
      window.springTrace.push({
        t: performance.now(),
        points: joints.map((j) => head.worldToLocal(j.bone.getWorldPosition(j.bone.position.clone())).toArray()),
      });
      if (performance.now() < window.springTraceEnd) requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
  });
  await sleep(200);
  const turnedAt = await page.evaluate(() => performance.now());
  for (let step = 1; step <= 3; ++step) {
    await send(poseMessage(1e6 + step, turn(25 * step)));
    await sleep(33);
  }
  await page.waitForFunction(() => performance.now() > window.springTraceEnd + 100);
  const trace = await page.evaluate(() => window.springTrace);
  expect(trace.length >= 20 && trace[0].points.length > 0, `${trace.length} drawings traced`);
  const distance = (a, b) => Math.hypot(...a.map((v, i) => v - b[i]));
  const offset = (sample, reference) =>
    Math.max(...sample.points.map((p, i) => distance(p, reference.points[i])));
  const before = trace.filter((s) => s.t < turnedAt).at(-1);
  const last = trace.at(-1);
  const swing = Math.max(...trace.map((s) => offset(s, before)));
  expect(swing > 0.01, `the chain moved only ${(swing * 1000).toFixed(1)} mm`);
  const unsettled = trace.filter((s) => offset(s, last) > 0.002).at(-1);
  const settleMs = unsettled ? unsettled.t - turnedAt : 0;
  console.log(`# spring chain: swing ${(swing * 1000).toFixed(0)} mm, settled ${settleMs.toFixed(0)} ms after the turn`);
  expect(settleMs < SPRING_SETTLE_MS, `still moving ${settleMs.toFixed(0)} ms after the turn`);
  expect(last.t - turnedAt > SPRING_SETTLE_MS, 'the trace ended before the settling time');
});

await check('the mirror switch swaps sides and reflects the rotations', async () => {
  const q = [0.1, 0.3, -0.2, Math.sqrt(1 - 0.14)];
  const message = poseMessage(2e6, { rotations: { leftUpperArm: q }, expressions: { blinkLeft: 0.7 } });
  await page.click('#mirror');
  await page.evaluate((bytes) => window.orvaneViewer.stream.receive(new Uint8Array(bytes).buffer),
    Array.from(message));
  await page.waitForFunction(() => !window.orvaneViewer.state.pendingFrame);
  const shown = await page.evaluate(() => {
    const { state } = window.orvaneViewer;
    return {
      right: state.vrm.humanoid.getNormalizedBoneNode('rightUpperArm').quaternion.toArray(),
      left: state.vrm.humanoid.getNormalizedBoneNode('leftUpperArm').quaternion.toArray(),
      blinkRight: state.vrm.expressionManager.getValue('blinkRight'),
    };
  });
  await page.click('#mirror');
  expect(angleDegrees(shown.right, [q[0], -q[1], -q[2], q[3]]) < 0.01, `rightUpperArm ${shown.right}`);
  expect(angleDegrees(shown.left, [0, 0, 0, 1]) < 0.01, `leftUpperArm ${shown.left}`);
  expect(Math.abs(shown.blinkRight - 0.7) < 1e-6, `blinkRight ${shown.blinkRight}`);
});

// The mannequin with a texture of `size` pixels a side (only the image's header: a browser that
// tried to decode it would fail, leave the mannequin untextured and show it).
const withTexture = (size) => editGlbJson(mannequin, (json, append) => {
  const png = pngHeader(size, size);
  json.bufferViews.push({ buffer: 0, byteOffset: append(png), byteLength: png.length });
  json.images = [{ bufferView: json.bufferViews.length - 1, mimeType: 'image/png' }];
  json.textures = [{ source: 0 }];
  json.materials[0].pbrMetallicRoughness.baseColorTexture = { index: 0 };
});

await check('bad inputs give a clear message, the avatar stays, nothing outside is fetched', async () => {
  await page.evaluate(() => { window.orvaneViewer.state.vrm.scene.userData.testMark = true; });
  const outside = [];
  const notePage = (request) => {
    if (!request.url().startsWith(`http://127.0.0.1:${viewPort}/`)) outside.push(request.url());
  };
  page.on('request', notePage);
  const cases = [
    ['not_a_model.vrm', Buffer.from('this is not a model'), 'not_a_model.vrm is not a valid VRM file'],
    ['outside_texture.vrm', editGlbJson(mannequin, (json) => {
      json.images = [{ uri: 'http://127.0.0.2:9/skin.png' }];
      json.textures = [{ source: 0 }];
      json.materials[0].pbrMetallicRoughness.baseColorTexture = { index: 0 };
    }), 'outside_texture.vrm is refused: image 0 is to be read from "http://127.0.0.2:9/skin.png"'],
    ['huge_texture.vrm', withTexture(16384),
      'huge_texture.vrm is refused: image 0 is 16384 × 16384 pixels; this viewer takes textures of up to'],
    ['many_morphs.vrm', editGlbJson(mannequin, (json) => {
      for (const primitive of json.meshes[1].primitives) primitive.targets = Array(5000).fill(primitive.targets[0]);
    }), 'many_morphs.vrm is refused: mesh 1'],
    ['far_node.vrm', editGlbJson(mannequin, (json) => { json.nodes[1].translation = [1e38, 0, 0]; }),
      'far_node.vrm is refused: node 1 (hips)\'s translation (1e+38, 0, 0) goes beyond'],
    ['short_buffer.vrm', editGlbJson(mannequin, (json) => { json.accessors[0].count += 1000; }),
      'short_buffer.vrm is not a valid VRM file: its buffer is shorter than its accessors say'],
    ['looped.vrm', editGlbJson(mannequin, (json) => { json.nodes[6].children.push(0); }),
      'looped.vrm is not a valid VRM file: the node hierarchy has a cycle'],
    ['plain.vrm', editGlbJson(mannequin, (json) => {
      delete json.extensions.VRMC_vrm;
      json.extensionsUsed = json.extensionsUsed.filter((name) => name !== 'VRMC_vrm');
    }), 'plain.vrm is a glTF model but not a VRM avatar'],
    ['no_bones.vrm', editGlbJson(mannequin, (json) => { json.extensions.VRMC_vrm.humanoid.humanBones = {}; }),
      'no_bones.vrm has no humanoid skeleton'],
  ];
  for (const [name, bytes, says] of cases) {
    const before = await page.evaluate(() => window.orvaneViewer.state.problemCount);
    await setFile(page, name, bytes);
    await page.waitForFunction((count) => window.orvaneViewer.state.problemCount > count, before,
      { timeout: PATIENCE_MS });
    const shown = await avatarState(page);
    expect(shown.message.includes(says), `${name}: the page says "${shown.message}"`);
    expect(shown.marked && shown.name === 'default mannequin', `${name}: the avatar was replaced`);
  }
  page.off('request', notePage);
  expect(outside.length === 0, `the page asked for ${outside.join(', ')}`);
  const frameBefore = await page.evaluate(() => window.orvaneViewer.state.lastFrame.frameNumber);
  await page.evaluate(() => window.orvaneViewer.stream.receive(new ArrayBuffer(100)));
  const shown = await avatarState(page);
  expect(/ignored a pose message of 100 bytes \(expected \d+\)/.test(shown.message), `wrong size: "${shown.message}"`);
  expect(shown.marked, 'the avatar was replaced');
  expect(await page.evaluate(() => window.orvaneViewer.state.lastFrame.frameNumber) === frameBefore,
    'a wrong-size message changed the pose');
});

await check('non-finite pose values are ignored and the face\'s morph weights stay finite', async () => {
  const send = (message) => page.evaluate((bytes) =>
    window.orvaneViewer.stream.receive(new Uint8Array(bytes).buffer), Array.from(message));
  const cases = [
    [{ expressions: { blink: NaN } }, 'the blink weight is NaN'],
    [{ expressions: { aa: Infinity } }, 'the aa weight is Infinity'],
    [{ rotations: { head: [1e38, 0, 0, 1] } }, "head's rotation (1e+38, 0, 0, 1) is not a unit quaternion"],
    [{ hips: [0, Infinity, 0] }, 'the hips position (0, Infinity, 0) is not within'],
  ];
  let frame = 3e6;
  await send(poseMessage(frame, { expressions: { aa: 0.5 } }));
  for (const [values, says] of cases) {
    await send(poseMessage(++frame, values));
    const shown = await avatarState(page);
    expect(shown.message.includes(`ignored pose message ${frame}: ${says}`), `"${shown.message}"`);
  }
  await send(poseMessage(++frame, { expressions: { happy: 1e38, aa: 0.5 } }));
  await page.waitForFunction(() => !window.orvaneViewer.state.pendingFrame);
  const face = await page.evaluate(() => {
    const { state } = window.orvaneViewer;
    const weights = [];
    state.vrm.scene.traverse((object) => weights.push(...(object.morphTargetInfluences ?? [])));
    return { frame: state.lastFrame.frameNumber, happy: state.vrm.expressionManager.getValue('happy'), weights };
  });
  expect(face.frame === frame, `the last frame shown is ${face.frame}, not ${frame}`);
  expect(face.happy === 1, `happy sent as 1e38 is ${face.happy}`);
  expect(face.weights.length > 0 && face.weights.every(Number.isFinite), `morph weights ${face.weights}`);
});

await check('a refused file is not remembered, and one remembered before is forgotten', async () => {
  const before = await page.evaluate(() => window.orvaneViewer.state.problemCount);
  await setFile(page, 'huge_texture.vrm', withTexture(16384));
  await page.waitForFunction((count) => window.orvaneViewer.state.problemCount > count, before,
    { timeout: PATIENCE_MS });
  await sleep(300);  // a choice would be stored right after the avatar is shown
  await page.reload();
  await page.evaluate(() => window.orvaneViewer.ready);
  const shown = await avatarState(page);
  expect(shown.name === 'default mannequin', `the page opened with ${shown.name}`);
  // One remembered before the page refused such files is forgotten at the next opening.
  await page.evaluate(async (bytes) => {
    const { saveChoice } = await import('/avatar_choice_store.js');
    await saveChoice('kept_huge.vrm', new Uint8Array(bytes).buffer);
  }, Array.from(withTexture(16384)));
  await page.reload();
  await page.evaluate(() => window.orvaneViewer.ready);
  const reopened = await avatarState(page);
  expect(reopened.name === 'default mannequin', `the page opened with ${reopened.name}`);
  expect(/kept_huge\.vrm is refused: .*; showing the default mannequin instead/.test(reopened.message),
    `the page says "${reopened.message}"`);
  const kept = await page.evaluate(async () => (await import('/avatar_choice_store.js')).loadChoice());
  expect(kept === undefined, `${kept?.name} is still remembered`);
  await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected',
    null, { timeout: PATIENCE_MS });
});

await check('an avatar dropped on the page is shown and remembered across reloads', async () => {
  const dropped = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'my_avatar.vrm'));
    return transfer;
  }, Array.from(mannequin));
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => window.orvaneViewer.state.avatarName === 'my_avatar.vrm', null,
    { timeout: PATIENCE_MS });
  await sleep(300);  // the choice is stored after the avatar is shown
  await page.reload();
  await page.evaluate(() => window.orvaneViewer.ready);
  expect(await page.evaluate(() => window.orvaneViewer.state.avatarName) === 'my_avatar.vrm',
    'the dropped avatar was not remembered');
  await page.click('#default-avatar');
  await page.waitForFunction(() => window.orvaneViewer.state.avatarName === 'default mannequin');
});

await check('lip-sync follows a spoken file: a, i, u, e, o drive aa, ih, ou, ee, oh in order', async () => {
  const spoken = join(args.out, 'vowels_spoken.wav');
  const speech = join(args.out, 'vowels.wav');
  await runTool('espeak-ng', ['-v', 'ja', '-s', '100', '-w', spoken, 'あ、い、う、え、お']);
  // Half a second of silence first, so the page is drawing steadily when the voice starts, and
  // the voice slowed (pitch kept) so that a short vowel spans several drawings even when a busy
  // machine draws the page at a few frames per second.
  await runTool('sox', [spoken, speech, 'pad', '0.5', '0', 'tempo', '-s', '0.6']);
  await page.evaluate(() => { window.orvaneViewer.state.lipSyncTrace.length = 0; });
  await page.setInputFiles('#lipsync-file', speech);
  await page.waitForFunction(() => document.getElementById('lipsync-state').textContent === 'file ended',
    null, { timeout: PATIENCE_MS });
  const trace = await page.evaluate(() => window.orvaneViewer.state.lipSyncTrace);
  // The vowel leading each drawing while the voice is loud enough, in runs of two drawings or
  // more (a single one is a transition between vowels).
  const runs = [];
  for (const { weights } of trace) {
    const [vowel, weight] = Object.entries(weights).sort((a, b) => b[1] - a[1])[0];
    if (weight < 0.2) continue;
    if (runs.at(-1)?.vowel === vowel) runs.at(-1).drawings += 1;
    else runs.push({ vowel, drawings: 1 });
  }
  const heard = runs.filter((run) => run.drawings >= 2).map((run) => run.vowel);
  const collapsed = heard.filter((vowel, i) => vowel !== heard[i - 1]);
  expect(collapsed.join(' ') === 'aa ih ou ee oh', `heard ${collapsed.join(' ')} (runs: ${
    runs.map((r) => `${r.vowel} ×${r.drawings}`).join(', ')})`);
  const [shown, face] = await page.evaluate(() => {
    const { state } = window.orvaneViewer;
    return [state.lastExpressionWeights.aa, state.lastFrame?.expressions[5] ?? 0];
  });
  expect(Math.abs(shown - face) < 1e-6, `after the file aa stayed at ${shown}, not the face's ${face}`);
});

await check('a .vrma from orvane-export dropped on the page plays with its rotations on the mannequin and on VRM 1.0 and 0.x avatars', async () => {
  const file = join(args.out, 'hands.vrma');
  await runTool(join(args.bin, 'orvane-export'), [handsProject, file]);
  const bytes = await readFile(file);
  const { times, rotations } = readVrmaRotations(bytes);
  const frames = [0, Math.floor(times.length / 2), times.length - 1];
  const turn = Math.max(...[...rotations.values()].flatMap((keys) => frames.map((f) => angleDegrees(keys[f], [0, 0, 0, 1]))));
  expect(turn > 10, `the exported clip hardly moves (${turn.toFixed(1)}°), so it shows nothing`);
  const dropped = await page.evaluateHandle((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], 'hands.vrma'));
    return transfer;
  }, Array.from(bytes));
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => window.orvaneViewer.state.animation !== null, null, { timeout: PATIENCE_MS });
  for (const avatar of [null, 'debug_robot_vrm1.vrm', 'material_vrm0.vrm']) {
    if (avatar) {
      const opened = await page.evaluate(([data, name]) =>
        window.orvaneViewer.openAvatar(new Uint8Array(data).buffer, name, { remember: false }),
      [Array.from(await readFile(join(args.vrm, avatar))), avatar]);
      expect(opened, `${avatar} did not open`);
    }
    // The normalized bones after the mixer has been set to each frame's time.
    const shown = await page.evaluate(({ seconds, bones }) => {
      const { state } = window.orvaneViewer;
      return {
        name: state.avatarName,
        vrm0: state.vrm.meta.metaVersion === '0',
        poses: seconds.map((t) => {
          state.animation.seek(t);
          return Object.fromEntries(bones.map((bone) =>
            [bone, state.vrm.humanoid.getNormalizedBoneNode(bone)?.quaternion.toArray() ?? null]));
        }),
      };
    }, { seconds: frames.map((f) => times[f]), bones: [...rotations.keys()] });
    let worst = { error: 0 };
    let compared = 0;
    frames.forEach((f, i) => {
      for (const [bone, keys] of rotations) {
        const got = shown.poses[i][bone];
        if (!got) continue;
        // A VRM 0.x rig is turned about Y: its local x and z axes point the other way.
        const [x, y, z, w] = keys[f];
        const error = angleDegrees(got, shown.vrm0 ? [-x, y, -z, w] : [x, y, z, w]);
        compared += 1;
        if (error > worst.error) worst = { error, bone, frame: f };
      }
    });
    expect(compared >= frames.length * 40, `${shown.name}: only ${compared} bones compared`);
    expect(worst.error < MAX_ANIMATION_ERROR_DEG,
      `${shown.name}: ${worst.bone} at frame ${worst.frame} is ${worst.error.toFixed(2)}° off`);
  }
  await page.click('#animation-stop');
  await page.click('#default-avatar');
  await page.waitForFunction(() => window.orvaneViewer.state.avatarName === 'default mannequin');
  expect(await page.evaluate(() => window.orvaneViewer.state.animation === null), 'the animation did not stop');
});

await check('opened with ?lang=ja, the page is in Japanese', async () => {
  await page.goto(`http://127.0.0.1:${viewPort}/?lang=ja`);
  await page.evaluate(() => window.orvaneViewer.ready);
  await page.waitForFunction(() => document.getElementById('connection').textContent === '接続済み',
    null, { timeout: PATIENCE_MS });
  const shown = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    smoothing: document.getElementById('smoothing-enabled').closest('fieldset').querySelector('legend').textContent,
    avatar: document.getElementById('avatar-name').textContent,
  }));
  expect(shown.lang === 'ja' && shown.title === 'Orvane アバター' && shown.smoothing === 'スムージング' &&
    shown.avatar === '既定のマネキン', `the page shows ${JSON.stringify(shown)}`);
});

await check('the page raised no script errors', async () => {
  expect(pageErrors.length === 0, pageErrors.join('\n'));
});

await browser.close();
const toolExit = await tool.stop();
vmc.close();
if (toolExit !== 0) failures.push(`orvane-avatar exited with ${toolExit}:\n${tool.output}`);
console.log(failures.length ? `# ${failures.length} failed` : '# all passed');
process.exit(failures.length ? 1 : 0);
