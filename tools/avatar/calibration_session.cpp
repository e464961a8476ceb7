/*
 * Settles the calibration for a run at construction, then corrects each pose handed to take and,
 * if asked, gathers frames until a new calibration can be made. An engaged recording_ is what
 * marks calibrating. The new calibration goes to the file only: skeleton() and the resting face
 * stay as loaded.
 */
#include "calibration_session.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace orvane::tools {
namespace {

std::string number_text(const char* format, double number) {
  char text[32];
  std::snprintf(text, sizeof(text), format, number);
  return text;
}

}  // namespace

CalibrationSession::CalibrationSession(std::filesystem::path file, bool reset,
                                       std::optional<double> seconds, ConsoleLines& out,
                                       ConsoleLines& err)
    : file_(std::move(file)), out_(out) {
  if (reset) {
    std::error_code error;
    // Removing a file that does not exist returns false with no error, so that case prints
    // nothing.
    if (std::filesystem::remove(file_, error))
      out_.write("calibration reset: removed " + file_.string());
    else if (error)
      err.write("orvane-avatar: cannot remove " + file_.string() + ": " + error.message());
  }
  // Must follow the reset, or the calibration about to be removed would be loaded.
  try {
    if (const auto stored = read_calibration(file_)) {
      calibration_ = *stored;
      out_.write("using the calibration in " + file_.string());
    }
  } catch (const CalibrationFileError& error) {
    err.write(std::string("orvane-avatar: ignoring a damaged calibration file: ") + error.what());
  }
  if (seconds) {
    recording_.emplace(*seconds);
    out_.write("calibrating: stand facing the camera, arms relaxed, for " +
               number_text("%g", *seconds) + " seconds");
  }
}

bool CalibrationSession::take(const avatar::MotionFrame& frame, avatar::HumanoidPose& pose) {
  avatar::apply_resting_face(pose, calibration_.resting_face);
  if (!recording_ || !recording_->add(frame)) return false;
  // Counted now because the recording is gone by the time the message is built.
  const std::size_t frames = recording_->frames().size();
  const avatar::Calibration made = avatar::calibrate(recording_->frames());
  // Cleared before the write, which may throw, so a later call does not calibrate again.
  recording_.reset();
  write_calibration(file_, made);
  std::string line = "calibrated from " + std::to_string(frames) + " frames";
  if (made.camera_height_metres)
    line +=
        ", the camera " + number_text("%.2f", *made.camera_height_metres) + " m above the floor";
  out_.write(line + ": saved to " + file_.string());
  return true;
}

}  // namespace orvane::tools
