#pragma once

// Where the hips are, frame by frame: on the floor by the feet, across it by the person's place
// in the picture. See the library README ("Floor and root").
//
// Inputs: one frame in the mirrored view, which pose landmarks are seen, the bones' shown local
// rotations and the skeleton they turn. Output: the hips' offset from their rest position.
#include <array>
#include <optional>

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/solver.h"

namespace orvane::avatar::detail {

// The hips' centre in camera space (metres; x right, y down, z away from the camera in the
// mirrored picture), from its place in the picture and its distance, which the person's
// apparent size gives against the world landmarks' metres: a pinhole camera of the given
// horizontal field of view, centred on the picture. None when the hips or the shoulders are not
// seen, or the figures are out of physical bounds.
std::optional<Vec3> hips_in_camera(const MotionFrame& frame, const SeenLandmarks& seen,
                                   double horizontal_fov_deg);

// Where the lowest heel or toe stands in the rest pose of a skeleton, relative to its hips:
// the floor's height, found once per skeleton.
double rest_floor_height(const std::array<Vec3, kHumanoidBoneCount>& offsets);

// The hips' offset from their rest position this frame; keeps what it measures in `state`. A
// planted foot's leg is turned (two-bone IK) to keep the foot where it was planted.
Vec3 update_root(RootState& state, const MotionFrame& frame, const SeenLandmarks& seen,
                 std::array<Quat, kHumanoidBoneCount>& rotations,
                 const std::array<Vec3, kHumanoidBoneCount>& offsets, double floor_height,
                 double dt_seconds, const SolverOptions& options);

}  // namespace orvane::avatar::detail
