#pragma once

#include <opencv2/core/mat.hpp>

#include <array>
#include <span>

#include "geometry.h"

namespace orvane::vision {

struct TensorFormat {
  int width = 0;
  int height = 0;
  float range_min = 0;
  float range_max = 1;
  bool letterbox = false;    // keep aspect ratio (detectors); else stretch (landmark crops)
  bool zero_border = false;  // constant 0 outside the image; else edge replication
};

struct CropResult {
  // Letterbox padding as fractions of the tensor: left, top, right, bottom.
  std::array<float, 4> padding{0, 0, 0, 0};
};

// Warps the rect of the RGB image into an NHWC float tensor the way MediaPipe's OpenCV
// image-to-tensor converter does: perspective warp of the rotated rect on the 8-bit image,
// then scaling to the value range. `out` must hold width * height * 3 floats. `warped` holds
// the 8-bit crop; kept by the caller, it is allocated once for a stream of frames.
CropResult crop_to_tensor(const cv::Mat& rgb, const NormRect& rect, const TensorFormat& format,
                          std::span<float> out, cv::Mat& warped);

}  // namespace orvane::vision
