#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::avatar {

// A BVH file that could not be written; the message names the file and, for a frame, its number.
class BvhWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes humanoid poses as BVH motion capture, one frame at a time, so it serves a recording
// whose length is not known in advance as well as an export (channel order and conventions: see
// the library README). The file is written under a temporary name beside `path` and renamed to
// `path` only by close(); until then, and after any failure, `path` stays as it was.
class BvhWriter {
 public:
  // Writes the hierarchy from the skeleton (offsets in centimetres). Throws
  // std::invalid_argument unless `fps` is a positive finite number, BvhWriteError when the
  // temporary file cannot be created or written.
  BvhWriter(std::filesystem::path path, const Skeleton& skeleton, double fps);
  // Without close(): removes the temporary file.
  ~BvhWriter();
  BvhWriter(const BvhWriter&) = delete;
  BvhWriter& operator=(const BvhWriter&) = delete;

  // Appends one frame: the hips' position and every bone's local rotation. Throws
  // BvhWriteError naming the frame for a value that is not finite (nothing is written) or a
  // failed write (the writer then refuses further frames and close()).
  void write_frame(const HumanoidPose& pose);

  // Writes the frame count into the header, syncs, and renames the file to `path`. Throws
  // BvhWriteError when any of that fails or an earlier write failed.
  void close();

  std::size_t frame_count() const { return frame_count_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void append(std::string_view text);
  void flush();
  [[noreturn]] void fail(const std::string& what, int error);

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool failed_ = false;
  Skeleton skeleton_;
  std::string buffer_;
  std::size_t frame_count_ = 0;
  long long frames_field_offset_ = 0;  // where the padded frame count goes
};

// The BVH joint order: the hierarchy depth first, children in HumanoidBone order. Frame lines
// hold the joints' channels in this order.
const std::array<HumanoidBone, kHumanoidBoneCount>& bvh_joint_order();

}  // namespace orvane::avatar
