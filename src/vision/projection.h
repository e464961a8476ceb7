#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "geometry.h"

namespace orvane::vision {

// Crop landmarks (x, y in [0,1] of the crop, z already in crop widths) to the image through a
// rect that is square in pixels (pose, hand): rotate about the centre, scale by the rect size.
void project_through_rect(std::span<RawLandmark> landmarks, const NormRect& rect);

// Face: through the crop matrix built from the rect and the image size.
void project_through_matrix(std::span<RawLandmark> landmarks, const NormRect& rect, ImageSize size);

// World landmarks turn with the rect, without translation or scaling.
void rotate_world(std::span<RawLandmark> landmarks, float rotation);

// Pose heatmap refinement: [64, 64, channels] logits, landmark i uses channel i.
void refine_from_heatmap(std::span<RawLandmark> landmarks, std::span<const float> heatmap,
                         int heatmap_size, int channels, int kernel_size, float min_confidence);

inline float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

}  // namespace orvane::vision
