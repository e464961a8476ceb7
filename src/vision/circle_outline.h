#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace orvane::vision {

// cv::circle(image, center, radius, color, thickness) with 8-connected lines, pixel for pixel,
// without its heap allocations: for outlines wider than one pixel OpenCV builds the polygon in
// two fresh vectors per call, hundreds of times per preview frame. This keeps them per thread.
void draw_circle(cv::Mat& image, cv::Point center, int radius, const cv::Scalar& color,
                 int thickness);

}  // namespace orvane::vision
