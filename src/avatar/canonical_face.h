#pragma once

// MediaPipe's canonical face (centimetres; x towards the image's right for a face looking at
// the camera, y up, z towards the camera) and the weighted landmarks its rigid fit relies on,
// generated from the face landmarker bundle by scripts/generate_canonical_face.py.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::avatar::detail {

struct CanonicalPoint {
  float x, y, z;
};
struct WeightedFacePoint {
  std::uint32_t index;
  float weight;
};

inline constexpr std::size_t kCanonicalFacePointCount = 468;
inline constexpr std::size_t kCanonicalFaceBasisCount = 33;

extern const std::array<CanonicalPoint, kCanonicalFacePointCount> kCanonicalFacePoints;
extern const std::array<WeightedFacePoint, kCanonicalFaceBasisCount> kCanonicalFaceBasis;

}  // namespace orvane::avatar::detail
