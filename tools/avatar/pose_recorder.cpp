#include "pose_recorder.h"

namespace orvane::tools {
namespace {

// The temporary file could be created beside a folder, but the rename onto it would fail only
// when the recording ends.
const std::filesystem::path& not_a_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw avatar::BvhWriteError("cannot record to " + path.string() + ": it is a folder");
  return path;
}

}  // namespace

PoseRecorder::PoseRecorder(const std::filesystem::path& path, const avatar::Skeleton& skeleton,
                           double fps)
    : writer_(not_a_folder(path), skeleton, fps), seconds_per_frame_(1.0 / fps) {}

void PoseRecorder::set_pose(const avatar::HumanoidPose& pose, Clock::time_point now) {
  if (!pose_) start_ = now;
  pose_ = pose;
  catch_up(now);
}

std::optional<PoseRecorder::Clock::time_point> PoseRecorder::next_tick() const {
  if (!pose_) return std::nullopt;
  // From the start each time, so rounding does not add up over a long recording.
  return start_ + std::chrono::duration_cast<Clock::duration>(
                      static_cast<double>(writer_.frame_count()) * seconds_per_frame_);
}

void PoseRecorder::catch_up(Clock::time_point now) {
  while (pose_ && *next_tick() <= now) writer_.write_frame(*pose_);
}

void PoseRecorder::close() { writer_.close(); }

}  // namespace orvane::tools
