#pragma once

#include <string_view>

namespace orvane::diagnostics {

enum class Level {
  // A line for whoever watches the console: loading steps, targets, sizes, counts.
  info,
  // A line the next progress line replaces where the console is a terminal.
  progress,
  // A failure that the program survives.
  error,
};

// Where the libraries write their diagnostic lines. The program hands its own to every library
// that prints; a library left without one uses standard_streams(). Each call writes one whole
// line (given without its end) at once and may come from any thread.
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  virtual void write(Level level, std::string_view line) = 0;

  void info(std::string_view line) { write(Level::info, line); }
  void progress(std::string_view line) { write(Level::progress, line); }
  void error(std::string_view line) { write(Level::error, line); }
};

// Info and progress lines on standard output, errors on standard error, each flushed at once.
Diagnostics& standard_streams();

// The end of a progress line: a carriage return on a terminal, where the next line overwrites
// it, and a line feed elsewhere (a log file, a pipe), where the lines would run together.
char replaceable_line_end(int descriptor);

}  // namespace orvane::diagnostics
