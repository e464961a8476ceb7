// The avatar viewer: shows a VRM avatar following the poses orvane-avatar solves.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { VRMUtils } from '@pixiv/three-vrm';
import { AvatarFileError, parseVrm } from './avatar_file.js';
import { VRM_LIMITS } from './vrm_file_check.js';
import { forgetChoice, loadChoice, saveChoice } from './avatar_choice_store.js';
import { PARTS } from './pose_message.js';
import { PoseApplier } from './pose_applier.js';
import { PoseStream } from './pose_stream.js';
import { LipSync } from './lip_sync.js';
import { AnimationFileError, AnimationPlayer, parseVrmAnimation } from './animation_player.js';
import { pageLanguage, setLanguage, text } from './page_text.js';

const DEFAULT_AVATAR = 'mannequin.vrm';
const CAMERA_HOME = { position: new THREE.Vector3(0, 1.1, 3.8), target: new THREE.Vector3(0, 0.9, 0) };
const RATE_WINDOW_MS = 1000;
const DRAWN_HISTORY = 4096;  // frames whose draw time is kept, for the latency benchmark

const $ = (id) => document.getElementById(id);

// The window opens the page with ?lang= in its own language; opened by hand, the browser's.
const language = pageLanguage(location.search, navigator.languages);
setLanguage(language);
document.documentElement.lang = language;
for (const element of document.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);

// Events per second over the last second.
class RateCounter {
  constructor() { this.times = []; }
  tick(now) { this.times.push(now); }
  rate(now) {
    while (this.times.length && now - this.times[0] > RATE_WINDOW_MS) this.times.shift();
    return this.times.length;
  }
}

