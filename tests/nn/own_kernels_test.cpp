// Our own kernels (1x1 convolutions dense and mostly zero, wide depthwise ones) must give what
// XNNPACK's kernels give, to the bit: the landmarks are compared with MediaPipe's, which runs
// these operators on XNNPACK.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "test_paths.h"
#include "tiny_model.h"

namespace orvane::nn::tiny {
namespace {

// Options field ids of Conv2DOptions and DepthwiseConv2DOptions (schema order) and their
// values used here.
constexpr int kPaddingField = 0, kStrideW = 1, kStrideH = 2, kActivationField = 3;
constexpr int kDepthMultiplierField = 3, kDepthwiseActivationField = 4;
constexpr int kSame = 0, kValid = 1, kNone = 0, kRelu = 1, kRelu6 = 3;

struct Conv1x1Case {
  std::string name;
  int height, width, in_channels, out_channels, activation;
};

void PrintTo(const Conv1x1Case& c, std::ostream* os) { *os << c.name; }

enum class Weights {
  kMostlyZero,  // three quarters zero, at random places, like the pose detector's filters
  kDense,
};

TinyModel conv1x1(const Conv1x1Case& c, Weights weights) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> filter(static_cast<std::size_t>(c.out_channels) * c.in_channels);
  for (float& w : filter) w = weights == Weights::kDense || rng() % 4 == 0 ? value(rng) : 0.0f;
  std::vector<float> bias(c.out_channels);
  for (float& b : bias) b = value(rng);
  TinyModel m;
  m.tensors = {{"x", {1, c.height, c.width, c.in_channels}},
               {"w", {c.out_channels, 1, 1, c.in_channels}, kFloat32, float_bytes(filter)},
               {"b", {c.out_channels}, kFloat32, float_bytes(bias)},
               {"y", {1, c.height, c.width, c.out_channels}}};
  m.ops.push_back({kConv2d,
                   {0, 1, 2},
                   {3},
                   {{kPaddingField, 1, kValid},
                    {kStrideW, 4, 1},
                    {kStrideH, 4, 1},
                    {kActivationField, 1, c.activation}},
                   ""});
  m.inputs = {0};
  m.outputs = {3};
  return m;
}

// Outputs equal as floats (+0 and -0 alike), element by element.
void expect_same_outputs(const std::vector<float>& ours, const std::vector<float>& xnnpack,
                         const std::string& what) {
  ASSERT_EQ(ours.size(), xnnpack.size()) << what;
  for (std::size_t i = 0; i < xnnpack.size(); ++i)
    ASSERT_EQ(ours[i], xnnpack[i]) << what << " element " << i;
}

// Runs the one-operator model on random inputs; `own_label` is what the profile calls the
// operator's step when our kernel runs it.
struct Threads {
  int count;
  ThreadSharing sharing;
  std::string name() const {
    return std::to_string(count) +
           (sharing == ThreadSharing::kPool ? " threads in a pool" : " threads as helpers");
  }
};

std::vector<float> run(const std::vector<std::byte>& tflite, OwnKernels own_kernels,
                       Threads threads, const std::string& own_label) {
  ModelOptions options;
  options.own_kernels = own_kernels;
  options.num_threads = threads.count;
  options.thread_sharing = threads.sharing;
  auto model = Model::load_flatbuffer(tflite, "one_operator", options);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (float& v : model->input(0)) v = value(rng);
  model->run();
  const bool ran_own = model->profile(1).at(0).what.ends_with(own_label);
  EXPECT_EQ(ran_own, own_kernels == OwnKernels::kWhereFaster);
  const auto out = model->output(0);
  return {out.begin(), out.end()};
}

// One thread; two and three in a pool (three take from one another's share); the caller and two
// helpers (more than this machine may have free).
const Threads kThreadings[] = {{1, ThreadSharing::kPool},
                               {2, ThreadSharing::kPool},
                               {3, ThreadSharing::kPool},
                               {3, ThreadSharing::kHelpers}};

// The one-operator model on our kernel (its profile step named `own_label`), on each threading
// above, against XNNPACK alone.
void expect_xnnpacks_outputs(const TinyModel& model, const std::string& own_label) {
  const auto tflite = build(model);
  const std::vector<float> xnnpack =
      run(tflite, OwnKernels::kNone, {1, ThreadSharing::kPool}, own_label);
  for (const Threads& threads : kThreadings)
    expect_same_outputs(run(tflite, OwnKernels::kWhereFaster, threads, own_label), xnnpack,
                        threads.name());
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

class SparseConv : public ::testing::TestWithParam<Conv1x1Case> {};

TEST_P(SparseConv, GivesTheDenseGemmsOutputsOnOneAndTwoThreads) {
  expect_xnnpacks_outputs(conv1x1(GetParam(), Weights::kMostlyZero), " sparse");
}

// Pixel counts around the 32-pixel tile and the 8- and 16-float vectors; channel counts
// with and without a multiple of 8 (the transposes' block size); two tiles for the caller and
// two helpers, each with a scratch of its own.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SparseConv,
    ::testing::Values(Conv1x1Case{"full_tile_and_tail_relu6", 7, 7, 192, 64, kRelu6},
                      Conv1x1Case{"less_than_one_vector", 2, 3, 40, 240, kNone},
                      Conv1x1Case{"odd_channels_relu", 5, 5, 52, 36, kRelu},
                      Conv1x1Case{"many_tiles", 16, 18, 96, 96, kNone},
                      Conv1x1Case{"fewer_tiles_than_threads", 8, 16, 192, 192, kNone}),
    [](const auto& info) { return info.param.name; });

struct DepthwiseCase {
  std::string name;
  int height, width, channels, kernel, stride, padding, activation;
};

void PrintTo(const DepthwiseCase& c, std::ostream* os) { *os << c.name; }

int output_size(int in, const DepthwiseCase& c) {
  return c.padding == kSame ? (in + c.stride - 1) / c.stride : (in - c.kernel) / c.stride + 1;
}

TinyModel depthwise_conv(const DepthwiseCase& c) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> filter(static_cast<std::size_t>(c.kernel) * c.kernel * c.channels);
  for (float& w : filter) w = value(rng);
  std::vector<float> bias(c.channels);
  for (float& b : bias) b = value(rng);
  TinyModel m;
  m.tensors = {{"x", {1, c.height, c.width, c.channels}},
               {"w", {1, c.kernel, c.kernel, c.channels}, kFloat32, float_bytes(filter)},
               {"b", {c.channels}, kFloat32, float_bytes(bias)},
               {"y", {1, output_size(c.height, c), output_size(c.width, c), c.channels}}};
  m.ops.push_back({kDepthwiseConv2d,
                   {0, 1, 2},
                   {3},
                   {{kPaddingField, 1, c.padding},
                    {kStrideW, 4, c.stride},
                    {kStrideH, 4, c.stride},
                    {kDepthMultiplierField, 4, 1},
                    {kDepthwiseActivationField, 1, c.activation}},
                   ""});
  m.inputs = {0};
  m.outputs = {3};
  return m;
}

