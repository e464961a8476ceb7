#pragma once

#include "orvane/avatar/humanoid.h"

#include <span>
#include <vector>

namespace orvane::tools {

// The stream's frames over `seconds` from the first that shows the person, for --calibrate.
class CalibrationRecording {
 public:
  explicit CalibrationRecording(double seconds) : seconds_(seconds) {}

  // Keeps the frame; true once the frames kept span the seconds asked for.
  bool add(const avatar::MotionFrame& frame) {
    if (frames_.empty() && !frame.pose.present) return false;
    frames_.push_back(frame);
    return frame.time_seconds - frames_.front().time_seconds >= seconds_;
  }
  std::span<const avatar::MotionFrame> frames() const { return frames_; }

 private:
  double seconds_;
  std::vector<avatar::MotionFrame> frames_;
};

}  // namespace orvane::tools
