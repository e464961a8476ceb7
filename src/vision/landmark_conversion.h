#pragma once

#include <span>

#include "geometry.h"
#include "orvane/vision/containers.h"

namespace orvane::vision {

// Pose landmarks keep their visibility and presence; hand and face landmarks have none.
enum class Scores { kKeep, kDrop };

inline NormalizedLandmarks to_normalized(std::span<const RawLandmark> raw, Scores scores) {
  NormalizedLandmarks out;
  out.landmarks.reserve(raw.size());
  for (const RawLandmark& r : raw) {
    NormalizedLandmark lm{r.x, r.y, r.z, {}, {}, {}};
    if (scores == Scores::kKeep) {
      lm.visibility = r.visibility;
      lm.presence = r.presence;
    }
    out.landmarks.push_back(lm);
  }
  return out;
}

inline Landmarks to_world(std::span<const RawLandmark> raw, Scores scores) {
  Landmarks out;
  out.landmarks.reserve(raw.size());
  for (const RawLandmark& r : raw) {
    Landmark lm{r.x, r.y, r.z, {}, {}, {}};
    if (scores == Scores::kKeep) {
      lm.visibility = r.visibility;
      lm.presence = r.presence;
    }
    out.landmarks.push_back(lm);
  }
  return out;
}

}  // namespace orvane::vision
