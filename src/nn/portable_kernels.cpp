/*
 * Builds the scalar reference kernels. make_portable_kernel at the end switches on the operator's
 * kind, through the table in op_table.h, to a small factory that constructs a kernel object.
 * Constructors settle what depends on the graph (padded shapes, strides, repacked filters, bias),
 * so that run() just walks the input pointers and writes a dense row-major output. Shapes of
 * varying rank are padded to kMaxRank at the front, and the loops over them are written out for
 * six dimensions, with index 5 innermost. Some kernels keep references into the graph or scratch
 * buffers as members, so the graph must outlive them and one object must not run on two threads at
 * once.
 */
#include "portable_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "shape_util.h"

namespace orvane::nn {
namespace {

using Shape = std::vector<int>;

// With the default bounds ordinary values pass unchanged, but NaN still becomes minus infinity.
struct Clamp {
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();
  // Written like XNNPACK's min/max instructions, which turn NaN into `lo`: TFLite runs
  // these networks through XNNPACK, and degenerate inputs (a constant landmark set in
  // face_blendshapes divides 0 by 0) only agree with it this way.
  float operator()(float v) const {
    // The form of the comparison matters: it is false for NaN, so `lo` is chosen, whereas
    // std::max(v, lo) would return the NaN.
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
  }
};

Clamp clamp_for(Activation a) {
  const auto [lo, hi] = activation_range(a);
  return {lo, hi};
}

// A shape padded at the front to kMaxRank dimensions.
std::array<int, kMaxRank> padded(const Shape& s) {
  // [2, 3] becomes [1, 1, 1, 1, 2, 3], and an empty shape becomes all ones, that is one element.
  // The rank must not exceed kMaxRank, or the copy would start before the array.
  std::array<int, kMaxRank> r;
  r.fill(1);
  std::copy(s.begin(), s.end(), r.begin() + (kMaxRank - s.size()));
  return r;
}

// Element strides of `s` as seen from a broadcast output: 0 along broadcast dimensions.
std::array<std::size_t, kMaxRank> broadcast_strides(const Shape& s, const Shape& out) {
  // [3] seen from [2, 3] gets stride 1 on the last dimension and 0 on the one before, so both
  // output rows read the same three values. The dimensions in front get stride 3, which has no
  // effect because their index stays 0.
  const auto ps = padded(s), po = padded(out);
  std::array<std::size_t, kMaxRank> st{};
  std::size_t stride = 1;
  for (int d = kMaxRank - 1; d >= 0; --d) {
    // Whatever size differs from the output's is treated as broadcast, not just size 1, so the
    // shapes must already be known to be compatible.
    st[d] = ps[d] == po[d] ? stride : 0;
    stride *= ps[d];
  }
  return st;
}

// Elementwise operator on two broadcast inputs. The function is a template parameter rather than a
// pointer, so the compiler can inline it into the innermost loop.
template <typename F>
class BinaryKernel : public PortableKernel {
 public:
  BinaryKernel(const Shape& a, const Shape& b, const Shape& out, Clamp clamp, F f)
      : sa_(broadcast_strides(a, out)),
        sb_(broadcast_strides(b, out)),
        out_(padded(out)),
        clamp_(clamp),
        f_(f) {}

  void run(const std::vector<const float*>& in, float* out) override {
    const float* a = in[0];
    const float* b = in[1];
    const int n5 = out_[5];
    const std::size_t a5 = sa_[5], b5 = sb_[5];
    for (int i0 = 0; i0 < out_[0]; ++i0)
      for (int i1 = 0; i1 < out_[1]; ++i1)
        for (int i2 = 0; i2 < out_[2]; ++i2)
          for (int i3 = 0; i3 < out_[3]; ++i3)
            for (int i4 = 0; i4 < out_[4]; ++i4) {
              // The input pointers are recomputed from the outer indices for every row, since a
              // broadcast dimension has to return to the same data; the output has no gaps and
              // simply advances.
              const float* pa =
                  a + i0 * sa_[0] + i1 * sa_[1] + i2 * sa_[2] + i3 * sa_[3] + i4 * sa_[4];
              const float* pb =
                  b + i0 * sb_[0] + i1 * sb_[1] + i2 * sb_[2] + i3 * sb_[3] + i4 * sb_[4];
              // A stride of 0 here repeats one value along the whole row, as for a scalar operand.
              for (int i5 = 0; i5 < n5; ++i5) out[i5] = clamp_(f_(pa[i5 * a5], pb[i5 * b5]));
              out += n5;
            }
  }

