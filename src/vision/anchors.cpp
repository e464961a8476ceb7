/*
 * Builds the anchor boxes of an SSD detector in coordinates relative to the input, row by row and
 * cell by cell. The order matters, since anchors are told apart by their index.
 */
#include "anchors.h"

#include <cmath>

namespace orvane::vision {
namespace {

float layer_scale(float min_scale, float max_scale, int index, int count) {
  // A single layer takes the middle, which also avoids dividing by zero below.
  if (count == 1) return (min_scale + max_scale) * 0.5f;
  return min_scale + (max_scale - min_scale) * 1.0f * index / (count - 1.0f);
}

}  // namespace

std::vector<Anchor> generate_ssd_anchors(const SsdAnchorOptions& o) {
  std::vector<Anchor> anchors;
  const int num_layers = static_cast<int>(o.strides.size());
  int layer = 0;
  while (layer < num_layers) {
    std::vector<float> widths;
    std::vector<float> heights;
    // Consecutive layers with the same stride share one grid.
    int last = layer;
    // With strides 8, 16, 16, 16, a 128 x 128 input and default ratios, this gives 16 x 16 cells
    // of 2 anchors and 8 x 8 cells of 6, 896 in all.
    while (last < num_layers && o.strides[last] == o.strides[layer]) {
      const float scale = layer_scale(o.min_scale, o.max_scale, last, num_layers);
      std::vector<float> ratios = o.aspect_ratios;
      std::vector<float> scales(ratios.size(), scale);
      if (o.interpolated_scale_aspect_ratio > 0) {
        const float next = last == num_layers - 1
                               ? 1.0f
                               : layer_scale(o.min_scale, o.max_scale, last + 1, num_layers);
        // The extra anchor's scale is the geometric mean of this layer's and the next one's, with
        // 1 standing in after the last layer.
        scales.push_back(std::sqrt(scale * next));
        ratios.push_back(o.interpolated_scale_aspect_ratio);
      }
      for (size_t i = 0; i < ratios.size(); ++i) {
        const float ratio_sqrt = std::sqrt(ratios[i]);
        heights.push_back(scales[i] / ratio_sqrt);
        widths.push_back(scales[i] * ratio_sqrt);
      }
      ++last;
    }
    const int stride = o.strides[layer];
    // Rounded up, so a partial cell at the edge still gets anchors.
    const int rows = static_cast<int>(std::ceil(1.0f * o.input_height / stride));
    const int cols = static_cast<int>(std::ceil(1.0f * o.input_width / stride));
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        for (size_t k = 0; k < widths.size(); ++k) {
          Anchor a;
          a.x_center = (x + o.anchor_offset_x) * 1.0f / cols;
          a.y_center = (y + o.anchor_offset_y) * 1.0f / rows;
          // Fixed size discards the computed sizes, but their number still sets the anchors per
          // cell.
          a.width = o.fixed_anchor_size ? 1.0f : widths[k];
          a.height = o.fixed_anchor_size ? 1.0f : heights[k];
          anchors.push_back(a);
        }
      }
    }
    layer = last;
  }
  return anchors;
}

}  // namespace orvane::vision