const renderer = new THREE.WebGLRenderer({ canvas: $('scene'), antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
// Each morph target takes a vertex shader uniform; half of them are left for the rest.
const avatarLimits = {
  textureSize: Math.min(VRM_LIMITS.textureSize, renderer.capabilities.maxTextureSize),
  morphTargets: Math.min(VRM_LIMITS.morphTargets, Math.floor(renderer.capabilities.maxVertexUniforms / 2)),
};
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x2b3038);
const camera = new THREE.PerspectiveCamera(35, 1, 0.05, 50);
const controls = new OrbitControls(camera, renderer.domElement);
scene.add(new THREE.HemisphereLight(0xffffff, 0x404050, 1.2));
const sun = new THREE.DirectionalLight(0xffffff, 1.6);
sun.position.set(1, 3, 2);
scene.add(sun);
scene.add(new THREE.GridHelper(4, 16, 0x59616d, 0x3a404a));

function resetCamera() {
  camera.position.copy(CAMERA_HOME.position);
  controls.target.copy(CAMERA_HOME.target);
  controls.update();
}
resetCamera();

function resize() {
  renderer.setSize(window.innerWidth, window.innerHeight, false);
  camera.aspect = window.innerWidth / window.innerHeight;
  camera.updateProjectionMatrix();
}
window.addEventListener('resize', resize);
resize();

// What the page shows and has received; tests and the benchmark read it.
const state = {
  vrm: null,
  avatarName: null,
  applier: null,
  lastFrame: null,        // decoded
  lastMessage: null,      // as received
  pendingFrame: null,     // received, not drawn yet
  lastExpressionWeights: null,
  mirror: false,
  framesReceived: 0,
  framesDrawn: 0,
  drawnAt: new Map(),     // frame number -> time drawn (ms since the epoch)
  problemCount: 0,        // problems shown since the page opened
  smoothing: null,
  mouth: null,            // lip-sync's mouth expressions, while it runs
  lipSyncTrace: [],       // { t (ms), weights } each drawing while lip-sync runs
  vrmAnimation: null,     // a dropped .vrma, played in place of the stream until stopped
  animation: null,        // its AnimationPlayer on the avatar shown
};
const LIP_SYNC_TRACE_LENGTH = 4096;
const lipSync = new LipSync();
const received = new RateCounter();
const drawn = new RateCounter();

function showMessage(text) {
  state.problemCount += 1;
  $('message').textContent = text;
}

function showAvatar(vrm, name) {
  if (state.vrm) {
    scene.remove(state.vrm.scene);
    VRMUtils.deepDispose(state.vrm.scene);
  }
  state.vrm = vrm;
  state.avatarName = name;
  state.applier = new PoseApplier(vrm);
  scene.add(vrm.scene);
  state.animation = state.vrmAnimation ? new AnimationPlayer(vrm, state.vrmAnimation) : null;
  $('avatar-name').textContent = name;
  if (state.lastFrame) state.pendingFrame = state.lastFrame;
}

// Loads a file; a bad one leaves the avatar shown as it was. Returns whether it loaded.
async function openAvatar(bytes, name, { remember }) {
  let vrm;
  try {
    vrm = await parseVrm(bytes, name, avatarLimits);
  } catch (error) {
    if (!(error instanceof AvatarFileError)) throw error;
    showMessage(state.vrm ? text('avatar.stillShowing', { problem: error.message, name: state.avatarName })
      : error.message);
    return false;
  }
  showAvatar(vrm, name);
  $('message').textContent = '';
  if (remember) await saveChoice(name, bytes);
  return true;
}

async function openDefaultAvatar() {
  const response = await fetch(DEFAULT_AVATAR);
  if (!response.ok) {
    showMessage(text('avatar.defaultMissing', { file: DEFAULT_AVATAR, status: response.status }));
    return false;
  }
  return openAvatar(await response.arrayBuffer(), text('avatar.defaultName'), { remember: false });
}

async function openChosenFile(file) {
  await openAvatar(await file.arrayBuffer(), file.name, { remember: true });
}

// Plays a .vrma on the avatar, replacing any animation playing. Returns whether it loaded.
async function playAnimation(bytes, name) {
  let animation;
  try {
    animation = await parseVrmAnimation(bytes, name);
  } catch (error) {
    if (!(error instanceof AnimationFileError)) throw error;
    showMessage(error.message);
    return false;
  }
  stopAnimation();
  state.vrmAnimation = animation;
  if (state.vrm) state.animation = new AnimationPlayer(state.vrm, animation);
  $('animation-state').textContent = text('animation.playing', { name, seconds: animation.duration.toFixed(1) });
  $('message').textContent = '';
  return true;
}

function stopAnimation() {
  state.animation?.stop();
  state.animation = null;
  state.vrmAnimation = null;
  $('animation-state').textContent = text('none');
  if (state.lastFrame) state.pendingFrame = state.lastFrame;
}

async function openStartingAvatar() {
  const choice = await loadChoice().catch(() => undefined);
  if (choice && (await openAvatar(choice.bytes, choice.name, { remember: false }))) return;
  if (!choice) {
    await openDefaultAvatar();
    return;
  }
  // A remembered file the page now refuses is forgotten, and the person told why.
  const refusal = $('message').textContent;
  await forgetChoice();
  if (await openDefaultAvatar()) showMessage(text('avatar.defaultInstead', { problem: refusal }));
}

function showParts(parts) {
  for (const element of document.querySelectorAll('#parts span')) {
    element.classList.toggle('on', (parts & PARTS[element.dataset.part]) !== 0);
  }
}

const stream = new PoseStream(`ws://${location.host}/pose`, {
  onPose(frame, message) {
    state.framesReceived += 1;
    received.tick(performance.now());
    state.lastFrame = frame;
    state.lastMessage = message;
    state.pendingFrame = frame;
  },
  onStatus(status) {
    const element = $('connection');
    element.textContent = text(`status.${status}`);
    element.className = status;
  },
  onSmoothing(smoothing) {
    state.smoothing = smoothing;
    $('smoothing-enabled').checked = smoothing.enabled;
    $('smoothing-min-cutoff').value = smoothing.min_cutoff_hz;
    $('smoothing-min-cutoff-value').textContent = smoothing.min_cutoff_hz;
    $('smoothing-beta').value = smoothing.beta;
    $('smoothing-beta-value').textContent = smoothing.beta;
  },
  onProblem: showMessage,
});

function sendSmoothing() {
  stream.sendSmoothing({
    enabled: $('smoothing-enabled').checked,
    min_cutoff_hz: Number($('smoothing-min-cutoff').value),
    beta: Number($('smoothing-beta').value),
    derivative_cutoff_hz: state.smoothing?.derivative_cutoff_hz ?? 1,
  });
}
for (const id of ['smoothing-enabled', 'smoothing-min-cutoff', 'smoothing-beta']) {
  $(id).addEventListener('change', sendSmoothing);
}
$('mirror').addEventListener('change', () => {
  state.mirror = $('mirror').checked;
  if (state.lastFrame) state.pendingFrame = state.lastFrame;
});
$('reset-camera').addEventListener('click', resetCamera);
$('avatar-file').addEventListener('change', () => {
  const file = $('avatar-file').files[0];
  if (file) openChosenFile(file);
});
$('default-avatar').addEventListener('click', async () => {
  if (await openDefaultAvatar()) await forgetChoice();
});
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
$('animation-file').addEventListener('change', async () => {
  const file = $('animation-file').files[0];
  if (file) await playAnimation(await file.arrayBuffer(), file.name);
});
$('animation-stop').addEventListener('click', stopAnimation);
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (!file) return;
  if (/\.vrma$/i.test(file.name)) await playAnimation(await file.arrayBuffer(), file.name);
  else openChosenFile(file);
});