 private:
  std::array<std::size_t, kMaxRank> sa_, sb_;
  std::array<int, kMaxRank> out_;
  Clamp clamp_;
  F f_;
};

// Takes the operands in input order, which matters for subtract, divide and prelu, and applies the
// operator's fused activation to each result.
template <typename F>
std::unique_ptr<PortableKernel> binary(const Graph& g, const Op& op, F f) {
  return std::make_unique<BinaryKernel<F>>(
      g.tensors[op.inputs[0]].shape, g.tensors[op.inputs[1]].shape, g.tensors[op.outputs[0]].shape,
      clamp_for(op.activation), f);
}

// Elementwise operator on one input. The shape is irrelevant, so the tensor is treated as a flat
// run of n_ values, and no activation clamp is applied.
template <typename F>
class UnaryKernel : public PortableKernel {
 public:
  UnaryKernel(std::size_t n, F f) : n_(n), f_(f) {}
  void run(const std::vector<const float*>& in, float* out) override {
    const float* x = in[0];
    for (std::size_t i = 0; i < n_; ++i) out[i] = f_(x[i]);
  }

 private:
  std::size_t n_;
  F f_;
};

template <typename F>
std::unique_ptr<PortableKernel> unary(const Graph& g, const Op& op, F f) {
  return std::make_unique<UnaryKernel<F>>(g.tensors[op.inputs[0]].element_count(), f);
}

// Convolution geometry shared by CONV_2D, DEPTHWISE_CONV_2D and MAX_POOL_2D.
struct Window {
  // n is the batch size; the i, o and k prefixes mark input, output and kernel sizes, and sh and
  // sw are the strides.
  int n, ih, iw, ic, oh, ow, oc;
  int kh, kw, sh, sw, pad_top, pad_left;

  // Reads NHWC shapes, so both tensors must have four dimensions. Bottom and right padding are not
  // stored: the output size already accounts for them, and the kernels skip positions beyond the
  // input edge.
  Window(const Graph& g, const Op& op) {
    const Shape& s = g.tensors[op.inputs[0]].shape;
    const Shape& o = g.tensors[op.outputs[0]].shape;
    n = s[0], ih = s[1], iw = s[2], ic = s[3];
    oh = o[1], ow = o[2], oc = o[3];
    kh = op.kernel_h, kw = op.kernel_w, sh = op.stride_h, sw = op.stride_w;
    pad_top = op.pad_top, pad_left = op.pad_left;
  }
};

// Direct convolution that finishes one output pixel at a time, accumulating all its output
// channels together in acc_.
class ConvKernel : public PortableKernel {
 public:
  ConvKernel(const Graph& g, const Op& op) : w_(g, op), clamp_(clamp_for(op.activation)) {
    // Filter [O, KH, KW, I] repacked to [KH, KW, I, O] so the inner loop runs over outputs.
    const auto& f = g.tensors[op.inputs[1]].values;
    // K is the number of filter weights that feed one output channel.
    const int O = w_.oc, K = w_.kh * w_.kw * w_.ic;
    // With O = 2 and K = 3, the filter a0 a1 a2 b0 b1 b2 is stored as a0 b0 a1 b1 a2 b2, so the
    // weights that one input value multiplies lie next to each other.
    packed_.resize(f.size());
    for (int o = 0; o < O; ++o)
      for (int k = 0; k < K; ++k)
        packed_[static_cast<std::size_t>(k) * O + o] = f[static_cast<std::size_t>(o) * K + k];
    // The zeros stand when the bias operand is absent, either left out of the inputs or given a
    // negative index.
    bias_.assign(O, 0.0f);
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) bias_ = g.tensors[op.inputs[2]].values.copy();
    acc_.resize(O);
  }

