#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace orvane::export_tool {

// A project that cannot be exported, or a BVH file that cannot be written; the message says
// which folder or file and why.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The frame rates a motion is exported at, those of videos and BVH players; a rate beyond them is
// a typing mistake or a broken video_info.json.
inline constexpr double kMinExportFps = 1.0;
inline constexpr double kMaxExportFps = 1000.0;

inline bool is_export_frame_rate(double fps) {
  return fps >= kMinExportFps && fps <= kMaxExportFps;
}

struct ExportSummary {
  std::size_t frames = 0;
  double fps = 0.0;
  std::filesystem::path written;  // the file replaced: the target of `bvh_path` when a link
};

// How the motion is smoothed: `clip` solves without the live filter and smooths the whole clip
// without lag (avatar::smooth_clip), `live` filters frame by frame as orvane-avatar does, `off`
// leaves the solve as it is.
enum class Smoothing { clip, live, off };
std::optional<Smoothing> parse_smoothing(std::string_view name);

// Whether `path` names a VRM Animation (.vrma, any case); any other name is written as BVH.
bool is_vrma_path(const std::filesystem::path& path);

// Frames first..last of a project (counted from 0, both included) that show the person standing
// still, facing the camera, arms relaxed: the export takes their bones and resting face.
struct FrameRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
// "A-B" with A <= B; none for anything else.
std::optional<FrameRange> parse_frame_range(std::string_view text);

// Solves every frame of a processed project, its hand corrections applied as playback applies
// them, and writes the motion to `bvh_path` (BVH, or a VRM Animation for a .vrma name) at `fps`
// or else the project's own frame rate (each within the range above). A symbolic link at
// `bvh_path` stays: the file it leads to is replaced. The file appears only when complete; on
// any failure the previous file stays as it was and the temporary file is removed, and those of
// earlier runs that were killed are removed first. With `calibration_frames`, the skeleton and
// resting face come from those frames (avatar::calibrate), else the skeleton from all frames.
ExportSummary export_project(const std::filesystem::path& project_dir,
                             const std::filesystem::path& bvh_path, std::optional<double> fps,
                             Smoothing smoothing = Smoothing::clip,
                             std::optional<FrameRange> calibration_frames = std::nullopt);

}  // namespace orvane::export_tool
