#pragma once

// How the stream's landmarks map onto the avatar. The tracker's frames are mirrored (the stream
// calls the hand at pose landmark RIGHT_WRIST "/MP/LH", the person's left hand), so the
// landmarks MediaPipe labels RIGHT belong to the person's left side. Reflecting x and turning
// y up and z towards the viewer turns the mirrored camera space into the avatar's space
// (+X the character's left, +Y up, +Z towards the viewer), where the person's left drives the
// avatar's left bones.
#include "landmark_indices.h"
#include "orvane/avatar/humanoid.h"

#include <array>
#include <cstddef>

namespace orvane::avatar::detail {

// Pose or hand world landmark (metres, x right, y down, z away from the camera) in avatar axes.
inline Vec3 world_to_avatar(const Point3& p) {
  return {-static_cast<double>(p.x), -static_cast<double>(p.y), -static_cast<double>(p.z)};
}
// Face landmark as the stream sends it (frame widths, x right, y up, z away) in avatar axes.
inline Vec3 face_to_avatar(const Point3& p) {
  return {-static_cast<double>(p.x), static_cast<double>(p.y), -static_cast<double>(p.z)};
}
// The inverses, for building stream frames from avatar poses.
inline Point3 avatar_to_world(const Vec3& v) {
  return {static_cast<float>(-v.x), static_cast<float>(-v.y), static_cast<float>(-v.z)};
}
inline Point3 avatar_to_face(const Vec3& v) {
  return {static_cast<float>(-v.x), static_cast<float>(v.y), static_cast<float>(-v.z)};
}

struct ArmSide {
  HumanoidBone shoulder, upper_arm, lower_arm, hand;
  std::size_t shoulder_landmark, elbow_landmark, wrist_landmark;
  HandLandmarks MotionFrame::*hand_landmarks;
};
struct LegSide {
  HumanoidBone upper_leg, lower_leg, foot;
  std::size_t hip_landmark, knee_landmark, ankle_landmark, foot_index_landmark;
};

// Index 0 drives the avatar's left side, 1 its right.
inline constexpr std::array<ArmSide, 2> kArms{{
    {HumanoidBone::leftShoulder, HumanoidBone::leftUpperArm, HumanoidBone::leftLowerArm,
     HumanoidBone::leftHand, pose::kRightShoulder, pose::kRightElbow, pose::kRightWrist,
     &MotionFrame::left_hand},
    {HumanoidBone::rightShoulder, HumanoidBone::rightUpperArm, HumanoidBone::rightLowerArm,
     HumanoidBone::rightHand, pose::kLeftShoulder, pose::kLeftElbow, pose::kLeftWrist,
     &MotionFrame::right_hand},
}};
inline constexpr std::array<LegSide, 2> kLegs{{
    {HumanoidBone::leftUpperLeg, HumanoidBone::leftLowerLeg, HumanoidBone::leftFoot,
     pose::kRightHip, pose::kRightKnee, pose::kRightAnkle, pose::kRightFootIndex},
    {HumanoidBone::rightUpperLeg, HumanoidBone::rightLowerLeg, HumanoidBone::rightFoot,
     pose::kLeftHip, pose::kLeftKnee, pose::kLeftAnkle, pose::kLeftFootIndex},
}};

// A finger's three bones and its four hand landmarks (base joint .. tip).
struct Finger {
  std::array<HumanoidBone, 3> bones;
  std::size_t first_landmark;
};
inline constexpr std::size_t kFingerCount = 5;
using HandFingers = std::array<Finger, kFingerCount>;
inline constexpr std::array<HandFingers, 2> kFingers{{
    {{{{HumanoidBone::leftThumbMetacarpal, HumanoidBone::leftThumbProximal,
        HumanoidBone::leftThumbDistal},
       hand::kThumbCmc},
      {{HumanoidBone::leftIndexProximal, HumanoidBone::leftIndexIntermediate,
        HumanoidBone::leftIndexDistal},
       hand::kIndexMcp},
      {{HumanoidBone::leftMiddleProximal, HumanoidBone::leftMiddleIntermediate,
        HumanoidBone::leftMiddleDistal},
       hand::kMiddleMcp},
      {{HumanoidBone::leftRingProximal, HumanoidBone::leftRingIntermediate,
        HumanoidBone::leftRingDistal},
       hand::kRingMcp},
      {{HumanoidBone::leftLittleProximal, HumanoidBone::leftLittleIntermediate,
        HumanoidBone::leftLittleDistal},
       hand::kPinkyMcp}}},
    {{{{HumanoidBone::rightThumbMetacarpal, HumanoidBone::rightThumbProximal,
        HumanoidBone::rightThumbDistal},
       hand::kThumbCmc},
      {{HumanoidBone::rightIndexProximal, HumanoidBone::rightIndexIntermediate,
        HumanoidBone::rightIndexDistal},
       hand::kIndexMcp},
      {{HumanoidBone::rightMiddleProximal, HumanoidBone::rightMiddleIntermediate,
        HumanoidBone::rightMiddleDistal},
       hand::kMiddleMcp},
      {{HumanoidBone::rightRingProximal, HumanoidBone::rightRingIntermediate,
        HumanoidBone::rightRingDistal},
       hand::kRingMcp},
      {{HumanoidBone::rightLittleProximal, HumanoidBone::rightLittleIntermediate,
        HumanoidBone::rightLittleDistal},
       hand::kPinkyMcp}}},
}};

}  // namespace orvane::avatar::detail
