#pragma once

#include <ostream>

namespace orvane::process {

// A one-line text bar, redrawn in place only when the whole percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& out, int width = 40) : out_(out), width_(width) {}
  void show(double percent);
  // Ends the bar's line, if one was drawn.
  void finish();

 private:
  std::ostream& out_;
  int width_;
  int shown_ = -1;
};

}  // namespace orvane::process
