/*
 * Typed overlays for the bytes of a loaded model: nothing is parsed or copied, and each accessor
 * looks its field up in the table's vtable on every call. Verification starts at Model and
 * descends through subgraphs, tensors, operators and sparsity tables, so one successful call on
 * the root covers the views below it. The fields of an operator's options are the exception and
 * are checked later, when they are read. Accessors may be used once that check has passed. An
 * absent scalar then reads as its default and an absent string, vector or table as null, which
 * callers have to handle.
 */
#pragma once

// Read-only views of the TFLite model flatbuffer. The field slots follow the published
// field order of TFLite's schema.fbs (vtable offset = 4 + 2 * field id). Every view
// verifies itself with flatbuffers::Verifier before anything reads it, so a corrupt file
// is rejected instead of read out of bounds. Only the fields this runtime uses are listed.

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstdint>

namespace orvane::nn::tfl {

template <typename T>
using Vec = flatbuffers::Vector<T>;
// The elements are offsets to tables, so checking the vector's bounds proves nothing about the
// tables. That takes VerifyVectorOfTables as a second step.
template <typename T>
using TableVec = flatbuffers::Vector<flatbuffers::Offset<T>>;

// A vtable opens with two 16-bit sizes, its own and the table's, hence the 4. Field 0 is found at
// 4 and field 3 at 10.
constexpr flatbuffers::voffset_t slot(int field_id) {
  return static_cast<flatbuffers::voffset_t>(4 + 2 * field_id);
}

// Builtin codes of the operators folded or rejected at load; those that run are in op_table.h.
enum Builtin : int32_t {
  kDequantize = 6,
  kCustom = 32,
  kDensify = 124,
};

// TensorType enum values.
enum TensorType : int8_t {
  // Also what Tensor::type() returns when the file leaves the field out.
  kFloat32 = 0,
  kFloat16 = 1,
  kInt32 = 2,
  kUint8 = 3,
  kInt64 = 4,
  kInt8 = 9,
};

class OperatorCode : private flatbuffers::Table {
 public:
  // An absent field reads as 0, so the larger value is the one that was filled in: a file with 6
  // in the 8-bit field alone gives max(6, 0) = 6.
  int32_t builtin_code() const {
    // Old files only fill the 8-bit field, new ones only the 32-bit one.
    return std::max<int32_t>(GetField<int8_t>(slot(0), 0), GetField<int32_t>(slot(3), 0));
  }
  const flatbuffers::String* custom_code() const {
    return GetPointer<const flatbuffers::String*>(slot(1));
  }
  int32_t version() const { return GetField<int32_t>(slot(2), 1); }
  // The order matters here and in the other Verify methods. VerifyTableStart checks the vtable
  // that the later lookups go through, and VerifyOffset must pass before custom_code() follows
  // that offset. An absent field passes. EndTable undoes the nesting depth counted by
  // VerifyTableStart.
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<int8_t>(v, slot(0), 1) && VerifyOffset(v, slot(1)) &&
           v.VerifyString(custom_code()) && VerifyField<int32_t>(v, slot(2), 4) &&
           VerifyField<int32_t>(v, slot(3), 4) && v.EndTable();
  }
};

// One of Int32Vector / Uint16Vector / Uint8Vector: a table whose field 0 is `values`.
class IndexVector : private flatbuffers::Table {
 public:
  // The table does not record its element type, so T has to come from the union tag stored beside
  // it. Ten elements span 40 bytes as int32_t but 10 as uint8_t, so verifying with one type and
  // reading with another would break the bounds check.
  template <typename T>
  const Vec<T>* values() const {
    return GetPointer<const Vec<T>*>(slot(0));
  }
  template <typename T>
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, slot(0)) && v.VerifyVector(values<T>()) &&
           v.EndTable();
  }
};

// SparseIndexVector union tags.
enum IndexVectorType : uint8_t {
  kIndexNone = 0,
  kIndexInt32 = 1,
  kIndexUint16 = 2,
  kIndexUint8 = 3
};

// A null vector passes with any tag, so a reader must test the pointer and not just the tag. A
// vector that is present under kIndexNone or an unknown tag fails, because its element size is not
// known.
inline bool verify_index_vector(flatbuffers::Verifier& v, const IndexVector* vec, uint8_t type) {
  if (!vec) return true;
  switch (type) {
    case kIndexInt32:
      return vec->Verify<int32_t>(v);
    case kIndexUint16:
      return vec->Verify<uint16_t>(v);
    case kIndexUint8:
      return vec->Verify<uint8_t>(v);
    default:
      return false;
  }
}

