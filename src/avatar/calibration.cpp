#include "orvane/avatar/calibration.h"

#include <algorithm>
#include <vector>

#include "expressions.h"
#include "landmark_visibility.h"
#include "picture_mirror.h"
#include "rest_geometry.h"
#include "root_motion.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar {
namespace {

using namespace detail;

template <typename T>
T median(std::vector<T>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The hip joints' height above the toes at rest on the skeleton: what stands between the floor
// and the hips' centre that the picture shows.
double hip_joints_height(const Skeleton& skeleton) {
  const auto rest = forward_kinematics(skeleton, HumanoidPose{});
  double height = 0.0;
  for (const auto& leg : kLegs) {
    const double toe = rest[index_of(leg.foot)].y + rest_tail(leg.foot).y;
    height += (rest[index_of(leg.upper_leg)].y - toe) / 2.0;
  }
  return height;
}

}  // namespace

Calibration calibrate(std::span<const MotionFrame> frames) {
  Calibration calibration;
  calibration.skeleton = measure_skeleton(frames);
  // Landmarks far out of bounds (a corrupt stream) measure nothing a person could have.
  const Skeleton reference = reference_skeleton();
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const Vec3 offset = calibration.skeleton.offsets[i];
    if (!is_finite(offset) || !(length(offset) <= kMaxCalibratedOffsetMetres))
      calibration.skeleton.offsets[i] = reference.offsets[i];
  }
  std::array<std::vector<float>, kBlendshapeCount> scores;
  std::vector<double> hips_below_centre;
  const double fov = SolverOptions{}.camera_horizontal_fov_deg;
  MotionFrame flipped;
  for (const MotionFrame& given : frames) {
    // In the mirrored view, as the solver reads every frame, so the sides match its scores.
    if (given.view == PictureView::camera) mirror_picture(given, flipped);
    const MotionFrame& frame = given.view == PictureView::camera ? flipped : given;
    if (frame.face.present && frame.face.has_blendshapes) {
      if (const auto sided = avatar_sided_blendshapes(frame.face.blendshapes))
        for (std::size_t i = 0; i < kBlendshapeCount; ++i) scores[i].push_back((*sided)[i]);
    }
    SeenLandmarks seen{};
    for (std::size_t i = 0; i < seen.size(); ++i)
      seen[i] = landmark_seen(frame.pose, i, kDefaultVisibilityThreshold);
    if (const auto hips = hips_in_camera(frame, seen, fov)) hips_below_centre.push_back(hips->y);
  }
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    if (!scores[i].empty()) calibration.resting_face[i] = median(scores[i]);
  // Camera space's y points down: hips below the centre put the camera above them.
  if (!hips_below_centre.empty()) {
    const double height = hip_joints_height(calibration.skeleton) + median(hips_below_centre);
    if (height >= 0.0 && height <= kMaxCameraHeightMetres)
      calibration.camera_height_metres = height;
  }
  return calibration;
}

std::array<float, kBlendshapeCount> remove_resting_face(
    const std::array<float, kBlendshapeCount>& scores,
    const std::array<float, kBlendshapeCount>& resting_face) {
  std::array<float, kBlendshapeCount> result{};
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    result[i] = std::clamp(scores[i] - resting_face[i], 0.0F, 1.0F);
  return result;
}

void apply_resting_face(HumanoidPose& pose,
                        const std::array<float, kBlendshapeCount>& resting_face) {
  pose.blendshapes = remove_resting_face(pose.blendshapes, resting_face);
  pose.expressions = expressions_from_blendshapes(pose.blendshapes);
}

}  // namespace orvane::avatar
