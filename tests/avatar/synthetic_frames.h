#pragma once

// Stream frames made from a humanoid pose by forward kinematics, for round trips through the
// solver: pose world and image landmarks, both hands' landmarks, and the canonical face turned
// with the head.
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

namespace orvane::avatar::test {

enum class Part : unsigned {
  none = 0,
  left_hand = 1U << 0U,  // the stream's "/MP/LH", the avatar's left hand
  right_hand = 1U << 1U,
  face = 1U << 2U,
  legs = 1U << 3U,  // hips, knees, ankles and feet
};
constexpr Part operator|(Part a, Part b) {
  return static_cast<Part>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Part set, Part part) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(part)) != 0U;
}
inline constexpr Part kEverything = Part::left_hand | Part::right_hand | Part::face | Part::legs;

// The frame a camera would give for `pose` on `skeleton`; parts left out of `seen` are absent
// (hands, face) or below the frame's edge with low visibility (legs).
MotionFrame synthetic_frame(const Skeleton& skeleton, const HumanoidPose& pose, Part seen,
                            double time_seconds = 0.0);

// World rotation of every bone (product of the local rotations from the hips down).
std::array<Quat, kHumanoidBoneCount> world_rotations(const HumanoidPose& pose);

}  // namespace orvane::avatar::test