  void run(const std::vector<const float*>& in, float* out) override {
    const Window& w = w_;
    const float* x = in[0];
    float* __restrict acc = acc_.data();
    for (int b = 0; b < w.n; ++b)
      for (int oy = 0; oy < w.oh; ++oy)
        for (int ox = 0; ox < w.ow; ++ox) {
          // The sums start from the bias, which also clears what the previous pixel left in the
          // buffer.
          std::copy(bias_.begin(), bias_.end(), acc);
          for (int ky = 0; ky < w.kh; ++ky) {
            // Input row under this kernel row. With stride 2 and pad_top 1, output row 0 starts at
            // input row -1, which is skipped, and output row 1 starts at input row 1.
            const int iy = oy * w.sh - w.pad_top + ky;
            // Skipping a position outside the input gives the same sum as reading a zero there, so
            // no padded copy of the input is needed.
            if (iy < 0 || iy >= w.ih) continue;
            for (int kx = 0; kx < w.kw; ++kx) {
              const int ix = ox * w.sw - w.pad_left + kx;
              if (ix < 0 || ix >= w.iw) continue;
              // Casting the batch index first makes the whole offset std::size_t arithmetic, so
              // large tensors do not overflow int.
              const float* px = x + ((static_cast<std::size_t>(b) * w.ih + iy) * w.iw + ix) * w.ic;
              const float* pw =
                  packed_.data() + (static_cast<std::size_t>(ky) * w.kw + kx) * w.ic * w.oc;
              for (int i = 0; i < w.ic; ++i) {
                const float v = px[i];
                // __restrict promises that the weights do not overlap the sums, which lets the
                // compiler vectorize the loop below.
                const float* __restrict row = pw + static_cast<std::size_t>(i) * w.oc;
                for (int o = 0; o < w.oc; ++o) acc[o] += v * row[o];
              }
            }
          }
          // The activation is applied once the sum is complete; clamping partial sums would change
          // the result.
          for (int o = 0; o < w.oc; ++o) out[o] = clamp_(acc[o]);
          out += w.oc;
        }
  }

 private:
  Window w_;
  Clamp clamp_;
  std::vector<float> packed_, bias_;
  std::vector<float> acc_;  // one output pixel, reused by every run
};

// Convolution in which output channel c reads input channel c alone. The filter already has its
// channels innermost, so unlike ConvKernel it is used in place, without repacking.
class DepthwiseKernel : public PortableKernel {
 public:
  DepthwiseKernel(const Graph& g, const Op& op)
      : w_(g, op), clamp_(clamp_for(op.activation)), filter_(g.tensors[op.inputs[1]].values) {
    bias_.assign(w_.oc, 0.0f);
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) bias_ = g.tensors[op.inputs[2]].values.copy();
    acc_.resize(w_.oc);
  }

  void run(const std::vector<const float*>& in, float* out) override {
    const Window& w = w_;
    // The output channel count also serves as the input's pixel stride, so the two counts must be
    // equal (a depth multiplier of 1).
    const int C = w.oc;
    float* __restrict acc = acc_.data();
    for (int b = 0; b < w.n; ++b)
      for (int oy = 0; oy < w.oh; ++oy)
        for (int ox = 0; ox < w.ow; ++ox) {
          std::copy(bias_.begin(), bias_.end(), acc);
          for (int ky = 0; ky < w.kh; ++ky) {
            const int iy = oy * w.sh - w.pad_top + ky;
            if (iy < 0 || iy >= w.ih) continue;
            for (int kx = 0; kx < w.kw; ++kx) {
              const int ix = ox * w.sw - w.pad_left + kx;
              if (ix < 0 || ix >= w.iw) continue;
              const float* __restrict px =
                  in[0] + ((static_cast<std::size_t>(b) * w.ih + iy) * w.iw + ix) * C;
              const float* __restrict pw =
                  filter_.data() + (static_cast<std::size_t>(ky) * w.kw + kx) * C;
              for (int c = 0; c < C; ++c) acc[c] += px[c] * pw[c];
            }
          }
          for (int c = 0; c < C; ++c) out[c] = clamp_(acc[c]);
          out += C;
        }
  }

 private:
  Window w_;
  Clamp clamp_;
  // Refers to the values inside the graph's tensor rather than copying them, so that tensor must
  // stay alive and in place while the kernel is used.
  const FloatValues& filter_;
  std::vector<float> bias_;
  std::vector<float> acc_;  // one output pixel, reused by every run
};

