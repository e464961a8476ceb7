#include <array>
#include <string_view>

#include "orvane/avatar/humanoid.h"
#include "orvane/vision/landmark_topology.h"

namespace orvane::avatar {
namespace {

using H = HumanoidBone;

struct BoneNames {
  std::string_view vrm;
  std::string_view unity;
  std::optional<HumanoidBone> parent;
};

// In enum order.
constexpr std::array<BoneNames, kHumanoidBoneCount> kBones{{
    {"hips", "Hips", std::nullopt},
    {"spine", "Spine", H::hips},
    {"chest", "Chest", H::spine},
    {"upperChest", "UpperChest", H::chest},
    {"neck", "Neck", H::upperChest},
    {"head", "Head", H::neck},
    {"leftEye", "LeftEye", H::head},
    {"rightEye", "RightEye", H::head},
    {"leftShoulder", "LeftShoulder", H::upperChest},
    {"leftUpperArm", "LeftUpperArm", H::leftShoulder},
    {"leftLowerArm", "LeftLowerArm", H::leftUpperArm},
    {"leftHand", "LeftHand", H::leftLowerArm},
    {"rightShoulder", "RightShoulder", H::upperChest},
    {"rightUpperArm", "RightUpperArm", H::rightShoulder},
    {"rightLowerArm", "RightLowerArm", H::rightUpperArm},
    {"rightHand", "RightHand", H::rightLowerArm},
    {"leftUpperLeg", "LeftUpperLeg", H::hips},
    {"leftLowerLeg", "LeftLowerLeg", H::leftUpperLeg},
    {"leftFoot", "LeftFoot", H::leftLowerLeg},
    {"rightUpperLeg", "RightUpperLeg", H::hips},
    {"rightLowerLeg", "RightLowerLeg", H::rightUpperLeg},
    {"rightFoot", "RightFoot", H::rightLowerLeg},
    {"leftThumbMetacarpal", "LeftThumbProximal", H::leftHand},
    {"leftThumbProximal", "LeftThumbIntermediate", H::leftThumbMetacarpal},
    {"leftThumbDistal", "LeftThumbDistal", H::leftThumbProximal},
    {"leftIndexProximal", "LeftIndexProximal", H::leftHand},
    {"leftIndexIntermediate", "LeftIndexIntermediate", H::leftIndexProximal},
    {"leftIndexDistal", "LeftIndexDistal", H::leftIndexIntermediate},
    {"leftMiddleProximal", "LeftMiddleProximal", H::leftHand},
    {"leftMiddleIntermediate", "LeftMiddleIntermediate", H::leftMiddleProximal},
    {"leftMiddleDistal", "LeftMiddleDistal", H::leftMiddleIntermediate},
    {"leftRingProximal", "LeftRingProximal", H::leftHand},
    {"leftRingIntermediate", "LeftRingIntermediate", H::leftRingProximal},
    {"leftRingDistal", "LeftRingDistal", H::leftRingIntermediate},
    {"leftLittleProximal", "LeftLittleProximal", H::leftHand},
    {"leftLittleIntermediate", "LeftLittleIntermediate", H::leftLittleProximal},
    {"leftLittleDistal", "LeftLittleDistal", H::leftLittleIntermediate},
    {"rightThumbMetacarpal", "RightThumbProximal", H::rightHand},
    {"rightThumbProximal", "RightThumbIntermediate", H::rightThumbMetacarpal},
    {"rightThumbDistal", "RightThumbDistal", H::rightThumbProximal},
    {"rightIndexProximal", "RightIndexProximal", H::rightHand},
    {"rightIndexIntermediate", "RightIndexIntermediate", H::rightIndexProximal},
    {"rightIndexDistal", "RightIndexDistal", H::rightIndexIntermediate},
    {"rightMiddleProximal", "RightMiddleProximal", H::rightHand},
    {"rightMiddleIntermediate", "RightMiddleIntermediate", H::rightMiddleProximal},
    {"rightMiddleDistal", "RightMiddleDistal", H::rightMiddleIntermediate},
    {"rightRingProximal", "RightRingProximal", H::rightHand},
    {"rightRingIntermediate", "RightRingIntermediate", H::rightRingProximal},
    {"rightRingDistal", "RightRingDistal", H::rightRingIntermediate},
    {"rightLittleProximal", "RightLittleProximal", H::rightHand},
    {"rightLittleIntermediate", "RightLittleIntermediate", H::rightLittleProximal},
    {"rightLittleDistal", "RightLittleDistal", H::rightLittleIntermediate},
}};

constexpr std::array<std::string_view, kExpressionCount> kExpressionNames{
    "happy",      "angry",  "sad",      "relaxed",  "surprised", "aa",
    "ih",         "ou",     "ee",       "oh",       "blink",     "blinkLeft",
    "blinkRight", "lookUp", "lookDown", "lookLeft", "lookRight", "neutral"};

static_assert(vision::kBlendshapeNames.size() == kBlendshapeCount);

}  // namespace

std::string_view vrm_bone_name(HumanoidBone bone) { return kBones.at(index_of(bone)).vrm; }
std::string_view unity_bone_name(HumanoidBone bone) { return kBones.at(index_of(bone)).unity; }
std::optional<HumanoidBone> parent_bone(HumanoidBone bone) {
  return kBones.at(index_of(bone)).parent;
}
std::string_view expression_name(Expression expression) {
  return kExpressionNames.at(index_of(expression));
}
std::string_view blendshape_name(std::size_t index) { return vision::kBlendshapeNames.at(index); }

}  // namespace orvane::avatar
