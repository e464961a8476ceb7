#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::window {

// What the IP Address and Port dialog refuses; the address is checked first.
enum class TargetProblem { none, address, port };

// Digits and dots only, with at least one digit.
bool is_address_text(std::string_view address);
// Digits only, at least one.
bool is_port_text(std::string_view port);

// The dialog's tests, then whether the motion sender can use the target: an address it cannot
// send to counts as an address problem, a port outside 1..65535 as a port problem.
TargetProblem check_motion_target(const std::string& address, std::string_view port);

// The port text as a number, once check_motion_target accepted it.
int port_value(std::string_view port);

// A positive decimal number written with digits and dots only; nothing otherwise.
std::optional<double> parse_fps(std::string_view text);

}  // namespace orvane::window
