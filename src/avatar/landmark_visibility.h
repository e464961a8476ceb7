#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/solver.h"

#include <array>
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

// Whether each pose landmark is seen, frame after frame, without flickering at the threshold: a
// landmark becomes seen as `landmark_seen` says, and stays seen until its visibility drops
// below the threshold by `kVisibilityHysteresis` or it lies outside the frame by more than
// `kFrameMargin`.
inline constexpr float kVisibilityHysteresis = 0.2F;
inline constexpr float kFrameMargin = 0.05F;

inline void update_seen_landmarks(SeenLandmarks& seen, const PoseLandmarks& pose, float threshold) {
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) {
      seen[i] = landmark_seen(pose, i, threshold);
      continue;
    }
    const Point3& p = pose.image[i];
    const bool visible =
        !pose.has_visibility || pose.visibility[i] >= threshold - kVisibilityHysteresis;
    const bool inside = p.x >= -kFrameMargin && p.x <= 1.0F + kFrameMargin &&
                        p.y >= -kFrameMargin && p.y <= 1.0F + kFrameMargin;
    seen[i] = pose.present && visible && inside;
  }
}

}  // namespace orvane::avatar::detail
