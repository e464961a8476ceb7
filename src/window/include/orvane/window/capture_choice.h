#pragma once

#include "orvane/tracking/capture_settings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvane::window {

// "640 x 360" as width and height; throws std::invalid_argument for another form.
std::array<int, 2> get_current_resolution(const std::string& current_resolution);

// The width alone (the text before the letter x), or nothing when it is not a number.
std::optional<int> resolution_width(const std::string& current_resolution);

// OpenCV flip code of the two flip switches; nothing when neither is on.
std::optional<int> get_flip_code(bool flip_h, bool flip_v);

// The camera's "W H" resolution texts as "W x H", in order. `current_resolution` becomes the
// first option when it is none of them.
std::vector<std::string> update_resolution_options(const std::vector<std::string>& resolutions,
                                                   std::string& current_resolution);

// Everything a live session starts from.
struct CaptureChoice {
  std::string capture_mode = "Max";
  std::string ip_address;
  int port = 0;
  int webcam_id = 0;
  std::string current_resolution;
  bool hide_webcam = false;
  int api_backends = 0;
  bool flip_h = true;
  bool flip_v = false;
};

tracking::CaptureSettings get_capture_settings(const CaptureChoice& choice);

}  // namespace orvane::window
