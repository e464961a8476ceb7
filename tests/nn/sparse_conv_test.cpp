// Mostly-zero 1x1 convolutions: the fast path runs them on the sparse kernel, and it must
// give what XNNPACK's dense GEMM gives, to the bit: the landmarks downstream of the pose
// detector are compared with MediaPipe's, which runs these filters dense.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "test_paths.h"
#include "tiny_model.h"

namespace orvane::nn::tiny {
namespace {

// Options field ids of Conv2DOptions (schema order) and their values used here.
constexpr int kPaddingField = 0, kStrideW = 1, kStrideH = 2, kActivationField = 3;
constexpr int kValid = 1, kNone = 0, kRelu = 1, kRelu6 = 3;

struct SparseCase {
  std::string name;
  int height, width, in_channels, out_channels, activation;
};

// Three quarters of the weights zero, at random places, like the pose detector's filters.
TinyModel sparse_conv1x1(const SparseCase& c) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> filter(static_cast<std::size_t>(c.out_channels) * c.in_channels);
  for (float& w : filter) w = rng() % 4 == 0 ? value(rng) : 0.0f;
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
void expect_same_outputs(const std::vector<float>& sparse, const std::vector<float>& dense,
                         const std::string& what) {
  ASSERT_EQ(sparse.size(), dense.size()) << what;
  for (std::size_t i = 0; i < dense.size(); ++i)
    ASSERT_EQ(sparse[i], dense[i]) << what << " element " << i;
}

std::vector<float> run(const std::vector<std::byte>& tflite, SparseFilters sparse_filters,
                       int num_threads) {
  ModelOptions options;
  options.sparse_filters = sparse_filters;
  options.num_threads = num_threads;
  auto model = Model::load_flatbuffer(tflite, "sparse_conv", options);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (float& v : model->input(0)) v = value(rng);
  model->run();
  const bool ran_sparse = model->profile(1).at(0).what.find("sparse") != std::string::npos;
  EXPECT_EQ(ran_sparse, sparse_filters == SparseFilters::kSkipZeros);
  const auto out = model->output(0);
  return {out.begin(), out.end()};
}

class SparseConv : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseConv, GivesTheDenseGemmsOutputsOnOneAndTwoThreads) {
  const auto tflite = build(sparse_conv1x1(GetParam()));
  const std::vector<float> dense = run(tflite, SparseFilters::kDense, 1);
  for (int threads : {1, 2})
    expect_same_outputs(run(tflite, SparseFilters::kSkipZeros, threads), dense,
                        std::to_string(threads) + " threads");
}

// Pixel counts around the 32-pixel tile and the 8- and 16-float vectors; channel counts
// with and without a multiple of 8 (the transposes' block size).
INSTANTIATE_TEST_SUITE_P(Shapes, SparseConv,
                         ::testing::Values(SparseCase{"full_tile_and_tail_relu6", 7, 7, 192, 64,
                                                      kRelu6},
                                           SparseCase{"less_than_one_vector", 2, 3, 40, 240, kNone},
                                           SparseCase{"odd_channels_relu", 5, 5, 52, 36, kRelu},
                                           SparseCase{"many_tiles", 16, 18, 96, 96, kNone}),
                         [](const auto& info) { return info.param.name; });

// The whole pose detector on a real input: every output as the dense path gives it.
TEST(SparseConvPoseDetector, EveryOutputIsTheDensePathsToTheBit) {
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  const std::string bundle = test::model_path("pose_landmarker_lite.task").string();
  std::vector<std::vector<float>> outputs[2];
  for (SparseFilters mode : {SparseFilters::kSkipZeros, SparseFilters::kDense}) {
    ModelOptions options;
    options.sparse_filters = mode;
    auto model = Model::load(bundle, "pose_detector.tflite", options);
    auto in = model->input(0);
    for (std::size_t i = 0; i < in.size(); ++i)  // a smooth image in [-1, 1]
      in[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
    model->run();
    for (std::size_t k = 0; k < model->outputs().size(); ++k) {
      const auto out = model->output(k);
      outputs[mode == SparseFilters::kDense].emplace_back(out.begin(), out.end());
    }
  }
  ASSERT_EQ(outputs[0].size(), outputs[1].size());
  for (std::size_t k = 0; k < outputs[0].size(); ++k)
    expect_same_outputs(outputs[0][k], outputs[1][k], "output " + std::to_string(k));
}

}  // namespace
}  // namespace orvane::nn::tiny
