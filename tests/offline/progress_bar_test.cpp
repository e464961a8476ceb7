#include "progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orvane::process {
namespace {

std::string shown_for_a_whole_run(ProgressStyle style) {
  std::ostringstream out;
  ProgressBar bar(out, style, 10);
  for (int tenths = 0; tenths <= 1000; tenths += 5) bar.show(tenths / 10.0);
  bar.finish();
  return out.str();
}

TEST(ProgressBar, WritesAWholeLineEveryFewPercentWhereNothingIsRedrawn) {
  std::string expected;
  for (int percent = 0; percent <= 100; percent += ProgressBar::kLineStepPercent)
    expected += "progress: " + std::to_string(percent) + "%\n";
  EXPECT_EQ(shown_for_a_whole_run(ProgressStyle::whole_lines), expected);
}

TEST(ProgressBar, RedrawsOneLineOnATerminal) {
  const std::string shown = shown_for_a_whole_run(ProgressStyle::redrawn_bar);
  EXPECT_TRUE(shown.ends_with("\r[##########] 100%\n")) << shown;
  EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
}

}  // namespace
}  // namespace orvane::process