class DepthwiseConv : public ::testing::TestWithParam<DepthwiseCase> {};

TEST_P(DepthwiseConv, GivesXnnpacksOutputsOnOneAndTwoThreads) {
  if (!has_avx512()) GTEST_SKIP() << "the kernel runs on CPUs with AVX-512 only";
  expect_xnnpacks_outputs(depthwise_conv(GetParam()), " own");
}

// 5x5 filters at stride 1, or at stride 2 over enough channels that XNNPACK's per-pixel filter
// leaves the first-level cache, and 3x3 filters at stride 1: channel tails, rows shorter
// than the 8-pixel groups, padding on every side, an input smaller than the filter, a height
// split into several bands, and fewer channels than one block.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DepthwiseConv,
    ::testing::Values(DepthwiseCase{"same_channel_tail_relu6", 9, 11, 328, 5, 1, kSame, kRelu6},
                      DepthwiseCase{"same_stride2_odd_sizes", 13, 7, 336, 5, 2, kSame, kNone},
                      DepthwiseCase{"valid_relu", 10, 12, 400, 5, 1, kValid, kRelu},
                      DepthwiseCase{"smaller_than_the_filter", 3, 2, 330, 5, 1, kSame, kNone},
                      DepthwiseCase{"several_bands", 40, 40, 320, 5, 1, kSame, kNone},
                      DepthwiseCase{"narrow_at_stride_one", 12, 13, 24, 5, 1, kSame, kRelu6},
                      DepthwiseCase{"three_by_three_channel_tail", 9, 11, 40, 3, 1, kSame, kRelu6},
                      DepthwiseCase{"three_by_three_valid", 6, 5, 8, 3, 1, kValid, kNone},
                      DepthwiseCase{"three_by_three_bands", 130, 33, 80, 3, 1, kSame, kRelu}),
    [](const auto& info) { return info.param.name; });

