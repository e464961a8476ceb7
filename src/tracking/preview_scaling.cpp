#include "orvane/tracking/preview_scaling.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace orvane::tracking {

void scale_preview(const cv::Mat& frame, cv::Size size, cv::Mat& preview) {
  const int factor = size.width > 0 ? frame.cols / size.width : 0;
  if (frame.type() != CV_8UC3 || factor < 2 || frame.cols != factor * size.width ||
      frame.rows != factor * size.height) {
    cv::resize(frame, preview, size);
    return;
  }
  preview.create(size, CV_8UC3);
  // Bilinear sampling at the centre of each factor x factor block falls halfway between its two
  // middle pixels when the factor is even (weights of one half, rounded as OpenCV rounds) and on
  // its middle pixel when it is odd.
  const int first = (factor - 1) / 2;
  const int second = factor / 2;
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* upper = frame.ptr<std::uint8_t>(y * factor + first);
    const std::uint8_t* lower = frame.ptr<std::uint8_t>(y * factor + second);
    std::uint8_t* out = preview.ptr<std::uint8_t>(y);
    for (int x = 0; x < size.width; ++x) {
      const int left = 3 * (x * factor + first);
      const int right = 3 * (x * factor + second);
      for (int c = 0; c < 3; ++c) {
        const int sum = upper[left + c] + upper[right + c] + lower[left + c] + lower[right + c];
        out[3 * x + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
      }
    }
  }
}

}  // namespace orvane::tracking
