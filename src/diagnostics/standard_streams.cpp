#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "orvane/diagnostics/diagnostics.h"

namespace orvane::diagnostics {
namespace {

class StandardStreams final : public Diagnostics {
 public:
  void write(Level level, std::string_view line) override {
    std::FILE* const stream = level == Level::error ? stderr : stdout;
    std::string whole(line);
    whole += level == Level::progress ? replaceable_line_end(::fileno(stream)) : '\n';
    // One write per line, so lines from several threads never interleave.
    const std::lock_guard lock(mutex_);
    std::fputs(whole.c_str(), stream);
    std::fflush(stream);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

Diagnostics& standard_streams() {
  static StandardStreams streams;
  return streams;
}

char replaceable_line_end(int descriptor) { return ::isatty(descriptor) ? '\r' : '\n'; }

}  // namespace orvane::diagnostics
