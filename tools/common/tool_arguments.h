#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace orvane::tools {

// Whether any argument asks for the usage: "--help" or "-h".
inline bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
  return false;
}

// The whole of `text` as a number; nothing when anything stands before or after it.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A frame rate: a positive, finite number.
inline std::optional<double> parse_frame_rate(std::string_view text) {
  const std::optional<double> rate = parse_number<double>(text);
  if (!rate || !(*rate > 0) || !std::isfinite(*rate)) return std::nullopt;
  return rate;
}

}  // namespace orvane::tools
