/*
 * Cuts a rotated region out of an RGB image: sizes it in pixels, extends it to the tensor's aspect
 * when letterboxing, warps it as 8-bit, then scales the values into the caller's floats.
 */
#include "image_to_tensor.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "crop_warp.h"
#include "orvane/vision/error.h"

namespace orvane::vision {

CropResult crop_to_tensor(const cv::Mat& rgb, const NormRect& rect, const TensorFormat& format,
                          std::span<float> out, cv::Mat& warped) {
  CropResult result;
  float cx = rect.x_center * rgb.cols, cy = rect.y_center * rgb.rows;
  float rw = rect.width * rgb.cols, rh = rect.height * rgb.rows;
  if (format.letterbox) {
    const float tensor_aspect = static_cast<float>(format.height) / format.width;
    const float roi_aspect = rh / rw;
    float pad_x = 0, pad_y = 0;
    // A 200 x 100 region for a square tensor has aspect 0.5, so its height grows to 200 and pad_y
    // is 0.25 at top and bottom.
    if (tensor_aspect > roi_aspect) {
      rh = rw * tensor_aspect;
      pad_y = (1.f - roi_aspect / tensor_aspect) / 2.f;
    } else {
      rw = rh / tensor_aspect;
      pad_x = (1.f - tensor_aspect / roi_aspect) / 2.f;
    }
    result.padding = {pad_x, pad_y, pad_x, pad_y};
  }
  // The negated tests also catch NaN sizes.
  if (!(rw > 0) || !(rh > 0))
    throw Error(ErrorCode::kInternal, "crop region has no area (" + std::to_string(rw) + " x " +
                                          std::to_string(rh) + " pixels)");

  const cv::RotatedRect rotated(cv::Point2f(cx, cy), cv::Size2f(rw, rh),
                                rect.rotation * 180.f / std::numbers::pi_v<float>);
  warp_rotated_rect(rgb, rotated, cv::Size(format.width, format.height),
                    format.zero_border ? WarpBorder::kZero : WarpBorder::kReplicate, warped);

  const float scale = (format.range_max - format.range_min) / 255.0f;
  // A header over `out`; size and type already match, so convertTo writes there without
  // allocating.
  cv::Mat dst(format.height, format.width, CV_32FC3, out.data());
  warped.convertTo(dst, CV_32FC3, scale, format.range_min);
  return result;
}

}  // namespace orvane::vision
