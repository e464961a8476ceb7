#include "crop_warp.h"

#include <immintrin.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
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
// Pixels the vector path takes at once: one 32-bit lane each.
constexpr int kVectorPixels = 16;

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

// Source positions in 1/32 pixel of `count` output pixels from (block_x, y) on, two at a time
// (`xs` and `ys` hold one more when `count` is odd). The doubles are those of OpenCV's map
// loop; the conversion rounds half to even like its cvRound.
void block_row_positions(const Matrix3& m, int block_x, int y, int count, int* xs, int* ys) {
  const __m128d x0 = _mm_set1_pd(m[0] * block_x + m[1] * y + m[2]);
  const __m128d y0 = _mm_set1_pd(m[3] * block_x + m[4] * y + m[5]);
  const __m128d w0 = _mm_set1_pd(m[6] * block_x + m[7] * y + m[8]);
  const __m128d mx = _mm_set1_pd(m[0]), my = _mm_set1_pd(m[3]), mw = _mm_set1_pd(m[6]);
  const __m128d lowest = _mm_set1_pd(INT_MIN), highest = _mm_set1_pd(INT_MAX);
  const __m128d subpixels = _mm_set1_pd(kSubpixels), zero = _mm_setzero_pd();
  __m128d index = _mm_setr_pd(0, 1);
  for (int i = 0; i < count; i += 2, index = _mm_add_pd(index, _mm_set1_pd(2))) {
    const __m128d w = _mm_add_pd(w0, _mm_mul_pd(mw, index));
    const __m128d scale = _mm_andnot_pd(_mm_cmpeq_pd(w, zero), _mm_div_pd(subpixels, w));
    const __m128d source_x = _mm_mul_pd(_mm_add_pd(x0, _mm_mul_pd(mx, index)), scale);
    const __m128d source_y = _mm_mul_pd(_mm_add_pd(y0, _mm_mul_pd(my, index)), scale);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(xs + i),
                     _mm_cvtpd_epi32(_mm_max_pd(lowest, _mm_min_pd(highest, source_x))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ys + i),
                     _mm_cvtpd_epi32(_mm_max_pd(lowest, _mm_min_pd(highest, source_y))));
  }
}

// Both blends below: OpenCV's 15-bit bilinear weights are exactly the products of these 1/32
// weights times 32 (the weight 32768 of a whole pixel is stored as 32767 plus 1 on the far pixel,
// which rounds the same), so the exact sum (top * (32 - fy) + bottom * fy + 512) >> 10 gives its
// bytes.

// A pixel whose four source pixels and the pixel right of them lie inside the image: `p0` and
// `p1` point at the top-left and bottom-left of the four, so eight bytes can be read at each.
void blend_inside(const uint8_t* p0, const uint8_t* p1, int fx, int fy, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const int left = kSubpixels - fx;
  const __m128i wx = _mm_setr_epi16(left, left, left, fx, fx, fx, 0, 0);
  __m128i top = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)), zero), wx);
  __m128i bottom = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)), zero), wx);
  top = _mm_add_epi16(top, _mm_srli_si128(top, kChannels * 2));  // left + right per channel
  bottom = _mm_add_epi16(bottom, _mm_srli_si128(bottom, kChannels * 2));
  const __m128i wy = _mm_set1_epi32(fy << 16 | (kSubpixels - fy));
  __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(top, bottom), wy);
  sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(512)), 10);
  const int rgb = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero));
  std::memcpy(out, &rgb, kChannels);
}

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*(), which it reports as used
// uninitialized once they are inlined into the functions below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// block_row_positions eight at a time: the same operations on each double, so the same
// positions (`xs` and `ys` hold up to seven more).
__attribute__((target("avx512f"))) void block_row_positions_avx512(const Matrix3& m, int block_x,
                                                                   int y, int count, int* xs,
                                                                   int* ys) {
  const __m512d x0 = _mm512_set1_pd(m[0] * block_x + m[1] * y + m[2]);
  const __m512d y0 = _mm512_set1_pd(m[3] * block_x + m[4] * y + m[5]);
  const __m512d w0 = _mm512_set1_pd(m[6] * block_x + m[7] * y + m[8]);
  const __m512d mx = _mm512_set1_pd(m[0]), my = _mm512_set1_pd(m[3]), mw = _mm512_set1_pd(m[6]);
  const __m512d lowest = _mm512_set1_pd(INT_MIN), highest = _mm512_set1_pd(INT_MAX);
  const __m512d subpixels = _mm512_set1_pd(kSubpixels), zero = _mm512_setzero_pd();
  __m512d index = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < count; i += 8, index = _mm512_add_pd(index, _mm512_set1_pd(8))) {
    const __m512d w = _mm512_add_pd(w0, _mm512_mul_pd(mw, index));
    const __mmask8 nonzero = _mm512_cmp_pd_mask(w, zero, _CMP_NEQ_UQ);
    const __m512d scale = _mm512_maskz_div_pd(nonzero, subpixels, w);
    const __m512d source_x = _mm512_mul_pd(_mm512_add_pd(x0, _mm512_mul_pd(mx, index)), scale);
    const __m512d source_y = _mm512_mul_pd(_mm512_add_pd(y0, _mm512_mul_pd(my, index)), scale);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(xs + i),
        _mm512_cvtpd_epi32(_mm512_max_pd(lowest, _mm512_min_pd(highest, source_x))));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(ys + i),
        _mm512_cvtpd_epi32(_mm512_max_pd(lowest, _mm512_min_pd(highest, source_y))));
  }
}

