#pragma once

#include "orvane/avatar/bvh_writer.h"
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace orvane::tools {

// Records the live pose to a BVH file at a fixed frame rate. The stream has no rate of its own
// (frames come as the tracker finishes them, with gaps), so the latest solved pose is sampled
// on a steady clock: a frame per tick, repeated while the stream is slower and skipped while it
// is faster, so the file plays back at the speed it was performed.
class PoseRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  // Creates the file's temporary beside `path` at once, so a path that cannot be written is
  // refused before anything else starts. Throws avatar::BvhWriteError.
  PoseRecorder(const std::filesystem::path& path, const avatar::Skeleton& skeleton, double fps);

  // The latest solved pose; the first one starts the recording with a frame of its own.
  void set_pose(const avatar::HumanoidPose& pose, Clock::time_point now);
  // Writes a frame for every tick up to `now`. Throws avatar::BvhWriteError.
  void catch_up(Clock::time_point now);
  // When the next frame is due; nothing before the first pose.
  std::optional<Clock::time_point> next_tick() const;

  // Completes the file under its name. Throws avatar::BvhWriteError.
  void close();

  std::size_t frame_count() const { return writer_.frame_count(); }
  const std::filesystem::path& path() const { return writer_.path(); }

 private:
  avatar::BvhWriter writer_;
  std::chrono::duration<double> seconds_per_frame_;
  std::optional<avatar::HumanoidPose> pose_;
  Clock::time_point start_;  // when the first pose came: frame 0
};

}  // namespace orvane::tools
