#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace orvane::tools {

// Writes whole lines to a standard stream until a write fails (the reader of a pipe went away,
// the terminal was closed); from then on lines are dropped, so a closed output never ends or
// stalls the tool. Any thread may write.
class ConsoleLines {
 public:
  explicit ConsoleLines(std::FILE* stream) : stream_(stream) {}

  // Adds the newline and flushes.
  void write(const std::string& line);

 private:
  std::FILE* stream_;
  std::atomic<bool> closed_{false};
};

}  // namespace orvane::tools
