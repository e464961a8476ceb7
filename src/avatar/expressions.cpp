#include "expressions.h"

#include <algorithm>
#include <cstddef>

#include "landmark_indices.h"

namespace orvane::avatar::detail {
namespace {

using E = Expression;
namespace bs = blendshape;

// An expression is the mean of up to three blendshape scores. Left and right follow the
// avatar: MediaPipe's "Left" categories describe the person's side that the stream's mirrored
// frame maps onto the avatar's right.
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
    // Looking towards the avatar's left: its left eye (MediaPipe's right) turns out, its right
    // eye (MediaPipe's left) turns in.
    {E::lookLeft, {bs::kEyeLookOutRight, bs::kEyeLookInLeft}, 2},
    {E::lookRight, {bs::kEyeLookOutLeft, bs::kEyeLookInRight}, 2},
    {E::neutral, {bs::kNeutral}, 1},
}};

}  // namespace

std::array<float, kExpressionCount> expressions_from_blendshapes(
    const std::array<float, kBlendshapeCount>& scores) {
  std::array<float, kExpressionCount> out{};
  for (const Row& row : kMeans) {
    float sum = 0.0F;
    for (std::size_t i = 0; i < row.count; ++i) sum += scores[row.sources[i]];
    out[index_of(row.expression)] = std::clamp(sum / static_cast<float>(row.count), 0.0F, 1.0F);
  }
  // Both eyes closing together is "blink"; what one eye closes beyond the other is its own.
  const float avatar_left = std::clamp(scores[bs::kEyeBlinkRight], 0.0F, 1.0F);
  const float avatar_right = std::clamp(scores[bs::kEyeBlinkLeft], 0.0F, 1.0F);
  const float both = std::min(avatar_left, avatar_right);
  out[index_of(E::blink)] = both;
  out[index_of(E::blinkLeft)] = avatar_left - both;
  out[index_of(E::blinkRight)] = avatar_right - both;
  return out;
}

}  // namespace orvane::avatar::detail
