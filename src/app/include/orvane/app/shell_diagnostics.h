#pragma once

#include <string_view>

#include "orvane/app/log.h"
#include "orvane/diagnostics/diagnostics.h"

namespace orvane::app {

// The program's diagnostics as the shell hands them to the libraries: every line goes to the
// console, and failures are also kept in interface.log, where a user who started the program
// from a desktop finds them.
class ShellDiagnostics final : public diagnostics::Diagnostics {
 public:
  ShellDiagnostics(diagnostics::Diagnostics& console, Log& log) : console_(console), log_(log) {}

  void write(diagnostics::Level level, std::string_view line) override {
    console_.write(level, line);
    if (level == diagnostics::Level::error) log_.log_message(line);
  }

 private:
  diagnostics::Diagnostics& console_;
  Log& log_;
};

}  // namespace orvane::app
