#pragma once

#include <opencv2/videoio.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvane::tracking {

// What starts a live session; the main window builds a fresh one for every start.
struct CaptureSettings {
  // Camera index given to OpenCV.
  int webcam_id = 0;
  // OpenCV capture API (cv::CAP_ANY, cv::CAP_V4L2, cv::CAP_DSHOW, ...).
  int api_backends = cv::CAP_ANY;
  // Requested frame size in pixels, width then height.
  cv::Size resolution{1280, 720};
  // OpenCV flip code applied to every frame: 1 mirrors, 0 turns upside down, -1 both.
  std::optional<int> flip_code;
  // Motion target.
  std::string ip_address = "127.0.0.1";
  int port = 39540;
  // "Max", "High" or "Low".
  std::string capture_mode = "High";
  // Run without preview.
  bool hide_webcam = false;
};

// Minimum spacing of accepted frames for a capture mode, in milliseconds (a fraction).
// Throws std::invalid_argument for a name outside "Max", "High" and "Low".
double capture_mode_interval_ms(std::string_view capture_mode);

// A frame stamped `timestamp_ms` is processed only when it comes strictly more than the
// interval after the last accepted one; this keeps every landmarker's timestamps increasing.
inline bool is_frame_accepted(long long timestamp_ms, long long last_timestamp_ms,
                              double interval_ms) {
  return static_cast<double>(timestamp_ms) > static_cast<double>(last_timestamp_ms) + interval_ms;
}

}  // namespace orvane::tracking
