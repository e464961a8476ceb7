/*
 * Compile-time constants that give names to positions in the models' output lists, with one
 * namespace per list and one table that turns a blendshape index back into its category name. The
 * same number means different things in different namespaces: 0 is kNose, kWrist and kNeutral, so
 * a constant is meaningful only with the list its namespace belongs to. Many positions have no
 * constant, and the gaps in the numbering are real entries of the lists. Changing a value silently
 * selects another point, since nothing here ties it to a model at compile time.
 */
#pragma once

// MediaPipe's landmark and blendshape indices by name (model order), so that code says which
// point it means. The motion stream carries landmarks in this order too.
#include <array>
#include <cstddef>
#include <string_view>

namespace orvane::vision {

namespace pose_landmark {
// Of the named pairs, the left side has the odd index and the right side the next even one, such
// as 11 and 12 for the shoulders or 31 and 32 for the foot points. Indices 1 to 10 and 17 to 22
// are landmarks without a name here.
inline constexpr std::size_t kNose = 0;
inline constexpr std::size_t kLeftShoulder = 11;
inline constexpr std::size_t kRightShoulder = 12;
inline constexpr std::size_t kLeftElbow = 13;
inline constexpr std::size_t kRightElbow = 14;
inline constexpr std::size_t kLeftWrist = 15;
inline constexpr std::size_t kRightWrist = 16;
inline constexpr std::size_t kLeftHip = 23;
inline constexpr std::size_t kRightHip = 24;
inline constexpr std::size_t kLeftKnee = 25;
inline constexpr std::size_t kRightKnee = 26;
inline constexpr std::size_t kLeftAnkle = 27;
inline constexpr std::size_t kRightAnkle = 28;
inline constexpr std::size_t kLeftHeel = 29;
inline constexpr std::size_t kRightHeel = 30;
inline constexpr std::size_t kLeftFootIndex = 31;
inline constexpr std::size_t kRightFootIndex = 32;
// The landmark network's two extra points, for the next frame's region: its centre and a point
// that gives its size and rotation.
inline constexpr std::size_t kAlignmentCenter = 33;
// Both extra points lie past the 33 landmarks of a result. PoseLandmarker::Impl reads them from
// the network's raw list of 39 and then cuts that list to 33, so they must not be used to index a
// PoseLandmarkerResult.
inline constexpr std::size_t kAlignmentScale = 34;
}  // namespace pose_landmark

namespace hand_landmark {
// After the wrist, finger f (thumb 0, pinky 4) starts at 1 + 4 * f, so the ring finger starts at
// 13 and its tip is 13 + 3 = 16.
inline constexpr std::size_t kWrist = 0;
inline constexpr std::size_t kThumbCmc = 1;
inline constexpr std::size_t kThumbMcp = 2;
inline constexpr std::size_t kThumbIp = 3;
inline constexpr std::size_t kThumbTip = 4;
inline constexpr std::size_t kIndexMcp = 5;
inline constexpr std::size_t kIndexPip = 6;
inline constexpr std::size_t kMiddleMcp = 9;
inline constexpr std::size_t kMiddlePip = 10;
inline constexpr std::size_t kRingMcp = 13;
inline constexpr std::size_t kRingPip = 14;
inline constexpr std::size_t kPinkyMcp = 17;
inline constexpr std::size_t kPinkyPip = 18;
// Each finger's four landmarks follow one another: base joint, two middle joints, tip.
inline constexpr std::size_t kJointsPerFinger = 4;
}  // namespace hand_landmark

namespace face_landmark {
// Mesh points take indices 0 to 467, so the count is also the first index after the mesh.
inline constexpr std::size_t kMeshPointCount = 468;
// MediaPipe names these by the person's side in an unmirrored image ("right eye": image left).
inline constexpr std::size_t kRightEyeOuter = 33;
inline constexpr std::size_t kRightEyeInner = 133;
inline constexpr std::size_t kRightEyeUpper = 159;
inline constexpr std::size_t kRightEyeLower = 145;
// Equal to kMeshPointCount, so it exists only in a list that goes on past the mesh.
inline constexpr std::size_t kRightIrisCenter = 468;
inline constexpr std::size_t kLeftEyeOuter = 263;
inline constexpr std::size_t kLeftEyeInner = 362;
inline constexpr std::size_t kLeftEyeUpper = 386;
inline constexpr std::size_t kLeftEyeLower = 374;
// Five after the right iris centre; a list must hold at least 474 points for this index to be
// valid.
inline constexpr std::size_t kLeftIrisCenter = 473;
}  // namespace face_landmark

namespace blendshape {
// Each value must equal the position of the same category in kBlendshapeNames: kJawOpen is 25, and
// entry 25 there is "jawOpen". A change to one side needs the same change to the other.
inline constexpr std::size_t kNeutral = 0;
inline constexpr std::size_t kBrowDownLeft = 1;
inline constexpr std::size_t kBrowDownRight = 2;
inline constexpr std::size_t kBrowInnerUp = 3;
// The eye categories run from 9 to 22 without a gap, left before right in each pair.
inline constexpr std::size_t kEyeBlinkLeft = 9;
inline constexpr std::size_t kEyeBlinkRight = 10;
inline constexpr std::size_t kEyeLookDownLeft = 11;
inline constexpr std::size_t kEyeLookDownRight = 12;
inline constexpr std::size_t kEyeLookInLeft = 13;
inline constexpr std::size_t kEyeLookInRight = 14;
inline constexpr std::size_t kEyeLookOutLeft = 15;
inline constexpr std::size_t kEyeLookOutRight = 16;
inline constexpr std::size_t kEyeLookUpLeft = 17;
inline constexpr std::size_t kEyeLookUpRight = 18;
inline constexpr std::size_t kEyeSquintLeft = 19;
inline constexpr std::size_t kEyeSquintRight = 20;
inline constexpr std::size_t kEyeWideLeft = 21;
inline constexpr std::size_t kEyeWideRight = 22;
inline constexpr std::size_t kJawOpen = 25;
inline constexpr std::size_t kMouthFrownLeft = 30;
inline constexpr std::size_t kMouthFrownRight = 31;
inline constexpr std::size_t kMouthFunnel = 32;
inline constexpr std::size_t kMouthPucker = 38;
inline constexpr std::size_t kMouthSmileLeft = 44;
inline constexpr std::size_t kMouthSmileRight = 45;
inline constexpr std::size_t kMouthStretchLeft = 46;
inline constexpr std::size_t kMouthStretchRight = 47;
inline constexpr std::size_t kMouthUpperUpLeft = 48;
inline constexpr std::size_t kMouthUpperUpRight = 49;
}  // namespace blendshape

// Blendshape categories in the order of the blendshape network's output.
inline constexpr std::array<std::string_view, 52> kBlendshapeNames{
    {"_neutral",         "browDownLeft",      "browDownRight",      "browInnerUp",
     "browOuterUpLeft",  "browOuterUpRight",  "cheekPuff",          "cheekSquintLeft",
     "cheekSquintRight", "eyeBlinkLeft",      "eyeBlinkRight",      "eyeLookDownLeft",
     "eyeLookDownRight", "eyeLookInLeft",     "eyeLookInRight",     "eyeLookOutLeft",
     "eyeLookOutRight",  "eyeLookUpLeft",     "eyeLookUpRight",     "eyeSquintLeft",
     "eyeSquintRight",   "eyeWideLeft",       "eyeWideRight",       "jawForward",
     "jawLeft",          "jawOpen",           "jawRight",           "mouthClose",
     "mouthDimpleLeft",  "mouthDimpleRight",  "mouthFrownLeft",     "mouthFrownRight",
     "mouthFunnel",      "mouthLeft",         "mouthLowerDownLeft", "mouthLowerDownRight",
     "mouthPressLeft",   "mouthPressRight",   "mouthPucker",        "mouthRight",
     "mouthRollLower",   "mouthRollUpper",    "mouthShrugLower",    "mouthShrugUpper",
     "mouthSmileLeft",   "mouthSmileRight",   "mouthStretchLeft",   "mouthStretchRight",
     "mouthUpperUpLeft", "mouthUpperUpRight", "noseSneerLeft",      "noseSneerRight"}};

}  // namespace orvane::vision
