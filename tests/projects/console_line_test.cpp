#include "orvane/projects/console_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace orvane::projects {
namespace {

TEST(ConsoleLine, EndsWithACarriageReturnOnlyOnATerminal) {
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

}  // namespace
}  // namespace orvane::projects
