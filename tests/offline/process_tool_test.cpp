#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "offline_fixture.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"

namespace orvane::offline {
namespace {

using test::ProjectFolder;

struct ToolRun {
  int exit_status = -1;
  std::string output;  // standard output and standard error
};

ToolRun run_tool(const std::string& arguments, const std::filesystem::path& log) {
  const auto tool = orvane::test::executable_dir() / "orvane-process";
  const std::string command =
      "'" + tool.string() + "' " + arguments + " > '" + log.string() + "' 2>&1";
  ToolRun run;
  const int status = std::system(command.c_str());
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(log);
  std::ostringstream text;
  text << file.rdbuf();
  run.output = text.str();
  return run;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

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
