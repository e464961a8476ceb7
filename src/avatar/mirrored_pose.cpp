#include "orvane/avatar/mirrored_pose.h"

#include <array>
#include <string>

#include "picture_mirror.h"

namespace orvane::avatar {
namespace {

// The bone on the other side ("leftHand" <-> "rightHand"); unsided bones are their own.
std::array<std::size_t, kHumanoidBoneCount> bone_partners() {
  std::array<std::size_t, kHumanoidBoneCount> partners{};
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    partners[i] = i;
    std::string name(vrm_bone_name(static_cast<HumanoidBone>(i)));
    if (name.starts_with("left"))
      name = "right" + name.substr(4);
    else if (name.starts_with("right"))
      name = "left" + name.substr(5);
    for (std::size_t j = 0; j < kHumanoidBoneCount; ++j)
      if (vrm_bone_name(static_cast<HumanoidBone>(j)) == name) partners[i] = j;
  }
  return partners;
}

std::size_t expression_partner(std::size_t i) {
  switch (static_cast<Expression>(i)) {
    case Expression::blinkLeft:
      return index_of(Expression::blinkRight);
    case Expression::blinkRight:
      return index_of(Expression::blinkLeft);
    case Expression::lookLeft:
      return index_of(Expression::lookRight);
    case Expression::lookRight:
      return index_of(Expression::lookLeft);
    default:
      return i;
  }
}

}  // namespace

HumanoidPose mirrored_pose(const HumanoidPose& pose) {
  static const auto partners = bone_partners();
  HumanoidPose out = pose;
  // A reflection in the YZ plane keeps a rotation's x part and negates its y and z parts.
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const Quat q = pose.rotations[partners[i]];
    out.rotations[i] = {q.x, -q.y, -q.z, q.w};
    out.sources[i] = pose.sources[partners[i]];
  }
  out.hips_position.x = -pose.hips_position.x;
  for (std::size_t i = 0; i < kExpressionCount; ++i)
    out.expressions[i] = pose.expressions[expression_partner(i)];
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    out.blendshapes[i] = pose.blendshapes[detail::blendshape_partner(i)];
  return out;
}

}  // namespace orvane::avatar
