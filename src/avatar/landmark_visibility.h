#pragma once

#include "orvane/avatar/humanoid.h"

#include <cstddef>

namespace orvane::avatar::detail {

// The landmarkers' own presence threshold.
inline constexpr float kDefaultVisibilityThreshold = 0.5F;

// A pose landmark counts as seen when its visibility reaches the threshold (frames without
// visibility count every landmark) and its image position lies inside the frame: the model
// still guesses the hips and legs of an upper-body framing, placing them below the bottom edge.
inline bool landmark_seen(const PoseLandmarks& pose, std::size_t index, float threshold) {
  if (!pose.present) return false;
  if (pose.has_visibility && !(pose.visibility[index] >= threshold)) return false;
  const Point3& p = pose.image[index];
  return p.x >= 0.0F && p.x <= 1.0F && p.y >= 0.0F && p.y <= 1.0F;
}

}  // namespace orvane::avatar::detail
