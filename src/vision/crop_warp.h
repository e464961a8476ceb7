#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace orvane::vision {

enum class WarpBorder {
  kZero,       // black outside the image
  kReplicate,  // the nearest edge pixel outside the image
};

// Which code warps: the fastest this processor runs (AVX-512 with VBMI, sixteen pixels at a
// time), or the portable one, the reference the tests also hold the fast one to.
enum class WarpPath { kFastest, kPortable };

// Warps the rotated rect of an 8-bit RGB image onto `warped` (`size`, CV_8UC3) with bilinear
// sampling, byte for byte as cv::boxPoints + cv::getPerspectiveTransform +
// cv::warpPerspective(INTER_LINEAR) of OpenCV 4.6 do: the rect's bottom-left corner goes to the
// output's bottom-left. Allocates nothing once `warped` has that size and type.
void warp_rotated_rect(const cv::Mat& rgb, const cv::RotatedRect& rect, cv::Size size,
                       WarpBorder border, cv::Mat& warped, WarpPath path = WarpPath::kFastest);

}  // namespace orvane::vision
