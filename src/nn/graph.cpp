#include "graph.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include "huge_pages.h"
#include "orvane/nn/model.h"
#include "shape_util.h"
#include "sparse.h"
#include "tflite_format.h"

namespace orvane::nn {

std::size_t GraphTensor::element_count() const { return shape_elements(shape); }

std::string Graph::op_label(const Op& op) const {
  return origin + ": operator " + std::to_string(op.index) + " (" + op_kind_name(op.kind) + ")";
}

namespace {

using tfl::slot;

float half_to_float(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1fu;
  const uint32_t mantissa = h & 0x3ffu;
  uint32_t bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: value = mantissa * 2^-24, exact in float.
    float v = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -v : v;
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

const char* builtin_name(int32_t code) {
  switch (code) {
    case tfl::kDequantize:
      return "DEQUANTIZE";
    case tfl::kDensify:
      return "DENSIFY";
    case tfl::kCustom:
      return "CUSTOM";
    case 1:
      return "AVERAGE_POOL_2D";
    case 25:
      return "SOFTMAX";
    case 28:
      return "TANH";
    case 114:
      return "QUANTIZE";
    default:
      return nullptr;
  }
}

// Reads fields of a builtin options table, verifying each before use.
class OptionReader {
 public:
  OptionReader(const tfl::OptionsTable* table, const flatbuffers::Verifier& verifier,
               std::string where)
      : table_(table), verifier_(verifier), where_(std::move(where)) {}

  template <typename T>
  T scalar(int field, T fallback) const {
    if (!table_) return fallback;
    if (!table_->VerifyField<T>(verifier_, slot(field), sizeof(T)))
      throw Error(where_ + ": corrupt operator options");
    return table_->GetField<T>(slot(field), fallback);
  }

 private:
  const tfl::OptionsTable* table_;
  const flatbuffers::Verifier& verifier_;
  std::string where_;
};

Activation to_activation(int8_t a, const std::string& where) {
  switch (a) {
    case tfl::kActNone:
      return Activation::kNone;
    case tfl::kActRelu:
      return Activation::kRelu;
    case tfl::kActRelu6:
      return Activation::kRelu6;
    case tfl::kActReluN1To1:
      return Activation::kReluN1To1;
    default:
      throw Error(where + ": unsupported fused activation " + std::to_string(a));
  }
}

// A zero PAD of height and width whose only reader is a VALID convolution is the same as
// that convolution with explicit padding: fold it, saving a copy of the whole tensor.
void fold_spatial_pads(Graph& g) {
  std::vector<int> readers(g.tensors.size(), 0);
  for (const Op& op : g.ops)
    for (int t : op.inputs)
      if (t >= 0) ++readers[t];
  for (int t : g.outputs) ++readers[t];
  std::vector<Op*> producer(g.tensors.size(), nullptr);
  for (Op& op : g.ops) producer[op.outputs[0]] = &op;
  for (Op& conv : g.ops) {
    if (conv.kind != OpKind::kConv2d && conv.kind != OpKind::kDepthwiseConv2d) continue;
    if (conv.same_padding) continue;
    Op* pad = producer[conv.inputs[0]];
    if (!pad || pad->kind != OpKind::kPad || readers[pad->outputs[0]] != 1) continue;
    const std::vector<int>& p = pad->ints;  // [N, H, W, C] x (before, after)
    if (p.size() != 8 || p[0] || p[1] || p[6] || p[7]) continue;
    conv.inputs[0] = pad->inputs[0];
    conv.pad_top += p[2];
    conv.pad_bottom += p[3];
    conv.pad_left += p[4];
    conv.pad_right += p[5];
    --readers[pad->outputs[0]];
  }
  // Drop the PADs nobody reads any more.
  std::erase_if(
      g.ops, [&](const Op& op) { return op.kind == OpKind::kPad && readers[op.outputs[0]] == 0; });
}

// Float constants from this size up (the weights) are expanded into one huge-page arena they
// share, which goes once the last of them is packed. Smaller ones get their own copy, so that
// the few a network reads at run do not keep the arena alive.
constexpr std::size_t kSharedConstantBytes = 16 << 10;

class Parser {
 public:
  Parser(std::span<const std::byte> bytes, const std::string& origin)
      : data_(reinterpret_cast<const uint8_t*>(bytes.data())),
        size_(bytes.size()),
        verifier_(data_, size_) {
    graph_.origin = origin;
  }

  Graph parse() {
    if (size_ < 8 || std::memcmp(data_ + 4, "TFL3", 4) != 0)
      fail("not a TFLite flatbuffer (no TFL3 identifier)");
    if (size_ >= FLATBUFFERS_MAX_BUFFER_SIZE) fail("file too large");
    if (!verifier_.VerifyBuffer<tfl::Model>("TFL3")) fail("corrupt TFLite flatbuffer");
    model_ = flatbuffers::GetRoot<tfl::Model>(data_);
    if (!model_->subgraphs() || model_->subgraphs()->size() == 0) fail("model has no subgraph");
    subgraph_ = model_->subgraphs()->Get(0);
    if (!subgraph_->tensors() || !subgraph_->operators())
      fail("subgraph has no tensors or operators");
    read_tensors();
    if (constants_) constants_->finish();
    graph_.inputs = tensor_list(subgraph_->inputs(), "subgraph inputs");
    graph_.outputs = tensor_list(subgraph_->outputs(), "subgraph outputs");
    if (graph_.inputs.empty() || graph_.outputs.empty()) fail("subgraph has no inputs or outputs");
    for (int t : graph_.inputs)
      if (graph_.tensors[t].is_constant || !graph_.tensors[t].is_float)
        fail("input tensor '" + graph_.tensors[t].name + "' is not a float32 variable");
    for (int t : graph_.outputs)
      if (!graph_.tensors[t].is_float)
        fail("output tensor '" + graph_.tensors[t].name + "' is not float32");
    read_operators();
    fold_spatial_pads(graph_);
    return std::move(graph_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw Error(graph_.origin + ": " + what);
  }

  std::string tensor_where(int t) const {
    return graph_.origin + ": tensor " + std::to_string(t) + " '" + graph_.tensors[t].name + "'";
  }

  std::vector<int> tensor_list(const tfl::Vec<int32_t>* list, const char* what) const {
    std::vector<int> out;
    if (!list) return out;
    for (int32_t t : *list) {
      if (t < 0 || static_cast<std::size_t>(t) >= graph_.tensors.size())
        fail(std::string(what) + " name tensor " + std::to_string(t) + ", which does not exist");
      out.push_back(t);
    }
    return out;
  }

  // Bytes of a buffer, inline or (for large models) located after the flatbuffer.
  std::span<const uint8_t> buffer_bytes(uint32_t index, const std::string& where) const {
    auto* buffers = model_->buffers();
    if (!buffers || index >= buffers->size())
      fail(where + " refers to missing buffer " + std::to_string(index));
    const tfl::Buffer* b = buffers->Get(index);
    if (b->data()) return {b->data()->data(), b->data()->size()};
    if (b->offset() > 1) {
      if (b->offset() > size_ || b->size() > size_ - b->offset())
        fail(where + ": buffer " + std::to_string(index) + " lies outside the file");
      return {data_ + b->offset(), static_cast<std::size_t>(b->size())};
    }
    return {};
  }

  void read_tensors() {
    auto* tensors = subgraph_->tensors();
    graph_.tensors.resize(tensors->size());
    for (flatbuffers::uoffset_t i = 0; i < tensors->size(); ++i) {
      const tfl::Tensor* src = tensors->Get(i);
      GraphTensor& t = graph_.tensors[i];
      t.name = src->name() ? src->name()->str() : "";
      const std::string where = tensor_where(static_cast<int>(i));
      if (src->shape()) {
        for (int32_t d : *src->shape()) {
          if (d < 0) throw Error(where + ": dynamic or negative dimension");
          t.shape.push_back(d);
        }
      }
      if (t.shape.size() > kMaxRank)
        throw Error(where + ": rank above " + std::to_string(kMaxRank));
      if (!shape_fits(t.shape)) throw Error(where + ": too many elements");
      total_elements_ += t.element_count();
      if (total_elements_ > 4 * kMaxTensorElements)
        throw Error(where + ": the tensors together exceed the runtime's memory limit");
      const int8_t type = src->type();
      t.is_float = type == tfl::kFloat32;
      auto bytes = buffer_bytes(src->buffer(), where);
      if (bytes.empty()) {
        if (src->sparsity()) throw Error(where + ": sparse tensor without data");
        continue;
      }
      t.is_constant = true;
      const std::size_t n = t.element_count();
      if (src->sparsity()) {
        if (type != tfl::kFloat16 && type != tfl::kFloat32)
          throw Error(where + ": sparse tensor of unsupported type");
        std::vector<float> stored =
            convert_floats(bytes, type, bytes.size() / (type == tfl::kFloat16 ? 2 : 4), where);
        t.values = FloatValues(densify(*src->sparsity(), t.shape, stored, where));
        t.is_float = true;
        continue;
      }
      if (type == tfl::kFloat32 || type == tfl::kFloat16) {
        t.values = expanded_floats(bytes, type, n, where);
      } else if (type == tfl::kInt32) {
        if (bytes.size() != n * 4) throw Error(where + ": buffer size does not match its shape");
        t.ints.resize(n);
        std::memcpy(t.ints.data(), bytes.data(), n * 4);
      } else {
        // Kept as an unreadable constant: any operator that reads it reports the type.
        t.is_constant = true;
      }
    }
  }

  FloatValues expanded_floats(std::span<const uint8_t> bytes, int8_t type, std::size_t n,
                              const std::string& where) {
    if (n * sizeof(float) < kSharedConstantBytes)
      return FloatValues(convert_floats(bytes, type, n, where));
    check_float_bytes(bytes, type, n, where);
    if (!constants_) constants_ = std::make_shared<WeightArena>();
    float* out = constants_->allocate(n);
    expand_floats(bytes, type, out, n);
    return FloatValues(constants_, {out, n});
  }

  std::vector<float> convert_floats(std::span<const uint8_t> bytes, int8_t type, std::size_t n,
                                    const std::string& where) const {
    check_float_bytes(bytes, type, n, where);
    std::vector<float> out(n);
    expand_floats(bytes, type, out.data(), n);
    return out;
  }

  static void check_float_bytes(std::span<const uint8_t> bytes, int8_t type, std::size_t n,
                                const std::string& where) {
    if (bytes.size() != n * (type == tfl::kFloat16 ? 2 : 4))
      throw Error(where + ": buffer size does not match its shape");
  }

  static void expand_floats(std::span<const uint8_t> bytes, int8_t type, float* out,
                            std::size_t n) {
    if (type == tfl::kFloat32) {
      std::memcpy(out, bytes.data(), n * 4);
      return;
    }
    for (std::size_t k = 0; k < n; ++k) {
      uint16_t h;
      std::memcpy(&h, bytes.data() + 2 * k, 2);
      out[k] = half_to_float(h);
    }
  }

  void read_operators() {
    auto* codes = model_->operator_codes();
    auto* ops = subgraph_->operators();
    for (flatbuffers::uoffset_t i = 0; i < ops->size(); ++i) {
      const tfl::Operator* src = ops->Get(i);
      const std::string where = graph_.origin + ": operator " + std::to_string(i);
      if (!codes || src->opcode_index() >= codes->size())
        throw Error(where + ": operator code index out of range");
      const tfl::OperatorCode* code = codes->Get(src->opcode_index());
      const int32_t builtin = code->builtin_code();
      Op op;
      op.index = static_cast<int>(i);
      op.inputs = operand_list(src->inputs(), where);
      op.outputs = operand_list(src->outputs(), where);
      if (builtin == tfl::kCustom) {
        std::string name = code->custom_code() ? code->custom_code()->str() : "";
        throw Error(where + ": unsupported custom operator '" + name + "'");
      }
      if (builtin == tfl::kDequantize || builtin == tfl::kDensify) {
        fold_constant_conversion(op, builtin, where);
        continue;
      }
      const std::optional<OpKind> kind = op_kind_for_builtin(builtin);
      if (!kind) {
        const char* name = builtin_name(builtin);
        throw Error(where + ": unsupported operator " +
                    (name ? std::string(name) : "with builtin code " + std::to_string(builtin)));
      }
      op.kind = *kind;
      decode_options(OptionReader(src->builtin_options(), verifier_, where), op);
      check_operator(graph_, op);
      graph_.ops.push_back(std::move(op));
    }
  }

  std::vector<int> operand_list(const tfl::Vec<int32_t>* list, const std::string& where) const {
    std::vector<int> out;
    if (!list) return out;
    for (int32_t t : *list) {
      if (t != -1 && (t < 0 || static_cast<std::size_t>(t) >= graph_.tensors.size()))
        throw Error(where + ": operand tensor " + std::to_string(t) + " does not exist");
      out.push_back(t);
    }
    return out;
  }

  // DEQUANTIZE and DENSIFY only ever see constants here: they run once, now.
  void fold_constant_conversion(const Op& op, int32_t builtin, const std::string& where) {
    const char* name = builtin == tfl::kDequantize ? "DEQUANTIZE" : "DENSIFY";
    const std::string label = where + " (" + name + ")";
    if (op.inputs.size() != 1 || op.outputs.size() != 1 || op.inputs[0] < 0 || op.outputs[0] < 0)
      throw Error(label + ": expects one input and one output");
    GraphTensor& in = graph_.tensors[op.inputs[0]];
    GraphTensor& out = graph_.tensors[op.outputs[0]];
    if (!in.is_constant || in.values.size() != in.element_count())
      throw Error(label + ": input '" + in.name +
                  "' is not a float constant (only constant weights are supported)");
    if (out.shape != in.shape)
      throw Error(label + ": output '" + out.name + "' shape differs from input");
    if (out.is_constant) throw Error(label + ": output '" + out.name + "' is written twice");
    out.is_constant = true;
    out.is_float = true;
    out.values = in.values;  // shared, not copied
  }

  // Reads the options of the operator kinds that have any.
  void decode_options(const OptionReader& o, Op& op) const {
    switch (op.kind) {
      case OpKind::kAdd:
      case OpKind::kSub:
      case OpKind::kMul:
      case OpKind::kDiv:
        op.activation = to_activation(o.scalar<int8_t>(0, 0), graph_.op_label(op));
        return;
      case OpKind::kConv2d:
        op.same_padding = o.scalar<int8_t>(0, tfl::kPadSame) == tfl::kPadSame;
        op.stride_w = o.scalar<int32_t>(1, 0);
        op.stride_h = o.scalar<int32_t>(2, 0);
        op.activation = to_activation(o.scalar<int8_t>(3, 0), graph_.op_label(op));
        if (o.scalar<int32_t>(4, 1) != 1 || o.scalar<int32_t>(5, 1) != 1)
          throw Error(graph_.op_label(op) + ": dilation is not supported");
        return;
      case OpKind::kDepthwiseConv2d:
        op.same_padding = o.scalar<int8_t>(0, tfl::kPadSame) == tfl::kPadSame;
        op.stride_w = o.scalar<int32_t>(1, 0);
        op.stride_h = o.scalar<int32_t>(2, 0);
        op.block_size = o.scalar<int32_t>(3, 0);  // depth multiplier
        op.activation = to_activation(o.scalar<int8_t>(4, 0), graph_.op_label(op));
        if (o.scalar<int32_t>(5, 1) != 1 || o.scalar<int32_t>(6, 1) != 1)
          throw Error(graph_.op_label(op) + ": dilation is not supported");
        return;
      case OpKind::kFullyConnected:
        op.activation = to_activation(o.scalar<int8_t>(0, 0), graph_.op_label(op));
        if (o.scalar<int8_t>(1, 0) != 0)
          throw Error(graph_.op_label(op) + ": shuffled weights are not supported");
        op.keep_dims = o.scalar<uint8_t>(2, 0) != 0;
        return;
      case OpKind::kMaxPool2d:
        op.same_padding = o.scalar<int8_t>(0, tfl::kPadSame) == tfl::kPadSame;
        op.stride_w = o.scalar<int32_t>(1, 0);
        op.stride_h = o.scalar<int32_t>(2, 0);
        op.kernel_w = o.scalar<int32_t>(3, 0);
        op.kernel_h = o.scalar<int32_t>(4, 0);
        op.activation = to_activation(o.scalar<int8_t>(5, 0), graph_.op_label(op));
        return;
      case OpKind::kConcatenation:
        op.axis = o.scalar<int32_t>(0, 0);
        op.activation = to_activation(o.scalar<int8_t>(1, 0), graph_.op_label(op));
        return;
      case OpKind::kResizeBilinear:
        op.align_corners = o.scalar<uint8_t>(2, 0) != 0;
        op.half_pixel_centers = o.scalar<uint8_t>(3, 0) != 0;
        return;
      case OpKind::kDepthToSpace:
        op.block_size = o.scalar<int32_t>(0, 0);
        return;
      case OpKind::kMean:
      case OpKind::kSum:
        op.keep_dims = o.scalar<uint8_t>(0, 0) != 0;
        return;
      case OpKind::kStridedSlice: {
        const int begin_mask = o.scalar<int32_t>(0, 0), end_mask = o.scalar<int32_t>(1, 0);
        if (o.scalar<int32_t>(2, 0) != 0 || o.scalar<int32_t>(3, 0) != 0 ||
            o.scalar<uint8_t>(5, 0) != 0)
          throw Error(graph_.op_label(op) +
                      ": ellipsis, new-axis and offset masks are not supported");
        op.begin_mask = begin_mask;
        op.end_mask = end_mask;
        op.shrink_axis_mask = o.scalar<int32_t>(4, 0);
        return;
      }
      case OpKind::kSquaredDifference:
      case OpKind::kPad:
      case OpKind::kReshape:
      case OpKind::kLogistic:
      case OpKind::kPrelu:
      case OpKind::kRelu:
      case OpKind::kRelu6:
      case OpKind::kNeg:
      case OpKind::kSqrt:
      case OpKind::kRsqrt:
      case OpKind::kTranspose:
        return;  // no options
    }
  }

  const uint8_t* data_;
  std::size_t size_;
  std::shared_ptr<WeightArena> constants_;  // the large float constants
  flatbuffers::Verifier verifier_;
  const tfl::Model* model_ = nullptr;
  const tfl::SubGraph* subgraph_ = nullptr;
  std::size_t total_elements_ = 0;
  Graph graph_;
};

}  // namespace

std::pair<float, float> activation_range(Activation a) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  switch (a) {
    case Activation::kRelu:
      return {0.0f, kInf};
    case Activation::kRelu6:
      return {0.0f, 6.0f};
    case Activation::kReluN1To1:
      return {-1.0f, 1.0f};
    case Activation::kNone:
      break;
  }
  return {-kInf, kInf};
}

Graph parse_tflite(std::span<const std::byte> bytes, const std::string& origin) {
  return Parser(bytes, origin).parse();
}

FloatValues::FloatValues(std::vector<float> values) : size_(values.size()) {
  auto owned = std::make_shared<const std::vector<float>>(std::move(values));
  data_ = std::shared_ptr<const float>(owned, owned->data());
}

}  // namespace orvane::nn
