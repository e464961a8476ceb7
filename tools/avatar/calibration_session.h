#pragma once

#include "calibration_file.h"
#include "calibration_recording.h"
#include "console_lines.h"
#include "orvane/avatar/calibration.h"

#include <filesystem>
#include <optional>

namespace orvane::tools {

// The person's calibration for one run of orvane-avatar: the file read at start (a damaged one
// is ignored with a line saying why), removed first with --reset-calibration, and made anew
// with --calibrate from the stream's first seconds. Without a file, the reference skeleton and
// no resting face.
class CalibrationSession {
 public:
  CalibrationSession(std::filesystem::path file, bool reset, std::optional<double> seconds,
                     ConsoleLines& out, ConsoleLines& err);

  const avatar::Skeleton& skeleton() const { return calibration_.skeleton; }

  // Takes the resting face off the solved pose and, while calibrating, keeps the frame; true
  // once the new calibration is written (throws CalibrationFileError when it cannot be).
  bool take(const avatar::MotionFrame& frame, avatar::HumanoidPose& pose);

 private:
  std::filesystem::path file_;
  ConsoleLines& out_;
  avatar::Calibration calibration_;
  std::optional<CalibrationRecording> recording_;
};

}  // namespace orvane::tools
