#include <gtest/gtest.h>

#include <fstream>

#include "damaged_videos.h"
#include "offline_fixture.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "tool_run.h"

namespace orvane::offline {
namespace {

using test::ProjectFolder;

using orvane::test::quoted;
using orvane::test::ToolRun;

// `shell_prefix`: shell commands run before the tool, such as limits it inherits.
ToolRun run_tool(const std::string& arguments, const std::filesystem::path& log,
                 const std::string& shell_prefix = "") {
  const auto tool = orvane::test::executable_dir() / "orvane-process";
  return orvane::test::run_shell(shell_prefix + quoted(tool) + " " + arguments, log);
}

TEST(ProcessTool, WorkersWriteTheProjectOfOneProcess) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder project;
  ProjectFolder scratch;
  const auto output = project.path() / "project";
  // Two chunks, (0, 6) here and (6, 12) in a worker whose pre-buffer starts at frame 0, so every
  // frame has the same history as in one stretch from 0.
  const ToolRun run = run_tool("--processors " + std::to_string(test::kToolProcessors) + " " +
                                   quoted(test::short_clip()) + " " + quoted(output),
                               scratch.path() / "log.txt");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Chunks: 2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("] 100%"), std::string::npos) << run.output;

  const auto records = projects::read_project_data_file(projects::data_file_path(output));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(test::kClipFrames));
  const auto& expected = test::whole_clip().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i], expected[i]) << "frame " << i;
    EXPECT_TRUE(std::filesystem::is_regular_file(projects::picture_path(output, i))) << i;
  }
}

TEST(ProcessTool, SkipsUndecodableFramesAndReportsThem) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder scratch;
  const auto output = scratch.path() / "project";
  // 63 of the 65 frames decode. One process: the heavy models are slow.
  const ToolRun run =
      run_tool("--processors 2 " + quoted(orvane::test::corrupted_squats(scratch.path())) + " " +
                   quoted(output),
               scratch.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 3) << run.output;
  EXPECT_NE(run.output.find("warning: video"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 frames could not be decoded (2 before frame 27)"), std::string::npos)
      << run.output;

  const auto records = projects::read_project_data_file(projects::data_file_path(output));
  ASSERT_EQ(records.size(), 63u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_FALSE(records[i].pose_full.empty()) << "frame " << i;
    EXPECT_TRUE(std::filesystem::is_regular_file(projects::picture_path(output, i))) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(projects::picture_path(output, records.size())));
}

TEST(ProcessTool, AFailedPictureWriteKeepsThePreviousPicture) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder project;
  const auto picture = projects::picture_path(project.path(), 0);
  std::ofstream(picture, std::ios::binary) << "the previous picture";
  const ToolRun run =
      run_tool("--processors 2 " + quoted(test::short_clip()) + " " + quoted(project.path()),
               project.path() / "log.txt", orvane::test::kFileSizeLimit);
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find("000000.jpg"), std::string::npos) << run.output;
  EXPECT_EQ(orvane::test::file_content(picture), "the previous picture");
  EXPECT_FALSE(std::filesystem::exists(picture.string() + ".tmp"));
}

TEST(ProcessTool, RefusesAnUnreadableVideoWithoutWritingAProject) {
  ProjectFolder scratch;
  const auto output = scratch.path() / "project";
  const ToolRun run = run_tool(quoted(scratch.path() / "missing.mp4") + " " + quoted(output),
                               scratch.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find("missing.mp4"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(ProcessTool, ShowsItsUsageForWrongArguments) {
  ProjectFolder scratch;
  for (const std::string arguments : {"", "only-one", "--processors 0 a b", "a b c"}) {
    const ToolRun run = run_tool(arguments, scratch.path() / "log.txt");
    EXPECT_EQ(run.exit_status, 2) << arguments;
    EXPECT_NE(run.output.find("usage: orvane-process"), std::string::npos) << arguments;
  }
}

}  // namespace
}  // namespace orvane::offline
