#include "relaxed_pose.h"

#include <array>
#include <cmath>

#include "rest_geometry.h"
#include "rotation_math.h"

namespace orvane::avatar::detail {
namespace {

// The upper arm turns down from the T-pose by this much, leaving a hand's breadth between the
// hand and the thigh; the elbow bends forward by the second.
constexpr double kArmDownRad = 80.0 * kPi / 180.0;
constexpr double kElbowBendRad = 15.0 * kPi / 180.0;

Quat bent_forward(HumanoidBone lower_arm) {
  const Vec3 along = normalized(rest_tail(lower_arm));
  const Vec3 bend = rest_flexion_direction(lower_arm);
  return shortest_arc(along, along * std::cos(kElbowBendRad) + bend * std::sin(kElbowBendRad));
}

std::array<Quat, kHumanoidBoneCount> relaxed_pose() {
  std::array<Quat, kHumanoidBoneCount> pose{};
  // About +Z, -X turns down towards -Y by a positive angle and +X by a negative one.
  pose[index_of(HumanoidBone::leftUpperArm)] = axis_angle({0.0, 0.0, 1.0}, -kArmDownRad);
  pose[index_of(HumanoidBone::rightUpperArm)] = axis_angle({0.0, 0.0, 1.0}, kArmDownRad);
  pose[index_of(HumanoidBone::leftLowerArm)] = bent_forward(HumanoidBone::leftLowerArm);
  pose[index_of(HumanoidBone::rightLowerArm)] = bent_forward(HumanoidBone::rightLowerArm);
  return pose;
}

}  // namespace

Quat relaxed_rotation(HumanoidBone bone) {
  static const auto pose = relaxed_pose();
  return pose[index_of(bone)];
}

}  // namespace orvane::avatar::detail
