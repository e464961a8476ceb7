#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temporary_folder.h"
#include "test_paths.h"
#include "tool_run.h"

namespace orvane::test {
namespace {

struct ToolCase {
  const char* tool;
  // Arguments the tool refuses.
  const char* wrong_arguments;
  friend void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.tool; }
};

// One run with standard output and standard error kept apart.
struct SeparatedRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};

SeparatedRun run_apart(const std::string& tool, const std::string& arguments,
                       const std::filesystem::path& folder) {
  const auto out = folder / "out.txt";
  const auto err = folder / "err.txt";
  const std::string command = quoted(executable_dir() / tool) + " " + arguments +
                              " < /dev/null > " + quoted(out) + " 2> " + quoted(err);
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_content(out), file_content(err)};
}

class ToolHelp : public testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(executable_dir() / GetParam().tool))
      GTEST_SKIP() << GetParam().tool << " is not part of this build";
  }
  TempFolder folder_;
};

TEST_P(ToolHelp, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
  const std::string usage = std::string("usage: ") + GetParam().tool;
  for (const char* option : {"--help", "-h"}) {
    const SeparatedRun run = run_apart(GetParam().tool, option, folder_.path());
    EXPECT_EQ(run.exit_status, 0) << option << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(usage)) << option << ": " << run.out;
    EXPECT_EQ(run.err, "") << option;
  }
}

TEST_P(ToolHelp, WrongArgumentsPrintTheUsageOnStandardErrorAndFail) {
  const SeparatedRun run = run_apart(GetParam().tool, GetParam().wrong_arguments, folder_.path());
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_NE(run.err.find(std::string("usage: ") + GetParam().tool), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp,
                         testing::Values(ToolCase{"orvane-osc-dump", "--bind"},
                                         ToolCase{"orvane-process", "only-one"},
                                         ToolCase{"orvane-landmarks", "pose"},
                                         ToolCase{"orvane-landmarks-compare", "only-one"},
                                         ToolCase{"orvane-nn-run", "only-one"},
                                         ToolCase{"camera_finder", ""},
                                         ToolCase{"orvane-avatar", "--no-such-option"},
                                         ToolCase{"orvane-export", "only-one"},
                                         ToolCase{"orvane-play", "--no-such-option"},
                                         ToolCase{"orvane-track", "--no-such-option"}),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                           std::string name = info.param.tool;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvane::test
