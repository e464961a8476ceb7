#pragma once

#include "orvane/avatar/humanoid.h"

#include <array>
#include <optional>

namespace orvane::avatar::detail {

// The face model's 52 scores named by the avatar's sides ("eyeBlinkLeft" closes the avatar's
// left eye), from scores of a mirrored picture, where MediaPipe's "...Left" is the person's
// right. Each score is clamped to 0..1; none when a score is not a number.
std::optional<std::array<float, kBlendshapeCount>> avatar_sided_blendshapes(
    const std::array<float, kBlendshapeCount>& mirrored_scores);

// With the head turned far to one side, the far eye is half hidden and the model reads it as
// half closed: the far eye takes the near eye's blink, fully past 35 degrees of yaw. Positive
// yaw turns the face towards the avatar's left, which takes its left eye away from the camera.
void steady_blinks(std::array<float, kBlendshapeCount>& scores, double head_yaw_rad);

// VRM preset expression weights (0..1) from avatar-sided blendshape scores; the table is in the
// library README.
std::array<float, kExpressionCount> expressions_from_blendshapes(
    const std::array<float, kBlendshapeCount>& scores);

}  // namespace orvane::avatar::detail
