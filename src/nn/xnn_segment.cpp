/*
 * Runs a list of graph operators as one XNNPACK runtime. xnn_supports tells which operators may go
 * into such a segment; the constructor then works out which tensors cross its border, defines
 * every operator in a temporary subgraph and compiles that into the runtime. bind() hands over the
 * addresses of the border tensors and has to come before run(). The constructor and bind() share
 * one numbering, the reads first and the writes after them, so the order of reads_ and writes_
 * must not change in between.
 */
#include "xnn_segment.h"

#include <xnnpack.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

#include "huge_pages.h"
#include "op_table.h"
#include "orvane/nn/model.h"

namespace orvane::nn {
namespace {

// Means no limit in an output range: ReLU clamps to [0, kInf] and the mean pools with [-kInf,
// kInf].
constexpr float kInf = std::numeric_limits<float>::infinity();

// XNNPACK's memory through ours, so that its workspace of activations lies in huge pages.
const xnn_allocator kAllocator = {
    .context = nullptr,
    .allocate = [](void*, std::size_t size) { return std::malloc(size); },
    .reallocate = [](void*, void* pointer,
                     std::size_t size) { return std::realloc(pointer, size); },
    .deallocate = [](void*, void* pointer) { std::free(pointer); },
    .aligned_allocate = [](void*, std::size_t alignment,
                           std::size_t size) { return allocate_advised(alignment, size); },
    .aligned_deallocate = [](void*, void* pointer) { std::free(pointer); },
};

// Callers that arrive during the first call wait for it, then see its status. A failure is kept,
// so every later call throws as well instead of trying again.
void initialize_xnnpack() {
  static std::once_flag once;
  static xnn_status status = xnn_status_uninitialized;
  std::call_once(once, [] { status = xnn_initialize(&kAllocator); });
  if (status != xnn_status_success) throw Error("XNNPACK failed to initialize (this CPU?)");
}

// The index must be a real tensor. Callers test for the negative index of an omitted operand
// first.
bool is_const(const Graph& g, int t) { return g.tensors[t].is_constant; }

// True when XNNPACK copies operand `k` of `op` into its packed weights when it creates the
// operator, so that it never reads the constant again.
bool packed_at_creation(const Op& op, std::size_t k) {
  // Kinds not named here answer false, so the constructor lists their constants, such as the
  // constant side of an ADD, among those read at run.
  switch (op.kind) {
    case OpKind::kConv2d:
    case OpKind::kDepthwiseConv2d:
    case OpKind::kFullyConnected:
      return k == 1 || k == 2;  // filter, bias
    case OpKind::kPrelu:
      return k == 1;  // slope
    default:
      return false;
  }
}
const std::vector<int>& shape(const Graph& g, int t) { return g.tensors[t].shape; }

// Whether XNNPACK runs an operator as checked at load, per rule named in op_table.h.
namespace xnnpack_takes {

// Operands may have different shapes, up to 4 dimensions each: [1, 8, 8, 16] with a constant [16]
// passes. Two constant operands are refused, as is an output without dimensions.
bool binary(const Graph& g, const Op& op) {
  const int in0 = op.inputs[0];
  return shape(g, in0).size() <= 4 && shape(g, op.inputs[1]).size() <= 4 &&
         !(is_const(g, in0) && is_const(g, op.inputs[1])) && !shape(g, op.outputs[0]).empty();
}

bool variable_input(const Graph& g, const Op& op) { return !is_const(g, op.inputs[0]); }

// Accepts only the form that keeps the leading dimensions and replaces the last. Input [1, 10, 64]
// with filter [32, 64] must give [1, 10, 32]. An input that would have to be flattened, such as
// [1, 7, 7, 64] for a filter [10, 3136], is refused because 64 differs from 3136. The filter must
// already be known to have two dimensions.
bool fully_connected(const Graph& g, const Op& op) {
  const int in0 = op.inputs[0];
  const auto& s = shape(g, in0);
  const auto& w = shape(g, op.inputs[1]);
  std::vector<int> expected(s.begin(), s.end());
  if (expected.empty() || expected.back() != w[1]) return false;
  expected.back() = w[0];
  return !is_const(g, in0) && shape(g, op.outputs[0]) == expected;
}

bool pad(const Graph& g, const Op& op) {
  const int in0 = op.inputs[0];
  return !is_const(g, in0) && shape(g, in0).size() <= 4 && !shape(g, in0).empty();
}

bool reshape(const Graph& g, const Op& op) {
  const int in0 = op.inputs[0];
  return !is_const(g, in0) && !shape(g, op.outputs[0]).empty() && !shape(g, in0).empty();
}

// The shapes must match exactly; an equal number of elements is not enough.
bool unary(const Graph& g, const Op& op) {
  const int in0 = op.inputs[0], out = op.outputs[0];
  return !is_const(g, in0) && shape(g, in0) == shape(g, out) && !shape(g, out).empty();
}

// Takes one constant slope per channel. For input [1, 8, 8, 16], alpha [1, 1, 16] passes; [8, 8,
// 16] also ends in 16 but holds 1024 values, so the element count refuses it.
bool prelu(const Graph& g, const Op& op) {
  const auto& s = shape(g, op.inputs[0]);
  const auto& a = shape(g, op.inputs[1]);
  if (s.size() != 4 || !is_const(g, op.inputs[1]) || a.empty() || a.back() != s[3]) return false;
  return g.tensors[op.inputs[1]].element_count() == static_cast<std::size_t>(s[3]);
}

// MEAN over height and width only: a global average pooling.
bool spatial_mean(const Graph& g, const Op& op) {
  // The axes are compared as a list, so they have to be stored as 1, 2 in that order.
  const int in0 = op.inputs[0];
  return shape(g, in0).size() == 4 && op.ints == std::vector<int>{1, 2} && !is_const(g, in0);
}

// Has the same signature as the other rules, so that a row of the operator table can name it for a
// kind that stays off XNNPACK.
bool never(const Graph&, const Op&) { return false; }

}  // namespace xnnpack_takes

// One operator on its way into an XNNPACK subgraph.
struct Definition {
  xnn_subgraph_t subgraph;
  const Graph& graph;
  const Op& op;
  // The subgraph value of a tensor, defined when first asked for.
  const std::function<uint32_t(int)>& value;
  // Members are initialized in declaration order, so x and y have to stay below op and value.
  // Building a Definition therefore already defines the first input and the output in the
  // subgraph.
  uint32_t x = value(op.inputs[0]);
  uint32_t y = value(op.outputs[0]);
  // The fused activation's output range.
  float lo = activation_range(op.activation).first;
  float hi = activation_range(op.activation).second;

