#pragma once

#include <opencv2/core/mat.hpp>

#include "orvane/vision/image.h"

namespace orvane::tracking {

// BGR frame or crop to an RGB image in a buffer of its own, as every landmarker input, live or
// offline: later drawing on the frame never reaches a submitted image.
inline vision::Image opencv_to_mp_image(const cv::Mat& image) {
  return vision::Image::create_from_bgr(image);
}

}  // namespace orvane::tracking
