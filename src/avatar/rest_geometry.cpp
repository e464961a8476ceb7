#include "rest_geometry.h"

#include "rotation_math.h"

namespace orvane::avatar::detail {
namespace {

using H = HumanoidBone;

constexpr Vec3 mirrored(Vec3 v) { return {-v.x, v.y, v.z}; }

constexpr double kInvSqrt2 = 0.70710678118654752;
// Left-hand thumb axis at rest: out and forward from the palm.
constexpr Vec3 kLeftThumbAxis{kInvSqrt2, 0.0, kInvSqrt2};

struct LeftSideBone {
  H left;
  H right;
  Vec3 offset;  // left side; the right side mirrors x
};

constexpr std::array<LeftSideBone, 23> kLimbOffsets{{
    {H::leftShoulder, H::rightShoulder, {0.02, 0.10, 0.0}},
    {H::leftUpperArm, H::rightUpperArm, {0.15, 0.0, 0.0}},
    {H::leftLowerArm, H::rightLowerArm, {0.27, 0.0, 0.0}},
    {H::leftHand, H::rightHand, {0.25, 0.0, 0.0}},
    {H::leftUpperLeg, H::rightUpperLeg, {0.09, -0.05, 0.0}},
    {H::leftLowerLeg, H::rightLowerLeg, {0.0, -0.42, 0.0}},
    {H::leftFoot, H::rightFoot, {0.0, -0.41, 0.0}},
    {H::leftEye, H::rightEye, {0.032, 0.06, 0.085}},
    {H::leftThumbMetacarpal, H::rightThumbMetacarpal, {0.025, 0.0, 0.02}},
    {H::leftThumbProximal, H::rightThumbProximal, kLeftThumbAxis * 0.045},
    {H::leftThumbDistal, H::rightThumbDistal, kLeftThumbAxis * 0.032},
    {H::leftIndexProximal, H::rightIndexProximal, {0.09, 0.0, 0.025}},
    {H::leftIndexIntermediate, H::rightIndexIntermediate, {0.042, 0.0, 0.0}},
    {H::leftIndexDistal, H::rightIndexDistal, {0.025, 0.0, 0.0}},
    {H::leftMiddleProximal, H::rightMiddleProximal, {0.092, 0.0, 0.004}},
    {H::leftMiddleIntermediate, H::rightMiddleIntermediate, {0.046, 0.0, 0.0}},
    {H::leftMiddleDistal, H::rightMiddleDistal, {0.028, 0.0, 0.0}},
    {H::leftRingProximal, H::rightRingProximal, {0.086, 0.0, -0.015}},
    {H::leftRingIntermediate, H::rightRingIntermediate, {0.042, 0.0, 0.0}},
    {H::leftRingDistal, H::rightRingDistal, {0.027, 0.0, 0.0}},
    {H::leftLittleProximal, H::rightLittleProximal, {0.078, 0.0, -0.032}},
    {H::leftLittleIntermediate, H::rightLittleIntermediate, {0.033, 0.0, 0.0}},
    {H::leftLittleDistal, H::rightLittleDistal, {0.02, 0.0, 0.0}},
}};

std::array<Vec3, kHumanoidBoneCount> build_offsets() {
  std::array<Vec3, kHumanoidBoneCount> offsets{};
  offsets[index_of(H::hips)] = {0.0, 0.95, 0.0};
  offsets[index_of(H::spine)] = {0.0, 0.08, 0.0};
  offsets[index_of(H::chest)] = {0.0, 0.12, 0.0};
  offsets[index_of(H::upperChest)] = {0.0, 0.12, 0.0};
  offsets[index_of(H::neck)] = {0.0, 0.15, 0.0};
  offsets[index_of(H::head)] = {0.0, 0.10, 0.0};
  for (const auto& bone : kLimbOffsets) {
    offsets[index_of(bone.left)] = bone.offset;
    offsets[index_of(bone.right)] = mirrored(bone.offset);
  }
  return offsets;
}

// Bones past the last joint the landmarks show: their tails at rest (left side).
constexpr Vec3 kHeadTail{0.0, 0.15, 0.0};
constexpr Vec3 kEyeTail{0.0, 0.0, 0.02};
constexpr Vec3 kLeftFootTail{0.0, -0.05, 0.14};

bool is_left(H bone) {
  const auto name = index_of(bone);
  return (name >= index_of(H::leftShoulder) && name <= index_of(H::leftHand)) ||
         (name >= index_of(H::leftUpperLeg) && name <= index_of(H::leftFoot)) ||
         (name >= index_of(H::leftThumbMetacarpal) && name <= index_of(H::leftLittleDistal)) ||
         bone == H::leftEye;
}

bool is_finger(H bone) { return index_of(bone) >= index_of(H::leftThumbMetacarpal); }
bool is_thumb(H bone) {
  return (bone >= H::leftThumbMetacarpal && bone <= H::leftThumbDistal) ||
         (bone >= H::rightThumbMetacarpal && bone <= H::rightThumbDistal);
}
bool is_distal(H bone) {
  switch (bone) {
    case H::leftThumbDistal:
    case H::leftIndexDistal:
    case H::leftMiddleDistal:
    case H::leftRingDistal:
    case H::leftLittleDistal:
    case H::rightThumbDistal:
    case H::rightIndexDistal:
    case H::rightMiddleDistal:
    case H::rightRingDistal:
    case H::rightLittleDistal:
      return true;
    default:
      return false;
  }
}

Vec3 on_side(H bone, Vec3 left) { return is_left(bone) ? left : mirrored(left); }

}  // namespace

const std::array<Vec3, kHumanoidBoneCount>& reference_offsets() {
  static const auto offsets = build_offsets();
  return offsets;
}

std::optional<HumanoidBone> chain_child(HumanoidBone bone) {
  switch (bone) {
    case H::neck:
      return H::head;
    case H::leftUpperArm:
      return H::leftLowerArm;
    case H::leftLowerArm:
      return H::leftHand;
    case H::rightUpperArm:
      return H::rightLowerArm;
    case H::rightLowerArm:
      return H::rightHand;
    case H::leftUpperLeg:
      return H::leftLowerLeg;
    case H::leftLowerLeg:
      return H::leftFoot;
    case H::rightUpperLeg:
      return H::rightLowerLeg;
    case H::rightLowerLeg:
      return H::rightFoot;
    default:
      break;
  }
  if (is_finger(bone) && !is_distal(bone)) return static_cast<H>(index_of(bone) + 1);
  return std::nullopt;
}

Vec3 rest_tail(HumanoidBone bone) {
  if (const auto child = chain_child(bone)) return reference_offsets()[index_of(*child)];
  if (bone == H::head) return kHeadTail;
  if (bone == H::leftEye || bone == H::rightEye) return kEyeTail;
  if (bone == H::leftFoot || bone == H::rightFoot) return on_side(bone, kLeftFootTail);
  // A fingertip lies past the distal joint, along the distal bone, a little shorter than it.
  if (is_distal(bone)) return reference_offsets()[index_of(bone)] * 0.85;
  return {};
}

Vec3 rest_flexion_direction(HumanoidBone bone) {
  if (is_thumb(bone)) return on_side(bone, normalized(Vec3{0.5, -1.0, -0.5}));
  if (is_finger(bone)) return {0.0, -1.0, 0.0};
  switch (bone) {
    case H::leftUpperArm:
    case H::leftLowerArm:
    case H::rightUpperArm:
    case H::rightLowerArm:
      return {0.0, 0.0, 1.0};
    case H::leftUpperLeg:
    case H::leftLowerLeg:
    case H::rightUpperLeg:
    case H::rightLowerLeg:
      return {0.0, 0.0, -1.0};
    default:
      return {};
  }
}

}  // namespace orvane::avatar::detail
