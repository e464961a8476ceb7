#include "app_test_support.h"
#include "orvane/app/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::read_lines;
using test::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Starts the program offscreen with a per-user folder of its own (standard error joins standard
// output) and ends it once `file` holds `needle`: the program then waits in a message box or its
// window, as it does for a user.
std::string run_orvane_until(const fs::path& program, const fs::path& data_home,
                             const fs::path& file, const std::string& needle) {
  const fs::path output = data_home / "output.txt";
  fs::create_directories(data_home);
  const std::string command = "env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME='" + data_home.string() +
                              "' '" + program.string() + "' > '" + output.string() +
                              "' 2>&1 & pid=$!; i=0; " + "while [ $i -lt 600 ] && ! grep -qF '" +
                              needle + "' '" + file.string() +
                              "' 2>/dev/null; do sleep 0.1; i=$((i+1)); done; kill $pid; wait $pid";
  std::system(command.c_str());
  return read_file(output);
}

TEST(OrvaneProgram, StartsUpBesideItsCameraFinderAndReachesVideoOnlyMode) {
  TempFolder data_home;
  const fs::path program = ORVANE_PROGRAM;
  const auto user = data_home.path() / "Orvane";
  const auto output = run_orvane_until(program, data_home.path(), user / "interface.log",
                                       "CAP_ANY: camera_finder.exe started.");
  // Written to a file, the loading lines end with line feeds instead of overwriting each other.
  EXPECT_THAT(output, StartsWith("Loading 10%...\nLoading 30%...\n"));
  EXPECT_THAT(output, HasSubstr("Loading 70%...\napplication_path " +
                                program.parent_path().string() + "\n"));
  const auto lines = read_lines(user / "interface.log");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], render_log_line("application_path: " + program.parent_path().string()));
  EXPECT_EQ(lines[1], render_log_line("Start orvane"));
  EXPECT_EQ(lines[3], render_log_line("Run camera_finder"));
  EXPECT_EQ(lines[4], render_log_line("CAP_ANY: camera_finder.exe started."));

  // A second start keeps the first run's log.
  run_orvane_until(program, data_home.path(), user / "interface-prev.log", "Start orvane");
  EXPECT_EQ(read_lines(user / "interface-prev.log"), lines);
}

TEST(OrvaneProgram, RefusesToStartWithoutCameraFinder) {
  TempFolder folder;
  const fs::path lonely = folder.path() / "bin" / "orvane";
  fs::create_directories(lonely.parent_path());
  fs::copy_file(ORVANE_PROGRAM, lonely);
  const std::string refusal = "Cannot start Orvane: camera_finder is not found.";
  const auto data = folder.path() / "data";
  const auto output = run_orvane_until(lonely, data, data / "output.txt", refusal);
  EXPECT_THAT(output, HasSubstr(refusal));
  EXPECT_THAT(read_file(data / "Orvane" / "interface.log"), Not(HasSubstr("Initializing UIs")));
}

}  // namespace
}  // namespace orvane::app