// Takes the maximum per channel directly in the output buffer, so it needs no scratch memory.
class MaxPoolKernel : public PortableKernel {
 public:
  MaxPoolKernel(const Graph& g, const Op& op) : w_(g, op), clamp_(clamp_for(op.activation)) {}
  void run(const std::vector<const float*>& in, float* out) override {
    const Window& w = w_;
    for (int b = 0; b < w.n; ++b)
      for (int oy = 0; oy < w.oh; ++oy)
        for (int ox = 0; ox < w.ow; ++ox) {
          // Starting below every finite value keeps padding out of the result: a window of
          // negative inputs at the border yields their maximum, not 0.
          for (int c = 0; c < w.ic; ++c) out[c] = -std::numeric_limits<float>::infinity();
          for (int ky = 0; ky < w.kh; ++ky) {
            const int iy = oy * w.sh - w.pad_top + ky;
            if (iy < 0 || iy >= w.ih) continue;
            for (int kx = 0; kx < w.kw; ++kx) {
              const int ix = ox * w.sw - w.pad_left + kx;
              if (ix < 0 || ix >= w.iw) continue;
              const float* px =
                  in[0] + ((static_cast<std::size_t>(b) * w.ih + iy) * w.iw + ix) * w.ic;
              // std::max returns its first argument when the comparison fails, so a NaN input is
              // passed over here.
              for (int c = 0; c < w.ic; ++c) out[c] = std::max(out[c], px[c]);
            }
          }
          for (int c = 0; c < w.ic; ++c) out[c] = clamp_(out[c]);
          out += w.ic;
        }
  }

 private:
  Window w_;
  Clamp clamp_;
};

// Multiplies each input row of depth_ values by a [units, depth] weight matrix.
class FullyConnectedKernel : public PortableKernel {
 public:
  FullyConnectedKernel(const Graph& g, const Op& op)
      : weights_(g.tensors[op.inputs[1]].values), clamp_(clamp_for(op.activation)) {
    units_ = g.tensors[op.inputs[1]].shape[0];
    depth_ = g.tensors[op.inputs[1]].shape[1];
    // The leading dimensions are flattened into the batch: an input of [1, 4, 8] with depth 8
    // gives 32 / 8 = 4 rows.
    batch_ = g.tensors[op.inputs[0]].element_count() / depth_;
    bias_.assign(units_, 0.0f);
    if (op.inputs.size() > 2 && op.inputs[2] >= 0) bias_ = g.tensors[op.inputs[2]].values.copy();
  }
  void run(const std::vector<const float*>& in, float* out) override {
    for (std::size_t b = 0; b < batch_; ++b)
      for (std::size_t u = 0; u < units_; ++u) {
        const float* x = in[0] + b * depth_;
        const float* w = weights_.data() + u * depth_;
        float acc = 0.0f;
        for (std::size_t i = 0; i < depth_; ++i) acc += x[i] * w[i];
        // The bias is added last, whereas ConvKernel starts from it, so the two can round
        // differently on the same numbers.
        out[b * units_ + u] = clamp_(acc + bias_[u]);
      }
  }

 private:
  // A reference into the graph, with the same lifetime rule as the depthwise filter.
  const FloatValues& weights_;
  Clamp clamp_;
  std::size_t units_, depth_, batch_;
  std::vector<float> bias_;
};

// Constant padding with zeros: the output is cleared first, then the input rows are copied to
// their shifted places.
class PadKernel : public PortableKernel {
 public:
  PadKernel(const Graph& g, const Op& op)
      : in_(padded(g.tensors[op.inputs[0]].shape)), out_(padded(g.tensors[op.outputs[0]].shape)) {
    const std::size_t rank = g.tensors[op.inputs[0]].shape.size();
    before_.fill(0);
    // op.ints holds a (before, after) pair per dimension. The amount after is not read, because
    // the output shape already includes it.
    for (std::size_t d = 0; d < rank; ++d) before_[kMaxRank - rank + d] = op.ints[2 * d];
    out_count_ = shape_elements(g.tensors[op.outputs[0]].shape);
  }
  void run(const std::vector<const float*>& in, float* out) override {
    std::fill(out, out + out_count_, 0.0f);
    const float* x = in[0];
    std::array<int, kMaxRank> i{};
    for (i[0] = 0; i[0] < in_[0]; ++i[0])
      for (i[1] = 0; i[1] < in_[1]; ++i[1])
        for (i[2] = 0; i[2] < in_[2]; ++i[2])
          for (i[3] = 0; i[3] < in_[3]; ++i[3])
            for (i[4] = 0; i[4] < in_[4]; ++i[4]) {
              // Flat output position of the row. Padding [2, 3] by one on every side gives [4, 5],
              // and input row 0 lands at (0 + 1) * 5 + 1 = 6.
              std::size_t o = 0;
              for (std::size_t d = 0; d < kMaxRank - 1; ++d) o = o * out_[d] + i[d] + before_[d];
              o = o * out_[5] + before_[5];
              std::copy(x, x + in_[5], out + o);
              x += in_[5];
            }
  }

