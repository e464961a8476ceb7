#include "orvane/avatar/skeleton.h"

#include <algorithm>
#include <vector>

#include "landmark_visibility.h"
#include "picture_mirror.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar {
namespace {

using namespace detail;
using H = HumanoidBone;

double median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Median of each measured distance over the frames where it was seen.
struct Samples {
  std::vector<double> torso, shoulder_width, hip_width;
  std::array<std::vector<double>, kHumanoidBoneCount> bone;  // length up to the bone's head
};

void sample_pose(const PoseLandmarks& pose, Samples& samples) {
  const auto seen = [&](std::size_t i) {
    return landmark_seen(pose, i, kDefaultVisibilityThreshold);
  };
  const auto at = [&](std::size_t i) { return world_to_avatar(pose.world[i]); };
  const auto distance = [&](std::size_t a, std::size_t b) { return length(at(a) - at(b)); };
  const bool shoulders = seen(pose::kLeftShoulder) && seen(pose::kRightShoulder);
  const bool hips = seen(pose::kLeftHip) && seen(pose::kRightHip);
  if (shoulders)
    samples.shoulder_width.push_back(distance(pose::kLeftShoulder, pose::kRightShoulder));
  if (hips) samples.hip_width.push_back(distance(pose::kLeftHip, pose::kRightHip));
  if (shoulders && hips) {
    samples.torso.push_back(length(midpoint(at(pose::kLeftShoulder), at(pose::kRightShoulder)) -
                                   midpoint(at(pose::kLeftHip), at(pose::kRightHip))));
  }
  const auto add = [&](H bone, std::size_t a, std::size_t b) {
    if (seen(a) && seen(b)) samples.bone[index_of(bone)].push_back(distance(a, b));
  };
  for (const auto& arm : kArms) {
    add(arm.lower_arm, arm.shoulder_landmark, arm.elbow_landmark);
    add(arm.hand, arm.elbow_landmark, arm.wrist_landmark);
  }
  for (const auto& leg : kLegs) {
    add(leg.lower_leg, leg.hip_landmark, leg.knee_landmark);
    add(leg.foot, leg.knee_landmark, leg.ankle_landmark);
  }
}

void sample_hand(const HandLandmarks& hand, const HandFingers& fingers, Samples& samples) {
  if (!hand.present) return;
  const auto at = [&](std::size_t i) { return world_to_avatar(hand.world[i]); };
  for (const auto& finger : fingers) {
    // Bone k's head is landmark first + k; the first bone's head hangs off the wrist.
    std::size_t from = hand::kWrist;
    for (std::size_t k = 0; k < finger.bones.size(); ++k) {
      const std::size_t to = finger.first_landmark + k;
      samples.bone[index_of(finger.bones[k])].push_back(length(at(to) - at(from)));
      from = to;
    }
  }
}

void set_length(Skeleton& skeleton, H bone, std::vector<double>& lengths) {
  if (lengths.empty()) return;
  Vec3& offset = skeleton.offsets[index_of(bone)];
  offset = normalized(offset) * median(lengths);
}

}  // namespace

Skeleton reference_skeleton() { return Skeleton{reference_offsets()}; }

Skeleton measure_skeleton(std::span<const MotionFrame> frames) {
  Samples samples;
  MotionFrame flipped;
  for (const auto& given : frames) {
    // Read in the mirrored view, as the solver does, so each side's lengths land on its bones.
    if (given.view == PictureView::camera) mirror_picture(given, flipped);
    const MotionFrame& frame = given.view == PictureView::camera ? flipped : given;
    sample_pose(frame.pose, samples);
    sample_hand(frame.left_hand, kFingers[0], samples);
    sample_hand(frame.right_hand, kFingers[1], samples);
  }
  Skeleton skeleton = reference_skeleton();
  auto& offsets = skeleton.offsets;
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    set_length(skeleton, static_cast<H>(i), samples.bone[i]);
  }
  // The torso: hip centre to shoulder centre runs down the legs' attachment and up the spine
  // chain to the shoulders; scale those heights together.
  constexpr std::array kTorsoHeights{H::leftUpperLeg, H::rightUpperLeg, H::spine,        H::chest,
                                     H::upperChest,   H::leftShoulder,  H::rightShoulder};
  if (!samples.torso.empty()) {
    const auto& ref = reference_offsets();
    const double rest = ref[index_of(H::spine)].y + ref[index_of(H::chest)].y +
                        ref[index_of(H::upperChest)].y + ref[index_of(H::leftShoulder)].y -
                        ref[index_of(H::leftUpperLeg)].y;
    const double scale = median(samples.torso) / rest;
    for (const H bone : kTorsoHeights) offsets[index_of(bone)].y *= scale;
  }
  if (!samples.shoulder_width.empty()) {
    const double rest =
        2.0 * (offsets[index_of(H::leftShoulder)].x + offsets[index_of(H::leftUpperArm)].x);
    const double scale = median(samples.shoulder_width) / rest;
    for (const H bone : {H::leftShoulder, H::rightShoulder, H::leftUpperArm, H::rightUpperArm}) {
      offsets[index_of(bone)].x *= scale;
    }
  }
  if (!samples.hip_width.empty()) {
    const double half = median(samples.hip_width) / 2.0;
    offsets[index_of(H::leftUpperLeg)].x = half;
    offsets[index_of(H::rightUpperLeg)].x = -half;
  }
  return skeleton;
}

std::array<Vec3, kHumanoidBoneCount> forward_kinematics(const Skeleton& skeleton,
                                                        const HumanoidPose& pose) {
  std::array<Vec3, kHumanoidBoneCount> positions{};
  std::array<Quat, kHumanoidBoneCount> world{};
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const auto parent = parent_bone(static_cast<H>(i));
    if (!parent) {
      positions[i] = skeleton.offsets[i] + pose.hips_position;
      world[i] = pose.rotations[i];
      continue;
    }
    const std::size_t p = index_of(*parent);
    positions[i] = positions[p] + rotate(world[p], skeleton.offsets[i]);
    world[i] = world[p] * pose.rotations[i];
  }
  return positions;
}

}  // namespace orvane::avatar
