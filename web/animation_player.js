// Plays a VRM Animation file (.vrma, as orvane-export writes) on a VRM avatar with three.js's
// animation mixer; @pixiv/three-vrm-animation turns the file's humanoid, expression and gaze
// tracks into tracks of the avatar's normalized bones and expressions.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import {
  VRMAnimationLoaderPlugin, VRMLookAtQuaternionProxy, createVRMAnimationClip,
} from '@pixiv/three-vrm-animation';
import { text } from './page_text.js';

export class AnimationFileError extends Error {}

// The file's first animation, or an AnimationFileError saying why there is none.
export async function parseVrmAnimation(bytes, name) {
  const loader = new GLTFLoader();
  loader.register((parser) => new VRMAnimationLoaderPlugin(parser));
  let gltf;
  try {
    gltf = await loader.parseAsync(bytes, '');
  } catch (error) {
    throw new AnimationFileError(text('animation.notVrma', { name, error: error.message }));
  }
  const animation = gltf.userData.vrmAnimations?.[0];
  if (!animation) {
    throw new AnimationFileError(text('animation.noAnimation', { name }));
  }
  return animation;
}

export class AnimationPlayer {
  constructor(vrm, animation) {
    this.vrm = vrm;
    // The gaze track turns this stand-in, which passes its yaw and pitch to the avatar's lookAt.
    if (vrm.lookAt && !vrm.scene.children.some((object) => object instanceof VRMLookAtQuaternionProxy)) {
      const proxy = new VRMLookAtQuaternionProxy(vrm.lookAt);
      proxy.name = 'VRMLookAtQuaternionProxy';
      vrm.scene.add(proxy);
    }
    this.duration = animation.duration;
    this.mixer = new THREE.AnimationMixer(vrm.scene);
    this.action = this.mixer.clipAction(createVRMAnimationClip(animation, vrm));
    this.action.play();
  }

  update(deltaSeconds) {
    this.mixer.update(deltaSeconds);
  }

  // Shows the pose at `seconds` and stays there.
  seek(seconds) {
    this.action.paused = true;
    this.action.time = seconds;
    this.mixer.update(0);
  }

  // Leaves the avatar at rest, its expressions off, for the live stream to take over.
  stop() {
    this.mixer.stopAllAction();
    this.mixer.uncacheRoot(this.vrm.scene);
    this.vrm.humanoid.resetNormalizedPose();
    this.vrm.expressionManager?.resetValues();
  }
}
