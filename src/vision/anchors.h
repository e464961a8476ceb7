#pragma once

#include <vector>

namespace orvane::vision {

// Options of MediaPipe's SSD anchor generator, as the three detectors set them.
struct SsdAnchorOptions {
  int input_width = 0;
  int input_height = 0;
  float min_scale = 0;
  float max_scale = 0;
  float anchor_offset_x = 0.5f;
  float anchor_offset_y = 0.5f;
  std::vector<int> strides;
  std::vector<float> aspect_ratios{1.0f};
  bool fixed_anchor_size = true;
  float interpolated_scale_aspect_ratio = 1.0f;
};

struct Anchor {
  float x_center = 0;
  float y_center = 0;
  float width = 0;
  float height = 0;
};

std::vector<Anchor> generate_ssd_anchors(const SsdAnchorOptions& options);

}  // namespace orvane::vision
