#include "depthwise_conv.h"

#include <immintrin.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "sliced_kernel.h"

namespace orvane::nn {
namespace {

constexpr int kLanes = 16;  // channels per block: one AVX-512 vector
// Wider 3x3 layers stay with XNNPACK on a pool (depthwise_conv_applies).
constexpr std::size_t kMax3x3ChannelsOnPool = 80;
// The filter sizes that run here, those whose sum order was checked against XNNPACK's (a 4x4
// filter's sums came out in another order); their taps unroll.
constexpr int kSizes[] = {3, 5};
// XNNPACK reads every channel's taps and bias, and a pointer per tap, for each output pixel.
// Measured on the pose, hand, palm and face networks: at stride 1 this kernel takes 0.36-0.75x
// XNNPACK's time on 5x5 filters and 0.4-1.0x on most 3x3 ones; at stride 2 (a block's copied
// input four times its output) only where XNNPACK's 5x5 taps exceed the first-level cache
// (0.4-0.8x), else 0.9-1.1x.
constexpr std::size_t kXnnpackFilterBytes = 32 * 1024;
// Output pixels of a row summed side by side: independent sums hide the multiply-add latency
// and share each tap's weight load.
constexpr int kPixels = 8;
// A band of output rows reads at most this many bytes of its block's padded input, so the
// band stays in the second-level cache while its rows are summed.
constexpr std::size_t kBandBytes = 96 * 1024;
// The networks' layers are at most a few hundred pixels wide and step 1 or 2; a wider row or
// a longer step (a hostile file's) stays with XNNPACK rather than a scratch band of gigabytes.
constexpr int kMaxOutputWidth = 4096;
constexpr int kMaxStride = 2;

struct Geometry {
  int batches, in_h, in_w, out_h, out_w, channels;
  int stride_h, stride_w, pad_top, pad_left;
  int size;          // of the square filter
  int padded_w;      // input columns the output reads, padding included
  int band_rows;     // output rows per band
  int band_in_rows;  // input rows a full band reads
  float lo, hi;      // the activation's clamp
};

// XNNPACK's tap order: column by column, top to bottom within a column.
constexpr int tap_index(int kx, int ky, int size) { return kx * size + ky; }

// One block of channels of one band of output rows.
struct Band {
  const float* x;       // input batch
  float* y;             // first output row of the band
  const float* weight;  // the block's taps, kLanes floats each
  const float* bias;    // the block's, kLanes floats
  float* scratch;       // the band's input rows of the block, padded, kLanes floats per pixel
  int first_row;        // of the output
  int rows;
  int channel;  // first channel of the block
  int lanes;    // channels of the block
};

// Copies the input rows a band reads into `scratch`, one contiguous vector per pixel, with
// zeros for the padding: XNNPACK reads zeros there too, so the sums are the same.
__attribute__((target("avx512f"))) void fill_scratch(const Geometry& g, const Band& b) {
  const __mmask16 lanes = static_cast<__mmask16>((1u << b.lanes) - 1);
  const int in_rows = (b.rows - 1) * g.stride_h + g.size;
  const __m512 zero = _mm512_setzero_ps();
  // The padded columns [inside_first, inside_last) lie inside the input; the rest are padding.
  const int inside_first = std::min(g.pad_left, g.padded_w);
  const int inside_last = std::clamp(g.pad_left + g.in_w, inside_first, g.padded_w);
  for (int r = 0; r < in_rows; ++r) {
    float* dst = b.scratch + static_cast<std::size_t>(r) * g.padded_w * kLanes;
    const int iy = b.first_row * g.stride_h - g.pad_top + r;
    const bool row_inside = iy >= 0 && iy < g.in_h;
    const int first = row_inside ? inside_first : g.padded_w;
    const int last = row_inside ? inside_last : g.padded_w;
    for (int px = 0; px < first; ++px) _mm512_store_ps(dst + px * kLanes, zero);
    if (first < last) {
      const float* src =
          b.x + (static_cast<std::size_t>(iy) * g.in_w + (first - g.pad_left)) * g.channels +
          b.channel;
      for (int px = first; px < last; ++px, src += g.channels)
        _mm512_store_ps(dst + px * kLanes, _mm512_maskz_loadu_ps(lanes, src));
    }
    for (int px = last; px < g.padded_w; ++px) _mm512_store_ps(dst + px * kLanes, zero);
  }
}

// Sums of `kCount` neighbouring output pixels in each of `kRows` consecutive rows, from the
// band's scratch. Two rows only at stride 1, where they share all but one input row: each input
// vector loaded then serves both, so loads no longer outnumber the multiply-adds.
template <int kSize, int kRows, int kCount>
__attribute__((target("avx512f"))) void sum_pixels(const Geometry& g, const Band& b, int row,
                                                   int ox) {
  __m512 acc[kRows][kCount];
  const __m512 bias = _mm512_load_ps(b.bias);
#pragma GCC unroll 2
  for (int r = 0; r < kRows; ++r)
#pragma GCC unroll 8
    for (int p = 0; p < kCount; ++p) acc[r][p] = bias;
  const float* top = b.scratch + (static_cast<std::size_t>(row) * g.stride_h * g.padded_w +
                                  static_cast<std::size_t>(ox) * g.stride_w) *
                                     kLanes;
  const std::size_t step = static_cast<std::size_t>(g.stride_w) * kLanes;
  // Column by column, and down each column: every sum takes its taps in XNNPACK's order.
#pragma GCC unroll 5
  for (int kx = 0; kx < kSize; ++kx)
#pragma GCC unroll 6
    for (int in_row = 0; in_row < kSize + kRows - 1; ++in_row) {
      const float* src = top + (static_cast<std::size_t>(in_row) * g.padded_w + kx) * kLanes;
      __m512 w[kRows];
#pragma GCC unroll 2
      for (int r = 0; r < kRows; ++r)
        if (in_row - r >= 0 && in_row - r < kSize)
          w[r] = _mm512_load_ps(b.weight + tap_index(kx, in_row - r, kSize) * kLanes);
#pragma GCC unroll 8
      for (int p = 0; p < kCount; ++p) {
        const __m512 v = _mm512_load_ps(src + p * step);
#pragma GCC unroll 2
        for (int r = 0; r < kRows; ++r)
          if (in_row - r >= 0 && in_row - r < kSize)
            acc[r][p] = _mm512_fmadd_ps(v, w[r], acc[r][p]);
      }
    }
  // max returns its second operand when the first is NaN: XNNPACK's clamp, NaN becomes lo.
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512 lo = _mm512_set1_ps(g.lo), hi = _mm512_set1_ps(g.hi);
  const __mmask16 lanes = static_cast<__mmask16>((1u << b.lanes) - 1);
#pragma GCC unroll 2
  for (int r = 0; r < kRows; ++r) {
    float* out = b.y + (static_cast<std::size_t>(row + r) * g.out_w + ox) * g.channels + b.channel;
#pragma GCC unroll 8
    for (int p = 0; p < kCount; ++p)
      _mm512_mask_storeu_ps(
          out + static_cast<std::size_t>(p) * g.channels, lanes,
          _mm512_mask_min_ps(hi, kAll, _mm512_mask_max_ps(lo, kAll, acc[r][p], lo), hi));
  }
}

template <int kSize, int kRows>
void sum_output_rows(const Geometry& g, const Band& b, int row) {
  for (int ox = 0; ox < g.out_w; ox += kPixels)
    // The last group of a row as one: single pixels would wait on each multiply-add.
    with_count<kPixels>(std::min(kPixels, g.out_w - ox), [&](auto count) {
      sum_pixels<kSize, kRows, decltype(count)::value>(g, b, row, ox);
    });
}

template <int kSize>
void sum_band(const Geometry& g, const Band& b) {
  int row = 0;
  if (g.stride_h == 1)
    for (; row + 2 <= b.rows; row += 2) sum_output_rows<kSize, 2>(g, b, row);
  for (; row < b.rows; ++row) sum_output_rows<kSize, 1>(g, b, row);
}

void run_band(const Geometry& g, const Band& b) {
  fill_scratch(g, b);
  if (g.size == 3)
    sum_band<3>(g, b);
  else
    sum_band<5>(g, b);
}

class DepthwiseConvKernel final : public SlicedKernel {
 public:
  DepthwiseConvKernel(const Graph& graph, const Op& op, TaskWorkers* task_workers,
                      WeightArena& weights)
      : SlicedKernel(task_workers) {
    const std::vector<int>& in = graph.tensors[op.inputs[0]].shape;
    const std::vector<int>& out = graph.tensors[op.outputs[0]].shape;
    g_.batches = in[0];
    g_.in_h = in[1];
    g_.in_w = in[2];
    g_.channels = in[3];
    g_.out_h = out[1];
    g_.out_w = out[2];
    g_.stride_h = op.stride_h;
    g_.stride_w = op.stride_w;
    g_.pad_top = op.pad_top;
    g_.pad_left = op.pad_left;
    g_.size = op.kernel_h;
    g_.padded_w = (g_.out_w - 1) * g_.stride_w + g_.size;
    const std::size_t row_bytes = static_cast<std::size_t>(g_.padded_w) * kLanes * sizeof(float);
    const int fitting = static_cast<int>(kBandBytes / row_bytes) - g_.size;
    g_.band_rows = std::clamp(fitting / g_.stride_h + 1, 1, g_.out_h);
    g_.band_in_rows = (g_.band_rows - 1) * g_.stride_h + g_.size;
    taps_ = g_.size * g_.size;

    blocks_ = (g_.channels + kLanes - 1) / kLanes;
    const std::size_t scratch_floats =
        static_cast<std::size_t>(g_.band_in_rows) * g_.padded_w * kLanes;
    bands_ = static_cast<std::size_t>(g_.batches) * ((g_.out_h + g_.band_rows - 1) / g_.band_rows);
    set_tasks(bands_ * blocks_);
    order_ = RowRuns(blocks_, bands_, workers());
    set_scratch_per_worker(scratch_floats);  // a band per worker
    // [block][tap][lane] with zeros past the last channel, then the bias [block][lane].
    const std::size_t weight_floats = static_cast<std::size_t>(blocks_) * taps_ * kLanes;
    weight_ = weights.allocate(weight_floats + blocks_ * kLanes);
    bias_ = weight_ + weight_floats;
    const FloatValues& filter = graph.tensors[op.inputs[1]].values;  // [1, KH, KW, C]
    for (int c = 0; c < g_.channels; ++c)
      for (int ky = 0; ky < g_.size; ++ky)
        for (int kx = 0; kx < g_.size; ++kx)
          weight_[(static_cast<std::size_t>(c / kLanes) * taps_ + tap_index(kx, ky, g_.size)) *
                      kLanes +
                  c % kLanes] =
              filter[(static_cast<std::size_t>(ky) * g_.size + kx) * g_.channels + c];
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
      const FloatValues& bias = graph.tensors[op.inputs[2]].values;
      std::copy(bias.begin(), bias.end(), bias_);
    }
    std::tie(g_.lo, g_.hi) = activation_range(op.activation);
  }