function showLipSync(text) {
  $('lipsync-state').textContent = text;
}
lipSync.onEnded = () => showLipSync(text('lipSync.fileEnded'));
$('lipsync-microphone').addEventListener('click', async () => {
  try {
    await lipSync.listenToMicrophone();
    showLipSync(text('lipSync.listening'));
  } catch (error) {
    showMessage(text('lipSync.noMicrophone', { error: error.message }));
  }
});
$('lipsync-file').addEventListener('change', async () => {
  const file = $('lipsync-file').files[0];
  if (!file) return;
  try {
    await lipSync.playFile(await file.arrayBuffer());
    showLipSync(text('lipSync.following', { name: file.name }));
  } catch (error) {
    showMessage(text('lipSync.notAudio', { name: file.name, error: error.message }));
  }
});
$('lipsync-stop').addEventListener('click', () => {
  lipSync.stop();
  showLipSync(text('off'));
});

const clock = new THREE.Clock();
function animate() {
  requestAnimationFrame(animate);
  const now = performance.now();
  const mouth = lipSync.mouth();
  if (mouth) {
    state.lipSyncTrace.push({ t: now, weights: mouth });
    if (state.lipSyncTrace.length > LIP_SYNC_TRACE_LENGTH) state.lipSyncTrace.shift();
  }
  const delta = clock.getDelta();
  if (state.animation) {
    state.animation.update(delta);
  } else if (state.applier) {
    if (state.pendingFrame) state.applier.applyBones(state.pendingFrame, { mirror: state.mirror });
    // Also once after lip-sync stops, so the mouth goes back to the face's values.
    if (state.pendingFrame || mouth || state.mouth) {
      state.lastExpressionWeights = state.applier.applyExpressions(
        state.lastFrame?.expressions, { mirror: state.mirror, mouth });
    }
  }
  state.mouth = mouth;
  state.vrm?.update(delta);
  controls.update();
  renderer.render(scene, camera);
  if (state.pendingFrame && state.applier && !state.animation) {
    state.framesDrawn += 1;
    drawn.tick(now);
    state.drawnAt.set(state.pendingFrame.frameNumber, performance.timeOrigin + performance.now());
    if (state.drawnAt.size > DRAWN_HISTORY) state.drawnAt.delete(state.drawnAt.keys().next().value);
    showParts(state.pendingFrame.parts);
    viewer.onDrawn?.(state.pendingFrame);
    state.pendingFrame = null;
  }
  $('fps-received').textContent = received.rate(now);
  $('fps-drawn').textContent = drawn.rate(now);
}

// onDrawn(frame), when set, is called after each drawing that showed a new frame.
const viewer = {
  state, stream, openAvatar, openDefaultAvatar, playAnimation, stopAnimation, onDrawn: null,
  ready: openStartingAvatar(),
};
window.orvaneViewer = viewer;
animate();
