#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace orvane::process {

ProgressStyle progress_style_for(int descriptor) {
  return ::isatty(descriptor) ? ProgressStyle::redrawn_bar : ProgressStyle::whole_lines;
}

void ProgressBar::show(double percent) {
  const int whole = std::clamp(static_cast<int>(percent), 0, 100);
  if (whole == shown_) return;
  if (style_ == ProgressStyle::redrawn_bar)
    redraw(whole);
  else
    print_line(whole);
}

void ProgressBar::finish() {
  if (style_ == ProgressStyle::redrawn_bar && shown_ >= 0) out_ << std::endl;
}

void ProgressBar::redraw(int whole) {
  shown_ = whole;
  const int filled = whole * width_ / 100;
  out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(width_ - filled), ' ') << "] " << whole << "%"
       << std::flush;
}

void ProgressBar::print_line(int whole) {
  const auto now = std::chrono::steady_clock::now();
  const bool first = shown_ < 0;
  const bool step_reached = whole >= shown_ + kLineStepPercent || whole == 100;
  if (!first && !step_reached && now - shown_at_ < kLineInterval) return;
  shown_ = whole;
  shown_at_ = now;
  out_ << "progress: " << whole << "%" << std::endl;
}

}  // namespace orvane::process
