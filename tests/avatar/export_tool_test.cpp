// orvane-export as a real child process on project folders made here.

#include "bvh_reader.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/stream_values.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "temporary_folder.h"
#include "test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane::avatar {
namespace {

namespace fs = std::filesystem;
using orvane::test::TempFolder;

constexpr double kCentimetresPerMetre = 100.0;
constexpr double kToleranceCm = 0.1;

struct ToolRun {
  int exit_status = -1;
  std::string output;  // standard output and standard error
};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string file_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a tool of the build through the shell; `prefix` goes before it (limits, traps).
ToolRun run_tool(const std::string& tool, const std::string& arguments, const fs::path& scratch,
                 const std::string& prefix = "") {
  const fs::path log = scratch / "log.txt";
  const std::string command = prefix + "exec " + quoted(orvane::test::executable_dir() / tool) +
                              " " + arguments + " > " + quoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(log)};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A project of frames in which nothing was found, as a folder without a video would give.
fs::path empty_project(const fs::path& folder, std::size_t frames) {
  projects::create_dir_if_not_exist(projects::picture_folder_path(folder));
  projects::FrameRecords records(frames);
  for (auto& record : records) record.y_scale = 0.5625;
  projects::write_project_data_file(projects::data_file_path(folder), records);
  return folder;
}

// The first frames of the 5 fps squats video, a person in each, as a short clip to process.
fs::path squats_clip(const fs::path& folder, int frames) {
  const fs::path clip = folder / "squats.avi";
  cv::VideoCapture source((orvane::test::testdata_dir() / "media" / "fullbody_squats.mp4").string(),
                          cv::CAP_FFMPEG);
  const cv::Size size(static_cast<int>(source.get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(source.get(cv::CAP_PROP_FRAME_HEIGHT)));
  cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         source.get(cv::CAP_PROP_FPS), size);
  cv::Mat frame;
  for (int i = 0; i < frames && source.read(frame); ++i) writer.write(frame);
  return clip;
}

std::vector<float> floats(const std::vector<double>& values) {
  return {values.begin(), values.end()};
}

// What a receiver makes of playback's messages, from the corrections' description: a
// discarded hand is sent as not found, a kept hand is not sent and so stays as it was.
std::vector<MotionFrame> frames_as_played(const projects::FrameRecords& records, double fps,
                                          const std::set<std::size_t>& discard_left,
                                          const std::set<std::size_t>& keep_right) {
  std::vector<MotionFrame> frames;
  MotionFrame frame;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const projects::FrameRecord& record = records[i];
    frame.time_seconds = static_cast<double>(i) / fps;
    frame.y_scale = record.y_scale;
    set_pose_values(frame, floats(record.pose_full));
    set_face_values(frame, floats(record.face_lm));
    set_blendshape_values(frame, floats(record.blendshapes));
    set_hand_values(frame.left_hand,
                    discard_left.contains(i) ? std::vector<float>{} : floats(record.lh));
    if (!keep_right.contains(i)) set_hand_values(frame.right_hand, floats(record.rh));
    frames.push_back(frame);
  }
  return frames;
}

TEST(ExportTool, AProcessedVideoBecomesTheMotionPlaybackWouldDrive) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  TempFolder scratch;
  const fs::path project = scratch.path() / "project";
  constexpr int kFrames = 10;
  const ToolRun processed = run_tool(
      "orvane-process", quoted(squats_clip(scratch.path(), kFrames)) + " " + quoted(project),
      scratch.path());
  ASSERT_EQ(processed.exit_status, 0) << processed.output;
  ASSERT_EQ(projects::read_video_info(project)->fps, 5.0);
  projects::write_fix_string_entries(project, {"2-3", "", "", "5-8"});

  const fs::path out = scratch.path() / "squats.bvh";
  const ToolRun exported =
      run_tool("orvane-export", quoted(project) + " " + quoted(out), scratch.path());
  ASSERT_EQ(exported.exit_status, 0) << exported.output;
  const test::BvhFile bvh = test::read_bvh_file(out.string());
  ASSERT_EQ(bvh.joints.size(), kHumanoidBoneCount);
  ASSERT_EQ(bvh.frame_count, std::size_t(kFrames));
  EXPECT_NEAR(bvh.frame_time, 0.2, 1e-9);

  const auto records = projects::read_project_data_file(projects::data_file_path(project));
  const auto frames = frames_as_played(records, 5.0, {2, 3}, {5, 6, 7, 8});
  ASSERT_TRUE(frames[1].pose.present);
  const Skeleton skeleton = measure_skeleton(frames);
  HumanoidSolver solver;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto expected = forward_kinematics(skeleton, solver.solve(frames[f]));
    const auto parsed = test::bvh_world_positions(bvh, f);
    for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
      const auto& position = parsed.at(std::string(unity_bone_name(static_cast<HumanoidBone>(b))));
      const double error_cm = std::hypot(position[0] - expected[b].x * kCentimetresPerMetre,
                                         position[1] - expected[b].y * kCentimetresPerMetre,
                                         position[2] - expected[b].z * kCentimetresPerMetre);
      EXPECT_LT(error_cm, kToleranceCm)
          << "frame " << f << " " << vrm_bone_name(static_cast<HumanoidBone>(b));
    }
  }

  // --fps overrides the project's rate.
  const ToolRun faster =
      run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 30", scratch.path());
  ASSERT_EQ(faster.exit_status, 0) << faster.output;
  EXPECT_NEAR(test::read_bvh_file(out.string()).frame_time, 1.0 / 30, 1e-9);
}