 private:
  std::array<int, kMaxRank> in_, out_, before_;
  std::size_t out_count_;
};

class CopyKernel : public PortableKernel {
 public:
  explicit CopyKernel(std::size_t n) : n_(n) {}
  void run(const std::vector<const float*>& in, float* out) override {
    std::copy(in[0], in[0] + n_, out);
  }

 private:
  std::size_t n_;
};

// Each input is a series of contiguous chunks, covering the axis and everything after it, and the
// output interleaves them.
class ConcatenationKernel : public PortableKernel {
 public:
  ConcatenationKernel(const Graph& g, const Op& op) : clamp_(clamp_for(op.activation)) {
    const Shape& out = g.tensors[op.outputs[0]].shape;
    outer_ = 1;
    // Joining [2, 3] and [2, 1] along axis 1 gives outer_ = 2 and chunks of 3 and 1, so each
    // output row takes three values, then one. The axis must already be non-negative.
    for (int d = 0; d < op.axis; ++d) outer_ *= out[d];
    for (int t : op.inputs) {
      const Shape& s = g.tensors[t].shape;
      std::size_t chunk = 1;
      for (std::size_t d = op.axis; d < s.size(); ++d) chunk *= s[d];
      chunks_.push_back(chunk);
    }
  }
  void run(const std::vector<const float*>& in, float* out) override {
    for (std::size_t o = 0; o < outer_; ++o)
      for (std::size_t k = 0; k < chunks_.size(); ++k) {
        const float* src = in[k] + o * chunks_[k];
        // Values go through the clamp instead of a plain copy, because the operator can carry a
        // fused activation.
        for (std::size_t i = 0; i < chunks_[k]; ++i) out[i] = clamp_(src[i]);
        out += chunks_[k];
      }
  }

 private:
  Clamp clamp_;
  std::size_t outer_;
  std::vector<std::size_t> chunks_;
};

class ResizeBilinearKernel : public PortableKernel {
 public:
  ResizeBilinearKernel(const Graph& g, const Op& op)
      : in_(g.tensors[op.inputs[0]].shape),
        out_(g.tensors[op.outputs[0]].shape),
        align_corners_(op.align_corners),
        half_pixel_(op.half_pixel_centers) {}

  void run(const std::vector<const float*>& in, float* out) override {
    const int n = in_[0], ih = in_[1], iw = in_[2], c = in_[3], oh = out_[1], ow = out_[2];
    const float sy = scale(ih, oh), sx = scale(iw, ow);
    for (int b = 0; b < n; ++b)
      for (int y = 0; y < oh; ++y) {
        int y0, y1;
        // The vertical neighbours and fraction are the same for a whole output row, so they are
        // found once outside the x loop.
        const float fy = source(y, sy, ih, y0, y1);
        for (int x = 0; x < ow; ++x) {
          int x0, x1;
          const float fx = source(x, sx, iw, x0, x1);
          const float* p00 = in[0] + ((static_cast<std::size_t>(b) * ih + y0) * iw + x0) * c;
          const float* p01 = in[0] + ((static_cast<std::size_t>(b) * ih + y0) * iw + x1) * c;
          const float* p10 = in[0] + ((static_cast<std::size_t>(b) * ih + y1) * iw + x0) * c;
          const float* p11 = in[0] + ((static_cast<std::size_t>(b) * ih + y1) * iw + x1) * c;
          for (int k = 0; k < c; ++k) {
            // Blends horizontally on the upper and lower input rows, then vertically between the
            // two results.
            const float top = p00[k] + (p01[k] - p00[k]) * fx;
            const float bottom = p10[k] + (p11[k] - p10[k]) * fx;
            out[k] = top + (bottom - top) * fy;
          }
          out += c;
        }
      }
  }

