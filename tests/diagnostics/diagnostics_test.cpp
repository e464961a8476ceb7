#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "orvane/diagnostics/contract_lines.h"
#include "orvane/diagnostics/diagnostics.h"

namespace orvane::diagnostics {
namespace {

TEST(ContractLines, KeepTheirWording) {
  const std::pair<std::string, std::string> table[] = {
      {handler_error_line("callback_face", "bad result"),
       "ERROR:root:Error in callback_face function: bad result"},
      {loading_line(30), "Loading 30%..."},
      {live_target_line("127.0.0.1"), "Remote IP address 127.0.0.1"},
      {playback_target_line("127.0.0.1", 39540), "Remote IP address 127.0.0.1 port 39540"},
      {shown_frame_line(12), "frame_num 12"},
  };
  for (const auto& [made, expected] : table) EXPECT_EQ(made, expected);
}

TEST(ProgressLine, EndsWithACarriageReturnOnlyOnATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(replaceable_line_end(pipe_ends[1]), '\n');
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);

  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(replaceable_line_end(terminal), '\r');
  ::close(terminal);
}

TEST(StandardStreams, InfoGoesToStandardOutputAndErrorsToStandardError) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  standard_streams().info("an info line");
  standard_streams().progress("a progress line");
  standard_streams().error("an error line");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "an error line\n");
  // Captured output is a file, not a terminal: the progress line ends like any other.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "an info line\na progress line\n");
}

}  // namespace
}  // namespace orvane::diagnostics
