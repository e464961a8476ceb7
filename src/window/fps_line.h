#pragma once

#include <sstream>
#include <string>

namespace orvane::window {

// "Video FPS: <rate>", the rate as a person writes it (29.97, not 29.970000).
inline std::string video_fps_line(double fps) {
  std::ostringstream line;
  line << "Video FPS: " << fps;
  return line.str();
}

}  // namespace orvane::window
