#pragma once

#include <string>
#include <vector>

namespace orvane::camera_finder {

struct FrameSize {
  int width = 0;
  int height = 0;
  auto operator<=>(const FrameSize&) const = default;
};

// One capture device as OpenCV's capture opens it.
struct CameraDevice {
  std::string name;
  int index = 0;  // OpenCV capture index
  std::vector<FrameSize> frame_sizes;
};

}  // namespace orvane::camera_finder
