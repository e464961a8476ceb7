#pragma once

#include "orvane/diagnostics/diagnostics.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::projects {

// The source video of a processed project, kept beside data.json in a file of its own so that
// data.json stays as every reader expects it. Projects processed before it existed have none.
inline constexpr const char* kVideoInfoFileName = "video_info.json";

// Playback's frame rate for a project that does not know its own.
inline constexpr double kDefaultPlaybackFps = 29.97;

struct VideoInfo {
  std::string video;  // file name of the source video, without its folder
  int width = 0;
  int height = 0;
  double fps = 0.0;
  std::int64_t frame_count = 0;  // frames the project holds

  friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

std::filesystem::path video_info_path(const std::filesystem::path& project_dir);

// Writes {"video", "width", "height", "fps", "frame_count"} as JSON through a temporary file
// renamed over the old one. Throws std::runtime_error naming the file.
void write_video_info(const std::filesystem::path& project_dir, const VideoInfo& info);

// The project's video info; nothing when the file is missing. A file that cannot be read, is no
// regular file (a FIFO, a device), is over 1 MiB or holds anything else than the five values
// with a positive size, frame rate and frame count is ignored with one printed line naming it:
// it never keeps a project from loading, nor makes it wait.
std::optional<VideoInfo> read_video_info(
    const std::filesystem::path& project_dir,
    diagnostics::Diagnostics& diagnostics = diagnostics::standard_streams());

// The rate a project plays at before the user changes it: its video's, else the default.
double project_playback_fps(
    const std::filesystem::path& project_dir,
    diagnostics::Diagnostics& diagnostics = diagnostics::standard_streams());

}  // namespace orvane::projects
