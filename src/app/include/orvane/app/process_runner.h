#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

// How a child program run ended.
struct ProgramRun {
  enum class Outcome { finished, crashed, timed_out, not_started };
  Outcome outcome = Outcome::not_started;
  int exit_status = -1;         // valid when finished
  std::string standard_output;  // empty when redirected to a file
  std::string standard_error;
  std::string failure;  // why it did not finish, for the log
};

// Where a run's output goes instead of being captured.
struct OutputFiles {
  std::filesystem::path standard_output;
  std::filesystem::path standard_error;
};

// Runs a program, waits at most `limit`, and ends it when the limit passes. Output is captured
// unless `files` is given; the files are created or truncated before the run.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit,
                       const std::optional<OutputFiles>& files = std::nullopt);

}  // namespace orvane::app
