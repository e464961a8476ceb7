#include "app_test_support.h"
#include "orvane/app/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::read_lines;
using test::TempFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ProgramRun {
  int status = -1;
  std::string output;
};

// Starts the program with a per-user folder of its own; standard error joins standard output.
ProgramRun run_orvane(const fs::path& program, const fs::path& data_home) {
  const std::string command =
      "env XDG_DATA_HOME='" + data_home.string() + "' '" + program.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgramRun run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(OrvaneProgram, StartsUpBesideItsCameraFinder) {
  TempFolder data_home;
  const fs::path program = ORVANE_PROGRAM;
  const auto run = run_orvane(program, data_home.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, StartsWith("Loading 10%...\rLoading 30%...\rLoading 50%...\r"
                                     "Loading 70%...\rapplication_path " +
                                     program.parent_path().string() + "\n"));
  EXPECT_THAT(run.output, HasSubstr("the main window is not built yet"));
  const auto user = data_home.path() / "Orvane";
  const auto lines = read_lines(user / "interface.log");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], render_log_line("application_path: " + program.parent_path().string()));
  EXPECT_EQ(lines[1], render_log_line("Start orvane"));
  EXPECT_EQ(lines[3], render_log_line("Run camera_finder"));
  EXPECT_EQ(lines[4], render_log_line("CAP_ANY: camera_finder.exe started."));
  EXPECT_EQ(lines.back(), render_log_line("Initializing UIs"));

  // A second start keeps the first run's log.
  ASSERT_EQ(run_orvane(program, data_home.path()).status, 0);
  EXPECT_EQ(read_lines(user / "interface-prev.log"), lines);
}

TEST(OrvaneProgram, RefusesToStartWithoutCameraFinder) {
  TempFolder folder;
  const fs::path lonely = folder.path() / "bin" / "orvane";
  fs::create_directories(lonely.parent_path());
  fs::copy_file(ORVANE_PROGRAM, lonely);
  const auto run = run_orvane(lonely, folder.path() / "data");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, HasSubstr("Cannot start Orvane: camera_finder is not found."));
}

}  // namespace
}  // namespace orvane::app
