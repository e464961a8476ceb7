#include "progress_bar.h"

#include <algorithm>
#include <string>

namespace orvane::process {

void ProgressBar::show(double percent) {
  const int whole = std::clamp(static_cast<int>(percent), 0, 100);
  if (whole == shown_) return;
  shown_ = whole;
  const int filled = whole * width_ / 100;
  out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(width_ - filled), ' ') << "] " << whole << "%"
       << std::flush;
}

void ProgressBar::finish() {
  if (shown_ >= 0) out_ << std::endl;
}

}  // namespace orvane::process
