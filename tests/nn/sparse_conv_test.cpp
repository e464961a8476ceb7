// Mostly-zero 1x1 convolutions: the fast path runs them on the sparse kernel, and it must
// give what the dense portable kernel gives.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "tiny_model.h"

namespace orvane::nn::tiny {
namespace {

// Sums run in another order than the dense kernel's, so they agree to float rounding of up to
// a few hundred terms of magnitude about 1, not bit for bit.
constexpr float kTolerance = 1e-5f;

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

std::vector<float> run(const std::vector<std::byte>& tflite, Backend backend) {
  ModelOptions options;
  options.backend = backend;
  auto model = Model::load_flatbuffer(tflite, "sparse_conv", options);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (float& v : model->input(0)) v = value(rng);
  model->run();
  if (backend == Backend::kXnnpack) {
    const auto steps = model->profile(1);
    EXPECT_NE(steps.at(0).what.find("sparse"), std::string::npos) << steps.at(0).what;
  }
  const auto out = model->output(0);
  return {out.begin(), out.end()};
}

class SparseConv : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseConv, MatchesDensePortableKernel) {
  const auto tflite = build(sparse_conv1x1(GetParam()));
  const std::vector<float> dense = run(tflite, Backend::kPortable);
  const std::vector<float> sparse = run(tflite, Backend::kXnnpack);
  ASSERT_EQ(sparse.size(), dense.size());
  for (std::size_t i = 0; i < dense.size(); ++i)
    ASSERT_NEAR(sparse[i], dense[i], kTolerance * (1.0f + std::fabs(dense[i]))) << "element " << i;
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

}  // namespace
}  // namespace orvane::nn::tiny
