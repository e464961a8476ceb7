#pragma once

#include <span>

#include "geometry.h"
#include "orvane/vision/containers.h"

namespace orvane::vision {

// With visibility and presence (pose) or without (hand, face).
inline NormalizedLandmarks to_normalized(std::span<const RawLandmark> raw, bool with_scores) {
  NormalizedLandmarks out;
  out.landmarks.reserve(raw.size());
  for (const RawLandmark& r : raw) {
    NormalizedLandmark lm{r.x, r.y, r.z, {}, {}, {}};
    if (with_scores) {
      lm.visibility = r.visibility;
      lm.presence = r.presence;
    }
    out.landmarks.push_back(lm);
  }
  return out;
}

inline Landmarks to_world(std::span<const RawLandmark> raw, bool with_scores) {
  Landmarks out;
  out.landmarks.reserve(raw.size());
  for (const RawLandmark& r : raw) {
    Landmark lm{r.x, r.y, r.z, {}, {}, {}};
    if (with_scores) {
      lm.visibility = r.visibility;
      lm.presence = r.presence;
    }
    out.landmarks.push_back(lm);
  }
  return out;
}

}  // namespace orvane::vision
