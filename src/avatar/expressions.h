#pragma once

#include "orvane/avatar/humanoid.h"

#include <array>

namespace orvane::avatar::detail {

// VRM preset expression weights (0..1) from the face model's 52 blendshape scores; the table
// is in the library README.
std::array<float, kExpressionCount> expressions_from_blendshapes(
    const std::array<float, kBlendshapeCount>& scores);

}  // namespace orvane::avatar::detail
