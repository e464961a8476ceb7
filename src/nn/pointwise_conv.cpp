#include "pointwise_conv.h"

#include <immintrin.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "sliced_kernel.h"

namespace orvane::nn {
namespace {

constexpr int kLanes = 16;  // output channels per block: one AVX-512 vector
constexpr int kRows = 8;    // pixels summed side by side, each with its own sums
// Pixels per task, so that two threads share layers of few output channels evenly.
constexpr int kTaskRows = 8 * kRows;
// Input channels below which the stores and clamps per sum cost more than the sums gain
// (measured: 24 to 56 channels ran 1.1-1.7x XNNPACK's time, 64 and more 0.55-0.9x).
constexpr int kMinInChannels = 64;
// Down to this many, when the kernel also takes the residual ADD that follows: that saves
// XNNPACK's pass over the output, and with the PRELU after it another, even where most of each
// 32-channel pair stays empty (the palm detector's 32-channel layers at 96 x 96: 0.13-0.15 ms
// against 0.18 for XNNPACK's convolution and ADD; the face network's 8 to 16 channels at
// 128 x 128 with ADD and PRELU: 0.095 against 0.12).
constexpr int kMinInChannelsWithAdd = 8;

struct Gemm {
  int pixels, in_channels, out_channels;
  const float* weight;  // [pair of blocks][input channel][2 x lane]
  const float* bias;    // [pair][2 x lane]
  const float* slope;   // [pair][2 x lane], when prelu
  float lo, hi;
  bool adds;        // a tensor of the output's shape is added to each output
  bool clamps_sum;  // the sum is clamped to [add_lo, add_hi] (the ADD's activation)
  float add_lo, add_hi;
  bool prelu;  // then x < 0 becomes x * slope, as XNNPACK's PRELU: -0 and NaN stay
};

// `kCount` pixels (rows of x) against two blocks of 16 output channels: 16 independent sums
// keep both multiply-add units busy through their latency.
template <int kCount>
__attribute__((target("avx512f"))) void sum_rows(const Gemm& g, const float* x, int pair,
                                                 const float* added, float* y) {
  const int channel = pair * 2 * kLanes;
  const float* w = g.weight + static_cast<std::size_t>(pair) * g.in_channels * 2 * kLanes;
  __m512 acc[kCount][2];
  const __m512 bias0 = _mm512_load_ps(g.bias + channel);
  const __m512 bias1 = _mm512_load_ps(g.bias + channel + kLanes);
#pragma GCC unroll 8
  for (int r = 0; r < kCount; ++r) {
    acc[r][0] = bias0;
    acc[r][1] = bias1;
  }
  for (int k = 0; k < g.in_channels; ++k) {
    const __m512 w0 = _mm512_load_ps(w + static_cast<std::size_t>(k) * 2 * kLanes);
    const __m512 w1 = _mm512_load_ps(w + static_cast<std::size_t>(k) * 2 * kLanes + kLanes);
#pragma GCC unroll 8
    for (int r = 0; r < kCount; ++r) {
      const __m512 v = _mm512_set1_ps(x[static_cast<std::size_t>(r) * g.in_channels + k]);
      acc[r][0] = _mm512_fmadd_ps(v, w0, acc[r][0]);
      acc[r][1] = _mm512_fmadd_ps(v, w1, acc[r][1]);
    }
  }
  // max returns its second operand when the first is NaN: XNNPACK's clamp, NaN becomes lo.
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512 lo = _mm512_set1_ps(g.lo), hi = _mm512_set1_ps(g.hi);
  const __m512 add_lo = _mm512_set1_ps(g.add_lo), add_hi = _mm512_set1_ps(g.add_hi);
  for (int half = 0; half < 2; ++half) {
    const int first = channel + half * kLanes;
    if (first >= g.out_channels) break;
    const __mmask16 lanes =
        static_cast<__mmask16>((1u << std::min(kLanes, g.out_channels - first)) - 1);
#pragma GCC unroll 8
    for (int r = 0; r < kCount; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * g.out_channels + first;
      __m512 v = _mm512_mask_min_ps(hi, kAll, _mm512_mask_max_ps(lo, kAll, acc[r][half], lo), hi);
      // The ADD as XNNPACK runs it: one rounding of the stored output plus the other tensor.
      if (g.adds) v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(lanes, added + at));
      if (g.clamps_sum)
        v = _mm512_mask_min_ps(add_hi, kAll, _mm512_mask_max_ps(add_lo, kAll, v, add_lo), add_hi);
      if (g.prelu)
        v = _mm512_mask_mul_ps(v, _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ), v,
                               _mm512_load_ps(g.slope + first));
      _mm512_mask_storeu_ps(y + at, lanes, v);
    }
  }
}