struct Network {
  std::string bundle, member;
};

class PointwiseConv : public ::testing::TestWithParam<Conv1x1Case> {};

TEST_P(PointwiseConv, GivesXnnpacksOutputsOnOneAndTwoThreads) {
  if (!has_avx512()) GTEST_SKIP() << "the kernel runs on CPUs with AVX-512 only";
  expect_xnnpacks_outputs(conv1x1(GetParam(), Weights::kDense), " own");
}

// Pixel counts around the 8-pixel groups and the 64-pixel tasks, output channels around the
// 32-channel pairs (a half-empty pair, a tail inside a block).
INSTANTIATE_TEST_SUITE_P(Shapes, PointwiseConv,
                         ::testing::Values(Conv1x1Case{"last_stage_relu6", 8, 8, 272, 96, kRelu6},
                                           Conv1x1Case{"pixel_tail_half_pair", 3, 5, 64, 48, kNone},
                                           Conv1x1Case{"channel_tail_relu", 7, 7, 100, 57, kRelu},
                                           Conv1x1Case{"several_tasks", 16, 13, 96, 64, kNone}),
                         [](const auto& info) { return info.param.name; });

// The 1x1 convolution's output plus its own input (a residual block's last two operators),
// the ADD with `add_activation`: our kernel adds as it stores.
TinyModel conv1x1_then_add(const Conv1x1Case& c, int add_activation) {
  TinyModel m = conv1x1(c, Weights::kDense);
  constexpr int kAddActivationField = 0;
  m.tensors.push_back({"sum", {1, c.height, c.width, c.out_channels}});
  m.ops.push_back({kAdd, {3, 0}, {4}, {{kAddActivationField, 1, add_activation}}, ""});
  m.outputs = {4};
  return m;
}

// 16 x 13 pixels: enough work to go to the pool's threads, and a tail of 16 rows; 32 and 8
// channels (a pair three quarters empty) run on our kernel only because it takes the ADD.
TEST(PointwiseConvThenAdd, GivesXnnpacksOutputsOnOneAndTwoThreads) {
  if (!has_avx512()) GTEST_SKIP() << "the kernel runs on CPUs with AVX-512 only";
  for (int channels : {64, 32, 8})
    for (int add_activation : {kNone, kRelu6}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, ADD activation " +
                   std::to_string(add_activation));
      expect_xnnpacks_outputs(
          conv1x1_then_add({"residual", 16, 13, channels, channels, kRelu}, add_activation),
          "ADD own");
    }
}

// Then a PRELU with one slope per channel, shaped [1, 1, C] as in the palm detector and the
// face network, some slopes negative; with or without the ADD between.
TinyModel then_prelu(TinyModel m, int channels) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  std::vector<float> slopes(channels);
  for (float& a : slopes) a = value(rng);
  const int x = static_cast<int>(m.outputs[0]);
  const int slope = static_cast<int>(m.tensors.size());
  m.tensors.push_back({"slope", {1, 1, channels}, kFloat32, float_bytes(slopes)});
  m.tensors.push_back({"prelu", m.tensors[x].shape});
  m.ops.push_back({kPrelu, {x, slope}, {slope + 1}, {}, ""});
  m.outputs = {slope + 1};
  return m;
}