// Byte indices for _mm512_permutex2var_epi8 that give, in each pixel's 32-bit lane, channel c
// of its left source pixel, then (past a byte zeroed by the mask) channel c of its right one.
using ChannelPairs = std::array<std::array<uint8_t, 64>, kChannels>;
// From each pixel's eight bytes from its left source pixel on, pixels 0-7 in the first operand
// and 8-15 in the second.
alignas(64) constexpr ChannelPairs kPairsOfEightBytes = [] {
  ChannelPairs pairs{};
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < 64; ++i)
      pairs[c][i] = static_cast<uint8_t>(i / 4 * 8 + c + (i % 4 == 2) * kChannels);
  return pairs;
}();
// From each pixel's left source pixel in its lane of the first operand and its right one in the
// second.
alignas(64) constexpr ChannelPairs kPairsOfPixels = [] {
  ChannelPairs pairs{};
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < 64; ++i)
      pairs[c][i] = static_cast<uint8_t>(i / 4 * 4 + c + (i % 4 == 2) * 64);
  return pairs;
}();
// Byte indices for _mm512_permutexvar_epi8: the three channel bytes of each lane, pixel after
// pixel.
alignas(64) constexpr auto kPacked = [] {
  std::array<uint8_t, 64> packed{};
  for (int i = 0; i < kVectorPixels * kChannels; ++i)
    packed[i] = static_cast<uint8_t>(i / kChannels * 4 + i % kChannels);
  return packed;
}();

// Sixteen pixels' bytes from their four source pixels, `top` and `bottom` laid out as `pairs`
// reads them, and their positions `x` and `y` in 1/32 pixel: each channel's left and right
// values paired in 16-bit halves and summed with one multiply-add, then the top and bottom sums
// with another, as blend_inside sums them. Each pixel's three bytes lie in its 32-bit lane.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
blend_channels(__m512i top_first, __m512i top_second, __m512i bottom_first, __m512i bottom_second,
               const ChannelPairs& pairs, __m512i x, __m512i y) {
  const __m512i fraction = _mm512_set1_epi32(kSubpixels - 1), whole = _mm512_set1_epi32(kSubpixels);
  const __m512i fx = _mm512_and_si512(x, fraction), fy = _mm512_and_si512(y, fraction);
  const __m512i wx = _mm512_or_si512(_mm512_sub_epi32(whole, fx), _mm512_slli_epi32(fx, 16));
  const __m512i wy = _mm512_or_si512(_mm512_sub_epi32(whole, fy), _mm512_slli_epi32(fy, 16));
  const __m512i half = _mm512_set1_epi32(512);
  constexpr __mmask64 kLowBytes = 0x5555555555555555;  // the low byte of each 16-bit half
  __m512i rgb = _mm512_setzero_si512();
  for (int c = 0; c < kChannels; ++c) {
    const __m512i pair = _mm512_loadu_si512(pairs[c].data());
    const __m512i top = _mm512_madd_epi16(
        _mm512_maskz_permutex2var_epi8(kLowBytes, top_first, pair, top_second), wx);
    const __m512i bottom = _mm512_madd_epi16(
        _mm512_maskz_permutex2var_epi8(kLowBytes, bottom_first, pair, bottom_second), wx);
    const __m512i sum = _mm512_madd_epi16(_mm512_or_si512(top, _mm512_slli_epi32(bottom, 16)), wy);
    const __m512i value = _mm512_srli_epi32(_mm512_add_epi32(sum, half), 10);
    rgb = _mm512_or_si512(rgb, _mm512_slli_epi32(value, 8 * c));
  }
  return rgb;
}

