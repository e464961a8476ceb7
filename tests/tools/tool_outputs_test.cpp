#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "damaged_videos.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "tool_run.h"

namespace orvane::test {
namespace {

std::string tool(const char* name) { return quoted(executable_dir() / name); }

TEST(LandmarksTool, SkipsUndecodableFramesAndReportsThem) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  TempFolder folder;
  const auto out = folder.path() / "landmarks.json";
  const ToolRun run = run_shell(
      tool("orvane-landmarks") + " pose " + quoted(model_path("pose_landmarker_lite.task")) + " " +
          quoted(corrupted_squats(folder.path())) + " --out " + quoted(out),
      folder.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 3) << run.output;
  EXPECT_NE(run.output.find("warning: video"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 frames could not be decoded (2 before frame 27)"), std::string::npos)
      << run.output;

  const auto document = nlohmann::json::parse(file_content(out));
  EXPECT_EQ(document["media"]["frames_undecodable"], 2);
  const auto& frames = document["frames"];
  ASSERT_EQ(frames.size(), 63u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["index"], i);
}

// The face detector of the face bundle takes 128 x 128 x 3 floats.
constexpr std::size_t kFaceDetectorInputBytes = 128 * 128 * 3 * 4;

// Only the named outputs are written; a wall-clock profile on a pool names every step.
TEST(NnRunTool, KeepsTheNamedOutputsAndProfilesInWallTime) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  TempFolder folder;
  std::ofstream(folder.path() / "input.f32", std::ios::binary)
      << std::string(kFaceDetectorInputBytes, '\0');
  const ToolRun run =
      run_shell(tool("orvane-nn-run") + " " + quoted(model_path("face_landmarker.task")) +
                    " face_detector.tflite " + quoted(folder.path() / "input.f32") + " " +
                    quoted(folder.path() / "detector") +
                    " --outputs classificators --threads 2 --runs 3 --profile-wall",
                folder.path() / "log.txt");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "detector.out0.f32"), 896u * 4);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "detector.out1.f32"));
  EXPECT_NE(run.output.find(" ms  op "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("per kind"), std::string::npos) << run.output;

  const ToolRun unknown =
      run_shell(tool("orvane-nn-run") + " " + quoted(model_path("face_landmarker.task")) +
                    " face_detector.tflite " + quoted(folder.path() / "input.f32") + " " +
                    quoted(folder.path() / "detector") + " --outputs nothing_such",
                folder.path() / "log.txt");
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_NE(unknown.output.find("no output named 'nothing_such'"), std::string::npos)
      << unknown.output;
}

struct FailedWriteCase {
  const char* name;
  // The command, given the folder; it writes `output` there.
  std::string (*command)(const std::filesystem::path& folder);
  const char* output;
  friend void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }
};

class FailedWrite : public testing::TestWithParam<FailedWriteCase> {};

// As on a full disk: the tool fails naming the file, and the previous file stays whole.
TEST_P(FailedWrite, FailsAndLeavesThePreviousFile) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  TempFolder folder;
  const auto output = folder.path() / GetParam().output;
  std::ofstream(output, std::ios::binary) << "the previous output";
  const ToolRun run =
      run_shell(kFileSizeLimit + GetParam().command(folder.path()), folder.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find(output.filename().string()), std::string::npos) << run.output;
  EXPECT_EQ(file_content(output), "the previous output");
  EXPECT_FALSE(std::filesystem::exists(output.string() + ".tmp"));
}

std::string landmarks_of_a_face(const std::filesystem::path& folder) {
  return tool("orvane-landmarks") + " face " + quoted(model_path("face_landmarker.task")) + " " +
         quoted(testdata_dir() / "media" / "face_closeup_smile.png") + " --out " +
         quoted(folder / "face.json");
}

std::string face_detector_run(const std::filesystem::path& folder) {
  std::ofstream(folder / "input.f32", std::ios::binary)
      << std::string(kFaceDetectorInputBytes, '\0');
  return tool("orvane-nn-run") + " " + quoted(model_path("face_landmarker.task")) +
         " face_detector.tflite " + quoted(folder / "input.f32") + " " +
         quoted(folder / "detector");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FailedWrite,
    testing::Values(FailedWriteCase{"landmarks", landmarks_of_a_face, "face.json"},
                    FailedWriteCase{"nn_run", face_detector_run, "detector.out0.f32"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