// How one dimension of a sparse tensor is stored. Verify checks the bytes but does not relate them
// to format(): a table marked kSparseCsr can pass with null segments or indices, so whoever
// expands the tensor checks for them.
class DimensionMetadata : private flatbuffers::Table {
 public:
  enum Format : int8_t { kDense = 0, kSparseCsr = 1 };
  int8_t format() const { return GetField<int8_t>(slot(0), kDense); }
  int32_t dense_size() const { return GetField<int32_t>(slot(1), 0); }
  uint8_t segments_type() const { return GetField<uint8_t>(slot(2), kIndexNone); }
  const IndexVector* segments() const { return GetPointer<const IndexVector*>(slot(3)); }
  uint8_t indices_type() const { return GetField<uint8_t>(slot(4), kIndexNone); }
  const IndexVector* indices() const { return GetPointer<const IndexVector*>(slot(5)); }
  // Each tag is verified before its vector, since verify_index_vector picks the element type from
  // it.
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<int8_t>(v, slot(0), 1) &&
           VerifyField<int32_t>(v, slot(1), 4) && VerifyField<uint8_t>(v, slot(2), 1) &&
           VerifyOffset(v, slot(3)) && verify_index_vector(v, segments(), segments_type()) &&
           VerifyField<uint8_t>(v, slot(4), 1) && VerifyOffset(v, slot(5)) &&
           verify_index_vector(v, indices(), indices_type()) && v.EndTable();
  }
};

class SparsityParameters : private flatbuffers::Table {
 public:
  const Vec<int32_t>* traversal_order() const { return GetPointer<const Vec<int32_t>*>(slot(0)); }
  const Vec<int32_t>* block_map() const { return GetPointer<const Vec<int32_t>*>(slot(1)); }
  const TableVec<DimensionMetadata>* dim_metadata() const {
    return GetPointer<const TableVec<DimensionMetadata>*>(slot(2));
  }
  // For dim_metadata, VerifyVector bounds the array of offsets first, then VerifyVectorOfTables
  // calls Verify on each table it points to.
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, slot(0)) && v.VerifyVector(traversal_order()) &&
           VerifyOffset(v, slot(1)) && v.VerifyVector(block_map()) && VerifyOffset(v, slot(2)) &&
           v.VerifyVector(dim_metadata()) && v.VerifyVectorOfTables(dim_metadata()) && v.EndTable();
  }
};

// The slots jump from 3 to 6: the fields between are not read, so they are not verified either.
// buffer() is an index into Model::buffers(), and its range is not checked here.
class Tensor : private flatbuffers::Table {
 public:
  const Vec<int32_t>* shape() const { return GetPointer<const Vec<int32_t>*>(slot(0)); }
  // Returned as the raw number, since a file may hold a value that TensorType does not list.
  int8_t type() const { return GetField<int8_t>(slot(1), kFloat32); }
  uint32_t buffer() const { return GetField<uint32_t>(slot(2), 0); }
  const flatbuffers::String* name() const {
    return GetPointer<const flatbuffers::String*>(slot(3));
  }
  const SparsityParameters* sparsity() const {
    return GetPointer<const SparsityParameters*>(slot(6));
  }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, slot(0)) && v.VerifyVector(shape()) &&
           VerifyField<int8_t>(v, slot(1), 1) && VerifyField<uint32_t>(v, slot(2), 4) &&
           VerifyOffset(v, slot(3)) && v.VerifyString(name()) && VerifyOffset(v, slot(6)) &&
           v.VerifyTable(sparsity()) && v.EndTable();
  }
};

// Any builtin options table. The caller knows from the operator code which fields exist,
// so fields are verified as they are read (see OptionReader in graph.cpp).
class OptionsTable : public flatbuffers::Table {};

