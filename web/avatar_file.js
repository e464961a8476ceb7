// Reads a .vrm file into a VRM, refusing files that are not VRM avatars with a reason a person
// can act on.
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { VRMLoaderPlugin, VRMUtils } from '@pixiv/three-vrm';
import { AvatarFileError, checkVrmFile } from './vrm_file_check.js';
import { text } from './page_text.js';

export { AvatarFileError };

// `limits`: the file check's, lowered to what the GPU takes.
export async function parseVrm(bytes, name, limits) {
  checkVrmFile(bytes, name, limits);
  const loader = new GLTFLoader();
  loader.register((parser) => new VRMLoaderPlugin(parser));
  let gltf;
  try {
    gltf = await loader.parseAsync(bytes, '');
  } catch (error) {
    if (error.message.includes('VRMHumanoidLoaderPlugin')) {
      throw new AvatarFileError(text('avatar.noSkeletonBecause', { name, error: error.message }));
    }
    throw new AvatarFileError(text('avatar.notVrm', { name, error: error.message }));
  }
  const vrm = gltf.userData.vrm;
  if (!vrm) {
    throw new AvatarFileError(text('avatar.notVrmAvatar', { name }));
  }
  if (!vrm.humanoid?.getNormalizedBoneNode('hips')) {
    throw new AvatarFileError(text('avatar.noSkeleton', { name }));
  }
  // VRM 0.x avatars face -Z; turned around they face the viewer as VRM 1.0 ones do.
  VRMUtils.rotateVRM0(vrm);
  vrm.scene.traverse((object) => { object.frustumCulled = false; });
  return vrm;
}

export function isVrm0(vrm) {
  return vrm.meta?.metaVersion === '0';
}