// `pixels` rows of x against one pair of blocks; `added` is read like y when g.adds.
void run_pair(const Gemm& g, int pixels, const float* x, int pair, const float* added, float* y) {
  int row = 0;
  for (; row + kRows <= pixels; row += kRows) {
    const std::size_t out = static_cast<std::size_t>(row) * g.out_channels;
    sum_rows<kRows>(g, x + static_cast<std::size_t>(row) * g.in_channels, pair,
                    g.adds ? added + out : nullptr, y + out);
  }
  const float* x_tail = x + static_cast<std::size_t>(row) * g.in_channels;
  const std::size_t out = static_cast<std::size_t>(row) * g.out_channels;
  const float* added_tail = g.adds ? added + out : nullptr;
  with_count<kRows - 1>(pixels - row, [&](auto count) {
    sum_rows<decltype(count)::value>(g, x_tail, pair, added_tail, y + out);
  });
}

class PointwiseConvKernel final : public SlicedKernel {
 public:
  PointwiseConvKernel(const Graph& graph, const Op& op, const PointwiseEpilogue& epilogue,
                      TaskWorkers* task_workers, WeightArena& weights)
      : SlicedKernel(task_workers) {
    const std::vector<int>& in = graph.tensors[op.inputs[0]].shape;
    g_.pixels = in[0] * in[1] * in[2];
    g_.in_channels = in[3];
    g_.out_channels = graph.tensors[op.outputs[0]].shape[3];
    pairs_ = (g_.out_channels + 2 * kLanes - 1) / (2 * kLanes);
    // [pair of blocks][input channel][2 x lane] with zeros past the last output channel, then
    // the bias and the slopes, each [pair][2 x lane].
    constexpr int kPairLanes = 2 * kLanes;
    const std::size_t weight_floats =
        static_cast<std::size_t>(pairs_) * g_.in_channels * kPairLanes;
    const std::size_t pair_floats = static_cast<std::size_t>(pairs_) * kPairLanes;
    float* weight = weights.allocate(weight_floats + 2 * pair_floats);
    float* bias = weight + weight_floats;
    float* slope = bias + pair_floats;
    const FloatValues& filter = graph.tensors[op.inputs[1]].values;  // [O, 1, 1, I]
    for (int o = 0; o < g_.out_channels; ++o)
      for (int k = 0; k < g_.in_channels; ++k)
        weight[(static_cast<std::size_t>(o / kPairLanes) * g_.in_channels + k) * kPairLanes +
               o % kPairLanes] = filter[static_cast<std::size_t>(o) * g_.in_channels + k];
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
      const FloatValues& b = graph.tensors[op.inputs[2]].values;
      std::copy(b.begin(), b.end(), bias);
    }
    g_.weight = weight;
    g_.bias = bias;
    std::tie(g_.lo, g_.hi) = activation_range(op.activation);
    const Op* add = epilogue.add;
    g_.adds = add != nullptr;
    added_input_ = op.inputs.size();
    g_.clamps_sum = add && add->activation != Activation::kNone;
    if (add) std::tie(g_.add_lo, g_.add_hi) = activation_range(add->activation);
    g_.prelu = epilogue.prelu != nullptr;
    if (g_.prelu) {
      const FloatValues& slopes = graph.tensors[epilogue.prelu->inputs[1]].values;
      std::copy(slopes.begin(), slopes.end(), slope);
    }
    g_.slope = slope;
    const std::size_t row_tasks = (g_.pixels + kTaskRows - 1) / kTaskRows;
    set_tasks(pairs_ * row_tasks);
    order_ = RowRuns(pairs_, row_tasks, workers());
  }

 private:
  // (pair, rows) tasks: a pair's filter columns stay cached while it sums its pixels.
  void run_tasks(std::size_t /*worker: no scratch*/, std::size_t first, std::size_t last) override {
    for (std::size_t task = first; task < last; ++task) {
      const auto [group, row_task] = order_[task];
      const int pair = static_cast<int>(group);
      const int row = static_cast<int>(row_task) * kTaskRows;
      const std::size_t out = static_cast<std::size_t>(row) * g_.out_channels;
      run_pair(g_, std::min(kTaskRows, g_.pixels - row),
               x() + static_cast<std::size_t>(row) * g_.in_channels, pair,
               g_.adds ? input(added_input_) + out : nullptr, y() + out);
    }
  }

  Gemm g_{};
  std::size_t pairs_ = 0, added_input_ = 0;
  RowRuns order_;
};

}  // namespace

