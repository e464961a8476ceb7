#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/diagnostics/diagnostics.h"

namespace orvane::test {

// Keeps every diagnostic line with its level, for tests that check what a library reported.
class RecordingDiagnostics final : public diagnostics::Diagnostics {
 public:
  void write(diagnostics::Level level, std::string_view line) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(level, std::string(line));
  }

  std::vector<std::pair<diagnostics::Level, std::string>> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

  // The lines of one level.
  std::vector<std::string> at(diagnostics::Level level) const {
    std::vector<std::string> found;
    for (const auto& [line_level, line] : lines())
      if (line_level == level) found.push_back(line);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<diagnostics::Level, std::string>> lines_;
};

}  // namespace orvane::test
