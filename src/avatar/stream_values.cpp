#include "orvane/avatar/stream_values.h"

#include <string>
#include <string_view>

namespace orvane::avatar {
namespace {

constexpr std::size_t kPoseLandmarkCount = 33;
constexpr std::size_t kHandLandmarkCount = 21;
constexpr std::size_t kFaceLandmarkCount = 478;
constexpr std::size_t kPoseLiveValueCount = 2 * 3 * kPoseLandmarkCount;                    // 198
constexpr std::size_t kPosePlaybackValueCount = kPoseLiveValueCount + kPoseLandmarkCount;  // 231
constexpr std::size_t kHandValueCount = 2 * 3 * kHandLandmarkCount;                        // 126
constexpr std::size_t kFaceValueCount = 3 * kFaceLandmarkCount;                            // 1434

[[noreturn]] void refuse(std::string_view part, std::size_t length, std::string_view expected) {
  throw StreamValueError(std::string(part) + " values: " + std::to_string(length) +
                         " values, expected " + std::string(expected) + " (or none)");
}

// Copies `points.size()` x, y, z triples starting at `values[first]`.
template <std::size_t N>
void copy_points(std::array<Point3, N>& points, std::span<const float> values, std::size_t first) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t at = first + 3 * i;
    points[i] = Point3{values[at], values[at + 1], values[at + 2]};
  }
}

}  // namespace

void set_pose_values(MotionFrame& frame, std::span<const float> values) {
  PoseLandmarks& pose = frame.pose;
  if (values.empty()) {
    pose.present = false;
    return;
  }
  if (values.size() != kPoseLiveValueCount && values.size() != kPosePlaybackValueCount)
    refuse("pose", values.size(), "198 or 231");
  copy_points(pose.image, values, 0);
  copy_points(pose.world, values, 3 * kPoseLandmarkCount);
  pose.has_visibility = values.size() == kPosePlaybackValueCount;
  if (pose.has_visibility) {
    for (std::size_t i = 0; i < kPoseLandmarkCount; ++i)
      pose.visibility[i] = values[kPoseLiveValueCount + i];
  }
  pose.present = true;
}

void set_hand_values(HandLandmarks& hand, std::span<const float> values) {
  if (values.empty()) {
    hand.present = false;
    return;
  }
  if (values.size() != kHandValueCount) refuse("hand", values.size(), "126");
  copy_points(hand.image, values, 0);
  copy_points(hand.world, values, 3 * kHandLandmarkCount);
  hand.present = true;
}

void set_face_values(MotionFrame& frame, std::span<const float> values) {
  FaceLandmarks& face = frame.face;
  if (values.empty()) {
    face.present = false;
    return;
  }
  if (values.size() != kFaceValueCount) refuse("face", values.size(), "1434");
  copy_points(face.points, values, 0);
  face.present = true;
}

void set_blendshape_values(MotionFrame& frame, std::span<const float> values) {
  FaceLandmarks& face = frame.face;
  if (values.empty()) {
    face.has_blendshapes = false;
    return;
  }
  if (values.size() != kBlendshapeCount) refuse("blendshape", values.size(), "52");
  for (std::size_t i = 0; i < kBlendshapeCount; ++i) face.blendshapes[i] = values[i];
  face.has_blendshapes = true;
}

}  // namespace orvane::avatar