 private:
  float scale(int in, int out) const {
    // Aligned corners map the last output onto the last input: 4 to 7 pixels gives 3 / 6 = 0.5,
    // and output 6 reads input 3. A single output pixel takes the plain ratio, as the divisor
    // would be 0.
    if (align_corners_ && out > 1) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
    return static_cast<float>(in) / static_cast<float>(out);
  }
  // TFLite's source coordinate: lower/upper neighbours and the fraction between them.
  float source(int i, float scale, int size, int& lo, int& hi) const {
    // Enlarging 2 to 4 pixels with half-pixel centres has scale 0.5, so output 1 reads 1.5 * 0.5 -
    // 0.5 = 0.25: neighbours 0 and 1, fraction 0.25.
    const float v =
        half_pixel_ ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
    const float fl = std::floor(v);
    lo = std::max(static_cast<int>(fl), 0);
    // Past the last input centre both neighbours become the last pixel, so whatever fraction is
    // returned has no effect.
    hi = std::min(static_cast<int>(std::ceil(v)), size - 1);
    lo = std::min(lo, size - 1);
    // Output 0 in the example above falls at -0.25, where v - fl would be 0.75; before the first
    // centre the fraction is set to 0 instead.
    return v < 0.0f ? 0.0f : v - fl;
  }

  Shape in_, out_;
  bool align_corners_, half_pixel_;
};

// Spreads the channels of each input pixel over a block_ x block_ square of output pixels.
class DepthToSpaceKernel : public PortableKernel {
 public:
  DepthToSpaceKernel(const Graph& g, const Op& op)
      : in_(g.tensors[op.inputs[0]].shape), block_(op.block_size) {}
  void run(const std::vector<const float*>& in, float* out) override {
    const int n = in_[0], h = in_[1], w = in_[2], c = in_[3] / (block_ * block_);
    const float* x = in[0];
    for (int b = 0; b < n; ++b)
      for (int y = 0; y < h * block_; ++y)
        for (int xo = 0; xo < w * block_; ++xo) {
          // Position within the square, which selects the group of channels. With block 2 and 4
          // input channels, output pixel (1, 0) has by = 1 and bx = 0 and takes channel 2 of input
          // pixel (0, 0).
          const int by = y % block_, bx = xo % block_;
          const float* src =
              x + ((static_cast<std::size_t>(b) * h + y / block_) * w + xo / block_) * in_[3] +
              (by * block_ + bx) * c;
          std::copy(src, src + c, out);
          out += c;
        }
  }

 private:
  Shape in_;
  int block_;
};

// MEAN and SUM over a set of axes, in one pass over the input that adds each value to its output's
// accumulator.
class ReduceKernel : public PortableKernel {
 public:
  enum class Result { kMean, kSum };

  ReduceKernel(const Graph& g, const Op& op, Result result)
      : in_(padded(g.tensors[op.inputs[0]].shape)), mean_(result == Result::kMean) {
    const std::size_t rank = g.tensors[op.inputs[0]].shape.size();
    reduced_.fill(false);
    // Axes count from the front of the unpadded shape and must be non-negative. Naming an axis
    // twice is harmless, since it just sets the flag again.
    for (int a : op.ints) reduced_[kMaxRank - rank + a] = true;
    // Output strides over the input index (0 along reduced axes).
    std::size_t stride = 1;
    count_ = 1;
    // For [1, 2, 3, 4] reduced over axes 1 and 2, the channels get stride 1 and both reduced axes
    // 0, leaving count_ = 6 and 4 outputs.
    for (int d = kMaxRank - 1; d >= 0; --d) {
      if (reduced_[d]) {
        ostride_[d] = 0;
        count_ *= in_[d];
      } else {
        ostride_[d] = stride;
        stride *= in_[d];
      }
    }
    out_count_ = stride;
    acc_.resize(out_count_);
  }
  void run(const std::vector<const float*>& in, float* out) override {
    // The accumulators still hold the previous run's sums and must be cleared.
    std::fill(acc_.begin(), acc_.end(), 0.0);
    const float* x = in[0];
    std::array<int, kMaxRank> i{};
    for (i[0] = 0; i[0] < in_[0]; ++i[0])
      for (i[1] = 0; i[1] < in_[1]; ++i[1])
        for (i[2] = 0; i[2] < in_[2]; ++i[2])
          for (i[3] = 0; i[3] < in_[3]; ++i[3])
            for (i[4] = 0; i[4] < in_[4]; ++i[4]) {
              std::size_t o = 0;
              for (std::size_t d = 0; d < kMaxRank - 1; ++d) o += i[d] * ostride_[d];
              // The input is read strictly in order; a stride of 0 sends a whole row into the same
              // accumulator.
              for (i[5] = 0; i[5] < in_[5]; ++i[5]) acc_[o + i[5] * ostride_[5]] += *x++;
            }
    // The count check avoids dividing by zero when a reduced axis is empty; the outputs are then
    // 0.
    const double scale = mean_ && count_ > 0 ? 1.0 / static_cast<double>(count_) : 1.0;
    for (std::size_t k = 0; k < out_count_; ++k) out[k] = static_cast<float>(acc_[k] * scale);
  }