struct RefusalCase {
  const char* name;
  std::string arguments;  // PROJECT and OUT stand for the folders made by the test
  int exit_status;
  std::string message;
};

class ExportRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ExportRefusals, RefusedWithAClearMessageAndThePreviousFileKept) {
  TempFolder scratch;
  const fs::path no_rate = empty_project(scratch.path() / "no_rate", 3);
  const fs::path not_project = scratch.path() / "pictures";
  fs::create_directories(not_project / "img");
  const fs::path out = scratch.path() / "out.bvh";
  std::ofstream(out) << "previous export";

  std::string arguments = GetParam().arguments;
  for (const auto& [name, path] :
       {std::pair{"NO_RATE", no_rate}, std::pair{"NOT_PROJECT", not_project},
        std::pair{"MISSING", scratch.path() / "missing"}, std::pair{"OUT", out}})
    for (std::size_t at; (at = arguments.find(name)) != std::string::npos;)
      arguments.replace(at, std::string(name).size(), quoted(path));
  const ToolRun run = run_tool("orvane-export", arguments, scratch.path());
  EXPECT_EQ(run.exit_status, GetParam().exit_status) << run.output;
  EXPECT_TRUE(contains(run.output, GetParam().message)) << run.output;
  EXPECT_EQ(file_text(out), "previous export");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportRefusals,
    testing::Values(
        RefusalCase{"NotAProject", "NOT_PROJECT OUT --fps 30", 1, "is not a processed project"},
        RefusalCase{"MissingFolder", "MISSING OUT --fps 30", 1, "is not a folder"},
        RefusalCase{"NoFrameRate", "NO_RATE OUT", 1, "give --fps"},
        RefusalCase{"NoArguments", "", 2, "usage: orvane-export"},
        RefusalCase{"OneArgument", "NO_RATE", 2, "expected a project folder and an output file"},
        RefusalCase{"ZeroFps", "NO_RATE OUT --fps 0", 2, "--fps must be a positive number"},
        RefusalCase{"WordFps", "NO_RATE OUT --fps fast", 2, "--fps must be a positive number"},
        RefusalCase{"FpsWithoutValue", "NO_RATE OUT --fps", 2, "--fps needs a number"},
        RefusalCase{"UnknownOption", "NO_RATE OUT --loop", 2, "unknown option --loop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportTool, HelpExitsZero) {
  TempFolder scratch;
  const ToolRun run = run_tool("orvane-export", "--help", scratch.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output, "usage: orvane-export PROJECT_FOLDER OUT.bvh [--fps F]"));
}

TEST(ExportTool, AProjectWithoutItsRateExportsAtTheGivenRate) {
  TempFolder scratch;
  const fs::path project = empty_project(scratch.path() / "project", 3);
  const fs::path out = scratch.path() / "out.bvh";
  const ToolRun run =
      run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 24", scratch.path());
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const test::BvhFile bvh = test::read_bvh_file(out.string());
  EXPECT_EQ(bvh.frame_count, 3u);
  EXPECT_NEAR(bvh.frame_time, 1.0 / 24, 1e-9);
}

TEST(ExportTool, AFailedWriteIsReportedAndThePreviousFileKept) {
  TempFolder scratch;
  const fs::path project = empty_project(scratch.path() / "project", 500);
  const fs::path out = scratch.path() / "out.bvh";
  std::ofstream(out) << "previous export";
  // Files may grow to 64 KiB; the export needs far more. The refused write is an error, not a
  // signal.
  const ToolRun run = run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 30",
                               scratch.path(), "trap '' XFSZ; ulimit -f 64; ");
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "cannot write")) << run.output;
  EXPECT_EQ(file_text(out), "previous export");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"log.txt", "out.bvh", "project"}));
}

}  // namespace
}  // namespace orvane::avatar
