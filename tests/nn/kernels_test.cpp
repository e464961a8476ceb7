// Single-operator networks with hand-computed outputs, run on both paths: the portable
// kernels and XNNPACK must both give these tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "tiny_model.h"

namespace orvane::nn::tiny {
namespace {

// Checks operators one at a time: each case holds a small network, its input values and the output
// worked out by hand. cases() builds the table from the helpers above it, and the parameterized
// test picks a case by index, serializes the network, loads it on one backend, runs it and
// compares element by element. Inputs and expected values are flat lists with the last dimension
// varying fastest. The same table can be written out as .tflite files when an environment variable
// names a directory.
struct KernelCase {
  std::string name;
  TinyModel model;
  std::vector<std::vector<float>> inputs;
  std::vector<float> expected;
};

TinyTensor var(const std::string& name, std::vector<int> shape) { return {name, std::move(shape)}; }
TinyTensor weights(const std::string& name, std::vector<int> shape, const std::vector<float>& v) {
  return {name, std::move(shape), kFloat32, float_bytes(v)};
}
TinyTensor ints(const std::string& name, std::vector<int> shape, const std::vector<int32_t>& v) {
  return {name, std::move(shape), kInt32, int_bytes(v)};
}
// Consecutive values from first on: iota(4) gives 1, 2, 3, 4, so sums over windows are easy to
// check by hand.
std::vector<float> iota(int n, float first = 1.0f) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

// Options field ids (schema order) used below.
constexpr int kPaddingField = 0, kStrideW = 1, kStrideH = 2;
constexpr int kSame = 0, kValid = 1, kNone = 0, kRelu = 1, kRelu6 = 3;

// A network of one operator: inputs are tensors 0..n-1, the output is the last tensor.
TinyModel one_op(int32_t code, std::vector<TinyTensor> tensors, std::vector<int> op_inputs,
                 std::vector<OptionField> options, int num_inputs = 1) {
  TinyModel m;
  const int out = static_cast<int>(tensors.size()) - 1;
  m.tensors = std::move(tensors);
  m.ops.push_back({code, std::move(op_inputs), {out}, std::move(options), ""});
  // Only the first num_inputs tensors are fed by the test; the ones between them and the output
  // must carry their own data, as weights() and ints() do.
  for (int i = 0; i < num_inputs; ++i) m.inputs.push_back(i);
  m.outputs = {out};
  return m;
}

// The filter's first dimension is the number of output channels, so it also sizes the bias. One
// stride serves both directions.
TinyModel conv(std::vector<int> in_shape, std::vector<int> filter_shape, std::vector<float> filter,
               std::vector<float> bias, std::vector<int> out_shape, int padding, int stride,
               int act) {
  return one_op(
      kConv2d,
      {var("x", in_shape), weights("w", filter_shape, filter),
       weights("b", {filter_shape[0]}, bias), var("y", out_shape)},
      {0, 1, 2},
      {{kPaddingField, 1, padding}, {kStrideW, 4, stride}, {kStrideH, 4, stride}, {3, 1, act}});
}

// 1x1 convolution, 2 input channels to 3 outputs (not a multiple of any vector width):
// pixel (1, 2) gives (3, 3, -1) and pixel (3, -4) gives (-1, 7, -6) before the activation.
TinyModel conv1x1(int act) {
  // Filter rows are (1, 1), (2, 0) and (-1, 0.5) with biases 0, 1 and -1; for pixel (1, 2) the
  // last output is -1 + 1 - 1 = -1.
  return conv({1, 1, 2, 2}, {3, 1, 1, 2}, {1, 1, 2, 0, -1, 0.5f}, {0, 1, -1}, {1, 1, 2, 3}, kValid,
              1, act);
}

std::vector<KernelCase> cases() {
  std::vector<KernelCase> c;
  // 3x3 ones over 1..16: SAME with stride 2 on an even size pads only bottom/right (TF rule).
  c.push_back({"conv_same_stride2_even",
               conv({1, 4, 4, 1}, {1, 3, 3, 1}, std::vector<float>(9, 1.0f), {0}, {1, 2, 2, 1},
                    kSame, 2, kNone),
               {iota(16)},
               {54, 45, 72, 54}});
  // Each sum is nine times the window's centre: 7, 9, 17 and 19 give 63, 81, 153 and 171.
  c.push_back({"conv_valid_stride2",
               conv({1, 5, 5, 1}, {1, 3, 3, 1}, std::vector<float>(9, 1.0f), {0}, {1, 2, 2, 1},
                    kValid, 2, kNone),
               {iota(25)},
               {63, 81, 153, 171}});
  c.push_back({"conv1x1_none", conv1x1(kNone), {{1, 2, 3, -4}}, {3, 3, -1, -1, 7, -6}});
  c.push_back({"conv1x1_relu", conv1x1(kRelu), {{1, 2, 3, -4}}, {3, 3, 0, 0, 7, 0}});
  // Differs from the RELU case in one element: 7 is cut to 6, which proves the upper bound is
  // applied.
  c.push_back({"conv1x1_relu6", conv1x1(kRelu6), {{1, 2, 3, -4}}, {3, 3, 0, 0, 6, 0}});
  {
    // Five channels; channel c of pixel p holds p + 1 + 10c and its filter is all c + 1, so
    // each output (3x3 SAME window over a 2x2 image) is (c + 1) * (10 + 40c).
    std::vector<float> x, w;
    // Channels vary fastest within a pixel, so the inner loop must run over them, here and in the
    // filter.
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 5; ++ch) x.push_back(static_cast<float>(p + 1 + 10 * ch));
    for (int k = 0; k < 9; ++k)
      for (int ch = 0; ch < 5; ++ch) w.push_back(static_cast<float>(ch + 1));
    std::vector<float> expected;
    // Every 3x3 window covers the whole 2x2 image, so the four pixels get the same five values;
    // the second channel is 2 * (11 + 12 + 13 + 14) = 100.
    for (int p = 0; p < 4; ++p)
      for (float v : {10.0f, 100.0f, 270.0f, 520.0f, 850.0f}) expected.push_back(v);
    c.push_back({"depthwise_same_5_channels",
                 one_op(kDepthwiseConv2d,
                        {var("x", {1, 2, 2, 5}), weights("w", {1, 3, 3, 5}, w),
                         weights("b", {5}, {0, 0, 0, 0, 0}), var("y", {1, 2, 2, 5})},
                        {0, 1, 2},
                        {{kPaddingField, 1, kSame},
                         {kStrideW, 4, 1},
                         {kStrideH, 4, 1},
                         {3, 4, 1},
                         {4, 1, kNone}}),
                 {x},
                 expected});
  }
  // Both inputs stretch: a repeats along the middle dimension, b along the other two. With b = -3
  // the first row becomes -2, -1, 0 and clamps to zeros; with b = 0 the 9 clamps to 6.
  c.push_back({"add_broadcast_relu6",
               one_op(kAdd, {var("a", {2, 1, 3}), var("b", {1, 2, 1}), var("y", {2, 2, 3})}, {0, 1},
                      {{0, 1, kRelu6}}, 2),
               {{1, 2, 3, 4, 5, 9}, {0, -3}},
               {1, 2, 3, 0, 0, 0, 4, 5, 6, 1, 2, 6}});
  // The empty shape makes a scalar that still holds one float, and it is a constant, so x is the
  // only input.
  c.push_back({"mul_rank0_constant",
               one_op(kMul, {var("x", {1, 2, 3}), weights("half", {}, {0.5f}), var("y", {1, 2, 3})},
                      {0, 1}, {{0, 1, kNone}}),
               {iota(6)},
               {0.5f, 1, 1.5f, 2, 2.5f, 3}});
  // Row means 2 and 4 are each spread over three channels: (1 - 2)^2 = 1 and (6 - 4)^2 = 4.
  c.push_back({"squared_difference_broadcast",
               one_op(kSquaredDifference,
                      {var("x", {1, 1, 2, 3}), var("m", {1, 1, 2, 1}), var("y", {1, 1, 2, 3})},
                      {0, 1}, {}, 2),
               {iota(6), {2, 4}},
               {1, 0, 1, 0, 1, 4}});
  // Size 3 with stride 2 needs one row and column of padding, placed bottom and right, so the
  // windows are {1, 2, 4, 5}, {3, 6}, {7, 8} and {9}.
  c.push_back(
      {"max_pool_same_odd",
       one_op(
           kMaxPool2d, {var("x", {1, 3, 3, 1}), var("y", {1, 2, 2, 1})}, {0},
           {{kPaddingField, 1, kSame}, {kStrideW, 4, 2}, {kStrideH, 4, 2}, {3, 4, 2}, {4, 4, 2}}),
       {iota(9)},
       {5, 6, 8, 9}});
  // The pairs are (before, after) for each dimension: one row above, one column to the right and
  // one channel after. The first six zeros are the new row; 1 and 2 are then each followed by a
  // zero channel.
  c.push_back({"pad_spatial_and_channel",
               one_op(kPad,
                      {var("x", {1, 1, 2, 1}), ints("p", {4, 2}, {0, 0, 1, 0, 0, 1, 0, 1}),
                       var("y", {1, 2, 3, 2})},
                      {0, 1}, {}),
               {{1, 2}},
               {0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0}});
  // Axis -2 of a rank 3 tensor is axis 1, so each outer slice takes one row of a and then two rows
  // of b.
  c.push_back(
      {"concatenation_negative_axis",
       one_op(kConcatenation, {var("a", {2, 1, 2}), var("b", {2, 2, 2}), var("y", {2, 3, 2})},
              {0, 1}, {{0, 4, -2}, {1, 1, kNone}}, 2),
       {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}},
       {1, 2, 5, 6, 7, 8, 3, 4, 9, 10, 11, 12}});
  // Half-pixel centres put output i at (i + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25.
  // The outer two clamp to the edge pixels, the inner two blend to 1 and 3.
  c.push_back({"resize_bilinear_half_pixel",
               one_op(kResizeBilinear,
                      {var("x", {1, 1, 2, 1}), ints("size", {2}, {1, 4}), var("y", {1, 1, 4, 1})},
                      {0, 1}, {{2, 1, 0}, {3, 1, 1}}),
               {{0, 4}},
               {0, 1, 3, 4}});
  // Each pixel's four channels fill a 2x2 block row by row: 1, 2 go on top and 3, 4 below, beside
  // the block of 5 to 8.
  c.push_back(
      {"depth_to_space_block2",
       one_op(kDepthToSpace, {var("x", {1, 1, 2, 4}), var("y", {1, 2, 4, 1})}, {0}, {{0, 4, 2}}),
       {iota(8)},
       {1, 2, 5, 6, 3, 4, 7, 8}});
  // Axis -2 is the middle dimension, which stays as size 1 because option field 0 is set.
  c.push_back({"mean_tokens_keep_dims",
               one_op(kMean, {var("x", {1, 2, 3}), ints("axis", {1}, {-2}), var("y", {1, 1, 3})},
                      {0, 1}, {{0, 1, 1}}),
               {{1, 2, 3, 5, 6, 7}},
               {3, 4, 5}});
  // Averages 1, 3, 5, 7 and 2, 4, 6, 8 separately, and drops both reduced dimensions from the
  // output shape.
  c.push_back({"mean_spatial",
               one_op(kMean, {var("x", {1, 2, 2, 2}), ints("axes", {2}, {1, 2}), var("y", {1, 2})},
                      {0, 1}, {{0, 1, 0}}),
               {iota(8)},
               {4, 5}});
  c.push_back(
      {"transpose_last_two",
       one_op(kTranspose, {var("x", {1, 2, 3}), ints("perm", {3}, {0, 2, 1}), var("y", {1, 3, 2})},
              {0, 1}, {}),
       {iota(6)},
       {1, 4, 2, 5, 3, 6}});
  // Mask bits 0 and 2 make the begin and end of those dimensions ignored; without them 0 to 0
  // would select nothing. Dimension 1 keeps rows 1 and 2.
  c.push_back(
      {"strided_slice_rows",
       one_op(kStridedSlice,
              {var("x", {1, 4, 2}), ints("begin", {3}, {0, 1, 0}), ints("end", {3}, {0, 3, 0}),
               ints("strides", {3}, {1, 1, 1}), var("y", {1, 2, 2})},
              {0, 1, 2, 3}, {{0, 4, 0b101}, {1, 4, 0b101}}),
       {iota(8)},
       {3, 4, 5, 6}});
  // Bit 2 of the last option removes the final dimension, leaving index 1 of each row.
  c.push_back(
      {"strided_slice_shrink",
       one_op(kStridedSlice,
              {var("x", {1, 4, 2}), ints("begin", {3}, {0, 0, 1}), ints("end", {3}, {0, 0, 2}),
               ints("strides", {3}, {1, 1, 1}), var("y", {1, 4})},
              {0, 1, 2, 3}, {{0, 4, 0b011}, {1, 4, 0b011}, {4, 4, 0b100}}),
       {iota(8)},
       {2, 4, 6, 8}});
  c.push_back(
      {"rsqrt", one_op(kRsqrt, {var("x", {2}), var("y", {2})}, {0}, {}), {{4, 0.25f}}, {0.5f, 2}});
  // Negative inputs are multiplied by their channel's slope, so the slope of -1 turns -2 into 2;
  // positive ones pass unchanged.
  c.push_back({"prelu_channel_alpha",
               one_op(kPrelu,
                      {var("x", {1, 1, 2, 3}), weights("alpha", {1, 1, 3}, {0.5f, 1, -1}),
                       var("y", {1, 1, 2, 3})},
                      {0, 1}, {}),
               {{-2, -2, -2, 4, -1, 3}},
               {-1, -2, 2, 4, -1, 3}});
  // The first output is 1 - 3 + 1 = -1, the second 2 * (1 + 2 + 3) = 12.
  c.push_back({"fully_connected_bias",
               one_op(kFullyConnected,
                      {var("x", {1, 3}), weights("w", {2, 3}, {1, 0, -1, 2, 2, 2}),
                       weights("b", {2}, {1, 0}), var("y", {1, 2})},
                      {0, 1, 2}, {{0, 1, kNone}}),
               {{1, 2, 3}},
               {-1, 12}});
  return c;
}

