#include "expressions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "landmark_indices.h"
#include "picture_mirror.h"
#include "rotation_math.h"

namespace orvane::avatar::detail {
namespace {

using E = Expression;
namespace bs = blendshape;

// An expression is the mean of up to three blendshape scores, named by the avatar's sides.
struct Row {
  Expression expression;
  std::array<std::size_t, 3> sources;
  std::size_t count;
};

constexpr std::array<Row, 15> kMeans{{
    {E::happy, {bs::kMouthSmileLeft, bs::kMouthSmileRight}, 2},
    {E::angry, {bs::kBrowDownLeft, bs::kBrowDownRight}, 2},
    {E::sad, {bs::kMouthFrownLeft, bs::kMouthFrownRight}, 2},
    {E::relaxed, {bs::kEyeSquintLeft, bs::kEyeSquintRight}, 2},
    {E::surprised, {bs::kBrowInnerUp, bs::kEyeWideLeft, bs::kEyeWideRight}, 3},
    {E::aa, {bs::kJawOpen}, 1},
    {E::ih, {bs::kMouthStretchLeft, bs::kMouthStretchRight}, 2},
    {E::ou, {bs::kMouthPucker}, 1},
    {E::ee, {bs::kMouthUpperUpLeft, bs::kMouthUpperUpRight}, 2},
    {E::oh, {bs::kMouthFunnel}, 1},
    {E::lookUp, {bs::kEyeLookUpLeft, bs::kEyeLookUpRight}, 2},
    {E::lookDown, {bs::kEyeLookDownLeft, bs::kEyeLookDownRight}, 2},
    // Looking towards the avatar's left: its left eye turns out, its right eye in.
    {E::lookLeft, {bs::kEyeLookOutLeft, bs::kEyeLookInRight}, 2},
    {E::lookRight, {bs::kEyeLookOutRight, bs::kEyeLookInLeft}, 2},
    {E::neutral, {bs::kNeutral}, 1},
}};

constexpr double kHiddenEyeStartRad = 20.0 * kPi / 180.0;
constexpr double kHiddenEyeFullRad = 35.0 * kPi / 180.0;

}  // namespace

std::optional<std::array<float, kBlendshapeCount>> avatar_sided_blendshapes(
    const std::array<float, kBlendshapeCount>& mirrored_scores) {
  std::array<float, kBlendshapeCount> out{};
  for (std::size_t i = 0; i < kBlendshapeCount; ++i) {
    const float score = mirrored_scores[blendshape_partner(i)];
    if (!std::isfinite(score)) return std::nullopt;
    out[i] = std::clamp(score, 0.0F, 1.0F);
  }
  return out;
}

void steady_blinks(std::array<float, kBlendshapeCount>& scores, double head_yaw_rad) {
  const double t = std::clamp(
      (std::abs(head_yaw_rad) - kHiddenEyeStartRad) / (kHiddenEyeFullRad - kHiddenEyeStartRad), 0.0,
      1.0);
  if (t <= 0.0) return;
  const float weight = static_cast<float>(t * t * (3.0 - 2.0 * t));
  const bool left_hidden = head_yaw_rad > 0.0;
  const std::size_t near = left_hidden ? bs::kEyeBlinkRight : bs::kEyeBlinkLeft;
  const std::size_t far = left_hidden ? bs::kEyeBlinkLeft : bs::kEyeBlinkRight;
  scores[far] += weight * (scores[near] - scores[far]);
}

std::array<float, kExpressionCount> expressions_from_blendshapes(
    const std::array<float, kBlendshapeCount>& scores) {
  std::array<float, kExpressionCount> out{};
  for (const Row& row : kMeans) {
    float sum = 0.0F;
    for (std::size_t i = 0; i < row.count; ++i) sum += scores[row.sources[i]];
    out[index_of(row.expression)] = std::clamp(sum / static_cast<float>(row.count), 0.0F, 1.0F);
  }
  // Both eyes closing together is "blink"; what one eye closes beyond the other is its own.
  const float avatar_left = std::clamp(scores[bs::kEyeBlinkLeft], 0.0F, 1.0F);
  const float avatar_right = std::clamp(scores[bs::kEyeBlinkRight], 0.0F, 1.0F);
  const float both = std::min(avatar_left, avatar_right);
  out[index_of(E::blink)] = both;
  out[index_of(E::blinkLeft)] = avatar_left - both;
  out[index_of(E::blinkRight)] = avatar_right - both;
  return out;
}

}  // namespace orvane::avatar::detail