TEST(PointwiseConvThenPrelu, GivesXnnpacksOutputsOnOneAndTwoThreads) {
  if (!has_avx512()) GTEST_SKIP() << "the kernel runs on CPUs with AVX-512 only";
  const Conv1x1Case c{"prelu", 16, 13, 64, 57, kNone};
  SCOPED_TRACE("without the ADD");
  expect_xnnpacks_outputs(then_prelu(conv1x1(c, Weights::kDense), c.out_channels), "PRELU own");
  for (int channels : {64, 16}) {
    SCOPED_TRACE(std::to_string(channels) + " channels, after the ADD");
    expect_xnnpacks_outputs(
        then_prelu(conv1x1_then_add({"residual", 16, 13, channels, channels, kNone}, kNone),
                   channels),
        "PRELU own");
  }
}

void PrintTo(const Network& n, std::ostream* os) { *os << n.bundle << ":" << n.member; }

class OwnKernelsNetwork : public ::testing::TestWithParam<Network> {};

// The outputs of `runs` runs of a network on a smooth input, one after another.
std::vector<std::vector<float>> network_outputs(const std::string& bundle,
                                                const std::string& member,
                                                const ModelOptions& options, int runs) {
  auto model = Model::load(bundle, member, options);
  auto in = model->input(0);
  for (std::size_t i = 0; i < in.size(); ++i)  // a smooth image in [-1, 1]
    in[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
  std::vector<std::vector<float>> outputs;
  for (int r = 0; r < runs; ++r) {
    model->run();
    for (std::size_t k = 0; k < model->outputs().size(); ++k) {
      const auto out = model->output(k);
      outputs.emplace_back(out.begin(), out.end());
    }
  }
  return outputs;
}

// Whole networks: every output as XNNPACK alone gives it, on one thread and run after run with
// helpers (a helper still in a step when the run goes on would change a later output).
TEST_P(OwnKernelsNetwork, EveryOutputIsXnnpacksToTheBit) {
  ORVANE_REQUIRE_MODEL(GetParam().bundle);
  const std::string bundle = test::model_path(GetParam().bundle).string();
  constexpr int kHelpedRuns = 4;
  ModelOptions xnnpack_only, helpers;
  xnnpack_only.own_kernels = OwnKernels::kNone;
  helpers.num_threads = 3;
  helpers.thread_sharing = ThreadSharing::kHelpers;
  const auto xnnpack = network_outputs(bundle, GetParam().member, xnnpack_only, kHelpedRuns);
  const auto ours = network_outputs(bundle, GetParam().member, {}, kHelpedRuns);
  const auto helped = network_outputs(bundle, GetParam().member, helpers, kHelpedRuns);
  ASSERT_EQ(ours.size(), xnnpack.size());
  ASSERT_EQ(helped.size(), xnnpack.size());
  for (std::size_t k = 0; k < xnnpack.size(); ++k) {
    expect_same_outputs(ours[k], xnnpack[k], "output " + std::to_string(k));
    expect_same_outputs(helped[k], xnnpack[k], "helped, output " + std::to_string(k));
  }
}

// The pose detector has all three kinds of operators; the others dense 1x1 ones and most of them
// wide depthwise ones.
INSTANTIATE_TEST_SUITE_P(
    Networks, OwnKernelsNetwork,
    ::testing::Values(Network{"pose_landmarker_lite.task", "pose_detector.tflite"},
                      Network{"pose_landmarker_heavy.task", "pose_landmarks_detector.tflite"},
                      Network{"hand_landmarker.task", "hand_landmarks_detector.tflite"},
                      Network{"hand_landmarker.task", "hand_detector.tflite"},
                      Network{"face_landmarker.task", "face_landmarks_detector.tflite"}),
    [](const auto& info) {
      return info.param.bundle.substr(0, info.param.bundle.find('.')) + "_" +
             info.param.member.substr(0, info.param.member.find('.'));
    });

}  // namespace
}  // namespace orvane::nn::tiny