// ORVANE_NN_WRITE_SEEDS=DIR also writes each case's network to DIR, as fuzzing seeds.
TEST(KernelTableSeeds, WrittenOnRequest) {
  const char* dir = std::getenv("ORVANE_NN_WRITE_SEEDS");
  if (!dir) GTEST_SKIP() << "ORVANE_NN_WRITE_SEEDS not set";
  for (const KernelCase& kc : cases()) {
    const auto bytes = build(kc.model);
    std::ofstream(std::string(dir) + "/" + kc.name + ".tflite", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

class KernelTable : public ::testing::TestWithParam<std::tuple<std::size_t, Backend>> {};

TEST_P(KernelTable, MatchesHandComputedOutput) {
  const KernelCase kc = cases()[std::get<0>(GetParam())];
  ModelOptions options;
  options.backend = std::get<1>(GetParam());
  const auto bytes = build(kc.model);
  auto model = Model::load_flatbuffer(bytes, kc.name, options);
  // Input count and sizes are checked before copying, because std::copy would otherwise write past
  // the model's buffer.
  ASSERT_EQ(model->inputs().size(), kc.inputs.size());
  for (std::size_t i = 0; i < kc.inputs.size(); ++i) {
    auto in = model->input(i);
    ASSERT_EQ(in.size(), kc.inputs[i].size());
    std::copy(kc.inputs[i].begin(), kc.inputs[i].end(), in.begin());
  }
  model->run();
  auto out = model->output(0);
  ASSERT_EQ(out.size(), kc.expected.size());
  // The tolerance is absolute up to magnitude 1 and relative above it: an expected 850 may be off
  // by 0.0085.
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], kc.expected[i], 1e-5f * std::max(1.0f, std::fabs(kc.expected[i])))
        << kc.name << " element " << i;
}

// GoogleTest needs unique test names of letters, digits and underscores, so the names in the table
// must keep to that.
std::string case_name(const ::testing::TestParamInfo<KernelTable::ParamType>& info) {
  return cases()[std::get<0>(info.param)].name +
         (std::get<1>(info.param) == Backend::kPortable ? "_portable" : "_xnnpack");
}

// The range follows the table's size, so a new case runs on both backends without a change here.
INSTANTIATE_TEST_SUITE_P(Ops, KernelTable,
                         ::testing::Combine(::testing::Range<std::size_t>(0, cases().size()),
                                            ::testing::Values(Backend::kPortable,
                                                              Backend::kXnnpack)),
                         case_name);

}  // namespace
}  // namespace orvane::nn::tiny
