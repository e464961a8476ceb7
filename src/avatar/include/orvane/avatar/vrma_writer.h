#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orvane::avatar {

// A VRM Animation file that could not be written; the message names the file and, for a
// frame, its number.
class VrmaWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes humanoid poses as a VRM Animation (.vrma: glTF 2.0 binary with the
// VRMC_vrm_animation extension) that plays on any VRM avatar. Layout and conventions: see the
// library README. The frames are kept until close(), which writes the file under a temporary
// name beside `path` and renames it to `path`; until then, and after any failure, `path` stays
// as it was.
class VrmaWriter {
 public:
  // The rest pose's nodes come from the skeleton. Throws std::invalid_argument unless `fps` is
  // a positive finite number.
  VrmaWriter(std::filesystem::path path, const Skeleton& skeleton, double fps);

  // Appends one frame. Throws VrmaWriteError naming the frame for a value that is not finite
  // (nothing is kept).
  void write_frame(const HumanoidPose& pose);

  // Writes the file, syncs, and renames it to `path`. Throws VrmaWriteError when there are no
  // frames or any of that fails.
  void close();

  std::size_t frame_count() const { return frame_count_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  Skeleton skeleton_;
  double fps_;
  std::size_t frame_count_ = 0;
  bool closed_ = false;
  std::vector<std::vector<float>> tracks_;  // per animated value, every frame's components
};

// The bones a VRM Animation carries, in HumanoidBone order: all but the eyes, whose turn goes
// as the gaze (lookAt).
const std::vector<HumanoidBone>& vrma_bones();

// The expressions it carries: the presets but lookUp/Down/Left/Right, which the gaze replaces.
const std::vector<Expression>& vrma_expressions();

}  // namespace orvane::avatar
