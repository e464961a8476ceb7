#pragma once

#include <cstddef>
#include <vector>

namespace orvane::projects {

// Lengths of the full lists of a frame record; every list is either empty or this long.
inline constexpr std::size_t kFaceValues = 1434;      // 478 landmarks x, y, z
inline constexpr std::size_t kBlendshapeValues = 52;  // one score per face model category
inline constexpr std::size_t kPoseValues = 231;  // 33 image + 33 world landmarks, 33 visibilities
inline constexpr std::size_t kHandValues = 126;  // 21 image + 21 world landmarks

// What offline detection found in one video frame. An empty list means not found (or, for the
// face, withheld because a hand covered it).
struct FrameRecord {
  double y_scale = 0.0;
  std::vector<double> face_lm;
  std::vector<double> blendshapes;
  std::vector<double> pose_full;
  std::vector<double> lh;
  std::vector<double> rh;

  friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
};

// Element i is the record of frame i of the stretch it covers.
using FrameRecords = std::vector<FrameRecord>;

}  // namespace orvane::projects