 private:
  std::array<int, kMaxRank> in_;
  std::array<bool, kMaxRank> reduced_;
  std::array<std::size_t, kMaxRank> ostride_;
  std::size_t count_, out_count_;
  bool mean_;
  // Summing in double keeps the rounding error of long float sums small; the result is narrowed
  // once, at the end.
  std::vector<double> acc_;  // the sums, reused by every run
};

// Walks an output in row-major order, reading the input at per-dimension start + stride * i.
// Covers TRANSPOSE (start 0, permuted strides) and STRIDED_SLICE.
class GatherKernel : public PortableKernel {
 public:
  // Strides and offset count input elements, not bytes, and are signed because a slice can walk an
  // axis backwards.
  GatherKernel(std::array<int, kMaxRank> counts, std::array<long, kMaxRank> strides, long offset)
      : counts_(counts), strides_(strides), offset_(offset) {}
  void run(const std::vector<const float*>& in, float* out) override {
    const float* base = in[0] + offset_;
    std::array<int, kMaxRank> i{};
    for (i[0] = 0; i[0] < counts_[0]; ++i[0])
      for (i[1] = 0; i[1] < counts_[1]; ++i[1])
        for (i[2] = 0; i[2] < counts_[2]; ++i[2])
          for (i[3] = 0; i[3] < counts_[3]; ++i[3])
            for (i[4] = 0; i[4] < counts_[4]; ++i[4]) {
              long o = 0;
              for (std::size_t d = 0; d < kMaxRank - 1; ++d) o += i[d] * strides_[d];
              for (i[5] = 0; i[5] < counts_[5]; ++i[5]) *out++ = base[o + i[5] * strides_[5]];
            }
  }

 private:
  std::array<int, kMaxRank> counts_;
  std::array<long, kMaxRank> strides_;
  long offset_;
};

// Plain row-major strides: [2, 3, 4] gives 12, 4, 1 in the last three places. Unlike
// broadcast_strides, it never puts 0 on a dimension of size 1.
std::array<long, kMaxRank> element_strides(const Shape& s) {
  std::array<long, kMaxRank> st{};
  const auto p = padded(s);
  long stride = 1;
  for (int d = kMaxRank - 1; d >= 0; --d) {
    st[d] = stride;
    stride *= p[d];
  }
  return st;
}

std::unique_ptr<PortableKernel> transpose(const Graph& g, const Op& op) {
  const Shape& s = g.tensors[op.inputs[0]].shape;
  const std::size_t rank = s.size(), lead = kMaxRank - rank;
  const auto in_strides = element_strides(s);
  std::array<int, kMaxRank> counts;
  counts.fill(1);
  std::array<long, kMaxRank> strides{};
  // Output axis d walks input axis op.ints[d]. Transposing [2, 3] with permutation [1, 0] gives
  // counts 3, 2 and strides 1, 3, which reads elements 0, 3, 1, 4, 2, 5.
  for (std::size_t d = 0; d < rank; ++d) {
    counts[lead + d] = s[op.ints[d]];
    strides[lead + d] = in_strides[lead + op.ints[d]];
  }
  return std::make_unique<GatherKernel>(counts, strides, 0);
}

std::unique_ptr<PortableKernel> strided_slice(const Graph& g, const Op& op) {
  const Shape& s = g.tensors[op.inputs[0]].shape;
  const std::size_t rank = s.size(), lead = kMaxRank - rank;
  const auto in_strides = element_strides(s);
  std::array<int, kMaxRank> counts;
  counts.fill(1);
  std::array<long, kMaxRank> strides{};
  long offset = 0;
  for (std::size_t d = 0; d < rank; ++d) {
    // op.ints holds a resolved (start, stride, count) triple per axis. Start 4, stride -2 and
    // count 3 on an axis of five reads positions 4, 2, 0.
    const int start = op.ints[3 * d], stride = op.ints[3 * d + 1], count = op.ints[3 * d + 2];
    counts[lead + d] = count;
    strides[lead + d] = stride * in_strides[lead + d];
    // An empty axis reads nothing, so its start is left out rather than moving the base pointer to
    // a place that may lie outside the input.
    if (count > 0) offset += start * in_strides[lead + d];
  }
  return std::make_unique<GatherKernel>(counts, strides, offset);
}