 private:
  // (block, band) tasks: a block's taps stay in the first-level cache while it walks its bands.
  void run_tasks(std::size_t worker, std::size_t first, std::size_t last) override {
    const std::size_t bands_per_batch = (g_.out_h + g_.band_rows - 1) / g_.band_rows;
    const std::size_t in_batch = static_cast<std::size_t>(g_.in_h) * g_.in_w * g_.channels;
    const std::size_t out_row = static_cast<std::size_t>(g_.out_w) * g_.channels;
    for (std::size_t task = first; task < last; ++task) {
      const auto [group, band] = order_[task];
      const int block = static_cast<int>(group);
      const std::size_t batch = band / bands_per_batch;
      Band b{};
      b.first_row = static_cast<int>(band % bands_per_batch) * g_.band_rows;
      b.rows = std::min(g_.band_rows, g_.out_h - b.first_row);
      b.x = x() + batch * in_batch;
      b.y = y() + (batch * g_.out_h + b.first_row) * out_row;
      b.channel = block * kLanes;
      b.lanes = std::min(kLanes, g_.channels - b.channel);
      b.weight = weight_ + static_cast<std::size_t>(block) * taps_ * kLanes;
      b.bias = bias_ + b.channel;
      b.scratch = scratch(worker);
      run_band(g_, b);
    }
  }

