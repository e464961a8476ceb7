#include "orvane/diagnostics/contract_lines.h"

namespace orvane::diagnostics {

std::string handler_error_line(std::string_view function_name, std::string_view description) {
  std::string line = "ERROR:root:Error in ";
  line.append(function_name).append(" function: ").append(description);
  return line;
}

std::string loading_line(int percent) { return "Loading " + std::to_string(percent) + "%..."; }

std::string live_target_line(std::string_view address) {
  return "Remote IP address " + std::string(address);
}

std::string playback_target_line(std::string_view address, int port) {
  return live_target_line(address) + " port " + std::to_string(port);
}

std::string shown_frame_line(std::size_t frame) { return "frame_num " + std::to_string(frame); }

}  // namespace orvane::diagnostics