// One factory per operator, named in op_table.h.
using Kernel = std::unique_ptr<PortableKernel>;

Kernel add(const Graph& g, const Op& op) {
  return binary(g, op, [](float a, float b) { return a + b; });
}
Kernel subtract(const Graph& g, const Op& op) {
  return binary(g, op, [](float a, float b) { return a - b; });
}
Kernel multiply(const Graph& g, const Op& op) {
  return binary(g, op, [](float a, float b) { return a * b; });
}
Kernel divide(const Graph& g, const Op& op) {
  return binary(g, op, [](float a, float b) { return a / b; });
}
Kernel squared_difference(const Graph& g, const Op& op) {
  return binary(g, op, [](float a, float b) { return (a - b) * (a - b); });
}
Kernel prelu(const Graph& g, const Op& op) {
  // The slope is the second operand and broadcasts like any other, so one value per channel works.
  // Negative zero passes the comparison and is returned unchanged.
  return binary(g, op, [](float x, float alpha) { return x >= 0.0f ? x : x * alpha; });
}
Kernel conv_2d(const Graph& g, const Op& op) { return std::make_unique<ConvKernel>(g, op); }
Kernel depthwise_conv_2d(const Graph& g, const Op& op) {
  return std::make_unique<DepthwiseKernel>(g, op);
}
Kernel fully_connected(const Graph& g, const Op& op) {
  return std::make_unique<FullyConnectedKernel>(g, op);
}
Kernel max_pool(const Graph& g, const Op& op) { return std::make_unique<MaxPoolKernel>(g, op); }
Kernel pad(const Graph& g, const Op& op) { return std::make_unique<PadKernel>(g, op); }
// Used for RESHAPE, which leaves the row-major order of the elements alone. The first input is all
// it reads; the target shape is already in the output tensor.
Kernel copy(const Graph& g, const Op& op) {
  return std::make_unique<CopyKernel>(g.tensors[op.outputs[0]].element_count());
}
Kernel concatenation(const Graph& g, const Op& op) {
  return std::make_unique<ConcatenationKernel>(g, op);
}
Kernel resize_bilinear(const Graph& g, const Op& op) {
  return std::make_unique<ResizeBilinearKernel>(g, op);
}
Kernel depth_to_space(const Graph& g, const Op& op) {
  return std::make_unique<DepthToSpaceKernel>(g, op);
}
Kernel logistic(const Graph& g, const Op& op) {
  // Extreme inputs settle at the limits: at x = -100 the exponential overflows to infinity and the
  // quotient is 0.
  return unary(g, op, [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
}
Kernel relu(const Graph& g, const Op& op) {
  return unary(g, op, [](float x) { return std::max(x, 0.0f); });
}
Kernel relu6(const Graph& g, const Op& op) {
  return unary(g, op, [](float x) { return std::min(std::max(x, 0.0f), 6.0f); });
}
Kernel negate(const Graph& g, const Op& op) {
  return unary(g, op, [](float x) { return -x; });
}
Kernel square_root(const Graph& g, const Op& op) {
  return unary(g, op, [](float x) { return std::sqrt(x); });
}
Kernel reciprocal_sqrt(const Graph& g, const Op& op) {
  // Zero gives infinity and a negative input NaN, and UnaryKernel has no clamp to change either.
  return unary(g, op, [](float x) { return 1.0f / std::sqrt(x); });
}
Kernel mean(const Graph& g, const Op& op) {
  return std::make_unique<ReduceKernel>(g, op, ReduceKernel::Result::kMean);
}
Kernel sum(const Graph& g, const Op& op) {
  return std::make_unique<ReduceKernel>(g, op, ReduceKernel::Result::kSum);
}

}  // namespace

std::unique_ptr<PortableKernel> make_portable_kernel(const Graph& g, const Op& op) {
  // The cases come from the same table as the OpKind enumerators, so a new row gets its case here
  // by itself, and compilation fails until a factory with the name in its portable column exists.
  switch (op.kind) {
#define ORVANE_NN_PORTABLE(kind, name, code, check, portable, xnnpack, define) \
  case OpKind::k##kind:                                                        \
    return portable(g, op);
    ORVANE_NN_OPERATORS(ORVANE_NN_PORTABLE)
#undef ORVANE_NN_PORTABLE
  }
  // Reached only if op.kind holds a value that is not one of the enumerators.
  return nullptr;
}

}  // namespace orvane::nn