  Geometry g_{};
  int taps_ = 0;
  int blocks_ = 0;
  std::size_t bands_ = 0;
  RowRuns order_;
  float* weight_ = nullptr;
  float* bias_ = nullptr;
};

}  // namespace

bool depthwise_conv_applies(const Graph& graph, const Op& op, StepThreads threads) {
  if (op.kind != OpKind::kDepthwiseConv2d || op.kernel_w != op.kernel_h ||
      std::find(std::begin(kSizes), std::end(kSizes), op.kernel_h) == std::end(kSizes))
    return false;
  if (op.stride_h > kMaxStride || op.stride_w > kMaxStride) return false;
  if (!has_constant_filter(graph, op)) return false;
  if (graph.tensors[op.outputs[0]].shape[2] > kMaxOutputWidth) return false;
  const std::size_t channels = graph.tensors[op.inputs[0]].shape[3];
  const bool stride_one = op.stride_h == 1 && op.stride_w == 1;
  // 3x3 filters at stride 2: copying the input blocks cost more than it saved (1.3-3.3x
  // XNNPACK's time on the pose, palm and face detectors' layers).
  if (op.kernel_h == 3 && !stride_one) return false;
  // On a pool, the wide 3x3 layers are small ones (16 x 16, 8 x 8 pixels), whose bands this
  // kernel splits by channel blocks where XNNPACK splits their rows, as the steps around them
  // do: pose heavy without the mask took 18.3-21.1 ms on two threads against 17.8-19.0 with
  // them left to XNNPACK (three alternated runs). On one thread they run faster here.
  if (op.kernel_h == 3 && threads == StepThreads::kPool && channels > kMax3x3ChannelsOnPool)
    return false;
  const std::size_t taps = static_cast<std::size_t>(op.kernel_h) * op.kernel_w;
  if (!stride_one && channels * (taps + 1) * sizeof(float) <= kXnnpackFilterBytes) return false;
  return cpu_has_avx512();
}

std::unique_ptr<PortableKernel> make_depthwise_conv_kernel(const Graph& graph, const Op& op,
                                                           TaskWorkers* task_workers,
                                                           WeightArena& weights) {
  return std::make_unique<DepthwiseConvKernel>(graph, op, task_workers, weights);
}

}  // namespace orvane::nn
