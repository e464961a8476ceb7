#pragma once

// The network as the runtime sees it: tensors with float32 constants already expanded
// (DEQUANTIZE and DENSIFY of constants are folded at load) and the remaining operators
// with their options decoded and their shapes checked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "op_table.h"

namespace orvane::nn {

enum class Activation { kNone, kRelu, kRelu6, kReluN1To1 };

// The [lo, hi] a fused activation clamps to (infinite bounds for kNone).
std::pair<float, float> activation_range(Activation a);

// A tensor's float constants, in memory of their own or in memory they share with others,
// which they keep alive. Copies share the values; the last one to go frees them.
class FloatValues {
 public:
  FloatValues() = default;
  explicit FloatValues(std::vector<float> values);
  FloatValues(std::shared_ptr<const void> owner, std::span<const float> view)
      : data_(std::move(owner), view.data()), size_(view.size()) {}

  const float* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const float* begin() const { return data(); }
  const float* end() const { return data() + size_; }
  float operator[](std::size_t k) const { return data_.get()[k]; }
  std::vector<float> copy() const { return {begin(), end()}; }

 private:
  std::shared_ptr<const float> data_;
  std::size_t size_ = 0;
};

struct GraphTensor {
  std::string name;
  std::vector<int> shape;
  bool is_constant = false;
  bool is_float = true;       // run-time tensors are all float32
  FloatValues values;         // float constants
  std::vector<int32_t> ints;  // int32 constants (shapes, paddings, axes)
  std::size_t element_count() const;
};

struct Op {
  OpKind kind;
  int index = 0;  // operator index in the file, for messages
  std::vector<int> inputs;
  std::vector<int> outputs;
  Activation activation = Activation::kNone;
  // Convolution and pooling.
  bool same_padding = false;
  int stride_h = 1, stride_w = 1;
  int kernel_h = 1, kernel_w = 1;  // pooling window, or the filter size for convolutions
  int pad_top = 0, pad_left = 0, pad_bottom = 0, pad_right = 0;  // resolved at load
  // Concatenation axis (normalised), depth-to-space block size, reduction keep_dims.
  int axis = 0;
  int block_size = 0;
  bool keep_dims = false;
  int begin_mask = 0, end_mask = 0, shrink_axis_mask = 0;  // strided slice
  bool align_corners = false;
  bool half_pixel_centers = false;
  // Reduction axes, transpose permutation, pad amounts ([rank][2]) or per-dimension
  // strided-slice (start, stride, count) triples.
  std::vector<int> ints;
};

struct Graph {
  std::string origin;  // "bundle:member", used in every message
  std::vector<GraphTensor> tensors;
  std::vector<Op> ops;  // run-time operators in file order
  std::vector<int> inputs;
  std::vector<int> outputs;

  std::string op_label(const Op& op) const;  // "origin: operator 12 (CONV_2D)"
};

// Checks one operator's operands and shapes against its kind and resolves what the
// kernels need (paddings, axes, slice ranges); throws Error naming the operator.
void check_operator(const Graph& graph, Op& op);

// Parses and checks a TFLite flatbuffer; throws Error naming `origin` on any problem.
Graph parse_tflite(std::span<const std::byte> bytes, const std::string& origin);

}  // namespace orvane::nn
