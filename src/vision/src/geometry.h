#pragma once

#include <vector>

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

// A detector box with keypoints, normalized to the tensor or (after projection) to the image.
struct Detection {
  float xmin = 0;
  float ymin = 0;
  float width = 0;
  float height = 0;
  float score = 0;
  std::vector<Point2> keypoints;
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

}  // namespace orvane::vision
