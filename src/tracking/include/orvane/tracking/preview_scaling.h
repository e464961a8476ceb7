#pragma once

#include <opencv2/core/mat.hpp>

namespace orvane::tracking {

// Scales an 8-bit BGR frame to `size` into `preview` (its buffer reused when the size matches),
// with the pixels of cv::resize's bilinear scaling. Where the frame is a whole number of times
// the preview in both directions, as for the usual camera sizes, they are computed here: OpenCV
// allocates on every call, and the live frame loop allocates nothing.
void scale_preview(const cv::Mat& frame, cv::Size size, cv::Mat& preview);

}  // namespace orvane::tracking
