#pragma once

// Every operator the runtime runs, one line each. The columns feed:
//   kind      OpKind::k<kind>
//   name      TFLite's name for it, used in messages and profiles
//   code      its TFLite BuiltinOperator value
//   check     Checker::<check>() in op_check.cpp: operands, shapes, resolved parameters
//   portable  <portable>(graph, op) in portable_kernels.cpp: the reference kernel
//   xnnpack   xnnpack_takes::<xnnpack>(graph, op) in xnn_segment.cpp: whether XNNPACK runs it
//             (`never`: this XNNPACK version lacks it)
//   define    xnnpack_defines::<define>(definition) in xnn_segment.cpp: the operator in an
//             XNNPACK subgraph, named after XNNPACK's xnn_define_<define> (`none` where never)
// DEQUANTIZE and DENSIFY of constants are folded at load and never run (tflite_format.h).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

// clang-format off
//  kind               name                code check             portable            xnnpack          define
#define ORVANE_NN_OPERATORS(X)                                                                                                    \
  X(Add,               ADD,                0,  binary,            add,                binary,          add2)                      \
  X(Sub,               SUB,                41, binary,            subtract,           binary,          subtract)                  \
  X(Mul,               MUL,                18, binary,            multiply,           binary,          multiply2)                 \
  X(Div,               DIV,                42, binary,            divide,             binary,          divide)                    \
  X(SquaredDifference, SQUARED_DIFFERENCE, 99, binary,            squared_difference, binary,          squared_difference)        \
  X(Conv2d,            CONV_2D,            3,  conv_2d,           conv_2d,            variable_input,  convolution_2d)            \
  X(DepthwiseConv2d,   DEPTHWISE_CONV_2D,  4,  depthwise_conv_2d, depthwise_conv_2d,  variable_input,  depthwise_convolution_2d)  \
  X(FullyConnected,    FULLY_CONNECTED,    9,  fully_connected,   fully_connected,    fully_connected, fully_connected)           \
  X(MaxPool2d,         MAX_POOL_2D,        17, max_pool,          max_pool,           variable_input,  max_pooling_2d)            \
  X(Pad,               PAD,                34, pad,               pad,                pad,             static_constant_pad)       \
  X(Reshape,           RESHAPE,            22, reshape,           copy,               reshape,         static_reshape)            \
  X(Concatenation,     CONCATENATION,      2,  concatenation,     concatenation,      never,           none)                      \
  X(ResizeBilinear,    RESIZE_BILINEAR,    23, resize_bilinear,   resize_bilinear,    variable_input,  static_resize_bilinear_2d) \
  X(DepthToSpace,      DEPTH_TO_SPACE,     5,  depth_to_space,    depth_to_space,     variable_input,  depth_to_space)            \
  X(Logistic,          LOGISTIC,           14, unary,             logistic,           unary,           sigmoid)                   \
  X(Prelu,             PRELU,              54, prelu,             prelu,              prelu,           prelu)                     \
  X(Relu,              RELU,               19, unary,             relu,               unary,           relu)                      \
  X(Relu6,             RELU6,              21, unary,             relu6,              unary,           relu6)                     \
  X(Neg,               NEG,                59, unary,             negate,             unary,           negate)                    \
  X(Sqrt,              SQRT,               75, unary,             square_root,        unary,           square_root)               \
  X(Rsqrt,             RSQRT,              76, unary,             reciprocal_sqrt,    never,           none)                      \
  X(Mean,              MEAN,               40, reduce,            mean,               spatial_mean,    mean)                      \
  X(Sum,               SUM,                74, reduce,            sum,                never,           none)                      \
  X(Transpose,         TRANSPOSE,          39, transpose,         transpose,          never,           none)                      \
  X(StridedSlice,      STRIDED_SLICE,      45, strided_slice,     strided_slice,      never,           none)
// clang-format on

namespace orvane::nn {

enum class OpKind {
#define ORVANE_NN_OP_KIND(kind, name, code, check, portable, xnnpack, define) k##kind,
  ORVANE_NN_OPERATORS(ORVANE_NN_OP_KIND)
#undef ORVANE_NN_OP_KIND
};

struct OpInfo {
  OpKind kind;
  const char* name;
  int32_t builtin_code;
};

inline constexpr OpInfo kOperators[] = {
#define ORVANE_NN_OP_INFO(kind, name, code, check, portable, xnnpack, define) \
  {OpKind::k##kind, #name, code},
    ORVANE_NN_OPERATORS(ORVANE_NN_OP_INFO)
#undef ORVANE_NN_OP_INFO
};

inline constexpr std::size_t kOpKindCount = std::size(kOperators);

namespace op_table_checks {

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < kOpKindCount; ++i)
    if (kOperators[i].kind != static_cast<OpKind>(i)) return false;
  return true;
}

constexpr bool codes_unique() {
  for (std::size_t i = 0; i < kOpKindCount; ++i)
    for (std::size_t j = i + 1; j < kOpKindCount; ++j)
      if (kOperators[i].builtin_code == kOperators[j].builtin_code) return false;
  return true;
}

}  // namespace op_table_checks

// Adding an operator also takes a kernel test.
static_assert(kOpKindCount == 25, "operator added or removed: see kernels_test");
static_assert(op_table_checks::in_enum_order(), "kOperators is not in OpKind order");
static_assert(op_table_checks::codes_unique(), "two operators share a TFLite builtin code");

constexpr const char* op_kind_name(OpKind kind) {
  return kOperators[static_cast<std::size_t>(kind)].name;
}

// The run-time operator for a TFLite builtin code, if this runtime has one.
constexpr std::optional<OpKind> op_kind_for_builtin(int32_t code) {
  for (const OpInfo& op : kOperators)
    if (op.builtin_code == code) return op.kind;
  return std::nullopt;
}

}  // namespace orvane::nn
