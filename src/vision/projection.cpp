/*
 * Moves landmarks from a cropped region back to the image and sharpens their positions with a
 * heatmap. All functions change the landmarks in place. Refinement expects crop coordinates from 0
 * to 1, so it has to run before either projection; world landmarks are only rotated.
 */
#include "projection.h"

#include <algorithm>
#include <cmath>

namespace orvane::vision {

void project_through_rect(std::span<RawLandmark> landmarks, const NormRect& rect) {
  const float c = std::cos(rect.rotation), s = std::sin(rect.rotation);
  for (RawLandmark& lm : landmarks) {
    // Offsets are turned about the crop's centre before scaling. With no rotation, x = 1 in a
    // region centred at 0.5 and 0.5 wide lands at 0.5 * 0.5 + 0.5 = 0.75.
    const float dx = lm.x - 0.5f, dy = lm.y - 0.5f;
    const float nx = c * dx - s * dy, ny = s * dx + c * dy;
    lm.x = nx * rect.width + rect.x_center;
    lm.y = ny * rect.height + rect.y_center;
    lm.z = lm.z * rect.width;
  }
}

void project_through_matrix(std::span<RawLandmark> landmarks, const NormRect& rect,
                            ImageSize size) {
  const float a = rect.width * size.width, b = rect.height * size.height;
  const float c = std::cos(rect.rotation), d = std::sin(rect.rotation);
  const float e = rect.x_center * size.width, f = rect.y_center * size.height;
  const float g = 1.0f / size.width, h = 1.0f / size.height;
  // Scales and rotates in pixels, then divides by the image size. The half-side terms in m3 and m7
  // make the crop's centre (0.5, 0.5) land on the region's centre.
  const float m0 = a * c * g, m1 = -b * d * g, m3 = (-0.5f * a * c + 0.5f * b * d + e) * g;
  const float m4 = a * d * h, m5 = b * c * h, m7 = (-0.5f * b * c - 0.5f * a * d + f) * h;
  // Length of the crop's x axis after mapping, so it depends on rotation when the image is not
  // square: for a width of 0.5 in a 1000 x 500 image it is 0.5 unrotated and 1.0 at 90 degrees.
  const float z_scale = std::sqrt(m0 * m0 + m4 * m4);
  for (RawLandmark& lm : landmarks) {
    const float x = lm.x, y = lm.y;
    lm.x = x * m0 + y * m1 + m3;
    lm.y = x * m4 + y * m5 + m7;
    lm.z = lm.z * z_scale;
  }
}

void rotate_world(std::span<RawLandmark> landmarks, float rotation) {
  const float c = std::cos(rotation), s = std::sin(rotation);
  for (RawLandmark& lm : landmarks) {
    // Both old values are copied first, since the new y needs the x from before the rotation.
    const float x = lm.x, y = lm.y;
    lm.x = c * x - s * y;
    lm.y = s * x + c * y;
  }
}

void refine_from_heatmap(std::span<RawLandmark> landmarks, std::span<const float> heatmap, int size,
                         int channels, int kernel_size, float min_confidence) {
  const int offset = (kernel_size - 1) / 2;
  for (size_t i = 0; i < landmarks.size(); ++i) {
    RawLandmark& lm = landmarks[i];
    const int col = static_cast<int>(lm.x * size);
    const int row = static_cast<int>(lm.y * size);
    // A landmark outside the heatmap keeps the network's position.
    if (col < 0 || col >= size || row < 0 || row >= size) continue;
    // The window is cut at the borders: with kernel size 7, column 10 gives 7 to 13, and column 1
    // gives 0 to 4.
    const int col0 = std::max(0, col - offset), col1 = std::min(size, col + offset + 1);
    const int row0 = std::max(0, row - offset), row1 = std::min(size, row + offset + 1);
    float sum = 0, max_value = 0, weighted_col = 0, weighted_row = 0;
    for (int r = row0; r < row1; ++r) {
      for (int c = col0; c < col1; ++c) {
        // Values are stored by row, column, then channel, and landmark i reads channel i, so
        // `channels` must be no less than the number of landmarks.
        const float confidence = sigmoid(heatmap[(r * size + c) * channels + i]);
        sum += confidence;
        max_value = std::max(max_value, confidence);
        weighted_col += c * confidence;
        weighted_row += r * confidence;
      }
    }
    // The confidence-weighted mean replaces x and y only where the peak is strong enough; z is
    // never changed.
    if (max_value >= min_confidence && sum > 0) {
      lm.x = weighted_col / size / sum;
      lm.y = weighted_row / size / sum;
    }
  }
}

}  // namespace orvane::vision
