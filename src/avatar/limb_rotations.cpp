#include "limb_rotations.h"

#include "rest_geometry.h"
#include "rotation_math.h"

namespace orvane::avatar::detail {
namespace {

// Below this bend the bend plane is not trusted; above the second it is fully.
constexpr double kBendTrustStartRad = 10.0 * kPi / 180.0;
constexpr double kBendTrustFullRad = 30.0 * kPi / 180.0;
// Spread is measured in the palm plane; a finger bent nearly straight down shows none.
constexpr double kSpreadTrustStartCos = 0.1;
constexpr double kSpreadTrustFullCos = 0.35;
// Joint ranges past which landmarks are wrong rather than the hand (generous on purpose).
constexpr double kDeg = kPi / 180.0;
constexpr double kMinFlexRad = -30.0 * kDeg;
constexpr double kMaxFlexRad = 120.0 * kDeg;
constexpr double kMaxSpreadRad = 40.0 * kDeg;
// Forearm twist from palm down: turning the palm up is -180 degrees about the left forearm's
// axis (+X) and +180 about the right one's (-X); the range is centred on thumb-up.
constexpr double kForearmTwistCentreRad = 80.0 * kDeg;
constexpr double kForearmTwistReachRad = 110.0 * kDeg;

double wrapped(double angle_rad) { return std::remainder(angle_rad, 2.0 * kPi); }

}  // namespace

Quat aim_with_bend(HumanoidBone bone, Vec3 upper, std::optional<Vec3> lower) {
  const Vec3 axis = normalized(upper);
  const Quat swing = shortest_arc(rest_tail(bone), axis);
  if (!lower) return swing;
  const Vec3 next = normalized(*lower);
  const double bend_rad = std::acos(std::clamp(dot(axis, next), -1.0, 1.0));
  const double trust =
      smoothstep((bend_rad - kBendTrustStartRad) / (kBendTrustFullRad - kBendTrustStartRad));
  if (trust <= 0.0) return swing;
  const Vec3 seen_bend = normalized(next - axis * dot(next, axis));
  const Vec3 rest_bend = rotate(swing, rest_flexion_direction(bone));
  const double turn_rad =
      std::atan2(dot(cross(rest_bend, seen_bend), axis), dot(rest_bend, seen_bend));
  return axis_angle(axis, trust * turn_rad) * swing;
}

Quat swing_to(HumanoidBone bone, Vec3 direction_local) {
  return shortest_arc(rest_tail(bone), direction_local);
}

Quat with_forearm_twist(HumanoidBone lower_arm, Quat upper_arm_world, Quat swing, Quat hand_world) {
  const Vec3 axis = normalized(rest_tail(lower_arm));
  const Quat twist = twist_about(conjugate(upper_arm_world * swing) * hand_world, axis);
  const double twist_rad =
      2.0 * std::atan2(twist.x * axis.x + twist.y * axis.y + twist.z * axis.z, twist.w);
  const double centre_rad =
      lower_arm == HumanoidBone::leftLowerArm ? -kForearmTwistCentreRad : kForearmTwistCentreRad;
  const double from_centre_rad =
      std::clamp(wrapped(twist_rad - centre_rad), -kForearmTwistReachRad, kForearmTwistReachRad);
  return swing * axis_angle(axis, centre_rad + from_centre_rad);
}

std::optional<Quat> hand_rotation(HumanoidBone hand, Vec3 wrist, Vec3 index_knuckle,
                                  Vec3 little_knuckle) {
  const auto& offsets = reference_offsets();
  const bool left = hand == HumanoidBone::leftHand;
  const Vec3 rest_index =
      offsets[index_of(left ? HumanoidBone::leftIndexProximal : HumanoidBone::rightIndexProximal)];
  const Vec3 rest_little = offsets[index_of(left ? HumanoidBone::leftLittleProximal
                                                 : HumanoidBone::rightLittleProximal)];
  return align_frames(midpoint(rest_index, rest_little), rest_index - rest_little,
                      midpoint(index_knuckle, little_knuckle) - wrist,
                      index_knuckle - little_knuckle);
}

Quat finger_rotation(HumanoidBone bone, Vec3 direction_local, FingerJoint joint) {
  const Vec3 along = normalized(rest_tail(bone));
  const Vec3 flexion = rest_flexion_direction(bone);
  const Vec3 hinge = cross(along, flexion);
  const Vec3 d = normalized(direction_local);
  if (joint == FingerJoint::kOuter) {
    // The whole turn onto the seen direction: the base joint's spread is bounded and its twist
    // unknown, so the next joint's hinge is seldom where the landmarks bend.
    const double flex_rad = std::atan2(dot(d, flexion), dot(d, along));
    if (flex_rad >= kMinFlexRad && flex_rad <= kMaxFlexRad) return shortest_arc(along, d);
    return axis_angle(hinge, std::clamp(flex_rad, kMinFlexRad, kMaxFlexRad));
  }
  const double seen_flex_rad = std::asin(std::clamp(dot(d, flexion), -1.0, 1.0));
  const double trust = smoothstep((std::cos(seen_flex_rad) - kSpreadTrustStartCos) /
                                  (kSpreadTrustFullCos - kSpreadTrustStartCos));
  const double flex_rad = std::clamp(seen_flex_rad, kMinFlexRad, kMaxFlexRad);
  const double spread_rad =
      std::clamp(trust * std::atan2(dot(d, hinge), dot(d, along)), -kMaxSpreadRad, kMaxSpreadRad);
  return axis_angle(-flexion, spread_rad) * axis_angle(hinge, flex_rad);
}

}  // namespace orvane::avatar::detail