  // Asking again for the same tensor returns the same id, because the constructor's lookup
  // remembers it.
  uint32_t input(std::size_t k) const { return value(op.inputs[k]); }
  // A bias can be missing in two ways: the list ends after the filter, or its third entry is
  // negative. Both give XNN_INVALID_VALUE_ID, the second through the constructor's lookup.
  uint32_t bias() const { return op.inputs.size() > 2 ? input(2) : XNN_INVALID_VALUE_ID; }
  const std::vector<int>& shape_of(int t) const { return graph.tensors[t].shape; }
  void check(xnn_status status, const std::string& what = {}) const {
    if (status != xnn_status_success)
      throw Error(graph.op_label(op) + ": XNNPACK rejected the " + op_kind_name(op.kind) +
                  (what.empty() ? "" : " " + what) + " (status " +
                  std::to_string(static_cast<int>(status)) + ")");
  }
};

// Each operator's definition, named after the xnn_define_ function it calls.
namespace xnnpack_defines {

void add2(const Definition& d) {
  d.check(xnn_define_add2(d.subgraph, d.lo, d.hi, d.x, d.input(1), d.y, 0));
}

void subtract(const Definition& d) {
  d.check(xnn_define_subtract(d.subgraph, d.lo, d.hi, d.x, d.input(1), d.y, 0));
}

void multiply2(const Definition& d) {
  d.check(xnn_define_multiply2(d.subgraph, d.lo, d.hi, d.x, d.input(1), d.y, 0));
}

void divide(const Definition& d) {
  d.check(xnn_define_divide(d.subgraph, d.lo, d.hi, d.x, d.input(1), d.y, 0));
}

// This call takes no output range, so lo and hi go unused.
void squared_difference(const Definition& d) {
  d.check(xnn_define_squared_difference(d.subgraph, d.x, d.input(1), d.y, 0));
}

// The filter is laid out as [outputs, height, width, inputs]: [32, 3, 3, 16] gives 16 input and 32
// output channels. The three ones are the two dilations and the group count, so a dilated
// convolution must not get this far.
void convolution_2d(const Definition& d) {
  const Op& op = d.op;
  const auto& f = d.shape_of(op.inputs[1]);
  d.check(xnn_define_convolution_2d(d.subgraph, op.pad_top, op.pad_right, op.pad_bottom,
                                    op.pad_left, op.kernel_h, op.kernel_w, op.stride_h, op.stride_w,
                                    1, 1, 1, f[3], f[0], d.lo, d.hi, d.x, d.input(1), d.bias(), d.y,
                                    0));
}

// Here the ones are the two dilations and the depth multiplier. Only with a multiplier of 1 does
// f[3], the filter's channel count, equal the input channels this call expects.
void depthwise_convolution_2d(const Definition& d) {
  const Op& op = d.op;
  const auto& f = d.shape_of(op.inputs[1]);
  d.check(xnn_define_depthwise_convolution_2d(
      d.subgraph, op.pad_top, op.pad_right, op.pad_bottom, op.pad_left, op.kernel_h, op.kernel_w,
      op.stride_h, op.stride_w, 1, 1, 1, f[3], d.lo, d.hi, d.x, d.input(1), d.bias(), d.y, 0));
}

void fully_connected(const Definition& d) {
  d.check(xnn_define_fully_connected(d.subgraph, d.lo, d.hi, d.x, d.input(1), d.bias(), d.y, 0));
}

// Padding goes clockwise from the top, not in top/bottom and left/right pairs. Swapping two of
// them would still compile.
void max_pooling_2d(const Definition& d) {
  const Op& op = d.op;
  d.check(xnn_define_max_pooling_2d(d.subgraph, op.pad_top, op.pad_right, op.pad_bottom,
                                    op.pad_left, op.kernel_h, op.kernel_w, op.stride_h, op.stride_w,
                                    1, 1, d.lo, d.hi, d.x, d.y, 0));
}

// ints holds a before and an after amount for each dimension in turn. {0, 0, 1, 2, 3, 4, 0, 0}
// becomes pre {0, 1, 3, 0} and post {0, 2, 4, 0}. The padding is filled with zeros.
void static_constant_pad(const Definition& d) {
  const std::size_t rank = d.shape_of(d.op.inputs[0]).size();
  std::vector<size_t> pre(rank), post(rank);
  for (std::size_t k = 0; k < rank; ++k) {
    pre[k] = d.op.ints[2 * k];
    post[k] = d.op.ints[2 * k + 1];
  }
  d.check(xnn_define_static_constant_pad(d.subgraph, pre.data(), post.data(), 0.0f, d.x, d.y, 0));
}

// Takes the target from the output tensor's shape, so an operand that holds the new shape is not
// read.
void static_reshape(const Definition& d) {
  const auto& s = d.shape_of(d.op.outputs[0]);
  std::vector<size_t> dims(s.begin(), s.end());
  d.check(xnn_define_static_reshape(d.subgraph, dims.size(), dims.data(), d.x, d.y, 0));
}

// The flags choose where an output pixel samples the input, and align_corners wins if both options
// are set. When 2 rows grow to 4, output row 1 samples at 0.33 with aligned corners, at 0.25 with
// half-pixel centers and at 0.5 in legacy mode.
void static_resize_bilinear_2d(const Definition& d) {
  const auto& s = d.shape_of(d.op.outputs[0]);
  const uint32_t flags = d.op.align_corners        ? XNN_FLAG_ALIGN_CORNERS
                         : d.op.half_pixel_centers ? 0
                                                   : XNN_FLAG_TENSORFLOW_LEGACY_MODE;
  d.check(xnn_define_static_resize_bilinear_2d(d.subgraph, s[1], s[2], d.x, d.y, flags));
}

// A block size of 2 turns [1, 4, 4, 16] into [1, 8, 8, 4].
void depth_to_space(const Definition& d) {
  d.check(xnn_define_depth_to_space(d.subgraph, d.x, d.y, d.op.block_size, 0));
}

void sigmoid(const Definition& d) { d.check(xnn_define_sigmoid(d.subgraph, d.x, d.y, 0)); }

void relu(const Definition& d) { d.check(xnn_define_clamp(d.subgraph, 0.0f, kInf, d.x, d.y, 0)); }

void relu6(const Definition& d) { d.check(xnn_define_clamp(d.subgraph, 0.0f, 6.0f, d.x, d.y, 0)); }

void negate(const Definition& d) { d.check(xnn_define_negate(d.subgraph, d.x, d.y, 0)); }

void square_root(const Definition& d) { d.check(xnn_define_square_root(d.subgraph, d.x, d.y, 0)); }

void prelu(const Definition& d) {
  // XNNPACK wants a 1-D slope; TFLite's [1, 1, C] alpha has the same bytes.
  const GraphTensor& alpha = d.graph.tensors[d.op.inputs[1]];
  const size_t dims[1] = {static_cast<size_t>(alpha.shape.back())};
  // Defined here and not through d.input(1), which would give the value alpha's original shape.
  uint32_t slope = 0;
  d.check(xnn_define_tensor_value(d.subgraph, xnn_datatype_fp32, 1, dims, alpha.values.data(),
                                  XNN_INVALID_VALUE_ID, 0, &slope),
          "slope");
  d.check(xnn_define_prelu(d.subgraph, d.x, slope, d.y, 0));
}

// With keep_dims the pooling's [N, 1, 1, C] is already the output shape. Without it the pooling
// writes to an intermediate value, which is then reshaped to the output, for example [N, C].
void mean(const Definition& d) {
  if (d.op.keep_dims) {
    d.check(xnn_define_global_average_pooling_2d(d.subgraph, -kInf, kInf, d.x, d.y, 0));
    return;
  }
  const auto& s = d.shape_of(d.op.inputs[0]);
  const size_t pooled_dims[4] = {static_cast<size_t>(s[0]), 1, 1, static_cast<size_t>(s[3])};
  uint32_t pooled = 0;
  // No data and no external id: XNNPACK provides the memory for this value itself.
  d.check(xnn_define_tensor_value(d.subgraph, xnn_datatype_fp32, 4, pooled_dims, nullptr,
                                  XNN_INVALID_VALUE_ID, 0, &pooled),
          "intermediate");
  d.check(xnn_define_global_average_pooling_2d(d.subgraph, -kInf, kInf, d.x, pooled, 0));
  const auto& o = d.shape_of(d.op.outputs[0]);
  std::vector<size_t> dims(o.begin(), o.end());
  d.check(xnn_define_static_reshape(d.subgraph, dims.size(), dims.data(), pooled, d.y, 0),
          "reshape");
}

// The counterpart of xnnpack_takes::never. It is reached only if an operator is put in a segment
// without asking xnn_supports.
void none(const Definition& d) {
  throw Error(d.graph.op_label(d.op) + ": not an XNNPACK operator");
}

}  // namespace xnnpack_defines

void define_operator(const Definition& d) {
  switch (d.op.kind) {
// Makes one case per row of the operator table. A row with kind Prelu and define prelu becomes
// case OpKind::kPrelu, returning xnnpack_defines::prelu(d). The other columns are ignored.
#define ORVANE_NN_DEFINE(kind, name, code, check, portable, xnnpack, define) \
  case OpKind::k##kind:                                                      \
    return xnnpack_defines::define(d);
    ORVANE_NN_OPERATORS(ORVANE_NN_DEFINE)
#undef ORVANE_NN_DEFINE
  }
}

}  // namespace

// To be asked before an operator joins a segment, because the constructor throws on whatever
// XNNPACK refuses.
bool xnn_supports(const Graph& g, const Op& op) {
  // Empty tensors stay on the portable path, which simply skips them.
  for (int t : op.inputs)
    if (t >= 0 && g.tensors[t].element_count() == 0) return false;
  if (g.tensors[op.outputs[0]].element_count() == 0) return false;
  switch (op.kind) {
#define ORVANE_NN_XNNPACK(kind, name, code, check, portable, xnnpack, define) \
  case OpKind::k##kind:                                                       \
    return xnnpack_takes::xnnpack(g, op);
    ORVANE_NN_OPERATORS(ORVANE_NN_XNNPACK)
#undef ORVANE_NN_XNNPACK
  }
  return false;
}

// The operators must not be empty and must come in execution order, and they have to outlive the
// segment, since later error messages still use them. runtime_ is set last, so a throw on the way
// leaves no runtime behind, and the subgraph has its own owner.
XnnSegment::XnnSegment(const Graph& graph, std::vector<const Op*> ops,
                       const std::vector<int>& outside, pthreadpool_t threadpool)
    : graph_(graph), ops_(std::move(ops)) {
  initialize_xnnpack();
  const std::string where = graph_.op_label(*ops_.front());
  // External values: tensors read from outside, then tensors leaving the segment.
  std::vector<bool> produced(graph_.tensors.size(), false);
  // A tensor counts as read from outside if no earlier operator here produced it. With 0 -> 1
  // followed by (1, 2) -> 3, reads_ becomes {0, 2}.
  for (const Op* op : ops_) {
    for (int t : op->inputs)
      if (t >= 0 && !graph_.tensors[t].is_constant && !produced[t] &&
          std::find(reads_.begin(), reads_.end(), t) == reads_.end())
        reads_.push_back(t);
    produced[op->outputs[0]] = true;
  }
  writes_ = outside;
  // Asks for each use separately: a constant that one operator packs is still listed if another
  // reads it at run. The search keeps the list free of duplicates.
  for (const Op* op : ops_)
    for (std::size_t k = 0; k < op->inputs.size(); ++k) {
      const int t = op->inputs[k];
      if (t >= 0 && graph_.tensors[t].is_constant && !packed_at_creation(*op, k) &&
          std::find(constants_read_at_run_.begin(), constants_read_at_run_.end(), t) ==
              constants_read_at_run_.end())
        constants_read_at_run_.push_back(t);
    }
  // With two reads and one write, the reads get external ids 0 and 1 and the write gets 2. bind()
  // repeats this numbering.
  const uint32_t external_count = static_cast<uint32_t>(reads_.size() + writes_.size());

  xnn_subgraph_t subgraph = nullptr;
  if (xnn_create_subgraph(external_count, 0, &subgraph) != xnn_status_success)
    throw Error(where + ": cannot create an XNNPACK subgraph");
  struct SubgraphDeleter {
    void operator()(xnn_subgraph* s) const { xnn_delete_subgraph(s); }
  };
  // Deletes the subgraph when the constructor ends, also when it ends by throwing. Only the
  // runtime is kept.
  std::unique_ptr<xnn_subgraph, SubgraphDeleter> owner(subgraph);

  // Maps a tensor to its value in the subgraph. Sharing that id is what connects one operator's
  // output to the next one's input; a second definition would cut the link.
  std::map<int, uint32_t> ids;
  auto check = [&](xnn_status status, const Op& op, const std::string& what) {
    if (status != xnn_status_success)
      throw Error(graph_.op_label(op) + ": XNNPACK rejected the " + what + " (status " +
                  std::to_string(static_cast<int>(status)) + ")");
  };
  auto define = [&](const Op& op, int t, const std::vector<int>& dims_in, const float* data,
                    uint32_t external, uint32_t flags) {
    std::vector<size_t> dims(dims_in.begin(), dims_in.end());
    uint32_t id = 0;
    check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(), data,
                                  external, flags, &id),
          op, "tensor '" + graph_.tensors[t].name + "'");
    return id;
  };
  auto value = [&](const Op& op, int t) -> uint32_t {
    if (t < 0) return XNN_INVALID_VALUE_ID;
    auto it = ids.find(t);
    if (it != ids.end()) return it->second;
    const GraphTensor& tensor = graph_.tensors[t];
    uint32_t id;
    if (tensor.is_constant) {
      // XNNPACK gets a pointer to the graph's values, not a copy. Constants listed in
      // constants_read_at_run_ therefore have to stay in place as long as the runtime is used.
      id = define(op, t, tensor.shape, tensor.values.data(), XNN_INVALID_VALUE_ID, 0);
    } else {
      auto r = std::find(reads_.begin(), reads_.end(), t);
      auto w = std::find(writes_.begin(), writes_.end(), t);
      if (r != reads_.end()) {
        id = define(op, t, tensor.shape, nullptr, static_cast<uint32_t>(r - reads_.begin()),
                    XNN_VALUE_FLAG_EXTERNAL_INPUT);
      } else if (w != writes_.end()) {
        id = define(op, t, tensor.shape, nullptr,
                    static_cast<uint32_t>(reads_.size() + (w - writes_.begin())),
                    XNN_VALUE_FLAG_EXTERNAL_OUTPUT);
      } else {
        // Produced and consumed inside the segment, so the tensor lives in XNNPACK's own workspace
        // and bind() gives it no address.
        id = define(op, t, tensor.shape, nullptr, XNN_INVALID_VALUE_ID, 0);
      }
    }
    ids[t] = id;
    return id;
  };

  for (const Op* op : ops_) {
    // Needs a name because Definition keeps only a reference to it, which must stay valid
    // throughout define_operator.
    const std::function<uint32_t(int)> value_of = [&](int t) { return value(*op, t); };
    define_operator(
        Definition{.subgraph = subgraph, .graph = graph_, .op = *op, .value = value_of});
  }
  xnn_runtime_t runtime = nullptr;
  // Operators are created here, so the weights that packed_at_creation describes are copied during
  // this call.
  if (xnn_create_runtime_v2(subgraph, threadpool, 0, &runtime) != xnn_status_success)
    throw Error(where + ": XNNPACK could not build a runtime for operators " +
                std::to_string(ops_.front()->index) + ".." + std::to_string(ops_.back()->index));
  runtime_ = runtime;
}