[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512i clamp(__m512i v,
                                                                               __m512i lo,
                                                                               __m512i hi) {
  return _mm512_min_epi32(_mm512_max_epi32(v, lo), hi);
}

// The three bytes of each 32-bit lane, pixel after pixel.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void
store_pixels(__m512i rgb, uint8_t* out) {
  constexpr __mmask64 kOutputBytes = (__mmask64{1} << (kVectorPixels * kChannels)) - 1;
  _mm512_mask_storeu_epi8(out, kOutputBytes,
                          _mm512_permutexvar_epi8(_mm512_loadu_si512(kPacked.data()), rgb));
}

// Per lane, the pixel at byte `at` in its low three bytes. Four bytes are read from it on, or
// from the byte before it for a pixel in the image's last column (`last`), whose next byte may
// lie past the image.
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512i gather_pixels(
    const uint8_t* pixels, __m512i at, __mmask16 last) {
  const __m512i read =
      _mm512_i32gather_epi32(_mm512_mask_sub_epi32(at, last, at, _mm512_set1_epi32(1)), pixels, 1);
  return _mm512_mask_srli_epi32(read, last, read, 8);
}

// Sixteen consecutive output pixels at once with replicated edges, as blend_inside or
// blend_border blends each (the neighbours outside the image are its nearest edge pixels), each
// of the four source pixels gathered on its own: for a group with a pixel at the image's edge,
// in an image at least two pixels wide.
[[gnu::noinline]] __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void blend_16_replicated(
    const uint8_t* pixels, std::size_t step, int cols, int rows, const int* xs, const int* ys,
    uint8_t* out) {
  const __m512i x = _mm512_loadu_si512(xs), y = _mm512_loadu_si512(ys);
  const __m512i sx = _mm512_srai_epi32(x, kSubpixelBits), sy = _mm512_srai_epi32(y, kSubpixelBits);
  const __m512i one = _mm512_set1_epi32(1), stride = _mm512_set1_epi32(static_cast<int>(step));
  const __m512i first = _mm512_setzero_si512(), last_row = _mm512_set1_epi32(rows - 1);
  const __m512i last_column = _mm512_set1_epi32(cols - 1), channels = _mm512_set1_epi32(kChannels);
  const __m512i x0 = clamp(sx, first, last_column);
  const __m512i x1 = clamp(_mm512_add_epi32(sx, one), first, last_column);
  const __m512i row0 = _mm512_mullo_epi32(clamp(sy, first, last_row), stride);
  const __m512i row1 =
      _mm512_mullo_epi32(clamp(_mm512_add_epi32(sy, one), first, last_row), stride);
  const __m512i at0 = _mm512_mullo_epi32(x0, channels), at1 = _mm512_mullo_epi32(x1, channels);
  const __mmask16 last0 = _mm512_cmpeq_epi32_mask(x0, last_column);
  const __mmask16 last1 = _mm512_cmpeq_epi32_mask(x1, last_column);
  store_pixels(blend_channels(gather_pixels(pixels, _mm512_add_epi32(row0, at0), last0),
                              gather_pixels(pixels, _mm512_add_epi32(row0, at1), last1),
                              gather_pixels(pixels, _mm512_add_epi32(row1, at0), last0),
                              gather_pixels(pixels, _mm512_add_epi32(row1, at1), last1),
                              kPairsOfPixels, x, y),
               out);
}

// Sixteen consecutive output pixels at once, as blend_inside blends each pixel whose source
// columns lie inside the image, and with a zero border its rows too (with replicated edges, rows
// above or below the image are its first or last row); with a zero border, black for each whose
// four source pixels lie outside. Returns the mask of the pixels it wrote, none with replicated
// edges unless it wrote all (blend_16_replicated takes such groups); the others are left to
// blend_each. Each pixel's eight bytes of a source row are gathered at once.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __mmask16 blend_16(
    const uint8_t* pixels, std::size_t step, int cols, int rows, WarpBorder border, const int* xs,
    const int* ys, uint8_t* out) {
  const __m512i x = _mm512_loadu_si512(xs), y = _mm512_loadu_si512(ys);
  __m512i sx = _mm512_srai_epi32(x, kSubpixelBits), sy = _mm512_srai_epi32(y, kSubpixelBits);
  const __m512i one = _mm512_set1_epi32(1);
  __mmask16 inside = _mm512_cmplt_epu32_mask(sx, _mm512_set1_epi32(cols - 2));
  __mmask16 black = 0;
  if (border == WarpBorder::kZero) {
    inside &= _mm512_cmplt_epu32_mask(sy, _mm512_set1_epi32(rows - 1));
    // All four source pixels outside, as blend_border tells them: letterbox bars.
    black = _mm512_cmpgt_epu32_mask(_mm512_add_epi32(sx, one), _mm512_set1_epi32(cols)) |
            _mm512_cmpgt_epu32_mask(_mm512_add_epi32(sy, one), _mm512_set1_epi32(rows));
  }
  if (border == WarpBorder::kReplicate && inside != 0xFFFF) return 0;
  if (inside == 0) {
    if (black != 0xFFFF) return 0;
    store_pixels(_mm512_setzero_si512(), out);
    return black;
  }
  // The other pixels read the image's first pixels, and are written over afterwards.
  sx = _mm512_maskz_mov_epi32(inside, sx);
  sy = _mm512_maskz_mov_epi32(inside, sy);
  const __m512i first_row = _mm512_setzero_si512(), last_row = _mm512_set1_epi32(rows - 1);
  const __m512i stride = _mm512_set1_epi32(static_cast<int>(step));
  const __m512i channels = _mm512_set1_epi32(kChannels);
  const __m512i row0 = clamp(sy, first_row, last_row);
  const __m512i row1 = clamp(_mm512_add_epi32(sy, one), first_row, last_row);
  const __m512i column = _mm512_mullo_epi32(sx, channels);
  const __m512i at0 = _mm512_add_epi32(_mm512_mullo_epi32(row0, stride), column);
  const __m512i at1 = _mm512_add_epi32(_mm512_mullo_epi32(row1, stride), column);
  // Eight bytes from each pixel's top-left and bottom-left source pixel on, as blend_inside reads.
  const __m512i top_first = _mm512_i32gather_epi64(_mm512_castsi512_si256(at0), pixels, 1);
  const __m512i top_second = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at0, 1), pixels, 1);
  const __m512i bottom_first = _mm512_i32gather_epi64(_mm512_castsi512_si256(at1), pixels, 1);
  const __m512i bottom_second =
      _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at1, 1), pixels, 1);
  const __m512i rgb =
      blend_channels(top_first, top_second, bottom_first, bottom_second, kPairsOfEightBytes, x, y);
  store_pixels(_mm512_maskz_mov_epi32(inside, rgb), out);  // black elsewhere
  return inside | black;
}