bool pointwise_conv_applies(const Graph& graph, const Op& op, Residual residual) {
  if (!is_pointwise_conv(op) || !has_constant_filter(graph, op)) return false;
  const GraphTensor& x = graph.tensors[op.inputs[0]];
  const GraphTensor& w = graph.tensors[op.inputs[1]];
  if (residual == Residual::kAdded) return x.shape[3] >= kMinInChannelsWithAdd && cpu_has_avx512();
  if (x.shape[3] < kMinInChannels) return false;
  // Pairs mostly empty (2 to 39 output channels of the detectors' heads, which no ADD follows)
  // lose to XNNPACK's 16-channel steps.
  const std::size_t out_channels = w.values.size() / x.shape[3];
  const std::size_t pair_lanes = 2 * kLanes;
  const std::size_t padded = (out_channels + pair_lanes - 1) / pair_lanes * pair_lanes;
  return 4 * out_channels >= 3 * padded && cpu_has_avx512();
}

int residual_added_to(const Graph& graph, const Op& conv, const Op& add) {
  if (add.kind != OpKind::kAdd || add.inputs.size() != 2) return -1;
  const int produced = conv.outputs[0];
  if (add.inputs[0] != produced && add.inputs[1] != produced) return -1;
  const int other = add.inputs[0] == produced ? add.inputs[1] : add.inputs[0];
  if (other < 0 || other == produced || graph.tensors[other].is_constant) return -1;
  const std::vector<int>& shape = graph.tensors[produced].shape;
  const bool same_shapes =
      graph.tensors[other].shape == shape && graph.tensors[add.outputs[0]].shape == shape;
  return same_shapes ? other : -1;
}

bool prelu_applies_to_output(const Graph& graph, const Op& producer, const Op& prelu) {
  if (prelu.kind != OpKind::kPrelu || prelu.inputs.size() != 2) return false;
  const int produced = producer.outputs[0];
  const GraphTensor& slope = graph.tensors[prelu.inputs[1]];
  const std::vector<int>& shape = graph.tensors[produced].shape;
  if (prelu.inputs[0] != produced || !slope.is_constant || shape.empty() ||
      graph.tensors[prelu.outputs[0]].shape != shape)
    return false;
  // One slope per channel: [C], [1, C], ... with the channels last.
  const std::vector<int>& s = slope.shape;
  return !s.empty() && s.back() == shape.back() &&
         std::all_of(s.begin(), s.end() - 1, [](int d) { return d == 1; }) &&
         slope.values.size() == static_cast<std::size_t>(shape.back());
}

std::unique_ptr<PortableKernel> make_pointwise_conv_kernel(const Graph& graph, const Op& op,
                                                           const PointwiseEpilogue& epilogue,
                                                           TaskWorkers* task_workers,
                                                           WeightArena& weights) {
  return std::make_unique<PointwiseConvKernel>(graph, op, epilogue, task_workers, weights);
}

}  // namespace orvane::nn
