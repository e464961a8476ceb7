// Every network, both paths, against TensorFlow Lite's own outputs for fixed inputs.
// Measure per output tensor: max |engine - ref| <= 1e-5 + rtol * max |ref|, rtol 1e-3
// (1e-2 for the pose segmentation output on the constant input), as the reference
// data's README suggests: ten times what a second TFLite build already differs by.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "test_paths.h"

namespace orvane::nn {
namespace {

// The bundle is the .task file and the member the .tflite inside it. The folder holds the
// network's reference tensors and also labels its tests, so it must differ between entries; the
// member cannot serve as a label, since the lite and heavy pose landmarkers share one.
struct Network {
  const char* folder;
  const char* bundle;
  const char* member;
};

constexpr Network kNetworks[] = {
    {"pose_detector", "pose_landmarker_lite.task", "pose_detector.tflite"},
    {"pose_landmarks_detector_lite", "pose_landmarker_lite.task", "pose_landmarks_detector.tflite"},
    {"pose_landmarks_detector_heavy", "pose_landmarker_heavy.task",
     "pose_landmarks_detector.tflite"},
    {"hand_detector", "hand_landmarker.task", "hand_detector.tflite"},
    {"hand_landmarks_detector", "hand_landmarker.task", "hand_landmarks_detector.tflite"},
    {"face_detector", "face_landmarker.task", "face_detector.tflite"},
    {"face_landmarks_detector", "face_landmarker.task", "face_landmarks_detector.tflite"},
    {"face_blendshapes", "face_landmarker.task", "face_blendshapes.tflite"},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the folder where it would
// otherwise print the struct's raw bytes.
void PrintTo(const Network& n, std::ostream* os) { *os << n.folder; }

// Reads the whole file as floats in the host's byte order. Leftover bytes are dropped, so 10 bytes
// give 2 floats. A file that cannot be opened gives an empty vector, which the callers' size
// checks report.
std::vector<float> read_f32(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

class ReferenceOutputs : public ::testing::TestWithParam<std::tuple<Network, Backend>> {};

TEST_P(ReferenceOutputs, EveryOutputWithinTolerance) {
  ORVANE_REQUIRE_TESTDATA();
  const auto [net, backend] = GetParam();
  ORVANE_REQUIRE_MODEL(net.bundle);
  const auto dir = test::testdata_dir() / "tensors" / net.folder;
  nlohmann::json index = nlohmann::json::parse(std::ifstream(dir / "index.json"));

  ModelOptions options;
  options.backend = backend;
  auto model = Model::load(test::model_path(net.bundle).string(), net.member, options);
  // Outputs are paired with the reference files by position, so count and names must agree in
  // order before any values are compared.
  ASSERT_EQ(model->outputs().size(), index["outputs"].size());
  for (std::size_t k = 0; k < model->outputs().size(); ++k)
    EXPECT_EQ(model->outputs()[k].name, index["outputs"][k]["name"].get<std::string>());

  // One loaded model runs the cases in turn, so state carried over from an earlier run would show
  // as a difference in a later one.
  for (const auto& [case_name, c] : index["cases"].items()) {
    const std::vector<float> input = read_f32(dir / c["input_file"].get<std::string>());
    auto in = model->input(0);
    // Must stop the test here, because the copy below writes input.size() floats into the model's
    // own input.
    ASSERT_EQ(in.size(), input.size()) << case_name;
    std::copy(input.begin(), input.end(), in.begin());
    model->run();
    for (std::size_t k = 0; k < c["output_files"].size(); ++k) {
      const std::vector<float> ref = read_f32(dir / c["output_files"][k].get<std::string>());
      auto out = model->output(k);
      ASSERT_EQ(out.size(), ref.size()) << case_name << " output " << k;
      double max_diff = 0, max_ref = 0;
      for (std::size_t i = 0; i < ref.size(); ++i) {
        max_diff = std::max(max_diff, std::fabs(double(out[i]) - ref[i]));
        max_ref = std::max(max_ref, std::fabs(double(ref[i])));
      }
      // rfind from position 0 can only match at the start, so this takes in both the lite and
      // heavy landmark networks but not pose_detector.
      const bool segmentation = std::string(net.folder).rfind("pose_landmarks", 0) == 0 && k == 2;
      const double rtol = segmentation && case_name == "const05" ? 1e-2 : 1e-3;
      // With max_ref = 2 and rtol = 1e-3 the limit is 0.00201; for an all-zero reference the 1e-5
      // term alone remains.
      EXPECT_LE(max_diff, 1e-5 + rtol * max_ref)
          << net.folder << " " << case_name << " output " << k << ": max |diff| " << max_diff
          << ", max |ref| " << max_ref;
      // An all-zero reference has no relative error, so the absolute difference is recorded
      // instead of dividing by zero.
      RecordProperty(std::string(case_name) + "_out" + std::to_string(k) + "_rel",
                     std::to_string(max_ref > 0 ? max_diff / max_ref : max_diff));
    }
  }
}

std::string name(const ::testing::TestParamInfo<ReferenceOutputs::ParamType>& info) {
  return std::string(std::get<0>(info.param).folder) +
         (std::get<1>(info.param) == Backend::kPortable ? "_portable" : "_xnnpack");
}

INSTANTIATE_TEST_SUITE_P(Networks, ReferenceOutputs,
                         ::testing::Combine(::testing::ValuesIn(kNetworks),
                                            ::testing::Values(Backend::kXnnpack,
                                                              Backend::kPortable)),
                         name);

}  // namespace
}  // namespace orvane::nn
