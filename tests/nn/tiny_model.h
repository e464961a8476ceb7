/*
 * Turns a plain description of tensors and operators into the bytes of a TFLite model. A test
 * fills a TinyModel, in which operators and the model's own inputs and outputs name tensors by
 * their position in the tensor list, and passes it to build(). That function writes the children
 * before their parents, because a FlatBuffer table can only point to objects already finished and
 * two tables cannot be under construction at once. Indices, shapes and data sizes are written as
 * given, without being checked against each other.
 */
#pragma once

// Builds small TFLite flatbuffers for kernel and error tests, field by field with the
// plain FlatBufferBuilder (same field slots as the runtime's reader: 4 + 2 * field id).

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::nn::tiny {

// Builtin operator codes and tensor types as in TFLite's schema.
enum Code : int32_t {
  kAdd = 0,
  kConcatenation = 2,
  kConv2d = 3,
  kDepthwiseConv2d = 4,
  kDepthToSpace = 5,
  kDequantize = 6,
  kFullyConnected = 9,
  kMaxPool2d = 17,
  kMul = 18,
  kReshape = 22,
  kResizeBilinear = 23,
  kSoftmax = 25,
  kCustom = 32,
  kPad = 34,
  kTranspose = 39,
  kMean = 40,
  kStridedSlice = 45,
  kPrelu = 54,
  kSquaredDifference = 99,
  kRsqrt = 76,
};
enum Type : int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

struct TinyTensor {
  std::string name;
  std::vector<int> shape;
  int8_t type = kFloat32;
  // The bytes must already be in the layout of the tensor's type; float_bytes and int_bytes
  // produce them.
  std::vector<uint8_t> data{};  // empty: a run-time tensor
};

// One scalar field of an options table: field id, width in bytes (1 or 4), value.
struct OptionField {
  int id;
  // A reader fetches a field at its schema width, so this has to match the schema; any value other
  // than 1 is written as 4 bytes.
  int width;
  int32_t value;
};

struct TinyOp {
  int32_t code;
  std::vector<int> inputs, outputs;
  std::vector<OptionField> options{};
  std::string custom_code{};
};

struct TinyModel {
  std::vector<TinyTensor> tensors;
  std::vector<TinyOp> ops;
  std::vector<int> inputs, outputs;
};

inline std::vector<uint8_t> float_bytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}
inline std::vector<uint8_t> int_bytes(const std::vector<int32_t>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

inline std::vector<std::byte> build(const TinyModel& m) {
  using flatbuffers::Offset;
  // A vtable starts with two 16-bit sizes, so field 0 sits at offset 4 and field 3 at 10.
  auto slot = [](int id) { return static_cast<flatbuffers::voffset_t>(4 + 2 * id); };
  flatbuffers::FlatBufferBuilder fbb;
  fbb.ForceDefaults(true);

  std::vector<Offset<void>> buffers;
  auto empty_buffer = [&] {
    auto start = fbb.StartTable();
    return Offset<void>(fbb.EndTable(start));
  };
  // Buffer 0 is the empty one by TFLite convention. Each tensor then adds its own, so tensor i
  // uses buffer i + 1.
  buffers.push_back(empty_buffer());
  std::vector<Offset<void>> tensors;
  for (const TinyTensor& t : m.tensors) {
    uint32_t buffer_index = 0;
    if (!t.data.empty()) {
      // A byte vector would otherwise be aligned only for its length prefix; 16 bytes lets kernels
      // read the constants in place. The call must come before the vector is created.
      fbb.ForceVectorAlignment(t.data.size(), 1, 16);
      auto data = fbb.CreateVector(t.data);
      auto start = fbb.StartTable();
      fbb.AddOffset(slot(0), data);
      buffers.push_back(Offset<void>(fbb.EndTable(start)));
      buffer_index = static_cast<uint32_t>(buffers.size() - 1);
    } else {
      buffers.push_back(empty_buffer());
      buffer_index = static_cast<uint32_t>(buffers.size() - 1);
    }
    auto shape = fbb.CreateVector(t.shape);
    auto name = fbb.CreateString(t.name);
    auto start = fbb.StartTable();
    fbb.AddOffset(slot(0), shape);
    fbb.AddElement<int8_t>(slot(1), t.type);
    fbb.AddElement<uint32_t>(slot(2), buffer_index);
    fbb.AddOffset(slot(3), name);
    tensors.push_back(Offset<void>(fbb.EndTable(start)));
  }
  // Each operator gets its own code entry, even when two share a code, so operator i can simply
  // refer to entry i.
  std::vector<Offset<void>> codes, ops;
  for (std::size_t i = 0; i < m.ops.size(); ++i) {
    const TinyOp& op = m.ops[i];
    Offset<flatbuffers::String> custom;
    if (!op.custom_code.empty()) custom = fbb.CreateString(op.custom_code);
    auto start = fbb.StartTable();
    // The older code field is one byte wide, so larger codes are capped: 150 would be stored as
    // 127 here and in full in slot 3.
    fbb.AddElement<int8_t>(slot(0), static_cast<int8_t>(op.code < 127 ? op.code : 127));
    if (!op.custom_code.empty()) fbb.AddOffset(slot(1), custom);
    fbb.AddElement<int32_t>(slot(2), 1);
    fbb.AddElement<int32_t>(slot(3), op.code);
    codes.push_back(Offset<void>(fbb.EndTable(start)));

    Offset<void> options;
    if (!op.options.empty()) {
      auto ostart = fbb.StartTable();
      for (const OptionField& f : op.options) {
        if (f.width == 1)
          fbb.AddElement<int8_t>(slot(f.id), static_cast<int8_t>(f.value));
        else
          fbb.AddElement<int32_t>(slot(f.id), f.value);
      }
      options = Offset<void>(fbb.EndTable(ostart));
    }
    auto inputs = fbb.CreateVector(op.inputs);
    auto outputs = fbb.CreateVector(op.outputs);
    auto ostart = fbb.StartTable();
    fbb.AddElement<uint32_t>(slot(0), static_cast<uint32_t>(i));
    fbb.AddOffset(slot(1), inputs);
    fbb.AddOffset(slot(2), outputs);
    if (!op.options.empty()) {
      // The union's type tag is 1 whatever the operator, so a reader has to pick the options
      // layout from the operator code.
      fbb.AddElement<uint8_t>(slot(3), 1);
      fbb.AddOffset(slot(4), options);
    }
    ops.push_back(Offset<void>(fbb.EndTable(ostart)));
  }
  auto tensor_vec = fbb.CreateVector(tensors);
  auto in_vec = fbb.CreateVector(m.inputs);
  auto out_vec = fbb.CreateVector(m.outputs);
  auto op_vec = fbb.CreateVector(ops);
  auto sstart = fbb.StartTable();
  fbb.AddOffset(slot(0), tensor_vec);
  fbb.AddOffset(slot(1), in_vec);
  fbb.AddOffset(slot(2), out_vec);
  fbb.AddOffset(slot(3), op_vec);
  auto subgraph = Offset<void>(fbb.EndTable(sstart));
  auto subgraphs = fbb.CreateVector(std::vector<Offset<void>>{subgraph});
  auto code_vec = fbb.CreateVector(codes);
  auto buffer_vec = fbb.CreateVector(buffers);
  auto mstart = fbb.StartTable();
  fbb.AddElement<uint32_t>(slot(0), 3);
  fbb.AddOffset(slot(1), code_vec);
  fbb.AddOffset(slot(2), subgraphs);
  fbb.AddOffset(slot(4), buffer_vec);
  fbb.Finish(Offset<void>(fbb.EndTable(mstart)), "TFL3");
  // The builder owns its buffer and frees it on return, so the bytes are copied out.
  const auto* p = reinterpret_cast<const std::byte*>(fbb.GetBufferPointer());
  return {p, p + fbb.GetSize()};
}

}  // namespace orvane::nn::tiny
