// Model-level behaviour on the real networks: output pruning, thread counts, bundles in
// memory and deflated members.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <random>

#include "orvane/nn/bundle.h"
#include "orvane/nn/model.h"
#include "test_paths.h"

namespace orvane::nn {
namespace {

// Loads networks from model bundles and checks that choices which should not alter the results do
// not: dropping outputs, thread count, activation memory, and how the bundle is stored. This
// helper drives most of the tests: it fills input 0 with values in [0, 1) drawn from the seed,
// runs the model and returns all outputs joined in order. Equal seeds give equal inputs, so two
// calls can be compared directly as vectors. Each test loads its models with differing options and
// expects exact equality, except between different thread counts, where a small tolerance applies.
std::vector<float> run_once(Model& model, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : model.input(0)) v = u(rng);
  model.run();
  std::vector<float> all;
  for (std::size_t k = 0; k < model.outputs().size(); ++k) {
    auto out = model.output(k);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

TEST(ModelOutputs, PruningKeepsRequestedOutputsUnchanged) {
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  const auto bundle = test::model_path("pose_landmarker_lite.task").string();
  for (Backend backend : {Backend::kXnnpack, Backend::kPortable}) {
    ModelOptions all;
    all.backend = backend;
    auto full = Model::load(bundle, "pose_landmarks_detector.tflite", all);
    // Copied from the full model's options so that both use the same backend and differ only in
    // the outputs kept.
    ModelOptions some = all;
    some.outputs = {"Identity_3", "Identity"};  // heatmap and landmarks, no segmentation
    auto pruned = Model::load(bundle, "pose_landmarks_detector.tflite", some);
    ASSERT_EQ(pruned->outputs().size(), 2u);
    // Kept outputs come in the network's order, not the request's.
    EXPECT_EQ(pruned->outputs()[0].name, "Identity");
    EXPECT_EQ(pruned->outputs()[1].name, "Identity_3");
    // The joined results are ignored because the two models have different output lists; the
    // shared seed matters, and outputs are then read by name.
    run_once(*full, 7);
    run_once(*pruned, 7);
    for (const char* name : {"Identity", "Identity_3"}) {
      auto a = full->output(std::string(name));
      auto b = pruned->output(std::string(name));
      ASSERT_EQ(a.size(), b.size());
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << name;
    }
    // An output left out of the request cannot be fetched by name afterwards.
    EXPECT_THROW(pruned->output(std::string("Identity_2")), Error);
  }
}

TEST(ModelOutputs, UnknownRequestedOutputIsAnError) {
  ORVANE_REQUIRE_MODEL("hand_landmarker.task");
  ModelOptions options;
  options.outputs = {"Identity", "no_such_tensor"};
  // Caught by hand rather than with EXPECT_THROW because the message must also name the missing
  // tensor.
  try {
    Model::load(test::model_path("hand_landmarker.task").string(), "hand_landmarks_detector.tflite",
                options);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_tensor"), std::string::npos) << e.what();
  }
}

TEST(ModelThreads, DeterministicForEachThreadCount) {
  ORVANE_REQUIRE_MODEL("hand_landmarker.task");
  const auto bundle = test::model_path("hand_landmarker.task").string();
  std::vector<float> one_thread;
  // One thread has to come first: its result is the reference for the later count.
  for (int threads : {1, 2}) {
    ModelOptions options;
    options.num_threads = threads;
    auto a = Model::load(bundle, "hand_detector.tflite", options);
    auto b = Model::load(bundle, "hand_detector.tflite", options);
    // Within one thread count the match is exact, both for a repeated run of one model and for a
    // second model loaded separately.
    const auto first = run_once(*a, 3);
    EXPECT_EQ(first, run_once(*a, 3)) << threads << " threads, same model";
    EXPECT_EQ(first, run_once(*b, 3)) << threads << " threads, second model";
    // The tolerance below grows with the reference: 0.001 around zero and 0.101 at a value of 100.
    if (threads == 1) one_thread = first;
    // Different thread counts may round differently, but only at float precision.
    for (std::size_t i = 0; i < first.size(); ++i)
      ASSERT_NEAR(first[i], one_thread[i], 1e-3f * (1.0f + std::fabs(one_thread[i])));
  }
}

TEST(ModelActivations, LifetimeArenaGivesTheSameBitsAsSubgraphWorkspaces) {
  struct Network {
    const char* bundle;
    const char* member;
  };
  // The palm detector's feature pyramid, the face networks, and a network with five outputs.
  for (const Network& network :
       {Network{"hand_landmarker.task", "hand_detector.tflite"},
        Network{"face_landmarker.task", "face_landmarks_detector.tflite"},
        Network{"face_landmarker.task", "face_blendshapes.tflite"},
        Network{"pose_landmarker_lite.task", "pose_landmarks_detector.tflite"}}) {
    ORVANE_REQUIRE_MODEL(network.bundle);
    const auto bundle = test::model_path(network.bundle).string();
    ModelOptions workspaces;
    ModelOptions arena;
    arena.activations = ActivationMemory::kLifetimeArena;
    auto a = Model::load(bundle, network.member, workspaces);
    auto b = Model::load(bundle, network.member, arena);
    // Vectors are compared exactly, so a NaN in any output would fail the test too.
    const auto expected = run_once(*a, 11);
    EXPECT_EQ(run_once(*b, 11), expected) << network.member;
    // Tensors sharing the arena must not leak one run into the next.
    run_once(*b, 12);
    // The run with seed 12 left other values in the arena; getting seed 11's result again shows
    // that no operator read them.
    EXPECT_EQ(run_once(*b, 11), expected) << network.member << ", second run";
  }
}

TEST(ModelBundles, InMemoryAndDeflatedMembersGiveTheSameNetwork) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const auto bundle = test::model_path("face_landmarker.task").string();
  const auto tflite = read_bundle_member(bundle, "face_detector.tflite");

  // Repack the member deflated into a new archive.
  const std::string path = ::testing::TempDir() + "/deflated.task";
  int err = 0;
  // ZIP_TRUNCATE discards an archive left at this path by an earlier run, so the member list
  // checked at the end holds just one name.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The final 0 leaves ownership of the bytes with tflite. libzip reads them when the archive is
  // closed, so tflite must stay alive and unchanged until then.
  zip_source_t* src = zip_source_buffer(z, tflite.data(), tflite.size(), 0);
  const zip_int64_t index = zip_file_add(z, "face_detector.tflite", src, ZIP_FL_OVERWRITE);
  ASSERT_GE(index, 0);
  ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9), 0);
  // Closing is what compresses and writes the archive, so it has to come before the file is read
  // back or loaded.
  ASSERT_EQ(zip_close(z), 0);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_LT(chars.size(), tflite.size());  // really compressed
  std::vector<std::byte> archive(chars.size());
  std::memcpy(archive.data(), chars.data(), chars.size());

  // The same network by three routes: the original bundle, the repacked file and the repacked
  // bytes in memory. The first is the reference for the other two.
  auto from_file = Model::load(bundle, "face_detector.tflite");
  auto from_deflated = Model::load(path, "face_detector.tflite");
  auto from_memory = Model::load_bundle(archive, "deflated.task", "face_detector.tflite");
  const auto expected = run_once(*from_file, 11);
  EXPECT_EQ(run_once(*from_deflated, 11), expected);
  EXPECT_EQ(run_once(*from_memory, 11), expected);
  EXPECT_EQ(bundle_members(path), std::vector<std::string>{"face_detector.tflite"});
}

}  // namespace
}  // namespace orvane::nn
