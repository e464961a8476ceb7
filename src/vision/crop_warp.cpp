#include "crop_warp.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "orvane/vision/error.h"

namespace orvane::vision {
namespace {

using Matrix3 = std::array<double, 9>;  // row-major

// Source positions are fixed point in 1/32 pixel, as in OpenCV's remap maps.
constexpr int kSubpixelBits = 5;
constexpr int kSubpixels = 1 << kSubpixelBits;
// OpenCV fills its maps in blocks of at most 32 x 32 pixels and steps each block row from the
// block's left column, so the block width is part of the rounding.
constexpr int kBlockPixels = 32 * 32;
constexpr int kBlockRowsMax = 16;
constexpr int kChannels = 3;

// Output pixel to source pixel: the rect-to-output projection solved from the same 8x8 system
// with the same LU as cv::getPerspectiveTransform, then inverted as cv::warpPerspective inverts
// it. Matrices over stack arrays keep both OpenCV calls off the heap.
Matrix3 output_to_source(const cv::RotatedRect& rect, cv::Size size) {
  cv::Point2f from[4];
  rect.points(from);  // the order of cv::boxPoints
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  const cv::Point2f to[4] = {{0.f, h}, {0.f, 0.f}, {w, 0.f}, {w, h}};
  double a[8][8] = {}, b[8];
  for (int i = 0; i < 4; ++i) {
    a[i][0] = a[i + 4][3] = from[i].x;
    a[i][1] = a[i + 4][4] = from[i].y;
    a[i][2] = a[i + 4][5] = 1;
    // Products in float, widened afterwards, as OpenCV forms them.
    a[i][6] = -from[i].x * to[i].x;
    a[i][7] = -from[i].y * to[i].x;
    a[i + 4][6] = -from[i].x * to[i].y;
    a[i + 4][7] = -from[i].y * to[i].y;
    b[i] = to[i].x;
    b[i + 4] = to[i].y;
  }
  Matrix3 m;
  cv::Mat system(8, 8, CV_64F, a), rhs(8, 1, CV_64F, b), solution(8, 1, CV_64F, m.data());
  cv::solve(system, rhs, solution, cv::DECOMP_LU);
  m[8] = 1;
  cv::Mat matrix(3, 3, CV_64F, m.data());
  cv::invert(matrix, matrix);
  return m;
}

// Rounds half to even after clamping to int, as OpenCV turns map coordinates into integers.
int to_fixed(double position) {
  return cvRound(
      std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), position)));
}

// One output pixel from the source position (x, y) in 1/32 pixel. OpenCV's 15-bit bilinear
// weights are exactly these 1/1024 weights times 32 (the all-in-one-pixel weight 32768 is stored
// as 32767 plus 1 on the far pixel, which rounds the same), so (sum + 512) >> 10 gives its bytes.
void sample(const cv::Mat& src, WarpBorder border, int fixed_x, int fixed_y, uint8_t* out) {
  const int sx = cv::saturate_cast<short>(fixed_x >> kSubpixelBits);
  const int sy = cv::saturate_cast<short>(fixed_y >> kSubpixelBits);
  const int fx = fixed_x & (kSubpixels - 1), fy = fixed_y & (kSubpixels - 1);
  const int w00 = (kSubpixels - fy) * (kSubpixels - fx), w01 = (kSubpixels - fy) * fx;
  const int w10 = fy * (kSubpixels - fx), w11 = fy * fx;

  const uint8_t *p00, *p01, *p10, *p11;
  if (sx >= 0 && sx < src.cols - 1 && sy >= 0 && sy < src.rows - 1) {
    p00 = src.ptr<uint8_t>(sy) + sx * kChannels;
    p01 = p00 + kChannels;
    p10 = p00 + src.step;
    p11 = p10 + kChannels;
  } else if (border == WarpBorder::kReplicate) {
    const int x0 = std::clamp(sx, 0, src.cols - 1), x1 = std::clamp(sx + 1, 0, src.cols - 1);
    const uint8_t* row0 = src.ptr<uint8_t>(std::clamp(sy, 0, src.rows - 1));
    const uint8_t* row1 = src.ptr<uint8_t>(std::clamp(sy + 1, 0, src.rows - 1));
    p00 = row0 + x0 * kChannels;
    p01 = row0 + x1 * kChannels;
    p10 = row1 + x0 * kChannels;
    p11 = row1 + x1 * kChannels;
  } else {
    static constexpr uint8_t kBlack[kChannels] = {};
    const auto at = [&](int x, int y) {
      const bool inside = x >= 0 && x < src.cols && y >= 0 && y < src.rows;
      return inside ? src.ptr<uint8_t>(y) + x * kChannels : kBlack;
    };
    p00 = at(sx, sy);
    p01 = at(sx + 1, sy);
    p10 = at(sx, sy + 1);
    p11 = at(sx + 1, sy + 1);
  }
  for (int c = 0; c < kChannels; ++c)
    out[c] = static_cast<uint8_t>(
        (p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 512) >> 10);
}

void warp(const cv::Mat& src, const Matrix3& m, WarpBorder border, cv::Mat& out) {
  const int block_rows = std::min(kBlockRowsMax, out.rows);
  const int block_cols = std::min(kBlockPixels / block_rows, out.cols);
  for (int y = 0; y < out.rows; ++y) {
    uint8_t* row = out.ptr<uint8_t>(y);
    for (int block_x = 0; block_x < out.cols; block_x += block_cols) {
      const double x0 = m[0] * block_x + m[1] * y + m[2];
      const double y0 = m[3] * block_x + m[4] * y + m[5];
      const double w0 = m[6] * block_x + m[7] * y + m[8];
      const int n = std::min(block_cols, out.cols - block_x);
      for (int i = 0; i < n; ++i) {
        double scale = w0 + m[6] * i;
        scale = scale != 0 ? kSubpixels / scale : 0;
        sample(src, border, to_fixed((x0 + m[0] * i) * scale), to_fixed((y0 + m[3] * i) * scale),
               row + (block_x + i) * kChannels);
      }
    }
  }
}

}  // namespace

void warp_rotated_rect(const cv::Mat& rgb, const cv::RotatedRect& rect, cv::Size size,
                       WarpBorder border, cv::Mat& warped) {
  if (rgb.empty() || rgb.type() != CV_8UC3)
    throw Error(ErrorCode::kInvalidArgument,
                "crop source must be a non-empty 8-bit RGB image, got type " +
                    std::to_string(rgb.type()) + " of " + std::to_string(rgb.cols) + " x " +
                    std::to_string(rgb.rows) + " pixels");
  warped.create(size, CV_8UC3);
  warp(rgb, output_to_source(rect, size), border, warped);
}

}  // namespace orvane::vision
