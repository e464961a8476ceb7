/*
 * Keeps the run's log file: set_up copies the old log aside and opens a fresh one, then
 * log_message appends one line per call. Messages are converted to code page 932 and escaped, so a
 * message with line breaks or other control bytes still takes one ASCII line.
 */
#include "orvane/app/log.h"

#include "orvane/app/cp932.h"

#include <cstdio>

namespace orvane::app {

namespace fs = std::filesystem;

std::string escaped_byte_string(std::string_view bytes) {
  const bool has_single = bytes.find('\'') != std::string_view::npos;
  const bool has_double = bytes.find('"') != std::string_view::npos;
  // The text it's becomes b"it's" without escapes; when both kinds of quote occur, single quotes
  // enclose it and the inner ones are escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out = "b";
  out += quote;
  for (const char c : bytes) {
    // Where char is signed, byte 0x82 would be negative and print sign-extended; the cast keeps it
    // at \x82, which with its terminator fills the five chars of hex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  out += quote;
  return out;
}

std::string render_log_line(std::string_view message) {
  return "log_message: INFO: " + escaped_byte_string(to_cp932(message));
}

void Log::set_up(const fs::path& log_file_path) {
  is_output_log_ = false;
  file_.close();
  try {
    render_log_line("");  // fails where the system cannot convert to code page 932
    const fs::path current = log_file_path / "interface.log";
    if (fs::exists(current)) {
      fs::copy_file(current, log_file_path / "interface-prev.log",
                    fs::copy_options::overwrite_existing);
    }
    file_.open(current, std::ios::out | std::ios::trunc | std::ios::binary);
    // A failed open sets the stream state and does not throw, so it has to be asked for here.
    is_output_log_ = file_.is_open();
  } catch (const std::exception&) {
    // Logging is an aid, never a reason to stop: it stays off for this run.
    is_output_log_ = false;
  }
}

void Log::log_message(std::string_view message) {
  if (!is_output_log_) return;
  const std::lock_guard lock(mutex_);
  file_ << render_log_line(message) << '\n';
  // Flushing after each line keeps the log useful when the program ends abruptly.
  file_.flush();
}

}  // namespace orvane::app
