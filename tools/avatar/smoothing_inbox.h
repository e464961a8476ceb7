#pragma once

#include "orvane/avatar/solver.h"

#include <mutex>
#include <optional>
#include <utility>

namespace orvane::tools {

// The latest smoothing the viewer page asked for, handed from the server's thread to the
// stream's; a newer request replaces one not yet taken.
class SmoothingInbox {
 public:
  void put(const avatar::SmoothingOptions& smoothing) {
    const std::lock_guard lock(mutex_);
    pending_ = smoothing;
  }
  std::optional<avatar::SmoothingOptions> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<avatar::SmoothingOptions> pending_;
};

}  // namespace orvane::tools