XnnSegment::~XnnSegment() {
  if (runtime_) xnn_delete_runtime(runtime_);
}

// tensor_data is indexed by tensor number, not by position in the segment. Call this before the
// first run() and again whenever a border tensor moves. XNNPACK may read up to XNN_EXTRA_BYTES
// past the end of an input, so the buffers need that much room behind them.
void XnnSegment::bind(const std::vector<float*>& tensor_data) {
  std::vector<xnn_external_value> externals;
  for (std::size_t i = 0; i < reads_.size(); ++i)
    externals.push_back({static_cast<uint32_t>(i), tensor_data[reads_[i]]});
  for (std::size_t i = 0; i < writes_.size(); ++i)
    externals.push_back({static_cast<uint32_t>(reads_.size() + i), tensor_data[writes_[i]]});
  if (xnn_setup_runtime(runtime_, externals.size(), externals.data()) != xnn_status_success)
    throw Error(graph_.op_label(*ops_.front()) + ": XNNPACK runtime setup failed");
}

// Runs all the segment's operators on the bound addresses and returns when they are done.
void XnnSegment::run() {
  if (xnn_invoke_runtime(runtime_) != xnn_status_success)
    throw Error(graph_.op_label(*ops_.front()) + ": XNNPACK run failed");
}

}  // namespace orvane::nn
