#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <array>
#include <optional>
#include <span>

namespace orvane::avatar {

// What a few seconds of the person standing still, facing the camera with arms relaxed, say
// about them: their bone lengths, the face they make at rest and where the camera stands.
struct Calibration {
  Skeleton skeleton = reference_skeleton();
  // Each blendshape's score at rest, named by the avatar's sides as HumanoidPose::blendshapes
  // are; subtracted from every solved frame so that a resting face shows no expression.
  std::array<float, kBlendshapeCount> resting_face{};
  // The camera's height above the floor the person stands on (metres), from how far below the
  // picture's centre their hips are at their distance, for a level camera; none when the hips
  // and shoulders were never seen.
  std::optional<double> camera_height_metres;
};

// Bounds on what a calibration holds: a bone's offset, and the camera's height.
inline constexpr double kMaxCalibratedOffsetMetres = 2.0;
inline constexpr double kMaxCameraHeightMetres = 10.0;

// The person's bones (measure_skeleton; a bone measured longer than kMaxCalibratedOffsetMetres
// or not as a number keeps the reference length), the median of each blendshape score over the
// frames with scores (avatar-sided, as the solver reads them) and the camera's height, median over
// the frames, with the camera's field of view the solver assumes by default (none when that is
// outside 0..kMaxCameraHeightMetres).
Calibration calibrate(std::span<const MotionFrame> frames);

// Each score less its resting value, clamped to 0..1.
std::array<float, kBlendshapeCount> remove_resting_face(
    const std::array<float, kBlendshapeCount>& scores,
    const std::array<float, kBlendshapeCount>& resting_face);

// The solved pose's blendshapes less the resting face, and its expressions worked out again
// from them. A pose without scores this frame keeps the last ones, so it is treated alike.
void apply_resting_face(HumanoidPose& pose,
                        const std::array<float, kBlendshapeCount>& resting_face);

}  // namespace orvane::avatar
