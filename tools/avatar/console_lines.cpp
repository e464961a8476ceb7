/*
 * Sends text and newline in one fputs call, and the first failure silences the object for good.
 */
#include "console_lines.h"

namespace orvane::tools {

void ConsoleLines::write(const std::string& line) {
  if (closed_.load()) return;
  const std::string whole = line + '\n';
  const bool written = std::fputs(whole.c_str(), stream_) >= 0 && std::fflush(stream_) == 0;
  if (!written) closed_.store(true);
}

}  // namespace orvane::tools
