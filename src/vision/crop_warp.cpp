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

// Rounds half to even after clamping to int, as OpenCV's cvRound turns map coordinates into
// integers; adding and removing 1.5 * 2^52 does that rounding in a form the compiler vectorizes.
int to_fixed(double position) {
  constexpr double kRoundHalfEven = 6755399441055744.0;
  const double clamped =
      std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), position));
  return static_cast<int>((clamped + kRoundHalfEven) - kRoundHalfEven);
}

// Source positions in 1/32 pixel of `count` output pixels from (block_x, y) on.
void block_row_positions(const Matrix3& m, int block_x, int y, int count, int* xs, int* ys) {
  const double x0 = m[0] * block_x + m[1] * y + m[2];
  const double y0 = m[3] * block_x + m[4] * y + m[5];
  const double w0 = m[6] * block_x + m[7] * y + m[8];
  for (int i = 0; i < count; ++i) {
    const double w = w0 + m[6] * i;
    const double inverse = kSubpixels / w;  // computed always, so that the loop vectorizes
    const double scale = w != 0 ? inverse : 0;
    xs[i] = to_fixed((x0 + m[0] * i) * scale);
    ys[i] = to_fixed((y0 + m[3] * i) * scale);
  }
}

// OpenCV's 15-bit bilinear weights are exactly the products of these 1/32 weights times 32
// (the weight 32768 of a whole pixel is stored as 32767 plus 1 on the far pixel, which rounds the
// same), so the exact sum (top * (32 - fy) + bottom * fy + 512) >> 10 gives its bytes.
struct Bilinear {
  int fx, fy;
  Bilinear(int fixed_x, int fixed_y)
      : fx(fixed_x & (kSubpixels - 1)), fy(fixed_y & (kSubpixels - 1)) {}
  void blend(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11,
             uint8_t* out) const {
    for (int c = 0; c < kChannels; ++c) {
      const int top = p00[c] * (kSubpixels - fx) + p01[c] * fx;
      const int bottom = p10[c] * (kSubpixels - fx) + p11[c] * fx;
      out[c] = static_cast<uint8_t>((top * (kSubpixels - fy) + bottom * fy + 512) >> 10);
    }
  }
};

// A pixel whose four source pixels are not all inside the image.
[[gnu::noinline]] void sample_border(const cv::Mat& src, WarpBorder border, int sx, int sy,
                                     const Bilinear& weights, uint8_t* out) {
  if (border == WarpBorder::kReplicate) {
    const int x0 = std::clamp(sx, 0, src.cols - 1), x1 = std::clamp(sx + 1, 0, src.cols - 1);
    const uint8_t* row0 = src.ptr<uint8_t>(std::clamp(sy, 0, src.rows - 1));
    const uint8_t* row1 = src.ptr<uint8_t>(std::clamp(sy + 1, 0, src.rows - 1));
    weights.blend(row0 + x0 * kChannels, row0 + x1 * kChannels, row1 + x0 * kChannels,
                  row1 + x1 * kChannels, out);
    return;
  }
  static constexpr uint8_t kBlack[kChannels] = {};
  const auto at = [&](int x, int y) {
    const bool inside = x >= 0 && x < src.cols && y >= 0 && y < src.rows;
    return inside ? src.ptr<uint8_t>(y) + x * kChannels : kBlack;
  };
  weights.blend(at(sx, sy), at(sx + 1, sy), at(sx, sy + 1), at(sx + 1, sy + 1), out);
}

void warp(const cv::Mat& src, const Matrix3& m, WarpBorder border, cv::Mat& out) {
  const int block_rows = std::min(kBlockRowsMax, out.rows);
  const int block_cols = std::min(kBlockPixels / block_rows, out.cols);
  const uint8_t* const pixels = src.ptr<uint8_t>();
  const size_t step = src.step;
  int xs[kBlockPixels], ys[kBlockPixels];
  for (int y = 0; y < out.rows; ++y) {
    uint8_t* row = out.ptr<uint8_t>(y);
    for (int block_x = 0; block_x < out.cols; block_x += block_cols) {
      const int count = std::min(block_cols, out.cols - block_x);
      block_row_positions(m, block_x, y, count, xs, ys);
      for (int i = 0; i < count; ++i) {
        uint8_t* pixel = row + (block_x + i) * kChannels;
        const int sx = cv::saturate_cast<short>(xs[i] >> kSubpixelBits);
        const int sy = cv::saturate_cast<short>(ys[i] >> kSubpixelBits);
        const Bilinear weights(xs[i], ys[i]);
        if (sx >= 0 && sx < src.cols - 1 && sy >= 0 && sy < src.rows - 1) {
          const uint8_t* p00 = pixels + sy * step + sx * kChannels;
          weights.blend(p00, p00 + kChannels, p00 + step, p00 + step + kChannels, pixel);
        } else {
          sample_border(src, border, sx, sy, weights, pixel);
        }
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
