#include "sparse_conv.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "sliced_kernel.h"

namespace orvane::nn {
namespace {

// Pixels multiplied at once: four AVX-512 vectors per filter weight, or four AVX vectors for
// each half of the tile, so that a weight's loads are shared by four multiply-adds.
constexpr int kTilePixels = 64;
constexpr int kLanes = 8;  // floats in an AVX vector
// Output channels summed side by side, so that enough independent sums hide the multiply-add
// latency while each sum still runs in input-channel order.
constexpr int kGroup = 2;
// Input channels per pass over the output channels: their tile rows (32 KiB) stay in the
// first-level cache while every group reads them.
constexpr int kChunkChannels = 128;

// Filter rows in groups of kGroup output channels, advancing together one step at a time: a
// step holds one nonzero weight of each row with the offset of its input channel's row in a
// transposed tile. Steps go chunk by chunk of input channels, and within a chunk group by
// group. A row shorter than its group's longest in a chunk is padded with zero weights: adding
// 0 * x leaves a sum as it is, so every sum is XNNPACK's dense GEMM's (bias first, then each
// input channel in order, one multiply-add each) to the bit.
struct SparseFilter {
  int in_channels = 0, out_channels = 0;
  int chunks = 0, groups = 0;
  std::vector<int32_t> step_end;     // per chunk and group: end of its steps
  std::vector<int32_t> tile_offset;  // per step and row: input channel * kTilePixels
  std::vector<float> weight;         // per step and row
  std::vector<float> bias;           // padded to whole groups
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();
};

// One tile: `pixels` NHWC rows of x to `pixels` NHWC rows of y, through channel-major
// scratch tiles ([channel][kTilePixels], 64-byte aligned).
using RunTile = void (*)(const SparseFilter& f, const float* x, int pixels, float* in_tile,
                         float* out_tile, float* y);

// Without FMA XNNPACK multiplies and adds separately, as this does. The clamp keeps XNNPACK's
// NaN rule (max then min, NaN becomes `lo`), as the other kernels do.
void run_tile_generic(const SparseFilter& f, const float* x, int pixels, float* in_tile,
                      float* /*out_tile: sums go straight to y*/, float* y) {
  const int ci = f.in_channels, co = f.out_channels;
  for (int p = 0; p < pixels; ++p)
    for (int c = 0; c < ci; ++c) in_tile[c * kTilePixels + p] = x[p * ci + c];
  for (int group = 0; group < f.groups; ++group)
    for (int g = 0; g < kGroup && group * kGroup + g < co; ++g) {
      const int o = group * kGroup + g;
      float acc[kTilePixels];
      std::fill(acc, acc + kTilePixels, f.bias[o]);
      for (int chunk = 0; chunk < f.chunks; ++chunk) {
        const int range = chunk * f.groups + group;
        for (int step = range ? f.step_end[range - 1] : 0; step < f.step_end[range]; ++step) {
          const float w = f.weight[step * kGroup + g];
          const float* in = in_tile + f.tile_offset[step * kGroup + g];
          for (int p = 0; p < pixels; ++p) acc[p] += w * in[p];
        }
      }
      for (int p = 0; p < pixels; ++p) {
        const float v = acc[p] > f.lo ? acc[p] : f.lo;
        y[p * co + o] = v < f.hi ? v : f.hi;
      }
    }
}

// 8x8 block from rows of `src` (stride in floats) to columns of `dst`.
__attribute__((target("avx2,fma"), always_inline)) inline void transpose8x8(
    const float* src, std::size_t src_stride, float* dst, std::size_t dst_stride) {
  __m256 r[8], t[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(src + i * src_stride);
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    r[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    _mm256_storeu_ps(dst + i * dst_stride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
    _mm256_storeu_ps(dst + (i + 4) * dst_stride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
  }
}

// rows x cols block of `src` (row stride src_stride) into `dst` transposed.
__attribute__((target("avx2,fma"))) void transpose_avx2(const float* src, std::size_t src_stride,
                                                        int rows, int cols, float* dst,
                                                        std::size_t dst_stride) {
  const int full_rows = rows / kLanes * kLanes, full_cols = cols / kLanes * kLanes;
  for (int r = 0; r < full_rows; r += kLanes)
    for (int c = 0; c < full_cols; c += kLanes)
      transpose8x8(src + r * src_stride + c, src_stride, dst + c * dst_stride + r, dst_stride);
  for (int r = 0; r < rows; ++r)
    for (int c = (r < full_rows ? full_cols : 0); c < cols; ++c)
      dst[c * dst_stride + r] = src[r * src_stride + c];
}

// Sums of a group's rows over kVectors vectors of pixels; out_tile rows past the last output
// channel are scratch.
template <int kVectors>
__attribute__((target("avx2,fma"))) void multiply_avx2(const SparseFilter& f, const float* in,
                                                       float* out) {
  const __m256 lo = _mm256_set1_ps(f.lo), hi = _mm256_set1_ps(f.hi);
  const int32_t* offset = f.tile_offset.data();
  const float* weight = f.weight.data();
  int step = 0;
  for (int chunk = 0; chunk < f.chunks; ++chunk) {
    const bool first = chunk == 0, last = chunk + 1 == f.chunks;
    for (int group = 0; group < f.groups; ++group) {
      float* sums = out + group * kGroup * kTilePixels;
      __m256 acc[kGroup][kVectors];
#pragma GCC unroll 8
      for (int g = 0; g < kGroup; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
          acc[g][v] = first ? _mm256_set1_ps(f.bias[group * kGroup + g])
                            : _mm256_load_ps(sums + g * kTilePixels + v * kLanes);
      for (const int end = f.step_end[chunk * f.groups + group]; step < end; ++step) {
#pragma GCC unroll 8
        for (int g = 0; g < kGroup; ++g) {
          const __m256 w = _mm256_broadcast_ss(weight + step * kGroup + g);
          const float* x = in + offset[step * kGroup + g];
#pragma GCC unroll 4
          for (int v = 0; v < kVectors; ++v)
            acc[g][v] = _mm256_fmadd_ps(w, _mm256_load_ps(x + v * kLanes), acc[g][v]);
        }
      }
      // _mm256_max_ps returns its second operand when the first is NaN.
#pragma GCC unroll 8
      for (int g = 0; g < kGroup; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
          _mm256_store_ps(sums + g * kTilePixels + v * kLanes,
                          last ? _mm256_min_ps(_mm256_max_ps(acc[g][v], lo), hi) : acc[g][v]);
    }
  }
}

__attribute__((target("avx2,fma"))) void run_tile_avx2(const SparseFilter& f, const float* x,
                                                       int pixels, float* in_tile, float* out_tile,
                                                       float* y) {
  constexpr int kHalf = kTilePixels / 2;
  transpose_avx2(x, f.in_channels, pixels, f.in_channels, in_tile, kTilePixels);
  for (int first = 0; first < pixels; first += kHalf) {
    switch ((std::min(pixels - first, kHalf) + kLanes - 1) / kLanes) {
      case 1:
        multiply_avx2<1>(f, in_tile + first, out_tile + first);
        break;
      case 2:
        multiply_avx2<2>(f, in_tile + first, out_tile + first);
        break;
      case 3:
        multiply_avx2<3>(f, in_tile + first, out_tile + first);
        break;
      default:
        multiply_avx2<4>(f, in_tile + first, out_tile + first);
        break;
    }
  }
  transpose_avx2(out_tile, kTilePixels, f.out_channels, pixels, y, f.out_channels);
}

// The same with 16-float vectors: half the loads per multiply-add.
template <int kVectors>
__attribute__((target("avx512f"))) void multiply_avx512(const SparseFilter& f, const float* in,
                                                        float* out) {
  constexpr int kWide = 16;
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512 lo = _mm512_set1_ps(f.lo), hi = _mm512_set1_ps(f.hi);
  const int32_t* offset = f.tile_offset.data();
  const float* weight = f.weight.data();
  int step = 0;
  for (int chunk = 0; chunk < f.chunks; ++chunk) {
    const bool first = chunk == 0, last = chunk + 1 == f.chunks;
    for (int group = 0; group < f.groups; ++group) {
      float* sums = out + group * kGroup * kTilePixels;
      __m512 acc[kGroup][kVectors];
#pragma GCC unroll 8
      for (int g = 0; g < kGroup; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
          acc[g][v] = first ? _mm512_set1_ps(f.bias[group * kGroup + g])
                            : _mm512_load_ps(sums + g * kTilePixels + v * kWide);
      for (const int end = f.step_end[chunk * f.groups + group]; step < end; ++step) {
#pragma GCC unroll 8
        for (int g = 0; g < kGroup; ++g) {
          const __m512 w = _mm512_set1_ps(weight[step * kGroup + g]);
          const float* x = in + offset[step * kGroup + g];
#pragma GCC unroll 4
          for (int v = 0; v < kVectors; ++v)
            acc[g][v] = _mm512_fmadd_ps(w, _mm512_load_ps(x + v * kWide), acc[g][v]);
        }
      }
      // max returns its second operand when the first is NaN; the all-lanes masked forms
      // keep GCC from warning about the plain forms' undefined pass-through.
#pragma GCC unroll 8
      for (int g = 0; g < kGroup; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
          _mm512_store_ps(
              sums + g * kTilePixels + v * kWide,
              last ? _mm512_mask_min_ps(hi, kAll, _mm512_mask_max_ps(lo, kAll, acc[g][v], lo), hi)
                   : acc[g][v]);
    }
  }
}

__attribute__((target("avx512f,avx2,fma"))) void run_tile_avx512(const SparseFilter& f,
                                                                 const float* x, int pixels,
                                                                 float* in_tile, float* out_tile,
                                                                 float* y) {
  transpose_avx2(x, f.in_channels, pixels, f.in_channels, in_tile, kTilePixels);
  switch ((pixels + 15) / 16) {
    case 1:
      multiply_avx512<1>(f, in_tile, out_tile);
      break;
    case 2:
      multiply_avx512<2>(f, in_tile, out_tile);
      break;
    case 3:
      multiply_avx512<3>(f, in_tile, out_tile);
      break;
    default:
      multiply_avx512<4>(f, in_tile, out_tile);
      break;
  }
  transpose_avx2(out_tile, kTilePixels, f.out_channels, pixels, y, f.out_channels);
}

RunTile pick_run_tile() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return run_tile_avx512;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? run_tile_avx2
                                                                         : run_tile_generic;
}

class SparseConvKernel final : public SlicedKernel {
 public:
  SparseConvKernel(const Graph& g, const Op& op, TaskWorkers* task_workers)
      : SlicedKernel(task_workers), run_tile_(pick_run_tile()) {
    const std::vector<int>& in = g.tensors[op.inputs[0]].shape;
    const FloatValues& w = g.tensors[op.inputs[1]].values;
    f_.in_channels = in[3];
    f_.out_channels = g.tensors[op.outputs[0]].shape[3];
    pixels_ = in[0] * in[1] * in[2];
    f_.groups = (f_.out_channels + kGroup - 1) / kGroup;
    f_.chunks = (f_.in_channels + kChunkChannels - 1) / kChunkChannels;
    f_.bias.assign(static_cast<std::size_t>(f_.groups) * kGroup, 0.0f);
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
      const FloatValues& bias = g.tensors[op.inputs[2]].values;
      std::copy(bias.begin(), bias.end(), f_.bias.begin());
    }
    for (int chunk = 0; chunk < f_.chunks; ++chunk) {
      const int first = chunk * kChunkChannels;
      const int last = std::min(first + kChunkChannels, f_.in_channels);
      for (int group = 0; group < f_.groups; ++group) {
        std::vector<int> rows[kGroup];  // nonzero input channels of each row, in order
        std::size_t steps = 0;
        for (int r = 0; r < kGroup; ++r) {
          const int o = group * kGroup + r;
          for (int i = first; o < f_.out_channels && i < last; ++i)
            if (w[static_cast<std::size_t>(o) * f_.in_channels + i] != 0.0f) rows[r].push_back(i);
          steps = std::max(steps, rows[r].size());
        }
        for (std::size_t step = 0; step < steps; ++step)
          for (int r = 0; r < kGroup; ++r) {
            const bool padding = step >= rows[r].size();
            const int i = padding ? first : rows[r][step];
            const std::size_t o = static_cast<std::size_t>(group) * kGroup + r;
            f_.tile_offset.push_back(i * kTilePixels);
            f_.weight.push_back(padding ? 0.0f : w[o * f_.in_channels + i]);
          }
        f_.step_end.push_back(static_cast<int32_t>(f_.weight.size() / kGroup));
      }
    }
    std::tie(f_.lo, f_.hi) = activation_range(op.activation);
    set_tasks((pixels_ + kTilePixels - 1) / kTilePixels);
    set_scratch_per_worker((f_.in_channels + f_.bias.size()) * kTilePixels);
  }

 private:
  // Consecutive tiles, in the scratch of the worker that runs them.
  void run_tasks(std::size_t worker, std::size_t first, std::size_t last) override {
    float* base = scratch(worker);
    float* in_tile = base;
    float* out_tile = base + static_cast<std::size_t>(f_.in_channels) * kTilePixels;
    for (std::size_t t = first; t < last; ++t) {
      const int p0 = static_cast<int>(t) * kTilePixels;
      const int pixels = std::min(kTilePixels, pixels_ - p0);
      run_tile_(f_, x() + static_cast<std::size_t>(p0) * f_.in_channels, pixels, in_tile, out_tile,
                y() + static_cast<std::size_t>(p0) * f_.out_channels);
    }
  }

  SparseFilter f_;
  RunTile run_tile_;
  int pixels_ = 0;
};

// Nonzero weights per input and output channel below which the transposes cost more than
// the dense multiplies they save.
constexpr std::size_t kMultipliesPerTransposed = 4;

}  // namespace

bool sparse_conv_applies(const Graph& g, const Op& op) {
  if (!is_pointwise_conv(op) || !has_constant_filter(g, op)) return false;
  const GraphTensor& x = g.tensors[op.inputs[0]];
  const GraphTensor& w = g.tensors[op.inputs[1]];
  const std::size_t nonzeros = w.values.size() - static_cast<std::size_t>(std::count(
                                                     w.values.begin(), w.values.end(), 0.0f));
  if (3 * nonzeros > w.values.size()) return false;
  // Every pixel's channels are transposed in and out: the multiplies skipped must outweigh
  // that (measured: 24->16 and 16->64 channels at 25 % density ran slower than dense).
  const std::size_t in_channels = x.shape[3], out_channels = w.values.size() / in_channels;
  return nonzeros >= kMultipliesPerTransposed * (in_channels + out_channels);
}

std::unique_ptr<PortableKernel> make_sparse_conv_kernel(const Graph& graph, const Op& op,
                                                        TaskWorkers* task_workers) {
  return std::make_unique<SparseConvKernel>(graph, op, task_workers);
}

}  // namespace orvane::nn