// opcode_index() refers to Model::operator_codes(), and the inputs and outputs refer to
// SubGraph::tensors(). Verify checks none of these ranges. A negative input stands for an omitted
// optional operand.
class Operator : private flatbuffers::Table {
 public:
  uint32_t opcode_index() const { return GetField<uint32_t>(slot(0), 0); }
  const Vec<int32_t>* inputs() const { return GetPointer<const Vec<int32_t>*>(slot(1)); }
  const Vec<int32_t>* outputs() const { return GetPointer<const Vec<int32_t>*>(slot(2)); }
  // slot(3) is the union type tag, slot(4) its table.
  const OptionsTable* builtin_options() const { return GetPointer<const OptionsTable*>(slot(4)); }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<uint32_t>(v, slot(0), 4) &&
           VerifyOffset(v, slot(1)) && v.VerifyVector(inputs()) && VerifyOffset(v, slot(2)) &&
           v.VerifyVector(outputs()) && VerifyField<uint8_t>(v, slot(3), 1) &&
           VerifyOffset(v, slot(4)) && (!builtin_options() || verify_options_start(v)) &&
           v.EndTable();
  }

 private:
  // Checks only the vtable, which is what later lookups of single option fields rely on. The
  // fields themselves cannot be checked without knowing the operator.
  bool verify_options_start(flatbuffers::Verifier& v) const {
    return builtin_options()->VerifyTableStart(v) && v.EndTable();
  }
};

class SubGraph : private flatbuffers::Table {
 public:
  const TableVec<Tensor>* tensors() const { return GetPointer<const TableVec<Tensor>*>(slot(0)); }
  const Vec<int32_t>* inputs() const { return GetPointer<const Vec<int32_t>*>(slot(1)); }
  const Vec<int32_t>* outputs() const { return GetPointer<const Vec<int32_t>*>(slot(2)); }
  const TableVec<Operator>* operators() const {
    return GetPointer<const TableVec<Operator>*>(slot(3));
  }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, slot(0)) && v.VerifyVector(tensors()) &&
           v.VerifyVectorOfTables(tensors()) && VerifyOffset(v, slot(1)) &&
           v.VerifyVector(inputs()) && VerifyOffset(v, slot(2)) && v.VerifyVector(outputs()) &&
           VerifyOffset(v, slot(3)) && v.VerifyVector(operators()) &&
           v.VerifyVectorOfTables(operators()) && v.EndTable();
  }
};

class Buffer : private flatbuffers::Table {
 public:
  const Vec<uint8_t>* data() const { return GetPointer<const Vec<uint8_t>*>(slot(0)); }
  // Large models keep buffer bytes after the flatbuffer, located by offset and size.
  uint64_t offset() const { return GetField<uint64_t>(slot(1), 0); }
  uint64_t size() const { return GetField<uint64_t>(slot(2), 0); }
  // Proves that offset and size can be read, not that the range they describe lies inside the
  // file. Code that follows them has to check that itself, without letting their sum wrap.
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, slot(0)) && v.VerifyVector(data()) &&
           VerifyField<uint64_t>(v, slot(1), 8) && VerifyField<uint64_t>(v, slot(2), 8) &&
           v.EndTable();
  }
};

// The root table, where verification begins. Indices from one table into another are outside its
// reach and need their own range checks.
class Model : private flatbuffers::Table {
 public:
  uint32_t version() const { return GetField<uint32_t>(slot(0), 0); }
  const TableVec<OperatorCode>* operator_codes() const {
    return GetPointer<const TableVec<OperatorCode>*>(slot(1));
  }
  const TableVec<SubGraph>* subgraphs() const {
    return GetPointer<const TableVec<SubGraph>*>(slot(2));
  }
  const TableVec<Buffer>* buffers() const { return GetPointer<const TableVec<Buffer>*>(slot(4)); }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<uint32_t>(v, slot(0), 4) &&
           VerifyOffset(v, slot(1)) && v.VerifyVector(operator_codes()) &&
           v.VerifyVectorOfTables(operator_codes()) && VerifyOffset(v, slot(2)) &&
           v.VerifyVector(subgraphs()) && v.VerifyVectorOfTables(subgraphs()) &&
           VerifyOffset(v, slot(4)) && v.VerifyVector(buffers()) &&
           v.VerifyVectorOfTables(buffers()) && v.EndTable();
  }
};

// Fused activation (ActivationFunctionType) and padding (Padding) enum values.
enum Activation : int8_t { kActNone = 0, kActRelu = 1, kActReluN1To1 = 2, kActRelu6 = 3 };
// With stride 2, an input of 5 and a kernel of 3 gives 3 outputs under SAME, ceil(5 / 2), and 2
// under VALID.
enum Padding : int8_t { kPadSame = 0, kPadValid = 1 };

}  // namespace orvane::nn::tfl
