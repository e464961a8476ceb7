/*
 * Checks the address, port and FPS that a user typed. check_motion_target() tests the characters
 * of both fields first, then lets a real sender judge the address, and checks the port's range
 * last; the first problem found is the one returned.
 */
#include "orvane/window/motion_target_check.h"

#include "orvane/protocol/motion_sender.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvane::window {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits_only(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::string without_dots(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c != '.') kept += c;
  return kept;
}

// The sender refuses what it cannot send to; a valid port isolates the address.
bool sender_accepts_address(const std::string& address) {
  try {
    protocol::MotionSender probe(protocol::MotionTarget{address, protocol::MotionTarget{}.port});
    return true;
  } catch (const protocol::InvalidTarget&) {
    return false;
  }
}

}  // namespace

bool is_address_text(std::string_view address) {
  // Only the characters are tested: "999.1" passes and is left to the sender, while "..." fails
  // because no digit remains.
  return !address.empty() && digits_only(without_dots(address));
}

bool is_port_text(std::string_view port) { return digits_only(port); }

int port_value(std::string_view port) {
  // Long digit strings saturate; they lie outside the port range anyway.
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Both "99999999999", which overflows, and "80a", which stops early, give -1 and so fall below
  // the lowest port.
  if (error == std::errc::result_out_of_range || end != port.data() + port.size()) return -1;
  return value;
}

TargetProblem check_motion_target(const std::string& address, std::string_view port) {
  if (!is_address_text(address)) return TargetProblem::address;
  if (!is_port_text(port)) return TargetProblem::port;
  if (!sender_accepts_address(address)) return TargetProblem::address;
  const int value = port_value(port);
  if (value < 1 || value > 65535) return TargetProblem::port;
  return TargetProblem::none;
}

std::optional<double> parse_fps(std::string_view text) {
  // Keeps out a minus sign and words such as "inf", which from_chars would accept. "1.2.3" passes
  // here, but parsing stops at its second dot and the end check below refuses it.
  if (!digits_only(without_dots(text))) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Refuses zero, which the checks above let through.
  if (!(value > 0)) return std::nullopt;
  return value;
}

}  // namespace orvane::window
