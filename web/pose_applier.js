// Puts a decoded frame on a VRM's normalized humanoid and its expressions. three-vrm then
// carries the normalized pose to the real bones in vrm.update().
import { BONE_NAMES, EXPRESSION_NAMES } from './pose_message.js';
import { isVrm0 } from './avatar_file.js';

const MIRRORED_EXPRESSIONS = {
  blinkLeft: 'blinkRight', blinkRight: 'blinkLeft', lookLeft: 'lookRight', lookRight: 'lookLeft',
};

function mirroredBoneName(name) {
  if (name.startsWith('left')) return 'right' + name.slice(4);
  if (name.startsWith('right')) return 'left' + name.slice(5);
  return name;
}

export class PoseApplier {
  constructor(vrm) {
    this.vrm = vrm;
    // A VRM 0.x rig is turned about Y: its local x and z axes point the other way.
    this.axisSign = isVrm0(vrm) ? -1 : 1;
    this.hipsRest = vrm.humanoid.getNormalizedBoneNode('hips').position.clone();
  }

  applyBones(frame, { mirror = false } = {}) {
    const humanoid = this.vrm.humanoid;
    const s = this.axisSign;
    BONE_NAMES.forEach((name, i) => {
      const node = humanoid.getNormalizedBoneNode(mirror ? mirroredBoneName(name) : name);
      if (!node) return;
      const [x, y, z, w] = frame.rotations[i];
      // A mirror in the YZ plane keeps x and negates the y and z parts of a rotation.
      if (mirror) node.quaternion.set(s * x, -y, -s * z, w);
      else node.quaternion.set(s * x, y, s * z, w);
    });
    const [px, py, pz] = frame.hipsPosition;
    humanoid.getNormalizedBoneNode('hips').position.set(
      this.hipsRest.x + s * (mirror ? -px : px), this.hipsRest.y + py, this.hipsRest.z + s * pz);
  }

  // The face's expressions (none before the first frame); `mouth`, from lip-sync, raises the
  // mouth expressions above the face's own values. Returns the weights set.
  applyExpressions(expressions, { mirror = false, mouth = null } = {}) {
    const weights = {};
    EXPRESSION_NAMES.forEach((name, i) => {
      const target = mirror ? (MIRRORED_EXPRESSIONS[name] ?? name) : name;
      weights[target] = Math.max(expressions?.[i] ?? 0, mouth?.[target] ?? 0);
    });
    const manager = this.vrm.expressionManager;
    if (manager) for (const [name, weight] of Object.entries(weights)) manager.setValue(name, weight);
    return weights;
  }
}
