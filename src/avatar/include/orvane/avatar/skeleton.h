#pragma once

#include "orvane/avatar/humanoid.h"

#include <array>
#include <span>

namespace orvane::avatar {

// Rest (T-)pose of a humanoid: each bone's head relative to its parent's head, in metres, in the
// avatar's coordinates (glTF: +Y up, facing +Z). The hips' offset is its height above the floor.
struct Skeleton {
  std::array<Vec3, kHumanoidBoneCount> offsets{};
};

// Proportions of an average adult, for tests and when nothing has been measured.
Skeleton reference_skeleton();

// A skeleton with the person's own bone lengths: for each bone, the median over the frames in
// which its landmarks were seen of the distance between them (pose and hand world landmarks),
// placed along the reference skeleton's directions. Bones never seen keep the reference length.
Skeleton measure_skeleton(std::span<const MotionFrame> frames);

// World positions of every bone's head for a pose on a skeleton (hips at offset + position).
std::array<Vec3, kHumanoidBoneCount> forward_kinematics(const Skeleton& skeleton,
                                                        const HumanoidPose& pose);

}  // namespace orvane::avatar
