#pragma once

#include <algorithm>
#include <array>
#include <limits>

namespace orvane::vision {

// MediaPipe's NormalizedRect: centre and size as fractions of the image width (x, width) and
// height (y, height); rotation in radians, positive turns the x axis towards y (clockwise).
struct NormRect {
  float x_center = 0;
  float y_center = 0;
  float width = 0;
  float height = 0;
  float rotation = 0;
};

struct Point2 {
  float x = 0;
  float y = 0;
};

// The most keypoints a detector gives (the palm's seven).
inline constexpr int kMaxKeypoints = 7;

// A detector box with keypoints, normalized to the tensor or (after projection) to the image.
// Fixed in size, so lists of them keep their storage from frame to frame.
struct Detection {
  float xmin = 0;
  float ymin = 0;
  float width = 0;
  float height = 0;
  float score = 0;
  int keypoint_count = 0;
  std::array<Point2, kMaxKeypoints> keypoints{};
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// One landmark as the networks give it, before it becomes a result type.
struct RawLandmark {
  float x = 0;
  float y = 0;
  float z = 0;
  float visibility = 0;
  float presence = 0;
};

// Axis-aligned extent of points (anything with x and y).
struct Bounds {
  float min_x = std::numeric_limits<float>::max();
  float max_x = std::numeric_limits<float>::lowest();
  float min_y = std::numeric_limits<float>::max();
  float max_y = std::numeric_limits<float>::lowest();
};

template <typename Points>
Bounds bounds_of(const Points& points) {
  Bounds b;
  for (const auto& p : points) {
    b.min_x = std::min(b.min_x, p.x);
    b.max_x = std::max(b.max_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

}  // namespace orvane::vision
