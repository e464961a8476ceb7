#pragma once

namespace orvane::tracking {

inline constexpr int kPreviewWidth = 320;

// Preview height for a camera frame: the height scaled like the width to 320, cut (not rounded).
inline int preview_height(int frame_width, int frame_height) {
  const double scale = static_cast<double>(kPreviewWidth) / frame_width;
  return static_cast<int>(frame_height * scale);
}

// Frame height as a fraction of its width; relates face units (frame widths) to pose units.
inline double frame_y_scale(int frame_width, int frame_height) {
  return static_cast<double>(frame_height) / frame_width;
}

}  // namespace orvane::tracking
