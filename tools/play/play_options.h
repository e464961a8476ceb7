#pragma once

#include "orvane/protocol/motion_sender.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace orvane::play_tool {

enum class Looping { once, repeat };

struct PlayOptions {
  std::filesystem::path project_dir;
  protocol::MotionTarget target;  // 127.0.0.1:39540 unless --target says otherwise
  std::optional<double> fps;      // the project's rate unless --fps says otherwise
  std::optional<std::size_t> from_frame;
  std::optional<std::size_t> to_frame;
  Looping looping = Looping::once;
};

// Why the command line or the frame range is refused, for the user.
struct Refusal {
  std::string message;
};

// The options of `orvane-play PROJECT_FOLDER [--target ADDRESS:PORT] [--fps F] [--from N]
// [--to M] [--loop]`, checked for form only (not the address's use nor the project's size).
std::variant<PlayOptions, Refusal> parse_play_options(int argc, char** argv);

// The frames played, both included.
struct FrameRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// --from and --to against a project of `frame_count` frames (at least one).
std::variant<FrameRange, Refusal> resolve_frame_range(const PlayOptions& options,
                                                      std::size_t frame_count);

}  // namespace orvane::play_tool
