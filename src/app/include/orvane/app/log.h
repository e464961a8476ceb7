#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::app {

// Renders bytes as an escaped byte-string literal: b'...' or, when the bytes hold a single quote
// and no double quote, b"...".
std::string escaped_byte_string(std::string_view bytes);

// One log line without its line end: "log_message: INFO: " and the message converted to code
// page 932 and rendered as an escaped byte-string literal.
std::string render_log_line(std::string_view message);

// The shell's trace in interface.log of the per-user folder.
class Log {
 public:
  // Keeps the previous interface.log as interface-prev.log and starts an empty interface.log.
  // When any part of that fails, logging stays off for the whole run, silently.
  void set_up(const std::filesystem::path& log_file_path);

  bool is_output_log() const { return is_output_log_; }

  // Writes one INFO line when logging is on; otherwise does nothing. Any thread may call it.
  void log_message(std::string_view message);

 private:
  bool is_output_log_ = false;
  std::mutex mutex_;
  std::ofstream file_;
};

}  // namespace orvane::app
