#include "play_options.h"

#include "tool_arguments.h"

#include <string_view>
#include <vector>

namespace orvane::play_tool {
namespace {

// "ADDRESS:PORT"; whether the address can be sent to is checked when the sender is made.
std::optional<protocol::MotionTarget> parse_target(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto port = tools::parse_number<int>(text.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return protocol::MotionTarget{std::string(text.substr(0, colon)), *port};
}

}  // namespace

std::variant<PlayOptions, Refusal> parse_play_options(int argc, char** argv) {
  PlayOptions options;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool takes_value =
        argument == "--target" || argument == "--fps" || argument == "--from" || argument == "--to";
    if (takes_value && i + 1 >= argc) return Refusal{std::string(argument) + " needs a value"};
    if (argument == "--target") {
      const std::string_view value = argv[++i];
      auto target = parse_target(value);
      if (!target)
        return Refusal{"--target must be ADDRESS:PORT with a port from 1 to 65535, not '" +
                       std::string(value) + "'"};
      options.target = *target;
    } else if (argument == "--fps") {
      const std::string_view value = argv[++i];
      options.fps = tools::parse_frame_rate(value);
      if (!options.fps)
        return Refusal{"--fps must be a positive number, not '" + std::string(value) + "'"};
    } else if (argument == "--from" || argument == "--to") {
      const std::string_view value = argv[++i];
      auto frame = tools::parse_number<std::size_t>(value);
      if (!frame)
        return Refusal{std::string(argument) + " must be a frame number (0 or more), not '" +
                       std::string(value) + "'"};
      (argument == "--from" ? options.from_frame : options.to_frame) = *frame;
    } else if (argument == "--loop") {
      options.looping = Looping::repeat;
    } else if (argument.starts_with("-")) {
      return Refusal{"unknown option " + std::string(argument)};
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 1)
    return Refusal{"expected one project folder, got " + std::to_string(positional.size()) +
                   " arguments"};
  options.project_dir = positional[0];
  return options;
}

std::variant<FrameRange, Refusal> resolve_frame_range(const PlayOptions& options,
                                                      std::size_t frame_count) {
  const std::size_t last_frame = frame_count - 1;
  const FrameRange range{options.from_frame.value_or(0), options.to_frame.value_or(last_frame)};
  const std::string frames = " (the project has frames 0 to " + std::to_string(last_frame) + ")";
  if (range.first > last_frame)
    return Refusal{"--from " + std::to_string(range.first) + " is beyond the last frame" + frames};
  if (range.last > last_frame)
    return Refusal{"--to " + std::to_string(range.last) + " is beyond the last frame" + frames};
  if (range.last < range.first)
    return Refusal{"--to " + std::to_string(range.last) + " is before --from " +
                   std::to_string(range.first)};
  return range;
}

}  // namespace orvane::play_tool
