/*
 * Validates one operator against the shapes, data types and constant data of its tensors, and
 * throws an Error carrying the operator's label at the first mismatch. check_operator builds a
 * short-lived Checker, whose run() picks the method for the operator's kind. Each such method
 * calls operands() first, because the later helpers index inputs and outputs without checking that
 * they are present. Output shapes are compared with what the graph records and are not written
 * back to it. The Op, however, is updated on the way: window padding, the convolution kernel size,
 * a non-negative concatenation axis and the normalised contents of ints are stored in it.
 */
#include <algorithm>

#include "graph.h"
#include "orvane/nn/model.h"
#include "shape_util.h"

namespace orvane::nn {
namespace {

class Checker {
 public:
  Checker(const Graph& graph, Op& op) : g_(graph), op_(op), label_(graph.op_label(op)) {}

  void run() {
    switch (op_.kind) {
// Every entry of the operator list becomes one case, and its check argument is the name of the
// Checker method to call. An operator added to the list therefore needs a member function of that
// name here, or this switch does not compile. The other macro parameters are ignored.
#define ORVANE_NN_CHECK(kind, name, code, check, portable, xnnpack, define) \
  case OpKind::k##kind:                                                     \
    check();                                                                \
    break;
      ORVANE_NN_OPERATORS(ORVANE_NN_CHECK)
#undef ORVANE_NN_CHECK
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw Error(label_ + ": " + what); }

  std::string name(int t) const { return "tensor '" + g_.tensors[t].name + "'"; }

  // Operand count check plus: run-time tensors are float32, outputs are not constants.
  void operands(std::size_t min_inputs, std::size_t max_inputs) {
    // Both bounds are inclusive; operators with optional trailing inputs pass a larger maximum.
    if (op_.inputs.size() < min_inputs || op_.inputs.size() > max_inputs)
      fail("unexpected number of inputs (" + std::to_string(op_.inputs.size()) + ")");
    if (op_.outputs.size() != 1 || op_.outputs[0] < 0) fail("expects exactly one output");
    for (std::size_t i = 0; i < op_.inputs.size(); ++i) {
      const int t = op_.inputs[i];
      // A negative index marks an omitted operand. That is an error among the first min_inputs
      // entries and is skipped after them, so a method must test an optional operand itself before
      // using it.
      if (t < 0) {
        if (i < min_inputs) fail("missing required input " + std::to_string(i));
        continue;
      }
      // Constants of other types pass here because operands such as paddings or axes are int32;
      // the method that reads them checks their contents.
      if (!g_.tensors[t].is_constant && !g_.tensors[t].is_float)
        fail(name(t) + " has an unsupported data type (only float32 runs)");
    }
    const GraphTensor& out = g_.tensors[op_.outputs[0]];
    if (out.is_constant) fail("output " + name(op_.outputs[0]) + " is a constant");
    if (!out.is_float) fail("output " + name(op_.outputs[0]) + " has an unsupported data type");
  }

  // Precondition: inputs[i] exists and is not negative. operands() ensures this only for positions
  // below its min_inputs.
  const GraphTensor& in(std::size_t i) const { return g_.tensors[op_.inputs[i]]; }
  const GraphTensor& out() const { return g_.tensors[op_.outputs[0]]; }

  const GraphTensor& float_constant(std::size_t i, const char* what) const {
    const GraphTensor& t = in(i);
    // Comparing the number of stored floats with the element count rejects constants of another
    // type as well as ones whose data is incomplete.
    if (!t.is_constant || t.values.size() != t.element_count())
      fail(std::string(what) + " " + name(op_.inputs[i]) + " must be a float constant");
    return t;
  }
  const std::vector<int32_t>& int_constant(std::size_t i, const char* what) const {
    // Unlike float_constant, this tests for a missing operand itself, so it can report which one
    // by its role.
    if (i >= op_.inputs.size() || op_.inputs[i] < 0) fail(std::string("missing ") + what);
    const GraphTensor& t = in(i);
    if (!t.is_constant || t.ints.size() != t.element_count())
      fail(std::string(what) + " " + name(op_.inputs[i]) + " must be an int32 constant");
    return t.ints;
  }
  // Accepts a run-time tensor or a constant, despite the name; a constant must also have all its
  // float values loaded.
  void variable_float(std::size_t i) const {
    const GraphTensor& t = in(i);
    if (!t.is_float || (t.is_constant && t.values.size() != t.element_count()))
      fail(name(op_.inputs[i]) + " must be float32");
  }

  void expect_output(const std::vector<int>& shape) const {
    if (out().shape != shape)
      fail("output " + name(op_.outputs[0]) + " has shape " + shape_text(out().shape) +
           ", expected " + shape_text(shape));
  }
  // Has to run before a method reads fixed positions such as s[1] or s[3], since those accesses
  // are unchecked.
  void expect_rank(std::size_t i, std::size_t rank) const {
    if (in(i).shape.size() != rank)
      fail(name(op_.inputs[i]) + " has shape " + shape_text(in(i).shape) + ", expected rank " +
           std::to_string(rank));
  }

  // Aligns the shapes at their last dimension and treats missing leading dimensions as 1. For
  // [4,1,3] and [2,3] the second acts as [1,2,3], and the result is [4,2,3].
  std::vector<int> broadcast(const std::vector<int>& a, const std::vector<int>& b) const {
    const std::size_t rank = std::max(a.size(), b.size());
    if (rank > kMaxRank) fail("rank above " + std::to_string(kMaxRank));
    std::vector<int> r(rank);
    for (std::size_t i = 0; i < rank; ++i) {
      // The test adds rather than subtracts because the sizes are unsigned and rank minus i would
      // be easy to wrap below zero.
      const int da = i + a.size() >= rank ? a[i + a.size() - rank] : 1;
      const int db = i + b.size() >= rank ? b[i + b.size() - rank] : 1;
      if (da != db && da != 1 && db != 1)
        fail("shapes " + shape_text(a) + " and " + shape_text(b) + " do not broadcast");
      r[i] = da == 1 ? db : da;
    }
    return r;
  }

  void binary() {
    operands(2, 2);
    variable_float(0);
    variable_float(1);
    expect_output(broadcast(in(0).shape, in(1).shape));
  }

  void prelu() {
    operands(2, 2);
    variable_float(0);
    variable_float(1);
    // Alpha may be stretched to the input but must not enlarge it: with input [1,8,8,4], alpha
    // [1,1,4] passes, while alpha [2,8,8,4] broadcasts to a larger shape and fails.
    if (broadcast(in(0).shape, in(1).shape) != in(0).shape)
      fail("alpha does not broadcast to the input");
    expect_output(in(0).shape);
  }

  // Output size and TF-style padding (extra padding at the bottom/right) of one axis.
  int window(int size, int kernel, int stride, int& before, int& after) const {
    // Real networks use at most 5; the bound keeps all index arithmetic far from overflow.
    if (kernel < 1 || stride < 1 || kernel > 1024 || stride > 1024)
      fail("kernel and stride must lie in 1..1024");
    int out_size;
    if (op_.same_padding) {
      // Rounds size / stride up, then pads just enough for the last window to fit. Size 6, kernel
      // 3, stride 2 gives 3 outputs and a total of 2 * 2 + 3 - 6 = 1, split into 0 before and 1
      // after. The max with 0 covers strides larger than the kernel, where the total would be
      // negative.
      out_size = (size + stride - 1) / stride;
      const int total = std::max((out_size - 1) * stride + kernel - size, 0);
      before = total / 2;
      after = total - before;
    } else {
      if (size < kernel) fail("input smaller than the kernel with VALID padding");
      // Counts only windows that lie fully inside: size 6, kernel 3, stride 2 gives 3 / 2 + 1 = 2.
      // The check above keeps the numerator from going negative.
      out_size = (size - kernel) / stride + 1;
      before = after = 0;
    }
    return out_size;
  }

  enum class Filter { kFull, kDepthwise };

  void conv_2d() { conv(Filter::kFull); }
  void depthwise_conv_2d() { conv(Filter::kDepthwise); }

  // Shared by both convolution kinds, which differ in filter layout: a full filter has output
  // channels first and input channels last, a depthwise one has 1 first and its channels last.
  void conv(Filter kind) {
    const bool depthwise = kind == Filter::kDepthwise;
    operands(2, 3);
    variable_float(0);
    expect_rank(0, 4);
    const GraphTensor& filter = float_constant(1, "filter");
    if (filter.shape.size() != 4) fail("filter must be 4-D");
    const auto& s = in(0).shape;
    const int out_channels = filter.shape[depthwise ? 3 : 0];
    if (depthwise) {
      if (filter.shape[0] != 1) fail("depthwise filter must be [1, KH, KW, C]");
      if (out_channels != s[3]) fail("only depth multiplier 1 is supported");
    } else if (filter.shape[3] != s[3]) {
      fail("filter " + shape_text(filter.shape) + " does not match input " + shape_text(s));
    }
    // The bias is optional and may be absent in two ways: no third input at all, or a negative
    // index in its place.
    if (op_.inputs.size() == 3 && op_.inputs[2] >= 0) {
      const GraphTensor& bias = float_constant(2, "bias");
      if (bias.element_count() != static_cast<std::size_t>(out_channels))
        fail("bias size mismatch");
    }
    // The kernel size is taken from the filter and must be stored before window() is called, which
    // also fills the padding fields through its reference arguments.
    op_.kernel_h = filter.shape[1];
    op_.kernel_w = filter.shape[2];
    const int oh = window(s[1], op_.kernel_h, op_.stride_h, op_.pad_top, op_.pad_bottom);
    const int ow = window(s[2], op_.kernel_w, op_.stride_w, op_.pad_left, op_.pad_right);
    expect_output({s[0], oh, ow, out_channels});
  }

  void fully_connected() {
    operands(2, 3);
    variable_float(0);
    const GraphTensor& w = float_constant(1, "weights");
    if (w.shape.size() != 2) fail("weights must be 2-D");
    const std::size_t units = w.shape[0], depth = w.shape[1];
    const std::size_t n = in(0).element_count();
    // The input is treated as flat rows of depth values, whatever its rank. Input [2,3,4] with
    // weights [5,12] has 24 / 12 = 2 rows, so the output needs 10 elements and a last dimension of
    // 5. Testing depth for zero first keeps the modulo from dividing by zero.
    if (depth == 0 || n % depth != 0) fail("input size is not a multiple of the weights' depth");
    if (op_.inputs.size() == 3 && op_.inputs[2] >= 0 &&
        float_constant(2, "bias").element_count() != units)
      fail("bias size mismatch");
    if (out().element_count() != n / depth * units || out().shape.empty() ||
        static_cast<std::size_t>(out().shape.back()) != units)
      fail("output " + name(op_.outputs[0]) + " shape " + shape_text(out().shape) + " is wrong");
  }

  void max_pool() {
    operands(1, 1);
    variable_float(0);
    expect_rank(0, 4);
    const auto& s = in(0).shape;
    // There is no filter to derive the kernel from, so the size already stored in the op is used.
    const int oh = window(s[1], op_.kernel_h, op_.stride_h, op_.pad_top, op_.pad_bottom);
    const int ow = window(s[2], op_.kernel_w, op_.stride_w, op_.pad_left, op_.pad_right);
    expect_output({s[0], oh, ow, s[3]});
  }

  void pad() {
    operands(2, 2);
    variable_float(0);
    const auto& p = int_constant(1, "paddings");
    const auto& s = in(0).shape;
    // Paddings are (before, after) pairs, one per dimension: shape [2,3] with {0,1,2,2} becomes
    // [3,7]. The pairs are copied to the op in that order.
    if (p.size() != 2 * s.size()) fail("paddings do not match the input rank");
    std::vector<int> shape(s.size());
    for (std::size_t d = 0; d < s.size(); ++d) {
      if (p[2 * d] < 0 || p[2 * d + 1] < 0 || p[2 * d] > (1 << 20) || p[2 * d + 1] > (1 << 20))
        fail("negative or huge padding");
      shape[d] = s[d] + p[2 * d] + p[2 * d + 1];
    }
    op_.ints.assign(p.begin(), p.end());
    expect_output(shape);
  }

  void reshape() {
    // A second input is allowed but not read; the output shape recorded in the graph decides the
    // result.
    operands(1, 2);
    variable_float(0);
    if (out().element_count() != in(0).element_count())
      fail("reshape from " + shape_text(in(0).shape) + " to " + shape_text(out().shape) +
           " changes the element count");
  }

  void concatenation() {
    operands(1, 1024);
    const std::size_t rank = out().shape.size();
    // A negative axis counts from the end, so -1 at rank 4 becomes 3. The non-negative value is
    // stored back in the op.
    int axis = op_.axis < 0 ? op_.axis + static_cast<int>(rank) : op_.axis;
    if (axis < 0 || static_cast<std::size_t>(axis) >= rank) fail("axis out of range");
    op_.axis = axis;
    int total = 0;
    for (std::size_t i = 0; i < op_.inputs.size(); ++i) {
      variable_float(i);
      const auto& s = in(i).shape;
      if (s.size() != rank) fail(name(op_.inputs[i]) + " has a different rank");
      // All dimensions except the concatenation axis must equal the output's; sizes along the axis
      // are summed and compared after the loop.
      for (std::size_t d = 0; d < rank; ++d)
        if (static_cast<int>(d) != axis && s[d] != out().shape[d])
          fail(name(op_.inputs[i]) + " shape " + shape_text(s) + " does not fit the output");
      total += s[axis];
    }
    if (total != out().shape[axis]) fail("output size along the axis does not match the inputs");
  }

  void resize_bilinear() {
    operands(2, 2);
    variable_float(0);
    expect_rank(0, 4);
    const auto& size = int_constant(1, "size");
    if (size.size() != 2 || size[0] < 1 || size[1] < 1) fail("size must hold two positive values");
    if (op_.align_corners && op_.half_pixel_centers)
      fail("align_corners with half_pixel_centers is not supported");
    const auto& s = in(0).shape;
    if (s[1] < 1 || s[2] < 1) fail("cannot resize an empty image");
    expect_output({s[0], size[0], size[1], s[3]});
  }

  void depth_to_space() {
    operands(1, 1);
    variable_float(0);
    expect_rank(0, 4);
    const int b = op_.block_size;
    const auto& s = in(0).shape;
    // The lower bound on b has to be tested first, as it prevents a modulo by zero, and the upper
    // one keeps b * b at 4096 or less.
    if (b < 1 || b > 64 || s[3] % (b * b) != 0) fail("block size does not divide the channels");
    // Done in size_t so that the limit is tested before the int products below are formed. With b
    // = 2, [1,2,3,8] becomes [1,4,6,2].
    if (static_cast<std::size_t>(s[1]) * b > kMaxTensorElements ||
        static_cast<std::size_t>(s[2]) * b > kMaxTensorElements)
      fail("output too large");
    expect_output({s[0], s[1] * b, s[2] * b, s[3] / (b * b)});
  }

  void unary() {
    operands(1, 1);
    variable_float(0);
    // Only the element count is compared, so the output may have a different shape from the input.
    if (out().element_count() != in(0).element_count()) fail("output size differs from input");
  }

  void reduce() {
    operands(2, 2);
    variable_float(0);
    const auto& axes = int_constant(1, "axes");
    const auto& s = in(0).shape;
    const int rank = static_cast<int>(s.size());
    // Flags remove duplicates and put the axes in order: at rank 4, axes {-1,1,3} are stored as
    // {1,3}.
    std::vector<bool> reduced(rank, false);
    for (int32_t a : axes) {
      const int axis = a < 0 ? a + rank : a;
      if (axis < 0 || axis >= rank) fail("reduction axis out of range");
      reduced[axis] = true;
    }
    op_.ints.clear();
    std::size_t kept = 1;
    for (int d = 0; d < rank; ++d) {
      if (reduced[d])
        op_.ints.push_back(d);
      else
        kept *= s[d];
    }
    // Comparing counts rather than shapes accepts outputs that keep reduced dimensions as 1 and
    // outputs that drop them.
    if (out().element_count() != kept) fail("output size does not match the reduction");
  }

  void transpose() {
    operands(2, 2);
    variable_float(0);
    const auto& perm = int_constant(1, "permutation");
    const auto& s = in(0).shape;
    if (perm.size() != s.size()) fail("permutation does not match the input rank");
    std::vector<bool> seen(s.size(), false);
    std::vector<int> shape;
    for (int32_t p : perm) {
      // With the sizes equal, in-range entries without repeats make this a true permutation.
      // Output dimension i takes input dimension perm[i], so [2,3,4] with {2,0,1} gives [4,2,3].
      if (p < 0 || static_cast<std::size_t>(p) >= s.size() || seen[p]) fail("invalid permutation");
      seen[p] = true;
      shape.push_back(s[p]);
    }
    op_.ints.assign(perm.begin(), perm.end());
    expect_output(shape);
  }

  void strided_slice() {
    operands(4, 4);
    variable_float(0);
    const auto& s = in(0).shape;
    const auto& begin = int_constant(1, "begin");
    const auto& end = int_constant(2, "end");
    const auto& strides = int_constant(3, "strides");
    const std::size_t rank = s.size();
    if (begin.size() != rank || end.size() != rank || strides.size() != rank)
      fail("begin/end/strides do not match the input rank");
    op_.ints.clear();
    std::size_t count_total = 1;
    for (std::size_t d = 0; d < rank; ++d) {
      const int dim = s[d];
      int stride = strides[d];
      int start, count;
      // A shrunk axis selects a single index, so the end value, the given stride and the begin and
      // end masks are ignored for it. Unlike a normal begin, an index outside the dimension is an
      // error and is not clamped.
      if (op_.shrink_axis_mask & (1 << d)) {
        start = begin[d] < 0 ? begin[d] + dim : begin[d];
        if (start < 0 || start >= dim) fail("shrunk index out of range");
        stride = 1;
        count = 1;
      } else {
        if (stride == 0) fail("zero stride");
        // Limits for start and stop. Going backwards, the exclusive stop may be -1, one before the
        // first element; going forwards it may be dim, one past the last.
        const int lo = stride > 0 ? 0 : -1, hi = stride > 0 ? dim : dim - 1;
        if (op_.begin_mask & (1 << d)) {
          start = stride > 0 ? 0 : dim - 1;
        } else {
          start = begin[d] < 0 ? begin[d] + dim : begin[d];
          start = std::clamp(start, lo, hi);
        }
        int stop;
        if (op_.end_mask & (1 << d)) {
          stop = stride > 0 ? dim : -1;
        } else {
          // A negative end has dim added first, so -1 means the last element even for a negative
          // stride. Reaching index 0 backwards takes the end mask or a value of at most -dim - 1.
          stop = end[d] < 0 ? end[d] + dim : end[d];
          stop = std::clamp(stop, lo, hi);
        }
        const long span = stride > 0 ? stop - start : start - stop;
        const long step = stride > 0 ? stride : -static_cast<long>(stride);
        // Rounds up, and yields 0 when start is already at or past stop. With dim 5, begin 4, end
        // -6 and stride -2, stop is -1, the span is 5 and the count is 3: indices 4, 2 and 0.
        count = span <= 0 ? 0 : static_cast<int>((span + step - 1) / step);
      }
      // ints ends up holding one (start, stride, count) triple per input dimension, with masks and
      // negative indices already resolved.
      op_.ints.insert(op_.ints.end(), {start, stride, count});
      count_total *= count;
    }
    // Shrunk axes contribute a factor of 1, so comparing counts works whether or not the output
    // shape keeps them.
    if (out().element_count() != count_total) fail("output size does not match the slice");
  }

  const Graph& g_;
  Op& op_;
  std::string label_;
};

}  // namespace

// Changes op as well as checking it, and a throw may leave some of its fields already updated.
void check_operator(const Graph& graph, Op& op) { Checker(graph, op).run(); }

}  // namespace orvane::nn
