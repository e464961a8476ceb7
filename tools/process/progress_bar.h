#pragma once

#include <chrono>
#include <ostream>

namespace orvane::process {

// How progress reaches the reader: a bar redrawn in place on a terminal, or whole lines where a
// carriage return would not redraw anything (a log file, a pipe).
enum class ProgressStyle { redrawn_bar, whole_lines };

// The style that suits the stream behind a file descriptor.
ProgressStyle progress_style_for(int descriptor);

// A one-line text bar, redrawn in place only when the whole percentage changes; or, as whole
// lines, one line each `kLineStepPercent` or, for a slow run, each `kLineInterval`.
class ProgressBar {
 public:
  static constexpr int kLineStepPercent = 5;
  static constexpr std::chrono::seconds kLineInterval{10};

  explicit ProgressBar(std::ostream& out, ProgressStyle style, int width = 40)
      : out_(out), style_(style), width_(width) {}
  void show(double percent);
  // Ends the bar's line, if one was drawn.
  void finish();

 private:
  void redraw(int whole);
  void print_line(int whole);

  std::ostream& out_;
  ProgressStyle style_;
  int width_;
  int shown_ = -1;
  std::chrono::steady_clock::time_point shown_at_{};
};

}  // namespace orvane::process