#pragma GCC diagnostic pop

// Any other pixel, the neighbours outside the image taken per `border`.
[[gnu::noinline]] void blend_border(const cv::Mat& src, WarpBorder border, int sx, int sy, int fx,
                                    int fy, uint8_t* out) {
  const uint8_t *p00, *p01, *p10, *p11;
  if (border == WarpBorder::kReplicate) {
    const int x0 = std::clamp(sx, 0, src.cols - 1), x1 = std::clamp(sx + 1, 0, src.cols - 1);
    const uint8_t* row0 = src.ptr<uint8_t>(std::clamp(sy, 0, src.rows - 1));
    const uint8_t* row1 = src.ptr<uint8_t>(std::clamp(sy + 1, 0, src.rows - 1));
    p00 = row0 + x0 * kChannels;
    p01 = row0 + x1 * kChannels;
    p10 = row1 + x0 * kChannels;
    p11 = row1 + x1 * kChannels;
  } else if (sx >= src.cols || sx < -1 || sy >= src.rows || sy < -1) {
    std::memset(out, 0, kChannels);  // all four outside: letterbox bars
    return;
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
  for (int c = 0; c < kChannels; ++c) {
    const int top = p00[c] * (kSubpixels - fx) + p01[c] * fx;
    const int bottom = p10[c] * (kSubpixels - fx) + p11[c] * fx;
    out[c] = static_cast<uint8_t>((top * (kSubpixels - fy) + bottom * fy + 512) >> 10);
  }
}

// Output pixels [first, last) of a block row, one at a time.
void blend_each(const cv::Mat& src, WarpBorder border, const int* xs, const int* ys, int first,
                int last, uint8_t* out) {
  const uint8_t* const pixels = src.ptr<uint8_t>();
  const size_t step = src.step;
  for (int i = first; i < last; ++i) {
    uint8_t* pixel = out + i * kChannels;
    const int sx = cv::saturate_cast<short>(xs[i] >> kSubpixelBits);
    const int sy = cv::saturate_cast<short>(ys[i] >> kSubpixelBits);
    const int fx = xs[i] & (kSubpixels - 1), fy = ys[i] & (kSubpixels - 1);
    if (sx >= 0 && sx < src.cols - 2 && sy >= 0 && sy < src.rows - 1) {
      const uint8_t* p0 = pixels + sy * step + sx * kChannels;
      blend_inside(p0, p0 + step, fx, fy, pixel);
    } else if (border == WarpBorder::kReplicate && sx >= 0 && sx < src.cols - 2) {
      // Above or below the frame both rows replicate its first or last row, a whole row of
      // it, so the same blend applies (a square crop of a landscape frame has such bands).
      const uint8_t* p0 = pixels + std::clamp(sy, 0, src.rows - 1) * step + sx * kChannels;
      blend_inside(p0, p0, fx, fy, pixel);
    } else {
      blend_border(src, border, sx, sy, fx, fy, pixel);
    }
  }
}

bool cpu_has_vector_warp() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

// The vector path compares source positions before the portable path's cast to short, and
// computes byte offsets in 32 bits: frames of at most 32767 pixels a side and 2 GiB.
bool vector_warp_takes(const cv::Mat& src) {
  static const bool cpu = cpu_has_vector_warp();
  return cpu && src.cols <= SHRT_MAX && src.rows <= SHRT_MAX &&
         src.step * static_cast<std::size_t>(src.rows) <= INT_MAX - 2 * kChannels;
}

void warp(const cv::Mat& src, const Matrix3& m, WarpBorder border, WarpPath path, cv::Mat& out) {
  const bool vector = path == WarpPath::kFastest && vector_warp_takes(src);
  const int block_rows = std::min(kBlockRowsMax, out.rows);
  const int block_cols = std::min(kBlockPixels / block_rows, out.cols);
  // Aligned for the vector loads and stores, which would otherwise straddle cache lines.
  alignas(64) int xs[kBlockPixels + kVectorPixels];
  alignas(64) int ys[kBlockPixels + kVectorPixels];
  for (int y = 0; y < out.rows; ++y) {
    uint8_t* row = out.ptr<uint8_t>(y);
    for (int block_x = 0; block_x < out.cols; block_x += block_cols) {
      const int count = std::min(block_cols, out.cols - block_x);
      uint8_t* const block = row + block_x * kChannels;
      int i = 0;
      if (vector) {
        block_row_positions_avx512(m, block_x, y, count, xs, ys);
        for (; i + kVectorPixels <= count; i += kVectorPixels) {
          unsigned written = blend_16(src.ptr<uint8_t>(), src.step, src.cols, src.rows, border,
                                      xs + i, ys + i, block + i * kChannels);
          if (written == 0 && border == WarpBorder::kReplicate && src.cols >= 2) {
            blend_16_replicated(src.ptr<uint8_t>(), src.step, src.cols, src.rows, xs + i, ys + i,
                                block + i * kChannels);
            written = 0xFFFF;
          }
          for (unsigned rest = ~written & 0xFFFFu; rest != 0; rest &= rest - 1) {
            const int pixel = i + std::countr_zero(rest);
            blend_each(src, border, xs, ys, pixel, pixel + 1, block);
          }
        }
      } else {
        block_row_positions(m, block_x, y, count, xs, ys);
      }
      blend_each(src, border, xs, ys, i, count, block);
    }
  }
}

}  // namespace

void warp_rotated_rect(const cv::Mat& rgb, const cv::RotatedRect& rect, cv::Size size,
                       WarpBorder border, cv::Mat& warped, WarpPath path) {
  if (rgb.empty() || rgb.type() != CV_8UC3)
    throw Error(ErrorCode::kInvalidArgument,
                "crop source must be a non-empty 8-bit RGB image, got type " +
                    std::to_string(rgb.type()) + " of " + std::to_string(rgb.cols) + " x " +
                    std::to_string(rgb.rows) + " pixels");
  warped.create(size, CV_8UC3);
  warp(rgb, output_to_source(rect, size), border, path, warped);
}

}  // namespace orvane::vision
